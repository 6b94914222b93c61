// Copy records to another note database.
#include "tools/copy.h"

#include "browser/browse_page.h"
#include "console/console.h"
#include "console/dialogs.h"
#include "shell/note_db.h"
#include "texts/texts.h"

namespace {

void blank_line(int columns) {
  go_to(1, 1);
  write_blanks(columns);
}

// One step along the run; false at its end (or on an error). Going back,
// the header record is the beginning.
bool step(note_db* source, int direction) {
  if (direction == 1) {
    const int r = isamprev(source->database, source->index);
    return r == 1 && note_is_header(source) == 0;
  }
  return isamnext(source->database, source->index) == 1;
}

}  // namespace

int copy_run(note_db* source, const char* target_name, int direction) {
  // The open database under another name would be opened a second time,
  // with buffers of its own, and its files damaged: it cannot be a target.
  if (note_is_own_database(source, target_name)) return 102;
  note_db target;
  note_db_construct(&target);
  // Opening the target sets the comparison for its case letter; the browsed
  // database keeps its own.
  const btree_compare kept = key_compare;
  const int opened = note_open(&target, target_name, "Title");
  key_compare = kept;
  if (opened != 1) return opened;
  isamsetmark(source->database, source->index, 0);
  int result = 1;
  long copied = 0;
  int32_t selected = 0;  // copied selected: the target's header counts them
  note_run run(&target);
  do {
    if (note_read_current(source) != 1 || note_add(&target) != 1) {
      result = -1;
      break;
    }
    if (rec_fields[0] != nullptr && rec_fields[0][0] != ' ') ++selected;
    go_to(1, 1);
    formatted_number("%06ld", ++copied);
    poll_signal();  // a terminating signal ends the run between two records
  } while (step(source, direction));
  isamgomark(source->database, source->index, 0);
  if (selected > 0) note_write_selected(&target, note_read_selected(&target) + selected);
  if (run.end() != 1) result = -1;
  note_close(&target);
  // The browser relies on rec_fields holding its current record.
  note_read_current(source);
  return result;
}

void copy_to_database(browse_page* page) {
  char answer[3];
  for (;;) {
    blank_line(79);
    const int ending = read_line(1, 1, COPY_RANGE_PROMPT, answer, 2);
    if (ending != KEY_RET || answer[0] == 0) {
      blank_line(79);
      return;
    }
    if (answer[0] == '1' || answer[0] == '2') break;
  }
  blank_line(80);
  char name[61];
  const int ending = read_line(1, 1, COPY_NAME_PROMPT, name, 60);
  if (ending != KEY_RET || name[0] == 0) {
    blank_line(79);
    return;
  }
  blank_line(79);
  go_to(1, 1);
  const int result = copy_run(page->database, name, answer[0] - '0');
  write_string(" ");
  write_text(name);
  write_string(result == 1 ? COPY_DONE : result == -1 ? COPY_WRITE_ERROR : CANNOT_BE_OPENED);
  if (result == 0 && isam_journal_problem != ISAM_JOURNAL_SOUND) {
    write_string(" ");
    write_text(isamjournalmessage(name).c_str());
  }
  read_key();
  blank_line(79);
}
