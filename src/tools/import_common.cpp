// The file dialogue and the closing dialogue of the bulk imports.
#include "tools/import_common.h"

#include <cstdio>

#include "browser/browse_page.h"
#include "console/console.h"
#include "console/dialogs.h"
#include "platform/text_file.h"
#include "shell/note_db.h"

void import_blank_line() {
  go_to(1, 1);
  write_blanks(60);
}

void import_cannot_open(browse_page* page, const char* name) {
  import_blank_line();
  go_to(1, 1);
  write_string("cannot open ");
  write_text(name);
  read_key();
  page->cursor_row = 0;
  import_blank_line();
}

// A file with a zero byte is no text file (a UTF-16 file, a program): its
// lines would be cut at the zero. It is refused before anything is added.
bool refuse_binary(browse_page* page, const char* name) {
  const int nul = text_holds_nul(name);
  if (nul == 0) return false;
  if (nul < 0) {
    import_cannot_open(page, name);
    return true;
  }
  import_blank_line();
  go_to(1, 1);
  write_string("NULを含むファイルです: ");
  write_text(name);
  read_key();
  page->cursor_row = 0;
  import_blank_line();
  return true;
}

text_file* import_open(browse_page* page, char* name) {
  const int ending = read_line(1, 1, "input-file name:", name, IMPORT_NAME_MAX);
  if (ending != KEY_RET || name[0] == 0) {
    import_blank_line();
    return nullptr;
  }
  text_file* f = text_open_either(name);
  if (f == nullptr) {
    import_cannot_open(page, name);
    return nullptr;
  }
  if (refuse_binary(page, name)) {
    text_close(f);
    return nullptr;
  }
  return f;
}

std::string unmapped_note(long n) {
  if (n <= 0) return "";
  char note[80];
  std::snprintf(note, sizeof note, "Shift-JISにない%ld文字を〓にしました ", n);
  return note;
}

void import_finish(browse_page* page, text_file* f, bool to_first, const char* message) {
  import_blank_line();
  const std::string note = unmapped_note(text_unmapped(f));
  text_close(f);
  if (to_first) note_to_first(page->database);
  go_to(1, 1);
  write_string(note.c_str());
  write_string(message);
  read_key();
  page->cursor_row = 0;
  import_blank_line();
}

void import_set_item() {
  rec_buffer[0] = ' ';
  rec_buffer[1] = 0;
}

void import_show_count(long n) { write_progress_count(n); }
