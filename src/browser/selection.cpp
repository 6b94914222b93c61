// Selecting records: the current record's flag (Space) and every record's
// (Shift+Space), with the selected count of the header record.
#include "browser/browse_page.h"
#include "browser/browser.h"
#include "browser/commands.h"
#include "console/console.h"
#include "console/dialogs.h"
#include "shell/note_db.h"
#include "texts/texts.h"

int16_t select_all_next = 1;

namespace {

// The selected notes after the current record, to the last one.
int32_t selected_after_current(note_db* db) {
  int32_t n = 0;
  while (isamnext(db->database, db->index) == 1)
    if (note_read_selection(db) != MARK_PLAIN) ++n;
  return n;
}

}  // namespace

void toggle_selection(browse_page* page) {
  note_db* db = page->database;
  const uint8_t c = note_set_selection(db, "");
  go_to(1, page->cursor_row + 2);
  write_byte(c);
  page->row_marks[page->cursor_row] = c;
  if (rec_fields[0] != nullptr) rec_fields[0][0] = static_cast<char>(c);
  const int32_t n = note_read_selected(db) + (c == MARK_PLAIN ? -1 : 1);
  if (n >= 0) note_write_selected(db, n);
}

void select_all(browse_page* page) {
  note_db* db = page->database;
  go_to(1, 1);
  const int w = write_string(SELECTING_ALL) + 7;  // room for seven digits
  isamsetmark(db->database, db->index, 0);
  char flag[2] = {0, 0};
  if (select_all_next) {
    flag[0] = static_cast<char>(MARK_SELECTED);
    select_all_next = 0;
    note_write_selected(db, db->record_count);
  } else {
    flag[0] = static_cast<char>(MARK_PLAIN);
    select_all_next = 1;
    note_write_selected(db, 0);
  }
  note_to_first(db);
  long k = 1;
  int r;
  do {
    note_set_selection(db, flag);
    if (k & 0x80) write_progress_count(k);
    ++k;
    // A terminating signal ends the walk between two records. The count
    // written before the walk told its end; the notes not reached yet keep
    // their flags, so the count becomes what the file holds now.
    if (signal_waiting()) {
      const int32_t set = flag[0] == static_cast<char>(MARK_SELECTED) ? static_cast<int32_t>(k - 1) : 0;
      note_write_selected(db, set + selected_after_current(db));
      poll_signal();
    }
    r = isamnext(db->database, db->index);
  } while (r == 1);
  // A step the record manager cannot take (a damaged index) ends the walk
  // before the last record; it is told once the page is drawn.
  const int walk_error = r == -1 ? isamerr : 0;
  isamgomark(db->database, db->index, 0);
  note_read_current(db);  // rec_fields hold the current record with its new flag
  const long rows = page_rows < k ? page_rows : k;
  for (int row = 0; row < rows; ++row) {
    page->row_marks[row] = static_cast<uint8_t>(flag[0]);
    go_to(1, row + 2);
    write_byte(static_cast<uint8_t>(flag[0]));
  }
  go_to(1, 1);
  write_blanks(w);
  if (walk_error != 0) tell_line_one(isamfailmsg(walk_error).c_str());
}
