// The filter's screen and keys (see filter.h).
//
// The rows are drawn through the browser's own row tables and drawing
// routines, so they look as the browser's rows do; the page is rebuilt by
// page_load when the filter ends. The filter's view: `top` is the place
// (filter_set.h) of the match on row 0, `cur` the place of the current match
// on row `row`; -1 for both when nothing matches.
//
// On a big database the filter shows a page before it knows the count: the
// first page's notes are found by a short walk in Title order (the
// numbering of the notes, then a test of each note), the count line shows
// "…" meanwhile, and the rest (the numbering to its end, the examination of
// every note) is done between keys (work_piece, the console's idle work).
// The page so found is the one the whole answer begins with. A move, RET or
// a resize first finishes that work, so it goes through the whole answer.
#include "browser/filter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "browser/browse_page.h"
#include "browser/filter_set.h"
#include "console/console.h"
#include "console/dialogs.h"
#include "platform/console_host.h"
#include "shell/entry.h"
#include "shell/mode_loop.h"
#include "shell/note_db.h"
#include "texts/texts.h"

int32_t filter_defer_from = 16384;
int32_t filter_piece_notes = 65536;
int32_t filter_page_walk_notes = 2048;
int64_t filter_scan_piece_bytes = int64_t{64} << 20;

namespace {

const char* const PROMPT = FILTER_PROMPT;
constexpr int TEXT_COLUMN = 8;  // the typed text follows the prompt
const char* const NO_MATCH = FILTER_NO_MATCH;
const char* const KEYS_LABEL = FILTER_KEYS_LABEL;
const char* const KEYS = FILTER_KEYS;
constexpr int COUNT_END_COLUMN = 79;  // the count's last digit; column 80 stays unwritten

char empty_text[1];

struct filter_view {
  browse_page* page;
  note_db* db;
  filter_set set;
  char text[FILTER_TEXT_MAX + 1];
  uint8_t kinds[FILTER_TEXT_MAX];  // 1 one-byte character, 2 each byte of a double-byte one
  int length = 0;                  // bytes typed
  int line1_width = 0;             // columns of line 1 written last
  bool failed = false;             // the last examination could not read the data file
  int failed_error = 0;
  bool built = true;               // the notes were numbered (false: the index could not be walked)
  bool defer = false;              // a big database: the page first, the count between keys
  bool counted = true;             // set's hits are the whole answer for `text`
  std::vector<int32_t> first;      // while not counted: the places of the page's matches
  int32_t top = -1;
  int32_t cur = -1;
  int row = -1;
};

int rows() { return list_rows < PAGE_TABLE_ROWS ? list_rows : PAGE_TABLE_ROWS; }

// Reads the note at place p into rec_fields; false when it cannot be read.
bool read_place(filter_view* v, int32_t p) {
  return isamreadat(v->db->database, filter_address(&v->set, p), rec_fields, rec_buffer, REC_BUFFER_SIZE) == 1;
}

// The match after place p: from the hits, or while they are not known yet
// from the page's matches.
int32_t next_of(const filter_view* v, int32_t p) {
  if (v->counted) return filter_next(&v->set, p);
  const auto at = std::upper_bound(v->first.begin(), v->first.end(), p);
  return at != v->first.end() ? *at : -1;
}

void draw_line1(filter_view* v) {
  go_to(1, 1);
  int w = write_string(PROMPT);
  w += write_string(v->text);
  if (v->failed) {
    write_byte(' ');
    w += 1 + write_string(isamfailmsg(v->failed_error).c_str());
  } else if (v->counted && v->set.matches == 0 && v->length > 0) {
    w += write_string(NO_MATCH);
  }
  if (v->line1_width > w) write_blanks(v->line1_width - w);
  v->line1_width = w;
}

void draw_key_line(filter_view* v) {
  char count[40];
  char notes[20];
  if (v->set.walking) std::snprintf(notes, sizeof notes, "%s", FILTER_COUNT_PENDING);
  else std::snprintf(notes, sizeof notes, "%ld", static_cast<long>(filter_notes_count(&v->set)));
  if (v->counted) std::snprintf(count, sizeof count, "%ld/%s", static_cast<long>(v->set.matches), notes);
  else std::snprintf(count, sizeof count, "%s/%s", FILTER_COUNT_PENDING, notes);
  go_to(1, list_rows + 2);
  reverse_on();
  int w = write_string(KEYS_LABEL);
  reverse_off();
  w += write_string(KEYS);
  const int n = static_cast<int>(std::strlen(count));
  if (COUNT_END_COLUMN - n > w) write_blanks(COUNT_END_COLUMN - n - w);
  write_string(count);
}

void draw_preview(filter_view* v) {
  if (v->cur < 0 || !read_place(v, v->cur)) {
    rec_fields[0] = rec_fields[1] = rec_fields[2] = empty_text;
    rec_fields[3] = nullptr;
  }
  page_draw_preview(v->page);
}

// Every row from `top`, the current one highlighted, and the preview.
void draw_rows(filter_view* v) {
  int32_t p = v->top;
  for (int r = 0; r < rows(); ++r) {
    if (p >= 0 && read_place(v, p)) page_store_row(v->page, r, rec_fields[1], rec_fields[0]);
    else page_store_row(v->page, r, "", "");
    if (p >= 0) p = next_of(v, p);
  }
  page_draw(v->page, v->row);
  draw_preview(v);
}

// Moves the highlight within the page to row r, place p.
void move_within(filter_view* v, int r, int32_t p) {
  page_draw_row(v->page, v->row);
  v->row = r;
  v->cur = p;
  page_draw_row_highlighted(v->page, r);
  v->page->cursor_row = static_cast<int16_t>(r);
  draw_preview(v);
}

// Up to k matches back from p: the place reached, and how many steps it took.
int32_t back(const filter_view* v, int32_t p, int k, int* taken) {
  *taken = 0;
  while (*taken < k) {
    const int32_t q = filter_prev(&v->set, p);
    if (q < 0) break;
    p = q;
    ++*taken;
  }
  return p;
}

int32_t forward(const filter_view* v, int32_t p, int k, int* taken) {
  *taken = 0;
  while (*taken < k) {
    const int32_t q = filter_next(&v->set, p);
    if (q < 0) break;
    p = q;
    ++*taken;
  }
  return p;
}

// Shows place p as the current match with as many matches above it as fit
// (up to `above`), redrawing every row.
void show_at(filter_view* v, int32_t p, int above) {
  int taken = 0;
  v->top = back(v, p, above, &taken);
  v->cur = p;
  v->row = taken;
  draw_rows(v);
}

// The rows of the current page that hold matches.
int rows_filled(const filter_view* v) {
  int taken = 0;
  forward(v, v->top, rows() - 1, &taken);
  return taken + 1;
}

void move_up(filter_view* v) {
  const int32_t p = filter_prev(&v->set, v->cur);
  if (v->cur < 0 || p < 0) return;
  if (v->row > 0) {
    move_within(v, v->row - 1, p);
    return;
  }
  v->top = v->cur = p;
  draw_rows(v);
}

void move_down(filter_view* v) {
  const int32_t p = filter_next(&v->set, v->cur);
  if (v->cur < 0 || p < 0) return;
  if (v->row < rows() - 1) {
    move_within(v, v->row + 1, p);
    return;
  }
  v->top = filter_next(&v->set, v->top);
  v->cur = p;
  draw_rows(v);
}

// From a middle row to the top row of the page; from the top row a page
// back, one row of overlap.
void page_up(filter_view* v) {
  if (v->cur < 0) return;
  if (v->row > 0) {
    move_within(v, 0, v->top);
    return;
  }
  int taken = 0;
  const int32_t p = back(v, v->cur, rows() - 1, &taken);
  if (taken == 0) return;
  v->top = v->cur = p;
  v->row = 0;
  draw_rows(v);
}

// From a middle row to the bottom row of the page; from the bottom row a
// page on, the old bottom match staying in view.
void page_down(filter_view* v) {
  if (v->cur < 0) return;
  const int filled = rows_filled(v);
  if (v->row < filled - 1) {
    int taken = 0;
    move_within(v, filled - 1, forward(v, v->top, filled - 1, &taken));
    return;
  }
  int taken = 0;
  const int32_t p = forward(v, v->cur, rows() - 2 > 0 ? rows() - 2 : 1, &taken);
  if (taken == 0) return;
  show_at(v, p, rows() - 1);
}

// The whole screen from the first match on row 0.
void show_first(filter_view* v) {
  v->top = v->cur = next_of(v, -1);
  v->row = v->cur >= 0 ? 0 : -1;
  draw_line1(v);
  draw_rows(v);
  draw_key_line(v);
}

// The numbering failed (the index could not be walked): nothing to filter,
// the error stays on line 1 whatever is typed.
void numbering_failed(filter_view* v) {
  v->built = false;
  v->failed = true;
  v->failed_error = isamerr;
  v->counted = true;
  v->first.clear();
}

// Numbers every note not numbered yet: false when that failed.
bool number_all(filter_view* v) {
  if (v->set.walking && filter_build_more(&v->set, v->db, INT32_MAX) == -1) numbering_failed(v);
  return v->built;
}

// The answer is whole (r = 1) or failed (-1).
void answered(filter_view* v, int r) {
  v->failed = r != 1;
  v->failed_error = isamerr;
  v->counted = true;
  v->first.clear();
}

// The whole answer for the typed text, now (a scan begun for it goes on).
void count_now(filter_view* v) {
  if (!number_all(v)) return;
  answered(v, v->set.scanning ? filter_apply_more(&v->set, v->db, INT64_MAX) : filter_apply(&v->set, v->db, v->text));
}

// One piece of the work left between keys: true while more remains. When
// the count becomes known it is drawn; an error met (a damaged file) shows
// as it would have at the key, with no match.
bool work_piece(filter_view* v) {
  if (v->counted) return false;
  if (v->set.walking) {
    const int r = filter_build_more(&v->set, v->db, filter_piece_notes);
    if (r == 0) return true;
    if (r == -1) {
      numbering_failed(v);
      show_first(v);
      return false;
    }
  }
  // The examination: what needs no scan at once, then the scan a piece at a time.
  const int r = v->set.scanning ? filter_apply_more(&v->set, v->db, filter_scan_piece_bytes)
                                : filter_apply_begin(&v->set, v->db, v->text);
  if (r == 0) return true;
  answered(v, r);
  if (v->failed) {
    show_first(v);
    return false;
  }
  draw_key_line(v);
  return false;
}

// One piece from the console's idle work: the cursor goes back where the
// key read put it, after the text.
bool idle_piece(filter_view* v) {
  const bool more = work_piece(v);
  go_to(TEXT_COLUMN + v->length, 1);
  return more;
}

// The work left, to its end: before a move that needs the whole answer.
void settle(filter_view* v) {
  while (work_piece(v)) {
  }
}

// Applies the typed text and shows its first match on row 0: on a big
// database from a short walk when that fills the page and the answer is
// not known without a scan, the count left for later.
void refilter(filter_view* v) {
  if (v->built) {
    filter_apply_stop(&v->set);  // the last text's scan, given up
    const int r = v->defer && !filter_knows(&v->set, v->text)
                      ? filter_first_hits(&v->set, v->db, v->text, rows(), filter_page_walk_notes, &v->first)
                      : 0;
    if (r == 1) v->counted = false;
    else if (r == -2) numbering_failed(v);
    else count_now(v);
  }
  show_first(v);
}

void type_character(filter_view* v, key_pair k) {
  const int size = k.second != 0 ? 2 : 1;
  if (v->length + size > FILTER_TEXT_MAX) return;
  v->text[v->length] = static_cast<char>(k.key);
  v->kinds[v->length] = static_cast<uint8_t>(size);
  if (size == 2) {
    v->text[v->length + 1] = static_cast<char>(k.second);
    v->kinds[v->length + 1] = 2;
  }
  v->length += size;
  v->text[v->length] = 0;
  refilter(v);
}

void remove_character(filter_view* v) {
  if (v->length == 0) return;
  v->length -= v->kinds[v->length - 1] == 2 && v->length >= 2 ? 2 : 1;
  v->text[v->length] = 0;
  refilter(v);
}

// Puts the Title index on the note at place p: 1, or 0 when the index does
// not hold it (it then stands where it stood).
int go_to_place(filter_view* v, int32_t p) {
  note_db* db = v->db;
  const int32_t address = filter_address(&v->set, p);
  if (!read_place(v, p) || rec_fields[1] == nullptr) return 0;
  const std::string title = rec_fields[1];
  const char* values[] = {title.c_str(), nullptr};
  isamsetmark(db->database, db->index, 1);
  // Equal keys are ordered by address: step from the first of them.
  int r = isamfind(db->database, db->index, values);
  while ((r == 2 || r == 3 || r == 1) && isamstate(db->index) == 1) {
    int32_t here = 0;
    if (cbtcurrent(isamhandle(db->index), &here) != 1) break;
    if (here == address) return 1;
    if (isamequal(db->database, db->index, values) != 1) break;
    r = isamnext(db->database, db->index);
  }
  isamgomark(db->database, db->index, 1);
  return 0;
}

// After the window changed its size: the list takes the new row count (as
// the browser's does), and the whole filter screen is drawn again on a
// cleared screen, the current match kept on its row or on the last one.
void relayout(filter_view* v) {
  settle(v);
  const int lines = screen_lines() - 1;
  list_rows = static_cast<int16_t>(lines > PAGE_TABLE_ROWS ? PAGE_TABLE_ROWS : lines);
  std::memset(v->page->preview_widths, 0, sizeof v->page->preview_widths);
  clear_screen();
  page_draw_frame(v->page);
  v->line1_width = 0;
  draw_line1(v);
  if (v->cur >= 0) show_at(v, v->cur, std::min(v->row, rows() - 1));
  else draw_rows(v);
  draw_key_line(v);
}

// Line 1 and the key line back to the browser's, then the page: around the
// chosen note on row 4, or as it was (saved_row).
void leave(filter_view* v, bool chosen, int16_t saved_row) {
  con_set_idle_work(nullptr);
  filter_build_stop(&v->set, v->db);
  go_to(1, 1);
  write_blanks(v->line1_width);
  page_draw_frame(v->page);
  if (chosen) {
    v->page->cursor_row = -1;
    page_reset_marks(v->page);
  } else {
    // A row the list has lost to a resize is its last one.
    v->page->cursor_row = std::min<int16_t>(saved_row, static_cast<int16_t>(list_rows - 1));
  }
  page_load(v->page, MODE_BROWSE);
}

filter_view* g_open = nullptr;  // the filter on the screen, for its idle work

bool open_work_piece() { return g_open != nullptr && idle_piece(g_open); }

}  // namespace

int filter_notes(browse_page* page) {
  auto* v = new filter_view{};
  v->page = page;
  v->db = page->database;
  const int16_t saved_row = page->cursor_row;
  v->defer = v->db->record_count >= filter_defer_from;
  v->set.walk_ahead = std::min(v->set.walk_ahead, filter_piece_notes);
  if (filter_build_begin(&v->set, v->db, !v->defer) != 1) {
    numbering_failed(v);
    filter_build_stop(&v->set, v->db);
  } else {
    // On a big database the first page's notes, the rest between keys; on a
    // small one, or with fewer notes than rows, numbered now.
    const int r = v->defer ? filter_first_hits(&v->set, v->db, "", rows(), INT32_MAX, &v->first) : 0;
    if (r == 1) v->counted = false;
    else if (r == -2) numbering_failed(v);
    else number_all(v);
  }
  g_open = v;
  con_set_idle_work(open_work_piece);
  page_reset_widths(page);
  // The first draw blanks the message line up to the banner, as far as a
  // locate or a message of the browser reaches.
  v->line1_width = std::min(50, 60 - db_name_length - 1);
  show_first(v);
  int chosen = 0;
  for (;;) {
    go_to(TEXT_COLUMN + v->length, 1);
    cursor_block();
    const key_pair k = read_key_or_resize();
    cursor_hide();
    if (k.key == SCAN_RESIZE && k.second == EXTENDED) {
      relayout(v);
      continue;
    }
    if (k.key >= 0x20 && k.second != EXTENDED) {
      type_character(v, k);
      continue;
    }
    if (k.key == KEY_ESC) break;
    // Every move goes through the whole answer.
    const bool moves = k.key == KEY_RET || k.key == KEY_CTRL_E || k.key == KEY_CTRL_X || k.key == KEY_CTRL_T ||
                       k.key == KEY_CTRL_B || k.key == SCAN_UP || k.key == SCAN_DOWN || k.key == SCAN_PGUP ||
                       k.key == SCAN_PGDN || k.key == SCAN_HOME || k.key == SCAN_END;
    if (moves) settle(v);
    if (k.key == KEY_RET) {
      if (v->cur < 0) continue;
      chosen = go_to_place(v, v->cur);
      break;
    }
    switch (k.key) {
      case KEY_BS: remove_character(v); break;
      case KEY_CTRL_E: case SCAN_UP: move_up(v); break;
      case KEY_CTRL_X: case SCAN_DOWN: move_down(v); break;
      case SCAN_PGUP: page_up(v); break;
      case SCAN_F1: show_help_over(filter_help); break;
      case SCAN_PGDN: page_down(v); break;
      case KEY_CTRL_T: case SCAN_HOME:
        if (v->cur >= 0) show_at(v, filter_next(&v->set, -1), 0);
        break;
      case KEY_CTRL_B: case SCAN_END:
        if (v->cur >= 0) show_at(v, filter_prev(&v->set, filter_notes_count(&v->set)), rows() - 1);
        break;
      default: break;
    }
  }
  leave(v, chosen == 1, saved_row);
  g_open = nullptr;
  delete v;
  return chosen;
}
