// Inserting a character and splitting a line (RET).
#include <cstring>

#include "console/console.h"
#include "console/dialogs.h"
#include "editor/edit_internal.h"

bool note_insert_char(note_editor* ed, uint8_t c1, uint8_t c2) {
  edit_line* l = ed->current_line;
  int n = c2 != 0 ? 2 : 1;
  int at = cursor_offset(ed);
  // Up to this length every fold has room (a row loses at most one byte to
  // a double-byte character); beyond it the rows are counted.
  if (l->length + n > MAX_FOLDS * (ROW_BYTES - 1)) {
    const char typed[3] = {static_cast<char>(c1), static_cast<char>(c2), '\0'};
    if (!note_typing_fits(ed, typed)) {
      note_refuse();
      return false;
    }
  }
  bool at_end = at >= l->length;
  int old_rows = line_rows(l);
  if (l->length + n + 1 > l->capacity && !line_rebuffer(l, l->capacity + BUFFER_STEP)) no_memory();
  memmove(l->text + at + n, l->text + at, l->length - at + 1);
  l->text[at] = static_cast<char>(c1);
  if (n == 2) l->text[at + 1] = static_cast<char>(c2);
  l->length = static_cast<int16_t>(l->length + n);
  ed->modified = 1;
  if (l->length >= ROW_BYTES - 2) refold(ed, l);

  int r = ed->row_index;
  if (r > 0 && row_begin(l, r) > at) {
    // A single byte typed at the start of a row that follows a 77-byte row
    // fits at the end of that row: the cursor goes there with it.
    set_cursor_row(ed, l, r - 1);
    ed->column = static_cast<int16_t>(at + n - ed->row_start);
    --ed->screen_row;
    bring_into_view(ed);
    redraw_from_cursor(ed);
    return true;
  }
  ed->row_start = static_cast<int16_t>(row_begin(l, r));
  bool gained_row = line_rows(l) > old_rows;
  if (at_end && !gained_row) {
    const int col = cursor_screen_column(ed);
    go_to(col + 1, NOTE_TOP_LINE + ed->screen_row);
    write_text_field(l->text + at, n, col, ROW_BYTES);
  } else if (at_end) {
    // The character starts a new last row, below the cursor's.
    open_screen_row(ed, ed->screen_row + 1);
    if (ed->screen_row + 1 < ed->note_rows) {
      go_to(1, NOTE_TOP_LINE + ed->screen_row + 1);
      write_text_field(l->text + at, n, 0, ROW_BYTES);
    }
  } else if (l->fold_count == 0) {
    draw_from_cursor(ed, 0);
  } else {
    redraw_from_cursor(ed);
  }
  build_cursor_map(ed);
  if (ed->column + n > ROW_BYTES) {
    // The character did not fit in the row: it starts the next one.
    step_down(ed);
    ed->column = static_cast<int16_t>(n);
  } else {
    ed->column = static_cast<int16_t>(ed->column + n);
  }
  return true;
}

namespace {

edit_line* new_empty_line() {
  edit_line* l = line_new(NEW_BUFFER);
  need(l);
  return l;
}

// Moves the bytes from `at` to the end of l into a new line put after it.
edit_line* split_off(note_editor* ed, edit_line* l, int at) {
  int n = l->length - at;
  edit_line* tail = line_new(buffer_size_for(n));
  need(tail);
  memcpy(tail->text, l->text + at, n + 1);
  tail->length = static_cast<int16_t>(n);
  l->length = static_cast<int16_t>(at);
  l->text[at] = '\0';
  line_link_after(ed, l, tail);
  refold(ed, l);
  refold(ed, tail);
  return tail;
}

}  // namespace

void note_split_line(note_editor* ed) {
  edit_line* l = ed->current_line;
  int at = cursor_offset(ed);
  ed->modified = 1;
  if (l->length == 0 || (ed->row_index == 0 && ed->column == 0)) {
    // An empty line before the cursor's; the cursor goes down with its text.
    line_link_after(ed, l->prev, new_empty_line());
    open_screen_row(ed, ed->screen_row);
    screen_down(ed);
    return;
  }
  if (at >= l->length) {
    line_link_after(ed, l, new_empty_line());
    open_screen_row(ed, ed->screen_row + 1);
    ed->column = 0;
    step_down(ed);
    return;
  }
  if (ed->column > 0) {
    split_off(ed, l, at);
    const int col = cursor_screen_column(ed);
    go_to(col + 1, NOTE_TOP_LINE + ed->screen_row);
    write_blanks(ROW_BYTES - col);
    ed->column = 0;
    step_down(ed);
    redraw_from_cursor(ed);
    return;
  }
  // Column 0 of a continuation row: the rows from here on become a line of
  // their own, with an empty line between the two parts. They keep their
  // rows, so opening one screen row is all the screen needs.
  split_off(ed, l, at);
  line_link_after(ed, l, new_empty_line());
  open_screen_row(ed, ed->screen_row);
  set_cursor_row(ed, l->next, 0);
}
