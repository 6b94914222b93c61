// Glyphs: CP932 and Unicode through iconv, the console's frame codes, UTF-8.
#include "platform/glyphs.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace {

// Turns Shift-JIS bytes into Unicode code points and back, and builds screen rows, streams and
// whole strings on top of that. Single bytes are mapped by arithmetic and a small switch; pairs go
// through one of two iconv descriptors, and their results stay in a process-wide table. The string
// builders pass each code point to utf8_append. A 0 from the pair lookup means no character, upon
// which callers use up the lead byte alone and look at the next byte afresh. The stream converter
// keeps unfinished input between calls, so its flush has to come last.
constexpr uint32_t UNKNOWN = 0xFFFFFFFFu;
constexpr uint8_t ESC = 0x1B;

// One iconv descriptor per direction, opened on first use and kept.
iconv_t open_iconv(const char* to, const char* from) {
  return iconv_open(to, from);
}

iconv_t to_unicode() {
  // Naming the byte order keeps iconv from writing a byte order mark, so one character is exactly
  // four bytes, low byte first. A failed open is kept too: convert then returns -1 on every call.
  static iconv_t cd = open_iconv("UTF-32LE", "CP932");
  return cd;
}

iconv_t from_unicode() {
  static iconv_t cd = open_iconv("CP932", "UTF-32LE");
  return cd;
}

}  // namespace

void glyphs_open() {
  to_unicode();
  from_unicode();
}

namespace {

// Runs one complete conversion; returns the output length or -1.
int convert(iconv_t cd, const char* in, size_t in_len, char* out, size_t out_size) {
  if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
  // Returns the descriptor to its initial state, since it is shared and an earlier conversion may
  // have stopped on an error.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* ip = const_cast<char*>(in);
  char* op = out;
  size_t il = in_len, ol = out_size;
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return -1;
  return static_cast<int>(op - out);
}

uint32_t frame_glyph(uint8_t b) {
  switch (b) {
    case 0x01: return 0x250C;  // ┌
    case 0x02: return 0x2510;  // ┐
    case 0x03: return 0x2514;  // └
    case 0x04: return 0x2518;  // ┘
    case 0x05: return 0x2502;  // │
    case 0x06: return 0x2500;  // ─
    case 0x19: return 0x251C;  // ├
    case 0x0E: return 0x25A0;  // ■
    default: return 0;
  }
}

}  // namespace

uint32_t glyph_of_byte(uint8_t b) {
  if (b == 0x00) return ' ';
  if (b >= 0x20 && b <= 0x7E) return b;
  // Both ranges run in the same order, so an offset is enough: 0xB1 gives 0xFF61 + 0x10 = U+FF71.
  if (b >= 0xA1 && b <= 0xDF) return 0xFF61 + (b - 0xA1);
  uint32_t f = frame_glyph(b);
  return f != 0 ? f : '?';
}

uint32_t glyph_of_pair(uint8_t lead, uint8_t trail) {
  if (!sjis_lead(lead) || !sjis_trail(trail)) return 0;
  // The host layer's stand-in for a host character without a Shift-JIS
  // form (host_code.h), an unassigned pair, shows as the geta mark.
  if (lead == 0x86 && trail == 0x40) return 0x3013;
  // Conversions are cached: a screen is redrawn often and iconv is slow.
  // A plain array, never destroyed: the console's exit handler converts the
  // last text of a run after function-local objects have gone.
  static uint32_t cache[65536];
  static bool filled = false;
  if (!filled) {
    filled = true;
    for (int i = 0; i < 65536; ++i) cache[i] = UNKNOWN;
  }
  uint32_t& slot = cache[(lead << 8) | trail];
  // UNKNOWN lies above every code point and differs from 0, so a pair without a character is
  // remembered as well and iconv is not asked again.
  if (slot != UNKNOWN) return slot;
  char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  unsigned char out[8];
  int n = convert(to_unicode(), in, 2, reinterpret_cast<char*>(out), sizeof out);
  // The top byte is widened to unsigned before the shift, as a shift by 24 could overflow an int.
  // Any length but 4 is a failure or more than one character, and gives 0.
  slot = n == 4 ? (out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24) : 0;
  return slot;
}

int sjis_of_unicode(uint32_t cp, uint8_t out[2]) {
  // ASCII bypasses iconv, control codes included; U+0000 gives one zero byte and count 1, not 0.
  if (cp < 0x80) {
    out[0] = static_cast<uint8_t>(cp);
    return 1;
  }
  char in[4] = {static_cast<char>(cp & 0xFF), static_cast<char>((cp >> 8) & 0xFF),
                static_cast<char>((cp >> 16) & 0xFF), static_cast<char>(cp >> 24)};
  char buf[8];
  int n = convert(from_unicode(), in, 4, buf, sizeof buf);
  if (n == 1) {
    uint8_t b = static_cast<uint8_t>(buf[0]);
    // Only half-width katakana stand alone above ASCII; anything else that
    // comes out as one byte (C1 controls, undefined bytes) is not typable.
    if (b < 0xA1 || b > 0xDF) return 0;
    out[0] = b;
    return 1;
  }
  if (n == 2 && sjis_lead(static_cast<uint8_t>(buf[0])) && sjis_trail(static_cast<uint8_t>(buf[1]))) {
    out[0] = static_cast<uint8_t>(buf[0]);
    out[1] = static_cast<uint8_t>(buf[1]);
    return 2;
  }
  return 0;
}

void utf8_append(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

uint32_t utf8_decode(std::string_view s, size_t i, int& len) {
  len = 0;
  if (i >= s.size()) return 0;
  uint8_t b = static_cast<uint8_t>(s[i]);
  int n;
  uint32_t cp;
  // A NUL byte returns 0 with len 1, so callers must test len, not the code point, to detect an
  // error.
  if (b < 0x80) {
    len = 1;
    return b;
  } else if (b >= 0xC2 && b <= 0xDF) {
    n = 2, cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3, cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4, cp = b & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (int k = 1; k < n; ++k) {
    uint8_t c = static_cast<uint8_t>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (c & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are malformed.
  static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
  // The bytes E0 80 80 decode to 0, below the 0x800 that three bytes must reach, and are refused.
  if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  len = n;
  return cp;
}

int screen_line_glyphs(const text_screen& s, int y, glyph out[SCREEN_MAX_COLUMNS]) {
  int count = 0;
  const uint8_t* c = s.cell[y];
  for (int x = 0; x < s.cols;) {
    glyph g{x, 1, 0, s.rev[y][x] != 0};
    uint32_t cp = 0;
    // A lead byte in the last column has no partner to read and takes one cell. Bytes 82 A0 41
    // give a glyph at column 0 with two cells and one at column 2.
    if (sjis_lead(c[x]) && x + 1 < s.cols && (cp = glyph_of_pair(c[x], c[x + 1])) != 0) {
      g.cells = 2;
      g.cp = cp;
    } else if (sjis_lead(c[x])) {
      g.cp = '?';
    } else {
      g.cp = glyph_of_byte(c[x]);
    }
    out[count++] = g;
    x += g.cells;
  }
  return count;
}

std::string screen_line_text(const text_screen& s, int y) {
  glyph g[SCREEN_MAX_COLUMNS];
  int n = screen_line_glyphs(s, y, g);
  std::string text;
  for (int i = 0; i < n; ++i) utf8_append(text, g[i].cp);
  // Zero cells are already spaces here and are trimmed too; a full-width space is another
  // character and stays. A blank line becomes empty.
  size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

// The converter must start zeroed. A lead byte is settled before escapes are looked at: 82
// followed by LF gives '?' and then the line break.
void text_convert(text_converter& c, uint8_t b, std::string& out) {
  if (c.lead != 0) {
    uint8_t lead = c.lead;
    c.lead = 0;
    uint32_t cp = glyph_of_pair(lead, b);
    if (cp != 0) {
      utf8_append(out, cp);
      return;
    }
    out += '?';  // the lead byte alone; b is taken on its own below
  }
  if (c.esc_len > 0 || b == ESC) {
    c.esc[c.esc_len++] = b;
    escape_kind k = escape_match(c.esc, c.esc_len);
    if (k == ESCAPE_PREFIX) return;
    int n = c.esc_len;
    c.esc_len = 0;
    if (k != ESCAPE_NONE) return;
    // The replay below can write to c.esc again, so the bytes are copied and esc_len is cleared
    // first. ESC itself is shown, not replayed, so each replay is shorter and the recursion ends.
    uint8_t bytes[4];
    for (int i = 0; i < n; ++i) bytes[i] = c.esc[i];
    utf8_append(out, glyph_of_byte(ESC));
    for (int i = 1; i < n; ++i) text_convert(c, bytes[i], out);
    return;
  }
  switch (b) {
    case '\r':
    case '\b':
    case '\a':
      return;
    case '\n':
      out += '\n';
      return;
    default:
      break;
  }
  if (sjis_lead(b)) {
    c.lead = b;
    return;
  }
  // TAB has no glyph and becomes '?' here, whereas sjis_to_utf8 keeps it.
  utf8_append(out, glyph_of_byte(b));
}

void text_convert_flush(text_converter& c, std::string& out) {
  if (c.lead != 0) out += '?';
  c.lead = 0;
  for (int i = 0; i < c.esc_len; ++i) utf8_append(out, glyph_of_byte(c.esc[i]));
  c.esc_len = 0;
}

std::string sjis_to_utf8(std::string_view sjis) {
  std::string out;
  for (size_t i = 0; i < sjis.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(sjis[i]);
    uint32_t cp = 0;
    if (sjis_lead(b) && i + 1 < sjis.size()) cp = glyph_of_pair(b, static_cast<uint8_t>(sjis[i + 1]));
    if (cp != 0) {
      ++i;
    } else if (b == '\t' || b == '\n' || b == '\r') {
      cp = b;
    } else {
      cp = sjis_lead(b) ? '?' : glyph_of_byte(b);
    }
    utf8_append(out, cp);
  }
  return out;
}

std::string utf8_to_sjis(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    int len;
    uint32_t cp = utf8_decode(utf8, i, len);
    if (len == 0) {
      // Skipping a single byte lets decoding pick up again at the next valid character.
      ++i;
      continue;
    }
    i += len;
    uint8_t b[2];
    int n = sjis_of_unicode(cp, b);
    out.append(reinterpret_cast<char*>(b), n);
  }
  return out;
}
