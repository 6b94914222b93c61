// The browser's page: which records are on screen, which one is current, and
// the routines that fill, scroll and draw the list, the note preview, the
// title banner and the function-key bars.
//
// Screen layout (columns and lines from 1, L = list_rows):
//   line 1             message and prompt line; title banner ending at column 68
//   lines 2 .. L+1     column 1 the row mark, from column 2 the row title
//                      (22 columns narrow, 79 wide)
//   narrow only        column 24 the vertical rule (junction on line 3); line 3
//                      columns 25..80 the horizontal rule; line 2 from column
//                      25 the current title; lines 4 .. L+1 from column 25 the
//                      current note, up to 56 bytes a line
//   line L+2           the function-key bar; the record count at column 75
//
// Page invariant (between commands): rows 0 .. page_rows - 1 show
// consecutive records of the Title index, never the header record; the Title
// index stands on the record of the cursor row (the current record), and
// rec_fields hold that record after every command that moves the cursor.
//
// Incremental drawing: every row remembers how many columns of its title
// area the screen holds (row_widths), so a shorter redraw blanks only the
// rest; a one-row move redraws the old and the new cursor row and the
// preview; crossing the top or bottom of the page scrolls the list window by
// one line and stores one new row.
#pragma once

#include <cstdint>

#include "shell/note_db.h"

// Row tables hold this many rows; only the first list_rows buffers exist.
constexpr int PAGE_TABLE_ROWS = 40;
constexpr int ROW_TEXT_SIZE = 80;  // at most 79 bytes and a zero
constexpr int NARROW_TITLE_WIDTH = 22;
constexpr int WIDE_TITLE_WIDTH = 79;
constexpr uint8_t MARK_SELECTED = 0x0E;
constexpr uint8_t MARK_PLAIN = 0x20;

struct browse_page {
  // The highlighted row, 0 .. page_rows - 1; -1 asks the next page load to
  // put the current record on row 4.
  int16_t cursor_row;
  char* row_texts[PAGE_TABLE_ROWS];
  // Columns each preview line took last, so that a shorter line blanks the rest.
  int16_t preview_widths[PAGE_TABLE_ROWS];
  uint8_t row_widths[PAGE_TABLE_ROWS];
  // Column 1 of each row: the record's Item byte (0x20 or 0x0E), 0x20 after a
  // mark reset, 0 (shown blank) for rows cleared before a page fill.
  uint8_t row_marks[PAGE_TABLE_ROWS];
  note_db* database;
  int16_t find_direction;  // 1 downward, 0 upward (set before every find)
  int16_t wide;            // 0 narrow (22-column titles and preview), 1 wide
};

// Columns the preview title took last; 40 at start, kept across page loads.
extern int16_t preview_title_width;

// Cursor row 0, narrow, widths and marks reset, one empty buffer per list
// row (the "no memory" exit when they cannot be had); then the database goes
// to its first note. A null object is allocated. list_rows must be 1..40.
browse_page* page_construct(browse_page* self, note_db* db);
// Releases the row buffers; flags bit 1 also releases the object.
void page_destroy(browse_page* self, int flags);

int page_title_width(const browse_page* self);

// The key bar, the title banner, the rules (narrow) and the record count.
void page_draw_frame(const browse_page* self);
// The title banner and the full horizontal rule on line 3.
void page_draw_editor_banner();
// The title banner alone, after a prompt on line 1 blanked it.
void page_draw_banner();
// Before a standing line-1 text of width columns that would reach the
// banner: the banner drawn again from two columns after it, its name
// shortened to fit.
void page_draw_banner_after(int width);
// The editor's function-key bar on line L+2.
void page_draw_editor_keys();
// The record count of the database, "%5lu" at (75, L+2).
void page_draw_count(const browse_page* self);

// Rebuilds the page around the current record: the record goes to the cursor
// row (row 4 for -1) or higher when fewer records precede it. With
// previous mode MODE_ADD or MODE_EDIT the old cursor row is not redrawn
// first (the screen was cleared). An empty database shows only its message.
void page_load(browse_page* self, int previous_mode);
// Fills the rows from the record the index stands on (row 0) and draws them
// with cursor row `row`; the index comes back to where it stood. Returns the
// number of rows filled.
int dsp_page(browse_page* self, int row);

// Sets a row's text (cut on a character boundary to the title width; "\n"
// shown empty) and mark (item[0]); its next draw blanks the whole title area.
void page_store_row(browse_page* self, int row, const char* title, const char* item);
void page_draw_row(browse_page* self, int row);
// Narrow: a 22-column reverse bar; wide: only the text reversed.
void page_draw_row_highlighted(browse_page* self, int row);
// Every list row plain, then row c highlighted; c becomes the cursor row.
void page_draw(browse_page* self, int c);

// The caller has moved the index onto the new record, read it and scrolled
// the screen: down makes it row 0, up (full page only) the last row.
void page_scroll_down(browse_page* self);
void page_scroll_up(browse_page* self);

// The current record (rec_fields) beside the list; nothing in the wide layout.
void page_draw_preview(browse_page* self);

// Row widths of all 40 rows := the title width; row marks := 0x20.
void page_reset_widths(browse_page* self);
void page_reset_marks(browse_page* self);
