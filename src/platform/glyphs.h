// Glyphs: what the cells of the text screen look like outside DOS.
//
// Cells hold Shift-JIS (CP932) bytes. A lead byte (0x81-0x9F, 0xE0-0xFC)
// followed by a trail byte (0x40-0x7E, 0x80-0xFC) is one character in two
// cells, converted to Unicode with iconv ("CP932"). Single bytes are ASCII
// and half-width katakana; the console's frame codes map to box drawing
// (0x01 ┌, 0x02 ┐, 0x03 └, 0x04 ┘, 0x05 │, 0x06 ─, 0x19 ├) and the
// selection mark 0x0E to ■. 0x00 shows as a blank; any other byte without a
// glyph (control codes, undefined single bytes, a lead byte without a valid
// trail byte, an unmapped pair) shows as '?', one per cell.
//
// A line is cut into glyphs from its first column on; the terminal, the
// screen dumps and the test harness all use that one cut.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen.h"

constexpr bool sjis_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
constexpr bool sjis_trail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// Opens the two converters now, so that drawing needs no memory later: the
// no-memory exit still draws its message whole.
void glyphs_open();

// The Unicode glyph of one single-byte cell (never 0).
uint32_t glyph_of_byte(uint8_t b);
// The Unicode character of a double-byte pair, or 0 when CP932 has none;
// the host layer's name stand-in 0x86 0x40 (host_code.h) shows as 〓.
uint32_t glyph_of_pair(uint8_t lead, uint8_t trail);

// Unicode to Shift-JIS: writes 1 or 2 bytes to out and returns the count, or
// 0 when the character has no Shift-JIS form.
int sjis_of_unicode(uint32_t cp, uint8_t out[2]);

// Appends the UTF-8 form of a code point.
void utf8_append(std::string& out, uint32_t cp);
// Decodes one UTF-8 character at s[i]: its code point and length, or length
// 0 for a malformed or incomplete sequence.
uint32_t utf8_decode(std::string_view s, size_t i, int& len);

struct glyph {
  int col;     // first cell, 0-based
  int cells;   // 1 or 2
  uint32_t cp;
  bool rev;    // reverse flag of its first cell
};

// Cuts line y (0-based) of the screen into glyphs; returns their count
// (at most 80).
int screen_line_glyphs(const text_screen& s, int y, glyph out[SCREEN_MAX_COLUMNS]);

// The text of line y in UTF-8, trailing blanks removed.
std::string screen_line_text(const text_screen& s, int y);

// Shift-JIS console bytes to UTF-8 text, as a stream: the three escape
// sequences, CR, BS and BEL are dropped, LF is kept, every other byte is
// shown as its glyph. Used where console text goes to a plain stream (line
// mode before the screen is in use, the text left after the last screen).
struct text_converter {
  uint8_t lead;     // a lead byte waiting for its trail byte, or 0
  uint8_t esc[4];
  int esc_len;
};
void text_convert(text_converter& c, uint8_t b, std::string& out);
// Emits what is still pending (a lone lead byte, an unfinished escape).
void text_convert_flush(text_converter& c, std::string& out);

// Converts a whole Shift-JIS string: every byte as its glyph, but TAB, LF
// and CR unchanged (for tests and messages).
std::string sjis_to_utf8(std::string_view sjis);
// Converts UTF-8 text to Shift-JIS; characters without a Shift-JIS form are
// dropped.
std::string utf8_to_sjis(std::string_view utf8);
