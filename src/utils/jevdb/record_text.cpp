// Field values as text; see record_text.h.
#include "utils/jevdb/record_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/glyphs.h"

namespace {

const char HEX_DIGITS[] = "0123456789ABCDEF";

void append_hex(std::string& out, uint8_t b) {
  const char e[4] = {'\\', 'x', HEX_DIGITS[b >> 4], HEX_DIGITS[b & 15]};
  out.append(e, 4);
}

// The escape of a byte that is never written as it is, or null.
constexpr const char* escape_of(uint8_t b) {
  switch (b) {
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\\': return "\\\\";
    default: return nullptr;
  }
}

// A control byte that has no escape of its own (every C0 byte but TAB, LF
// and CR, and DEL): written \xHH, so that no listing acts on the terminal
// it is written to (a title-setting or report-request sequence in a note).
constexpr bool control_byte(uint8_t b) { return b < 0x20 || b == 0x7F; }

// What the raw text does with a byte, one table lookup a byte: the writer
// and the reader walk their text through it instead of testing each byte
// against the ranges (a listing or a load of a large database spends its
// time in these loops).
enum : uint8_t {
  BYTE_ESCAPED = 1,  // written escaped when it stands alone: TAB, LF, CR, backslash, the control bytes
  BYTE_LEAD = 2,     // a Shift-JIS lead byte
  BYTE_TRAIL = 4,    // a byte that may follow a lead byte
  BYTE_BACKSLASH = 8,
};

struct byte_table {
  uint8_t of[256];
  constexpr byte_table() : of() {
    for (int b = 0; b < 256; ++b) {
      const auto u = static_cast<uint8_t>(b);
      uint8_t c = 0;
      if (escape_of(u) != nullptr || control_byte(u)) c |= BYTE_ESCAPED;
      if (sjis_lead(u)) c |= BYTE_LEAD;
      if (sjis_trail(u)) c |= BYTE_TRAIL;
      if (u == '\\') c |= BYTE_BACKSLASH;
      of[b] = c;
    }
  }
};
constexpr byte_table BYTES;

// The text of a byte written escaped: its own escape or \xHH.
void append_escaped(std::string& out, uint8_t b) {
  if (const char* e = escape_of(b)) out.append(e, 2);
  else append_hex(out, b);
}

// A Shift-JIS pair in UTF-8 when its UTF-8 form converts back to the same
// pair (CP932 gives some characters two codes); false otherwise.
bool pair_utf8(uint8_t lead, uint8_t trail, std::string& out) {
  uint32_t cp = glyph_of_pair(lead, trail);
  uint8_t back[2];
  // A C0 or C1 control in UTF-8 would act on the terminal as well.
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || sjis_of_unicode(cp, back) != 2 || back[0] != lead || back[1] != trail) return false;
  utf8_append(out, cp);
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the escape at text[i] (a backslash) into value; advances i past it.
bool read_escape(std::string_view text, size_t& i, std::string& value, std::string& error) {
  if (i + 1 >= text.size()) {
    error = "a backslash ends the value";
    return false;
  }
  char c = text[i + 1];
  switch (c) {
    case 't': value += '\t'; i += 2; return true;
    case 'n': value += '\n'; i += 2; return true;
    case 'r': value += '\r'; i += 2; return true;
    case '\\': value += '\\'; i += 2; return true;
    case 'x': {
      int hi = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
      int lo = i + 3 < text.size() ? hex_digit(text[i + 3]) : -1;
      if (hi < 0 || lo < 0) {
        error = "\\x needs two hexadecimal digits";
        return false;
      }
      value += static_cast<char>(hi * 16 + lo);
      i += 4;
      return true;
    }
    default:
      error = "unknown escape \\" + shown_text(std::string_view(&c, 1));
      return false;
  }
}

}  // namespace

namespace {

// Whether byte k of a value may need an escape, or may follow a lead byte
// left without its trail: a byte written escaped when it stands alone (a
// backslash that turns out to be a trail byte is not), or a byte that is no
// trail byte after one that may be a lead byte. Every other byte is written
// as it is, whichever character it belongs to.
bool candidate(const uint8_t* v, size_t k) {
  const uint8_t c = BYTES.of[v[k]];
  return (c & BYTE_ESCAPED) != 0 || (k > 0 && (c & BYTE_TRAIL) == 0 && (BYTES.of[v[k - 1]] & BYTE_LEAD) != 0);
}

// The first candidate at or after from, or end: sixteen bytes at a time
// where the machine has the instructions.
size_t next_candidate(const uint8_t* v, size_t from, size_t end) {
  size_t k = from;
  if (k == 0 && k < end) {
    if (candidate(v, 0)) return 0;
    k = 1;
  }
#ifdef __SSE2__
  // Unsigned byte ranges as signed compares of the bytes less 0x80.
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  const auto below = [&](__m128i x, int limit) { return _mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(limit ^ 0x80))); };
  const auto above = [&](__m128i x, int limit) { return _mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(limit ^ 0x80))); };
  const auto equal = [&](__m128i x, int b) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(b ^ 0x80))); };
  for (; k + 16 <= end; k += 16) {
    const __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + k)), flip);
    const __m128i p = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + k - 1)), flip);
    const __m128i del = equal(b, 0x7F);
    const __m128i escaped = _mm_or_si128(_mm_or_si128(below(b, 0x20), equal(b, '\\')), del);
    const __m128i no_trail = _mm_or_si128(_mm_or_si128(below(b, 0x40), del), above(b, 0xFC));
    const __m128i lead = _mm_or_si128(_mm_and_si128(above(p, 0x80), below(p, 0xA0)),
                                      _mm_and_si128(above(p, 0xDF), below(p, 0xFD)));
    const int mask = _mm_movemask_epi8(_mm_or_si128(escaped, _mm_and_si128(no_trail, lead)));
    if (mask != 0) return k + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; k < end; ++k)
    if (candidate(v, k)) return k;
  return end;
}

// Whether byte k of a value is the lead byte of a character: counted back
// over the bytes that may be lead bytes. A byte that may not ends a
// character (a byte of its own, or a trail byte), so the run after it pairs
// up from its start; k is a lead byte when it is an odd-numbered one of
// that run. A trail byte that follows is then its trail.
bool character_lead(const uint8_t* v, size_t k) {
  size_t run = 0;
  while (run <= k && (BYTES.of[v[k - run]] & BYTE_LEAD) != 0) ++run;
  return run % 2 == 1;
}

// Shift-JIS text as it is, but for the four escaped bytes, the control bytes
// and a lead byte without its trail, all written escaped; the runs between
// them are appended whole. A trail byte is taken with its lead byte, so a
// trail byte 0x5C or 0x40-0x7E stays as it is (no trail byte is a control
// byte). The bytes between two candidates are passed over without looking
// at the characters they make: they are written as they are either way.
void append_sjis_text(std::string& out, std::string_view value) {
  const auto* v = reinterpret_cast<const uint8_t*>(value.data());
  const size_t end = value.size();
  size_t run = 0;  // the first byte not appended yet
  const auto escape = [&](size_t k) {
    out.append(value.data() + run, k - run);
    append_escaped(out, v[k]);
    run = k + 1;
  };
  for (size_t k = next_candidate(v, 0, end); k < end; k = next_candidate(v, k + 1, end)) {
    const bool after_lead = k > 0 && character_lead(v, k - 1);
    if (after_lead && (BYTES.of[v[k]] & BYTE_TRAIL) != 0) continue;  // a backslash as a trail byte
    if (after_lead) escape(k - 1);  // a lead byte without its trail
    if ((BYTES.of[v[k]] & BYTE_ESCAPED) != 0) escape(k);
  }
  // A lead byte at the end has no trail.
  if (end > 0 && character_lead(v, end - 1)) escape(end - 1);
  out.append(value.data() + run, end - run);
}

void append_value_text(std::string& out, std::string_view value, bool utf8) {
  if (!utf8) {
    append_sjis_text(out, value);
    return;
  }
  for (size_t i = 0; i < value.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(value[i]);
    if (sjis_lead(b) && i + 1 < value.size() && sjis_trail(static_cast<uint8_t>(value[i + 1]))) {
      uint8_t t = static_cast<uint8_t>(value[i + 1]);
      ++i;
      if (!pair_utf8(b, t, out)) {
        append_hex(out, b);
        append_hex(out, t);
      }
    } else if (const char* e = escape_of(b)) {
      out += e;
    } else if (control_byte(b) || sjis_lead(b) || b >= 0x80) {
      if (b >= 0xA1 && b <= 0xDF) utf8_append(out, glyph_of_byte(b));
      else append_hex(out, b);
    } else {
      out += static_cast<char>(b);
    }
  }
}

}  // namespace

std::string shown_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (control_byte(static_cast<uint8_t>(c))) append_hex(out, static_cast<uint8_t>(c));
    else out += c;
  }
  return out;
}

bool text_value(std::string_view text, bool utf8, std::string& value, std::string& error) {
  value.clear();
  const auto* const bytes = reinterpret_cast<const uint8_t*>(text.data());
  size_t i = 0;
  while (i < text.size()) {
    // The run up to the next escape (or, in UTF-8, the next byte above
    // ASCII) is taken whole; a Shift-JIS character with the trail byte 0x5C
    // is part of the run.
    const size_t run = i;
    if (!utf8) {
      // The next backslash that begins a character: one after a lead byte
      // is its trail byte.
      for (;;) {
        const void* at = std::memchr(text.data() + i, '\\', text.size() - i);
        i = at == nullptr ? text.size() : static_cast<size_t>(static_cast<const char*>(at) - text.data());
        if (i == text.size() || i == 0 || !character_lead(bytes, i - 1)) break;
        ++i;
      }
    } else {
      while (i < text.size() && bytes[i] < 0x80 && bytes[i] != '\\') ++i;
    }
    value.append(text.data() + run, i - run);
    if (i == text.size()) break;
    if (bytes[i] == '\\') {
      if (!read_escape(text, i, value, error)) return false;
      continue;
    }
    int len = 0;
    uint32_t cp = utf8_decode(text, i, len);
    if (len == 0) {
      error = "not UTF-8";
      return false;
    }
    uint8_t sjis[2];
    int n = sjis_of_unicode(cp, sjis);
    if (n == 0) {
      char buf[48];
      std::snprintf(buf, sizeof buf, "U+%04X has no Shift-JIS form", static_cast<unsigned>(cp));
      error = buf;
      return false;
    }
    value.append(reinterpret_cast<const char*>(sjis), static_cast<size_t>(n));
    i += static_cast<size_t>(len);
  }
  return true;
}

void append_record_text(std::string& out, const std::string_view* values, size_t count, bool utf8) {
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += '\t';
    append_value_text(out, values[i], utf8);
  }
}

std::string record_text(const std::vector<std::string_view>& values, bool utf8) {
  std::string out;
  append_record_text(out, values.data(), values.size(), utf8);
  return out;
}

bool text_record(std::string_view line, bool utf8, std::vector<std::string>& values, std::string& error) {
  // The strings of the last line are used again: their memory stays.
  size_t count = 0;
  // A TAB is never part of a Shift-JIS character or of a UTF-8 sequence, so
  // every TAB of the line separates two values.
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    std::string_view part = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    if (count == values.size()) values.emplace_back();
    ++count;
    if (!text_value(part, utf8, values[count - 1], error)) {
      values.resize(count);
      error = "value " + std::to_string(count) + ": " + error;
      return false;
    }
    if (tab == std::string_view::npos) {
      values.resize(count);
      return true;
    }
    start = tab + 1;
  }
}
