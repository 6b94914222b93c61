// Drawing the virtual screen on a terminal (see render.h).
#include "platform/render.h"

#include <wchar.h>

#include <cstring>

#include "platform/glyphs.h"

namespace {

std::string ansi_cup(int line, int col) {
  return "\x1b[" + std::to_string(line + 1) + ";" + std::to_string(col + 1) + "H";
}

// wcwidth goes by the calling thread's locale, so the widths locale is set just for this call and
// the old one put back.
int terminal_width(const term_caps& caps, uint32_t cp) {
  locale_t old = uselocale(caps.widths);
  int w = wcwidth(static_cast<wchar_t>(cp));
  uselocale(old);
  return w;
}

// True when the terminal is sure to draw the glyph in exactly its cells.
bool certain_width(const term_caps& caps, const glyph& g) {
  if (g.cp < 0x80) return true;
  if (g.cp >= 0xFF61 && g.cp <= 0xFF9F) return true;  // half-width katakana
  // Other one-cell glyphs are never certain, whatever wcwidth says, since some terminals draw them
  // two cells wide.
  return g.cells == 2 && terminal_width(caps, g.cp) == 2;
}

void append_glyph(const term_caps& caps, uint32_t cp, std::string& out) {
  // The value iconv_open returns on failure marks a terminal that takes UTF-8 directly.
  if (caps.charset == reinterpret_cast<iconv_t>(-1)) {
    utf8_append(out, cp);
    return;
  }
  // The code point as four bytes, lowest first, whatever the host's byte order: 0x3042 becomes 42
  // 30 00 00. The descriptor must convert from that form.
  char in[4] = {static_cast<char>(cp & 0xFF), static_cast<char>((cp >> 8) & 0xFF),
                static_cast<char>((cp >> 16) & 0xFF), static_cast<char>(cp >> 24)};
  char buf[16];
  char* ip = in;
  char* op = buf;
  size_t il = sizeof in, ol = sizeof buf;
  // Returns the descriptor to its initial state, so nothing left by an earlier glyph affects this
  // one.
  iconv(caps.charset, nullptr, nullptr, nullptr, nullptr);
  if (iconv(caps.charset, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) {
    out += '?';
    return;
  }
  out.append(buf, op - buf);
}

// What the output so far has done to the terminal. Each render starts with an unknown position and
// reverse off.
struct pen {
  int line = -1, col = -1;  // where the terminal cursor is; -1: not known
  bool rev = false;
};

void place(const term_caps& caps, pen& p, int line, int col, std::string& out) {
  if (p.line == line && p.col == col) return;
  out += caps.cup(line, col);
  p.line = line;
  p.col = col;
}

void attribute(const term_caps& caps, pen& p, bool rev, std::string& out) {
  if (p.rev == rev) return;
  out += rev ? caps.rev : caps.sgr0;
  p.rev = rev;
}

// Comparing widths as well as bytes catches cells that are now divided differently. A two-cell
// glyph is stored as widths 2, 0, so a glyph starting on its second cell differs even when the
// bytes agree.
bool same_as_shown(const text_screen& s, const term_shown& shown, int y, const glyph& g) {
  if (shown.width[y][g.col] != g.cells) return false;
  for (int x = g.col; x < g.col + g.cells; ++x)
    if (shown.cell[y][x] != s.cell[y][x] || shown.rev[y][x] != (s.rev[y][x] ? 1 : 0)) return false;
  return true;
}

void remember(const text_screen& s, term_shown& shown, int y, const glyph& g) {
  for (int x = g.col; x < g.col + g.cells; ++x) {
    shown.cell[y][x] = s.cell[y][x];
    shown.rev[y][x] = s.rev[y][x] ? 1 : 0;
    shown.width[y][x] = 0;
  }
  shown.width[y][g.col] = static_cast<uint8_t>(g.cells);
}

void draw_glyph(const term_caps& caps, pen& p, int y, const glyph& g, std::string& out) {
  attribute(caps, p, g.rev, out);
  if (certain_width(caps, g)) {
    place(caps, p, y, g.col, out);
    append_glyph(caps, g.cp, out);
    p.col = g.col + g.cells;
    if (p.col >= caps.cols) p.line = p.col = -1;  // the terminal may or may not have wrapped
    return;
  }
  // The second cell is blanked first, so no old character remains there if the terminal draws the
  // glyph only one cell wide.
  if (g.cells == 2) {
    place(caps, p, y, g.col + 1, out);
    out += ' ';
    p.col = -1;
  }
  place(caps, p, y, g.col, out);
  append_glyph(caps, g.cp, out);
  // The cursor may have moved one cell or two, so the next glyph must be placed explicitly.
  p.line = p.col = -1;
}

void draw_shape(const text_screen& s, term_shown& shown, const term_caps& caps, std::string& out) {
  // 0 is hidden, 1 block and 2 any other shape; the hidden flag wins over the shape.
  int shape = (s.shape & CURSOR_HIDDEN) ? 0 : s.shape == CURSOR_BLOCK ? 1 : 2;
  if (shape == shown.shape) return;
  if (shape == 0) {
    out += caps.hide;
  } else {
    out += shape == 1 ? caps.block : caps.normal;
    out += caps.show;
  }
  shown.shape = shape;
}

}  // namespace

term_caps term_ansi_caps(locale_t widths) {
  term_caps c;
  c.cup = ansi_cup;
  c.clear = "\x1b[H\x1b[2J";
  c.rev = "\x1b[7m";
  c.sgr0 = "\x1b[0m";
  c.hide = "\x1b[?25l";
  c.show = "\x1b[?25h";
  c.bell = "\a";
  c.eat_newline = true;
  c.rows = SCREEN_MAX_LINES;
  c.cols = SCREEN_COLUMNS;
  c.charset = reinterpret_cast<iconv_t>(-1);
  c.widths = widths;
  return c;
}

// Appends only what differs from shown and updates shown to match, so the caller must send all of
// out for the next render to be right.
void term_render(const text_screen& s, term_shown& shown, const term_caps& caps, std::string& out) {
  pen p;
  if (!shown.valid) {
    out += caps.sgr0;
    out += caps.clear;
    // Records the cleared screen as one-cell spaces, so blank cells cost no output below.
    memset(shown.cell, ' ', sizeof shown.cell);
    memset(shown.rev, 0, sizeof shown.rev);
    memset(shown.width, 1, sizeof shown.width);
    shown.valid = true;
  }
  glyph g[SCREEN_MAX_COLUMNS];
  for (int y = 0; y < s.lines; ++y) {
    int n = screen_line_glyphs(s, y, g);
    for (int i = 0; i < n; ++i) {
      if (same_as_shown(s, shown, y, g[i])) continue;
      bool corner = !caps.eat_newline && y == caps.rows - 1 && g[i].col + g[i].cells == caps.cols;
      if (!corner) draw_glyph(caps, p, y, g[i], out);  // the corner would scroll the terminal
      // A skipped corner is remembered too; otherwise it would count as changed at every render.
      remember(s, shown, y, g[i]);
    }
  }
  // The next render's pen assumes reverse is off, so it must not be left on here.
  attribute(caps, p, false, out);
  // Several bells since the last render sound as one.
  if (s.bells != shown.bells) {
    out += caps.bell;
    shown.bells = s.bells;
  }
  // Comes after all drawing, which moves the terminal's cursor.
  place(caps, p, s.line, s.col, out);
  draw_shape(s, shown, caps, out);
}
