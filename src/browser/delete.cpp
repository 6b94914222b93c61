// Deleting records from the browser: the current record, or every selected
// record, after a yes/no question.
//
// The record count in the header record is lowered only after the record
// manager has deleted the record, so that a failed delete (which ends the
// program) leaves the count true. Deleting never changes the selected count.
#include <string>

#include "browser/browse_page.h"
#include "browser/commands.h"
#include "console/console.h"
#include "console/dialogs.h"
#include "shell/failure.h"
#include "shell/mode_loop.h"
#include "shell/note_db.h"
#include "texts/texts.h"

namespace {

// Deletes the current record; a failure ends the program. False when it is
// not deleted because its history cannot record the delete (said on line 1).
bool delete_current(note_db* db) {
  if (note_history_deleting(db) != 1) {
    tell_line_one((std::string(HISTORY_DELETE_REFUSED) + isamerrmsg(isamerr)).c_str());
    return false;
  }
  // The record and the count change in one unit.
  isambegin(db->database);
  if (isamdelete(db->database, db->index, rec_buffer) != 1) {
    fatal_exit_after(CANNOT_DEL);
  }
  --db->record_count;
  note_write_count(db, db->record_count);
  if (isamend(db->database) != 1) {
    ++db->record_count;
    fatal_exit_after(CANNOT_DEL);
  }
  return true;
}

void delete_selected(browse_page* page) {
  note_db* db = page->database;
  note_run run(db);
  note_to_first(db);
  bool hollow = true;
  while (isamstate(db->index) != -3) {
    go_to(1, 1);
    write_string(hollow ? "□" : "■");
    hollow = !hollow;
    poll_signal();  // a terminating signal ends the walk between two records
    // A record that cannot be read ends the walk (a damaged file must not
    // make it endless).
    if (note_read_current(db) != 1) break;
    if (static_cast<uint8_t>(rec_fields[0] != nullptr ? rec_fields[0][0] : ' ') != MARK_PLAIN) {
      if (!delete_current(db)) break;
    } else if (isamnext(db->database, db->index) == -1) {
      break;
    }
  }
  page_reset_marks(page);
  if (run.end() != 1) tell_line_one(isamfailmsg(isamerr).c_str());
}

}  // namespace

int delete_records(browse_page* page, int selected) {
  note_db* db = page->database;
  if (ask_yes_no(selected ? ASK_DELETE_SELECTED : ASK_DELETE, 0) != 'Y') {
    ask_yes_no("", 0);
    return 0;
  }
  if (selected) {
    delete_selected(page);
  } else {
    delete_current(db);
  }
  if (db->record_count == 0) {
    go_to(1, 1);
    write_string(NO_RECORDS_LEFT);
    read_key();
    page_rows = 0;
    return 1;
  }
  if (isamnext(db->database, db->index) == -3) --page->cursor_row;
  isamprev(db->database, db->index);
  page_load(page, MODE_BROWSE);
  page_draw_count(page);
  ask_yes_no("", 0);
  return 0;
}
