// Deleting a character (DEL), joining lines, and backspace.
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/dialogs.h"
#include "editor/edit_internal.h"

namespace {

// True when the line and the one after it (if any) joined fold into
// MAX_FOLDS rows at most.
bool join_fits(const edit_line* l) {
  const edit_line* next = l->next;
  if (next == nullptr || l->length + next->length <= MAX_FOLDS * (ROW_BYTES - 1)) return true;
  std::string joined(l->text, static_cast<size_t>(l->length));
  joined.append(next->text, static_cast<size_t>(next->length));
  return fold_rows(joined.data(), static_cast<int>(joined.size())) <= MAX_FOLDS;
}

// DEL at the end of a line. Returns whether a line break was removed; a
// join the line could not hold is refused with a bell.
bool join(note_editor* ed) {
  edit_line* l = ed->current_line;
  if (l == ed->last_line) return false;
  if (!join_fits(l)) {
    note_refuse();
    return false;
  }
  edit_line* next = l->next;
  ed->modified = 1;
  if (l->length == 0) {
    // The empty line goes; the next one takes its screen row.
    line_unlink(ed, l);
    line_free(l);
    set_cursor_row(ed, next, 0);
    ed->column = 0;
    close_screen_row(ed, ed->screen_row);
    return true;
  }
  if (next->length == 0) {
    bool was_last = next == ed->last_line;
    line_unlink(ed, next);
    line_free(next);
    if (!was_last) close_screen_row(ed, ed->screen_row + 1);
    return true;
  }
  int total = l->length + next->length;
  if (!line_rebuffer(l, buffer_size_for(total))) no_memory();
  memcpy(l->text + l->length, next->text, next->length + 1);
  l->length = static_cast<int16_t>(total);
  line_unlink(ed, next);
  line_free(next);
  refold(ed, l);
  set_cursor_row(ed, l, ed->row_index);
  redraw_from_cursor(ed);
  return true;
}

}  // namespace

void note_delete_char(note_editor* ed) {
  edit_line* l = ed->current_line;
  int at = cursor_offset(ed);
  if (at >= l->length) {
    if (join(ed)) undo_record(ed, "\n", 1);
    return;
  }
  if (ed->column == ROW_BYTES) {
    note_cursor_right(ed);
    return;
  }
  // From the text, not the column map: after the last byte of a 77-byte
  // row the character at the cursor is the next row's first.
  int n = char_width(l, at);
  const int blanks = blanks_after_delete(l->text[at]);
  undo_record(ed, l->text + at, n);
  memmove(l->text + at, l->text + at + n, l->length - at - n + 1);
  l->length = static_cast<int16_t>(l->length - n);
  ed->modified = 1;
  if (l->fold_count == 0) {
    draw_from_cursor(ed, blanks);
    build_cursor_map(ed);
    return;
  }

  int r = ed->row_index;
  int sr = ed->screen_row;
  int old_rows = line_rows(l);
  refold(ed, l);
  int rows = line_rows(l);
  // The cursor stays at the same byte. It moves to the row before when its
  // row is gone (it held only the deleted character) or now starts after
  // the cursor (a single byte moved up to fill a 77-byte row).
  int cr = r < rows && row_begin(l, r) <= at ? r : r - 1;
  set_cursor_row(ed, l, cr);
  ed->column = static_cast<int16_t>(at - ed->row_start);
  ed->screen_row = static_cast<int16_t>(sr - (r - cr));
  if (rows == old_rows) {
    bring_into_view(ed);
    redraw_from_cursor(ed);
    return;
  }
  // The line lost its last row: close that screen row, then rewrite the
  // line's rows from the cursor's on.
  close_screen_row(ed, sr + (old_rows - 1 - r));
  bring_into_view(ed);
  if (l->fold_count == 0) {
    draw_from_cursor(ed, blanks);
    return;
  }
  edit_line* line = l;
  int index = cr;
  for (int s = ed->screen_row; s < ed->note_rows && line == l; ++s) {
    draw_row(l, index, s);
    if (!next_row(ed, line, index)) break;
  }
}

void note_backspace(note_editor* ed) {
  if (ed->current_line == ed->first_line && ed->row_index == 0 && ed->column == 0) return;
  // At the start of a line BS joins it to the line before: when that join
  // is refused the cursor stays where it is.
  if (ed->row_index == 0 && ed->column == 0 && !join_fits(ed->current_line->prev)) {
    note_refuse();
    return;
  }
  const bool row_start = ed->row_index > 0 && ed->column == 0;
  note_cursor_left(ed);
  // The row before ended short of 78 bytes (a double-byte character went
  // on to this row): the cursor is after its last character, and the
  // character at the cursor is this row's first. One more step puts it on
  // the character before.
  if (row_start && ed->column < ROW_BYTES) note_cursor_left(ed);
  note_delete_char(ed);
}
