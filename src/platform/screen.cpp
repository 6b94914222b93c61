// The virtual text screen: byte interpretation, placement and window scrolls.
#include "platform/screen.h"

#include <cstring>

namespace {

constexpr uint8_t BS = 0x08;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t BEL = 0x07;
constexpr uint8_t ESC = 0x1B;

struct escape_entry {
  const char* bytes;
  escape_kind kind;
};
// No entry is longer than four bytes, the size of the esc buffer in text_screen, and none is a
// prefix of another, so the first entry that matches settles the answer.
constexpr escape_entry ESCAPES[] = {
    {"\x1b[2J", ESCAPE_CLEAR},
    {"\x1b[7m", ESCAPE_REVERSE_ON},
    {"\x1b[0m", ESCAPE_REVERSE_OFF},
};

// Both columns are 0-based and inclusive, hence the + 1: 0 and 79 cover 80 cells. Needs left <=
// right.
void blank_span(text_screen& s, int line, int left, int right) {
  memset(&s.cell[line][left], ' ', right - left + 1);
  memset(&s.rev[line][left], 0, right - left + 1);
}

void copy_span(text_screen& s, int to, int from, int left, int right) {
  memcpy(&s.cell[to][left], &s.cell[from][left], right - left + 1);
  memcpy(&s.rev[to][left], &s.rev[from][left], right - left + 1);
}

// Moves the cursor down one line; at the bottom the whole screen scrolls.
void line_feed(text_screen& s) {
  if (s.line + 1 < s.lines) {
    ++s.line;
    return;
  }
  for (int y = 0; y + 1 < s.lines; ++y) copy_span(s, y, y + 1, 0, s.cols - 1);
  blank_span(s, s.lines - 1, 0, s.cols - 1);
}

void put_glyph(text_screen& s, uint8_t byte) {
  s.cell[s.line][s.col] = byte;
  s.rev[s.line][s.col] = s.reverse ? 1 : 0;
  if (++s.col == s.cols) {
    s.col = 0;
    line_feed(s);
  }
}

void put_plain(text_screen& s, uint8_t byte) {
  switch (byte) {
    case BS:
      // Moves the cursor only: the cell keeps its glyph, and at column 0 nothing happens.
      if (s.col > 0) --s.col;
      break;
    case CR:
      s.col = 0;
      break;
    case LF:
      line_feed(s);
      break;
    case BEL:
      ++s.bells;
      break;
    default:
      put_glyph(s, byte);
  }
}

// Clamps a 1-based window to the screen and makes it 0-based; false when
// nothing of it is on the screen.
bool clamp_window(const text_screen& s, int& top, int& bottom, int& left, int& right) {
  if (top < 1) top = 1;
  if (left < 1) left = 1;
  if (bottom > s.lines) bottom = s.lines;
  if (right > s.cols) right = s.cols;
  if (top > bottom || left > right) return false;
  --top, --bottom, --left, --right;
  return true;
}

}  // namespace

escape_kind escape_match(const uint8_t* bytes, int n) {
  for (const escape_entry& e : ESCAPES) {
    int len = static_cast<int>(strlen(e.bytes));
    // The length test comes first so that memcmp never reads past the end of the entry.
    if (n > len || memcmp(bytes, e.bytes, n) != 0) continue;
    return n == len ? e.kind : ESCAPE_PREFIX;
  }
  return ESCAPE_NONE;
}

void screen_init(text_screen& s, int lines) {
  if (lines < 1) lines = 1;
  if (lines > SCREEN_MAX_LINES) lines = SCREEN_MAX_LINES;
  memset(&s, 0, sizeof s);
  s.lines = lines;
  s.cols = SCREEN_COLUMNS;
  memset(s.cell, ' ', sizeof s.cell);
  s.shape = CURSOR_START;
}

void screen_resize(text_screen& s, int cols, int lines) {
  if (cols < SCREEN_COLUMNS) cols = SCREEN_COLUMNS;
  if (cols > SCREEN_MAX_COLUMNS) cols = SCREEN_MAX_COLUMNS;
  if (lines < 1) lines = 1;
  if (lines > SCREEN_MAX_LINES) lines = SCREEN_MAX_LINES;
  // Cells outside the old size are blank already only if nothing was ever
  // written there: a screen that shrank and grows again must not bring back
  // what it lost.
  for (int y = 0; y < SCREEN_MAX_LINES; ++y) {
    const int keep = y < s.lines && y < lines ? (s.cols < cols ? s.cols : cols) : 0;
    memset(&s.cell[y][keep], ' ', SCREEN_MAX_COLUMNS - keep);
    memset(&s.rev[y][keep], 0, SCREEN_MAX_COLUMNS - keep);
  }
  s.cols = cols;
  s.lines = lines;
  if (s.col >= cols) s.col = cols - 1;
  if (s.line >= lines) s.line = lines - 1;
}

// The reverse attribute and the cursor shape stay as they were.
void screen_clear(text_screen& s) {
  memset(s.cell, ' ', sizeof s.cell);
  memset(s.rev, 0, sizeof s.rev);
  s.col = 0;
  s.line = 0;
  ++s.placements;
}

void screen_write(text_screen& s, uint8_t byte) {
  if (s.esc_len == 0 && byte != ESC) {
    put_plain(s, byte);
    return;
  }
  // A proper prefix has at most three bytes, so the fourth byte always decides and the buffer
  // cannot overflow.
  s.esc[s.esc_len++] = byte;
  switch (escape_match(s.esc, s.esc_len)) {
    case ESCAPE_PREFIX:
      return;
    case ESCAPE_CLEAR:
      s.esc_len = 0;
      screen_clear(s);
      return;
    case ESCAPE_REVERSE_ON:
      s.esc_len = 0;
      s.reverse = true;
      return;
    case ESCAPE_REVERSE_OFF:
      s.esc_len = 0;
      s.reverse = false;
      return;
    case ESCAPE_NONE:
      break;
  }
  // Not a sequence after all: the ESC is a glyph and the bytes after it are
  // written again (one of them may start a new sequence).
  uint8_t rest[4];
  int n = s.esc_len - 1;
  // The copy and the reset of esc_len come before the rewriting, because the nested calls collect
  // into s.esc again. With ESC ESC [ 7 m, the second ESC fails the match: the first becomes a
  // glyph, the second starts a new sequence, and reverse goes on.
  memcpy(rest, s.esc + 1, n);
  s.esc_len = 0;
  put_glyph(s, ESC);
  for (int i = 0; i < n; ++i) screen_write(s, rest[i]);
}

void screen_put(text_screen& s, uint8_t byte) {
  if (s.esc_len != 0) {
    // An unfinished sequence before it is not one: its bytes are glyphs.
    uint8_t pending[4];
    int n = s.esc_len;
    memcpy(pending, s.esc, n);
    s.esc_len = 0;
    for (int i = 0; i < n; ++i) put_glyph(s, pending[i]);
  }
  put_glyph(s, byte);
}

void screen_goto(text_screen& s, int col, int line) {
  if (col < 1 || col > s.cols || line < 1 || line > s.lines) return;
  s.col = col - 1;
  s.line = line - 1;
  ++s.placements;
}

void screen_scroll_up(text_screen& s, int top, int bottom, int left, int right) {
  if (!clamp_window(s, top, bottom, left, right)) return;
  // Going downwards, each line is read before it is overwritten.
  for (int y = top; y < bottom; ++y) copy_span(s, y, y + 1, left, right);
  blank_span(s, bottom, left, right);
}

void screen_scroll_down(text_screen& s, int top, int bottom, int left, int right) {
  if (!clamp_window(s, top, bottom, left, right)) return;
  // The order is reversed here: going downwards would repeat the top line through the whole
  // window.
  for (int y = bottom; y > top; --y) copy_span(s, y, y - 1, left, right);
  blank_span(s, top, left, right);
}

const char* cursor_shape_name(uint16_t shape) {
  // The hidden bit wins over the rest of the shape: 0x2007 is "hidden", not "block".
  if (shape & CURSOR_HIDDEN) return "hidden";
  if (shape == CURSOR_BLOCK) return "block";
  return "normal";
}
