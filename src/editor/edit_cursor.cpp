// The column map, walking the rows of the Note, and the cursor moves.
#include <cstring>

#include "console/console.h"
#include "console/dialogs.h"
#include "editor/edit_internal.h"
#include "texts/texts.h"

// Moves the cursor through the Note's folded rows and keeps the column map in step with it. A move
// to another row finds it with next_row or prev_row, makes it current in set_cursor_row, which
// rebuilds the map, and then has the screen follow. The column is settled separately, so vertical
// moves end with clamp_column, which reads the new map. Sideways moves use the map's codes to step
// over whole characters.
void column_map_build(uint8_t map[80], const char* bytes, int n) {
  memset(map, MAP_NONE, 80);
  if (n > 80) n = 80;
  for (int i = 0; i < n;) {
    if (sjis_lead(static_cast<uint8_t>(bytes[i])) && i + 1 < n) {
      map[i] = MAP_LEAD;
      map[i + 1] = MAP_TRAIL;
      i += 2;
    } else {
      map[i++] = MAP_SINGLE;
    }
  }
}

void build_cursor_map(note_editor* ed) {
  const edit_line* l = ed->current_line;
  column_map_build(ed->column_map, l->text + ed->row_start, row_end(l, ed->row_index) - ed->row_start);
}

bool next_row(const note_editor* ed, edit_line*& line, int& index) {
  if (index + 1 < line_rows(line)) {
    ++index;
    return true;
  }
  if (line == ed->last_line) return false;
  // Short of last_line, a missing successor means the list is broken, so the program ends rather
  // than follow a null pointer.
  if (line->next == nullptr) {
    write_string(EDIT_ERROR);
    fatal_exit();
  }
  line = line->next;
  index = 0;
  return true;
}

bool prev_row(edit_line*& line, int& index) {
  if (index > 0) {
    --index;
    return true;
  }
  if (line->prev == nullptr) return false;
  line = line->prev;
  index = line_rows(line) - 1;
  return true;
}

// Leaves the column as it was: it may lie past the new row's end or on a trail byte until the
// caller sets or clamps it.
void set_cursor_row(note_editor* ed, edit_line* line, int index) {
  ed->current_line = line;
  ed->row_index = static_cast<int16_t>(index);
  ed->row_start = static_cast<int16_t>(row_begin(line, index));
  build_cursor_map(ed);
}

void clamp_column(note_editor* ed) {
  if (ed->column_map[ed->column] == MAP_NONE) {
    ed->column = static_cast<int16_t>(row_length(ed->current_line, ed->row_index));
  } else if (ed->column_map[ed->column] == MAP_TRAIL) {
    --ed->column;
  }
}

void step_down(note_editor* ed) {
  edit_line* line = ed->current_line;
  int index = ed->row_index;
  if (!next_row(ed, line, index)) return;
  set_cursor_row(ed, line, index);
  screen_down(ed);
}

void step_up(note_editor* ed) {
  edit_line* line = ed->current_line;
  int index = ed->row_index;
  if (!prev_row(line, index)) return;
  set_cursor_row(ed, line, index);
  screen_up(ed);
}

namespace {

bool at_last_row(const note_editor* ed) {
  return ed->current_line == ed->last_line && ed->row_index + 1 >= line_rows(ed->current_line);
}

bool at_first_row(const note_editor* ed) { return ed->current_line == ed->first_line && ed->row_index == 0; }

}  // namespace

void note_cursor_right(note_editor* ed) {
  uint8_t code = ed->column_map[ed->column];
  if (code != MAP_NONE) {
    // The code doubles as the width: MAP_SINGLE moves 1, MAP_LEAD 2.
    ed->column = static_cast<int16_t>(ed->column + code);
    return;
  }
  if (at_last_row(ed)) return;
  // Column 0 is valid in every row, even an empty one, so no clamp follows.
  ed->column = 0;
  step_down(ed);
}

void note_cursor_left(note_editor* ed) {
  if (ed->column == 0) {
    // Tested before the column is changed, since note_cursor_up returns early here and would leave
    // 79 in place.
    if (at_first_row(ed)) return;
    // Column 79 is past every row: moving up puts it at the row's end.
    ed->column = 79;
    note_cursor_up(ed);
    return;
  }
  if (ed->column_map[ed->column] == MAP_NONE) {
    --ed->column;
    if (ed->column_map[ed->column] == MAP_TRAIL) --ed->column;
    return;
  }
  // The column is at least 1 here. With a trail byte at column 4, the cursor goes from 5 to 3.
  ed->column = static_cast<int16_t>(ed->column - (ed->column_map[ed->column - 1] == MAP_TRAIL ? 2 : 1));
}

void note_cursor_down(note_editor* ed) {
  if (at_last_row(ed)) return;
  step_down(ed);
  clamp_column(ed);
}

void note_cursor_up(note_editor* ed) {
  if (at_first_row(ed)) return;
  step_up(ed);
  clamp_column(ed);
}

void note_row_start(note_editor* ed) { ed->column = 0; }

void note_row_end(note_editor* ed) { ed->column = static_cast<int16_t>(row_length(ed->current_line, ed->row_index)); }
