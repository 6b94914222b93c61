// The virtual text screen: the DOS text console the program writes to.
//
// `cols` columns (80, more on a wider window, at most 256) by `lines` cells
// (at most 42). Each cell holds one byte and a
// reverse-video flag; a double-byte Shift-JIS character occupies two cells.
// Writing a byte at the cursor interprets BS, CR, LF (which scrolls the whole
// screen at the bottom line) and BEL, and the escape sequences ESC[2J (clear
// and home), ESC[7m and ESC[0m (reverse on and off); every other byte, the
// frame codes 0x01-0x06, 0x0E and 0x19 included, is a glyph. An escape
// sequence may arrive over several writes; bytes that turn out not to form
// one of the three are glyphs.
//
// Coordinates inside the model are 0-based (col 0..cols-1, line 0..lines-1); the
// operations that take positions use the console's 1-based columns and lines.
//
// This module is pure data: the process-wide console (console_host.h) owns
// one instance and shows it on the terminal or dumps it headless.
#pragma once

#include <cstdint>

constexpr int SCREEN_COLUMNS = 80;  // the width the program's screens are laid out for
constexpr int SCREEN_MAX_COLUMNS = 256;
constexpr int SCREEN_MAX_LINES = 42;
constexpr int SCREEN_MIN_LINES = 5;  // the fewest lines the program's screens work on
constexpr int SCREEN_DEFAULT_LINES = 25;

// Cursor shapes as the video BIOS knows them: start line in the high byte,
// end line in the low byte; bit 13 hides the cursor.
constexpr uint16_t CURSOR_HIDDEN = 0x2000;
constexpr uint16_t CURSOR_BLOCK = 0x0007;
constexpr uint16_t CURSOR_START = 0x0607;  // the shape found at start

// The three escape sequences the console interprets.
enum escape_kind { ESCAPE_NONE, ESCAPE_PREFIX, ESCAPE_CLEAR, ESCAPE_REVERSE_ON, ESCAPE_REVERSE_OFF };

// Classifies bytes collected after (and including) an ESC: one of the three
// sequences, a proper prefix of one, or none.
escape_kind escape_match(const uint8_t* bytes, int n);

struct text_screen {
  int lines;
  int cols;
  uint8_t cell[SCREEN_MAX_LINES][SCREEN_MAX_COLUMNS];
  uint8_t rev[SCREEN_MAX_LINES][SCREEN_MAX_COLUMNS];
  int col;   // cursor, 0-based
  int line;
  uint16_t shape;
  bool reverse;  // attribute given to the glyphs written next
  uint8_t esc[4];  // escape sequence being collected
  int esc_len;
  unsigned long bells;       // BEL bytes written so far
  unsigned long placements;  // clears and cursor placements so far
};

// A blank screen of the given line count (clamped to 1..42) and 80 columns,
// cursor at the top left with the start shape, reverse off.
void screen_init(text_screen& s, int lines);

// Gives the screen a new size (columns clamped to 80..256, lines to 1..42):
// the cells both sizes share keep what they hold, new cells are blank, and
// the cursor is moved inside the screen where it fell outside.
void screen_resize(text_screen& s, int cols, int lines);

// Writes one byte at the cursor, as DOS fast console output does.
void screen_write(text_screen& s, uint8_t byte);
// Writes one byte at the cursor as a glyph, whatever its value: control
// bytes and ESC take one cell each and are never interpreted. Text that
// comes from a record or a file name is written this way.
void screen_put(text_screen& s, uint8_t byte);

// Clears every cell and homes the cursor (what ESC[2J does).
void screen_clear(text_screen& s);

// Moves the cursor to (col, line), 1-based; a position outside the screen is
// ignored. Counts as a placement.
void screen_goto(text_screen& s, int col, int line);

// Scrolls the window (lines top..bottom, columns left..right, 1-based and
// inclusive, clamped to the screen) by one line. Up: the window's bottom
// line becomes blank; down: its top line does. Cells outside the window and
// the cursor do not move. Blank cells are spaces without reverse.
void screen_scroll_up(text_screen& s, int top, int bottom, int left, int right);
void screen_scroll_down(text_screen& s, int top, int bottom, int left, int right);

// The shape's name in screen dumps: "hidden", "block" or "normal".
const char* cursor_shape_name(uint16_t shape);
