// Drawing the Note area: rows, the redraw from the cursor's row, and the
// window scrolls that open and close rows or follow the cursor.
//
// The area is screen lines NOTE_TOP_LINE .. NOTE_TOP_LINE + note_rows - 1,
// columns 1 to 80; rows are drawn from column 1 and blanked up to column 78.
#include "console/console.h"
#include "editor/edit_internal.h"

namespace {

int area_bottom(const note_editor* ed) { return NOTE_TOP_LINE + ed->note_rows - 1; }

void blank_screen_row(int s) {
  go_to(1, NOTE_TOP_LINE + s);
  write_blanks(ROW_BYTES);
}

}  // namespace

// Each position past the row's last byte counts as one cell. The result stops at 79, the last of
// 80 columns counted from 0.
int cursor_screen_column(const note_editor* ed) {
  const int length = row_end(ed->current_line, ed->row_index) - ed->row_start;
  const int before = ed->column < length ? ed->column : length;
  const int col = text_field_column(ed->current_line->text + ed->row_start, before) + ed->column - before;
  return col < 79 ? col : 79;
}

int blanks_after_delete(char deleted) { return deleted == '\t' ? 8 : 2; }

void draw_row(const edit_line* line, int index, int s) {
  int begin = row_begin(line, index);
  int n = row_end(line, index) - begin;
  go_to(1, NOTE_TOP_LINE + s);
  // write_text_field returns the column after the text, so a row that ends at column 50 gets 28
  // blanks over whatever stood there.
  write_blanks(ROW_BYTES - write_text_field(line->text + begin, n, 0, ROW_BYTES));
}

void draw_from_cursor(const note_editor* ed, int blanks) {
  const edit_line* l = ed->current_line;
  int from = cursor_offset(ed);
  const int col = cursor_screen_column(ed);
  go_to(col + 1, NOTE_TOP_LINE + ed->screen_row);
  const int end = write_text_field(l->text + from, row_end(l, ed->row_index) - from, col, ROW_BYTES);
  // Blanks stop at the screen's edge: with the text ending at 77 and 8 blanks asked for, 85 is too
  // far and 3 are written.
  write_blanks(end + blanks <= 80 ? blanks : 80 - end);
}

void redraw_from_cursor(const note_editor* ed) {
  edit_line* line = ed->current_line;
  int index = ed->row_index;
  bool more = true;
  for (int s = ed->screen_row; s < ed->note_rows; ++s) {
    if (more) {
      draw_row(line, index, s);
      more = next_row(ed, line, index);
    } else {
      blank_screen_row(s);
    }
  }
}

void paint_screen_row(const note_editor* ed, int s) {
  edit_line* line = ed->current_line;
  int index = ed->row_index;
  // Counts rows on from the cursor's: with screen_row 3 and s 5 it takes two steps. An s above the
  // cursor would wrongly show the cursor's row.
  for (int d = ed->screen_row; d < s; ++d) {
    if (!next_row(ed, line, index)) {
      blank_screen_row(s);
      return;
    }
  }
  draw_row(line, index, s);
}

void open_screen_row(const note_editor* ed, int s) {
  // Callers pass screen_row + 1 unchecked, which is off the area when the cursor is on its last
  // row.
  if (s < 0 || s >= ed->note_rows) return;
  scroll_down(NOTE_TOP_LINE + s, area_bottom(ed), 1, 80);
}

void close_screen_row(const note_editor* ed, int s) {
  if (s < 0 || s >= ed->note_rows) return;
  scroll_up(NOTE_TOP_LINE + s, area_bottom(ed), 1, 80);
  // The row is found from the cursor, so text, folds and cursor must be settled before the call.
  // screen_row may be -1 here; the walk then takes one step more.
  paint_screen_row(ed, ed->note_rows - 1);
}

void screen_down(note_editor* ed) {
  if (ed->screen_row < ed->note_rows - 1) {
    ++ed->screen_row;
    return;
  }
  scroll_up(NOTE_TOP_LINE, area_bottom(ed), 1, 80);
  draw_row(ed->current_line, ed->row_index, ed->screen_row);
}

void screen_up(note_editor* ed) {
  --ed->screen_row;
  bring_into_view(ed);
}

void note_area_resize(note_editor* ed, int note_rows) {
  ed->note_rows = static_cast<int16_t>(note_rows);
  if (ed->screen_row >= note_rows) ed->screen_row = static_cast<int16_t>(note_rows - 1);
  edit_line* line = ed->current_line;
  int index = ed->row_index;
  // Steps back to the row due on screen row 0. Shrinking from 20 rows to 10 with screen_row 15
  // first puts the cursor on 9, then looks for nine rows above it; if the Note has fewer, the
  // cursor moves up to match.
  int above = 0;
  while (above < ed->screen_row && prev_row(line, index)) ++above;
  ed->screen_row = static_cast<int16_t>(above);
  for (int s = 0; s < above; ++s) {
    draw_row(line, index, s);
    next_row(ed, line, index);
  }
  redraw_from_cursor(ed);
}

void bring_into_view(note_editor* ed) {
  if (ed->screen_row >= 0) return;
  ed->screen_row = 0;
  scroll_down(NOTE_TOP_LINE, area_bottom(ed), 1, 80);
  draw_row(ed->current_line, ed->row_index, 0);
}
