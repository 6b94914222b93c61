// Output to a text file (see output.h): the file name dialogue, the two
// record formats, and the Shift+F8 walk over the Title index with its count
// on line 1.
#include "tools/output.h"

#include <cstring>

#include "browser/browse_page.h"
#include "browser/browser.h"
#include "console/console.h"
#include "console/dialogs.h"
#include "platform/file_id.h"
#include "platform/files.h"
#include "platform/text_file.h"
#include "shell/definition.h"
#include "shell/note_db.h"
#include "texts/texts.h"

namespace {

constexpr int NAME_MAX = 60;
const char* const NAME_PROMPT = OUTPUT_NAME_PROMPT;

// The record rec_fields hold. An empty Note reads as a null field. False
// when a write failed.
bool put_record(text_file* f, const char* lead) {
  // An empty Title is stored as a line break: it is written as an empty line.
  const char* title = rec_fields[1] != nullptr && std::strcmp(rec_fields[1], "\n") != 0 ? rec_fields[1] : "";
  bool ok = text_puts(f, lead) == 1;
  ok = text_puts(f, title) == 1 && ok;
  ok = text_puts(f, "\n") == 1 && ok;
  if (rec_fields[2] != nullptr) ok = text_puts(f, rec_fields[2]) == 1 && ok;
  return text_puts(f, "\n") == 1 && ok;
}

// Every selected record from the first note on. Records that cannot be read
// are left out (rec_fields would still hold the previous one); a step the
// record manager cannot take ends the walk (its error in walk_error), and so
// does a write error (false).
bool put_selected(note_db* db, text_file* f, int* walk_error) {
  long written = 0;
  int r = note_to_first(db);
  for (; r == 1; r = isamnext(db->database, db->index)) {
    if (note_read_current(db) != 1) continue;
    if (rec_fields[0] != nullptr && rec_fields[0][0] == ' ') continue;
    if (!put_record(f, "●")) return false;
    write_progress_count(++written);
    poll_signal();  // a terminating signal ends the run between two records
  }
  if (r == -1) *walk_error = isamerr;
  return true;
}

void blank_line_one(int columns) {
  go_to(1, 1);
  write_blanks(columns);
}

// A failure shown on line 1 with the name until a key is pressed.
void tell_failure(const char* what, const char* name) {
  blank_line_one(60);
  go_to(1, 1);
  write_string(what);
  write_text(name);
  read_key();
  blank_line_one(50);
}

// An existing file is replaced only when the user says Y; N or ESC leave it
// as it is. After Y line 1 shows the name again, as the input left it.
bool replace_agreed(const char* name) {
  blank_line_one(static_cast<int>(std::strlen(NAME_PROMPT) + std::strlen(name)));  // what the input wrote
  const int answer = ask_yes_no(ASK_REPLACE_FILE, 1);
  ask_yes_no("", 1);
  if (answer != 'Y') return false;
  go_to(1, 1);
  write_string(NAME_PROMPT);
  write_string(name);
  return true;
}

}  // namespace

void write_records(browse_page* page, int selected_only) {
  note_db* db = page->database;
  if (selected_only && note_read_selected(db) == 0) return;

  char name[NAME_MAX + 1] = "";
  if (read_line(1, 1, NAME_PROMPT, name, NAME_MAX) != KEY_RET || name[0] == 0) {
    blank_line_one(50);
    return;
  }
  // Creating a file of the open database, under any name, would empty it:
  // refused before anything is asked.
  const bool own = note_holds_file(db, file_id_of_path(name));
  if (!own && dos_file_exists(name) && !replace_agreed(name)) return;
  text_file* f = own ? nullptr : text_open(name, "w");
  if (f == nullptr) {
    tell_failure(CANNOT_OPEN, name);
    return;
  }
  text_set_code(f, text_output_code);

  bool written = true;
  int walk_error = 0;
  if (selected_only) {
    isamsetmark(db->database, db->index, 0);
    write_string(COUNT_LABEL);  // after the name, where the input left the cursor
    written = put_selected(db, f, &walk_error);
  } else if (note_read_current(db) == 1) {
    written = put_record(f, "");
  }

  written = text_close(f) == 1 && written;  // the last buffer reaches the file here
  if (selected_only) {
    isamgomark(db->database, db->index, 0);
    note_read_current(db);  // the browser's rec_fields hold the current record again
  }
  if (!written) {
    tell_failure(CANNOT_WRITE, name);
    return;
  }
  // The walk stopped on a damaged index: the file lacks the records after it.
  if (walk_error != 0) {
    blank_line_one(60);
    tell_line_one(isamfailmsg(walk_error).c_str());
    return;
  }
  blank_line_one(60);
  go_to(1, 1);
  write_string(PRESS_A_KEY);
  read_key();
  blank_line_one(50);
}
