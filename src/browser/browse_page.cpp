// The page model: construction, the row tables, filling the page from the
// Title index, loading it around the current record, and the one-row scrolls
// of the tables.
#include "browser/browse_page.h"

#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "console/dialogs.h"
#include "platform/glyphs.h"
#include "shell/mode_loop.h"
#include "texts/texts.h"

// Keeps the rows' texts, marks and widths in step with the Title index. A full rebuild goes
// through page_load, which walks the index back to the record for row 0, lets dsp_page read
// forward and store each row, then steps forward again to the current record. The one-row scrolls
// read nothing themselves: they shift the tables and store the new row from rec_fields, so the
// caller must have read that record first. All of them share page_rows, the number of rows filled.
int16_t preview_title_width = 40;

namespace {

// The rows the tables hold on this screen.
int table_rows() { return list_rows < PAGE_TABLE_ROWS ? list_rows : PAGE_TABLE_ROWS; }

// Back onto the first note after a walk ran into the beginning of the index.
void back_onto_first_note(note_db* db) {
  // A walk that stopped on the header needs one step; one that ran past the beginning may land on
  // the header first and needs a second.
  isamnext(db->database, db->index);
  if (note_is_header(db)) isamnext(db->database, db->index);
}

}  // namespace

browse_page* page_construct(browse_page* self, note_db* db) {
  if (self == nullptr) {
    self = static_cast<browse_page*>(std::calloc(1, sizeof(browse_page)));
    if (self == nullptr) no_memory();
  }
  std::memset(self, 0, sizeof *self);
  self->database = db;
  self->cursor_row = 0;
  self->wide = 0;
  self->find_direction = 1;
  page_reset_widths(self);
  page_reset_marks(self);
  // Every row of the tables gets its buffer, so that the window may grow
  // later; a screen with more list rows than the tables hold uses only 40
  // of them (the mode loop cuts list_rows to 40).
  for (int r = 0; r < PAGE_TABLE_ROWS; ++r) {
    self->row_texts[r] = static_cast<char*>(std::calloc(ROW_TEXT_SIZE, 1));
    if (self->row_texts[r] == nullptr) no_memory();
  }
  note_to_first(db);
  return self;
}

void page_destroy(browse_page* self, int flags) {
  if (self == nullptr) return;
  for (char*& text : self->row_texts) {
    std::free(text);
    text = nullptr;
  }
  if (flags & 1) std::free(self);
}

int page_title_width(const browse_page* self) { return self->wide ? WIDE_TITLE_WIDTH : NARROW_TITLE_WIDTH; }

void page_store_row(browse_page* self, int row, const char* title, const char* item) {
  if (row < 0 || row >= table_rows()) fatal_exit();
  if (title == nullptr || std::strcmp(title, "\n") == 0) title = "";
  const int width = page_title_width(self);
  char* out = self->row_texts[row];
  int n = 0;
  while (title[n] != 0) {
    int size = sjis_lead(static_cast<uint8_t>(title[n])) && title[n + 1] != 0 ? 2 : 1;
    if (n + size > width) break;
    std::memcpy(out + n, title + n, static_cast<size_t>(size));
    n += size;
  }
  out[n] = 0;
  self->row_marks[row] = item != nullptr ? static_cast<uint8_t>(item[0]) : MARK_PLAIN;
  self->row_widths[row] = static_cast<uint8_t>(width);
}

int dsp_page(browse_page* self, int row) {
  note_db* db = self->database;
  const int rows = table_rows();
  for (int r = 0; r < rows; ++r) self->row_texts[r][0] = 0;
  isamsetmark(db->database, db->index, 0);
  int filled = 0;
  for (; filled < rows; ++filled) {
    int r = note_read_current(db);
    if (r == -3) break;
    if (r != 1) {
      write_string(PAGE_ERROR);
      fatal_exit();
    }
    page_store_row(self, filled, rec_fields[1], rec_fields[0]);
    isamnext(db->database, db->index);
  }
  isamgomark(db->database, db->index, 0);
  page_reset_widths(self);
  page_draw(self, row);
  return filled;
}

void page_load(browse_page* self, int previous_mode) {
  if (page_rows == 0) {
    // The banner it would reach moves right of it, the name shortened.
    static const char* const EMPTY = NO_NOTES_YET;
    page_draw_banner_after(static_cast<int>(std::strlen(EMPTY)));
    go_to(1, 1);
    write_string(EMPTY);
    return;
  }
  note_db* db = self->database;
  const int n = self->cursor_row == -1 ? 4 : self->cursor_row;
  // Walk back to the record for row 0, stopping at the first note.
  int back = 0;
  while (back < n) {
    int r = isamprev(db->database, db->index);
    if (r == -2 || (r == 1 && note_is_header(db))) {
      back_onto_first_note(db);
      break;
    }
    if (r != 1) break;
    ++back;
  }
  if (previous_mode != MODE_ADD && previous_mode != MODE_EDIT) page_draw_row(self, self->cursor_row);
  const int rows = table_rows();
  for (int r = page_rows - 2 > 0 ? page_rows - 2 : 0; r < rows; ++r) self->row_marks[r] = 0;
  page_rows = static_cast<int16_t>(dsp_page(self, back));
  for (int i = 0; i < back; ++i) isamnext(db->database, db->index);
  note_read_current(db);
  page_draw_preview(self);
}

void page_scroll_down(browse_page* self) {
  const int rows = table_rows();
  // The buffer pushed off the bottom is reused for row 0, so each row still owns exactly one
  // buffer.
  char* last = self->row_texts[rows - 1];
  std::memmove(self->row_texts + 1, self->row_texts, sizeof(char*) * static_cast<size_t>(rows - 1));
  self->row_texts[0] = last;
  if (page_rows < rows) ++page_rows;
  std::memmove(self->row_widths + 1, self->row_widths, static_cast<size_t>(rows - 1));
  std::memmove(self->row_marks + 1, self->row_marks, static_cast<size_t>(rows - 1));
  page_store_row(self, 0, rec_fields[1], rec_fields[0]);
}

void page_scroll_up(browse_page* self) {
  const int rows = table_rows();
  char* first = self->row_texts[0];
  std::memmove(self->row_texts, self->row_texts + 1, sizeof(char*) * static_cast<size_t>(rows - 1));
  self->row_texts[rows - 1] = first;
  const int moved = page_rows - 1 > 0 ? page_rows - 1 : 0;
  std::memmove(self->row_widths, self->row_widths + 1, static_cast<size_t>(moved));
  std::memmove(self->row_marks, self->row_marks + 1, static_cast<size_t>(moved));
  // This is the recycled bottom buffer only when page_rows equals rows, hence the full-page
  // precondition.
  page_store_row(self, page_rows - 1, rec_fields[1], rec_fields[0]);
}

void page_reset_widths(browse_page* self) {
  std::memset(self->row_widths, page_title_width(self), sizeof self->row_widths);
}

void page_reset_marks(browse_page* self) { std::memset(self->row_marks, MARK_PLAIN, sizeof self->row_marks); }
