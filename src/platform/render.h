// Drawing the virtual screen on a terminal: the bytes that bring the
// terminal from what it shows to what the screen holds.
//
// Only glyphs whose cells changed are written. Glyphs whose width on the
// terminal is certain (ASCII, half-width katakana, East Asian wide
// characters in two cells) are written in runs; after any other glyph
// (East Asian ambiguous characters such as ● ■ □ ↑ ⊃, box drawing, a
// narrow character standing in two cells) the cursor is placed explicitly
// for the next cell, so a terminal that draws it wider or narrower never
// shifts the rest of the line. A two-cell glyph of uncertain width is drawn
// as a blank in its second cell first and then the glyph in its first, so
// both kinds of terminal end up right.
//
// The renderer is pure: the terminal back end gives it the capabilities and
// writes what it returns; tests give it ANSI capabilities.
#pragma once

#include <iconv.h>
#include <locale.h>

#include <cstdint>
#include <string>

#include "platform/screen.h"

struct term_caps {
  std::string (*cup)(int line, int col);  // cursor placement, 0-based
  std::string clear;                      // clear and home
  std::string rev, sgr0;                  // reverse on, all attributes off
  std::string hide, show;                 // cursor invisible, visible
  std::string block, normal;              // cursor shapes (may be empty)
  std::string bell;
  bool eat_newline;  // writing the last column does not wrap at once (xenl)
  int rows;          // terminal rows: without xenl the bottom-right cell is left alone
  int cols;          // terminal columns: a glyph that ends there may have wrapped
  iconv_t charset;   // UTF-32LE to the terminal charset, or (iconv_t)-1 for UTF-8
  locale_t widths;   // the locale whose wcwidth tells glyph widths
};

// What the terminal shows, as far as the renderer knows.
struct term_shown {
  bool valid;  // false: unknown; the next render clears the terminal
  uint8_t cell[SCREEN_MAX_LINES][SCREEN_MAX_COLUMNS];
  uint8_t rev[SCREEN_MAX_LINES][SCREEN_MAX_COLUMNS];
  uint8_t width[SCREEN_MAX_LINES][SCREEN_MAX_COLUMNS];  // glyph width starting here, 0 inside a glyph
  unsigned long bells;
  int shape;  // -1 unknown, else 0 hidden, 1 block, 2 normal
};

// ANSI capabilities (cursor placement, ESC[2J, ESC[7m, ESC[0m, ESC[?25l/h)
// for a UTF-8 terminal in the given width locale.
term_caps term_ansi_caps(locale_t widths);

// Appends to out the bytes that make the terminal show s, and updates shown.
// The cursor ends at the screen's cursor with its shape.
void term_render(const text_screen& s, term_shown& shown, const term_caps& caps, std::string& out);
