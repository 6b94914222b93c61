// Moving through the list: one record up and down with the one-line scroll
// of the list window, first and last record, page up and down with their
// overlaps, and the mark.
#include <cstring>

#include "browser/browse_page.h"
#include "browser/commands.h"
#include "console/console.h"
#include "shell/mode_loop.h"
#include "shell/note_db.h"
#include "texts/texts.h"

namespace {

// The list window: lines 2 .. L+1, columns 1 .. title width + 1 (the mark
// and the titles; the preview beside it does not move).
int window_right(const browse_page* page) { return page_title_width(page) + 1; }

// isamprev where landing on the header record counts as the beginning.
bool step_back(note_db* db) {
  int r = isamprev(db->database, db->index);
  return r == 1 && !note_is_header(db);
}

bool step_forward(note_db* db) { return isamnext(db->database, db->index) == 1; }

// The cursor row moved to a record already read: highlight it, show it.
void show_cursor_row(browse_page* page) {
  page_draw_row_highlighted(page, page->cursor_row);
  page_draw_preview(page);
}

// One record up (direction -1) or down (+1). Past the top or bottom row the
// list window scrolls by one line and the page stores the one new row; at
// either end of the index the move is undone and nothing is drawn.
void move_one(browse_page* page, int direction) {
  note_db* db = page->database;
  const bool up = direction < 0;
  if (!(up ? step_back(db) : step_forward(db))) {
    if (up) isamnext(db->database, db->index);
    else isamprev(db->database, db->index);
    return;
  }
  page_draw_row(page, page->cursor_row);
  note_read_current(db);
  if (page->cursor_row == (up ? 0 : list_rows - 1)) {
    if (up) {
      scroll_down(2, list_rows + 1, 1, window_right(page));
      page_scroll_down(page);
    } else {
      scroll_up(2, list_rows + 1, 1, window_right(page));
      page_scroll_up(page);
    }
  } else {
    page->cursor_row = static_cast<int16_t>(page->cursor_row + direction);
  }
  show_cursor_row(page);
}

}  // namespace

void move_up(browse_page* page) { move_one(page, -1); }

void move_down(browse_page* page) { move_one(page, 1); }

void move_first(browse_page* page) {
  page_draw_row(page, page->cursor_row);
  note_to_first(page->database);
  page->cursor_row = 0;
  page_load(page, MODE_BROWSE);
}

void move_last(browse_page* page) {
  note_db* db = page->database;
  page_draw_row(page, page->cursor_row);
  isamlast(db->database, db->index);
  page->cursor_row = static_cast<int16_t>(page_rows - 1);
  if (page_rows < list_rows) {
    note_read_current(db);
    show_cursor_row(page);
  } else {
    page_load(page, MODE_BROWSE);
  }
}

void move_page_up(browse_page* page) {
  note_db* db = page->database;
  const int n = page->cursor_row == 0 ? list_rows - 1 : page->cursor_row;
  page->cursor_row = 0;
  for (int i = 0; i < n; ++i) {
    if (!step_back(db)) {
      isamnext(db->database, db->index);
      if (i == 0) return;
      break;
    }
  }
  page_reset_marks(page);
  page_load(page, MODE_BROWSE);
}

void move_page_down(browse_page* page) {
  note_db* db = page->database;
  if (page->cursor_row == page_rows - 1) page->cursor_row = 1;
  bool first_move = true;
  while (page->cursor_row < page_rows - 1) {
    if (step_forward(db)) {
      ++page->cursor_row;
    } else {
      isamprev(db->database, db->index);
      --page->cursor_row;
      if (first_move) {
        page->cursor_row = static_cast<int16_t>(page_rows - 1);
        return;
      }
      break;
    }
    first_move = false;
  }
  page_reset_marks(page);
  page_load(page, MODE_BROWSE);
}

void go_to_mark(browse_page* page) {
  page_draw_row(page, page->cursor_row);
  note_go_mark(page->database);
  page->cursor_row = 0;
  page_load(page, MODE_BROWSE);
}

void save_mark(browse_page* page) {
  note_save_mark(page->database);
  for (int i = 0; i < 20; ++i) {
    go_to(1, 1);
    write_string(MARKED);
  }
  go_to(1, 1);
  write_blanks(14);
}
