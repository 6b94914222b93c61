// Text between UTF-8 and Shift-JIS; see text_code.h.
#include "platform/text_code.h"

#include <string_view>

#include "platform/glyphs.h"
#include "platform/host_code.h"

namespace {

constexpr uint32_t GETA = 0x3013;  // 〓

// Shift-JIS pairs whose Unicode form differs between tables. CP932 reads
// them as the full-width forms on the left; JIS-based tables, and the input
// methods of Linux desktops, as the forms on the right. Reading takes both
// (CP932 in iconv maps both to the one pair); writing gives the JIS form, so
// a file typed on Linux comes back from an import and an output unchanged.
constexpr struct {
  uint32_t cp932, jis;
} WRITTEN_AS[] = {
    {0xFF5E, 0x301C},  // 0x8160 ～ 〜 WAVE DASH
    {0x2015, 0x2014},  // 0x815C ― — EM DASH
    {0x2225, 0x2016},  // 0x8161 ∥ ‖ DOUBLE VERTICAL LINE
    {0xFF0D, 0x2212},  // 0x817C － − MINUS SIGN
    {0xFFE0, 0x00A2},  // 0x8191 ￠ ¢ CENT SIGN
    {0xFFE1, 0x00A3},  // 0x8192 ￡ £ POUND SIGN
    {0xFFE2, 0x00AC},  // 0x81CA ￢ ¬ NOT SIGN
};

uint32_t written_form(uint32_t cp) {
  for (const auto& w : WRITTEN_AS)
    if (w.cp932 == cp) return w.jis;
  return cp;
}

// The length a UTF-8 lead byte announces, 0 for a byte no sequence starts
// with.
int sequence_length(uint8_t b) {
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// The carry and the new chunk as one text; the caller keeps what is left
// unfinished at its end.
std::string joined(std::string& carry, const char* bytes, size_t n) {
  std::string all;
  all.swap(carry);
  all.append(bytes, n);
  return all;
}

// Where an unfinished sequence starts at the end of s (s.size() when none).
size_t unfinished_from(std::string_view s) {
  for (size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    const uint8_t b = static_cast<uint8_t>(s[s.size() - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const int want = sequence_length(b);
    return want > static_cast<int>(back) ? s.size() - back : s.size();
  }
  return s.size();
}

// At s[i], a byte that starts no well-formed sequence: the length of its
// ill-formed place, the start byte and the continuation bytes after it that
// could still have made a character (at least 1).
size_t ill_formed_length(std::string_view s, size_t i) {
  const uint8_t b = static_cast<uint8_t>(s[i]);
  const int want = sequence_length(b);
  if (want < 2) return 1;
  // The second byte's range excludes overlong forms, surrogates and values
  // past U+10FFFF.
  uint8_t lo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
  uint8_t hi = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
  size_t k = 1;
  while (k < static_cast<size_t>(want) && i + k < s.size()) {
    const uint8_t c = static_cast<uint8_t>(s[i + k]);
    if (c < lo || c > hi) break;
    lo = 0x80;
    hi = 0xBF;
    ++k;
  }
  return k;
}

// Whether a Shift-JIS byte or pair has a form: the program's own stand-in
// counts, a file may hold it.
bool sjis_reads(std::string_view s) {
  if (s == "\x86\x40") return true;
  int len;
  unicode_of_sjis(s, 0, len);
  return len == static_cast<int>(s.size());
}

// One byte that breaks the Shift-JIS reading.
void sjis_break(code_scan& s, long at, long line) {
  if (s.first_break_line == 0) s.first_break_line = line;
  if (s.neither_line == 0) s.breaks.emplace_back(at, line);
}

// Matches the Shift-JIS breaks against the ill-formed UTF-8 places found so
// far: the first break inside a place is the first byte that fits neither.
// Both come in the order of their offsets, so a break before the first
// place, or a place before the first break, is matched by nothing to come.
// utf8_done and sjis_done: where each reading may still find one.
void match_breaks(code_scan& s, long utf8_done, long sjis_done) {
  while (s.neither_line == 0 && !s.breaks.empty() && !s.places.empty()) {
    const auto [at, line] = s.breaks.front();
    const auto [start, length] = s.places.front();
    if (at < start) s.breaks.pop_front();
    else if (at >= start + length) s.places.pop_front();
    else s.neither_line = line;
  }
  if (s.neither_line != 0) {
    s.breaks.clear();
    s.places.clear();
    return;
  }
  while (!s.breaks.empty() && s.places.empty() && s.breaks.front().first < utf8_done) s.breaks.pop_front();
  while (!s.places.empty() && s.breaks.empty() && s.places.front().first + s.places.front().second <= sjis_done)
    s.places.pop_front();
}

}  // namespace

void utf8_scan_feed(utf8_scan& s, const char* bytes, size_t n) {
  if (!s.valid) return;
  const std::string all = joined(s.carry, bytes, n);
  const size_t end = unfinished_from(all);
  for (size_t i = 0; i < end;) {
    int len;
    utf8_decode(all, i, len);
    if (len == 0) {
      s.valid = false;
      return;
    }
    if (len > 1) s.non_ascii = true;
    i += static_cast<size_t>(len);
  }
  s.carry = all.substr(end);
}

bool utf8_scan_says_utf8(const utf8_scan& s) { return s.valid && s.carry.empty() && s.non_ascii; }

void utf8_decode_chunk(utf8_decoder& d, const char* bytes, size_t n, std::string& out, bool last) {
  const std::string all = joined(d.carry, bytes, n);
  size_t i = 0;
  if (!d.started) {
    if (all.size() < 3 && !last && std::string_view("\xEF\xBB\xBF").substr(0, all.size()) == all) {
      d.carry = all;  // too little yet to tell a byte order mark
      return;
    }
    d.started = true;
    if (all.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      i = 3;
      ++d.well_formed;
    }
  }
  const size_t end = last ? all.size() : unfinished_from(all);
  while (i < end) {
    int len;
    const uint32_t cp = utf8_decode(all, i, len);
    if (len == 0) {
      const size_t place = ill_formed_length(all, i);
      if (d.places != nullptr) d.places->emplace_back(d.offset + static_cast<long>(i), static_cast<long>(place));
      out += TEXT_STAND_IN;
      ++d.invalid;
      i += place;
      continue;
    }
    if (len > 1) ++d.well_formed;
    uint8_t b[2];
    const int m = sjis_of_text_char(cp, b);
    if (m == 0) {
      out += TEXT_STAND_IN;
      ++d.unmapped;
    } else {
      out.append(reinterpret_cast<const char*>(b), static_cast<size_t>(m));
    }
    i += static_cast<size_t>(len);
  }
  d.carry = all.substr(end);
  d.offset += static_cast<long>(end);
}

void code_scan_feed(code_scan& s, const char* bytes, size_t n) {
  std::string scratch;
  s.utf8.places = &s.places;
  utf8_decode_chunk(s.utf8, bytes, n, scratch, false);
  for (size_t k = 0; k < n; ++k, ++s.offset) {
    const uint8_t b = static_cast<uint8_t>(bytes[k]);
    if (s.lead >= 0) {
      const char pair[2] = {static_cast<char>(s.lead), static_cast<char>(b)};
      s.lead = -1;
      if (sjis_reads(std::string_view(pair, 2))) continue;
      sjis_break(s, s.lead_at, s.lead_line);  // the lead byte breaks; b is read anew
    }
    if (b == '\n') ++s.line;
    if (b < 0x80) continue;
    if (sjis_lead(b)) {
      s.lead = b;
      s.lead_at = s.offset;
      s.lead_line = s.line;
      continue;
    }
    const char one = static_cast<char>(b);
    if (!sjis_reads(std::string_view(&one, 1))) sjis_break(s, s.offset, s.line);
  }
  match_breaks(s, s.utf8.offset, s.lead >= 0 ? s.lead_at : s.offset);
}

int code_scan_end(code_scan& s, long* line) {
  std::string scratch;
  s.utf8.places = &s.places;
  utf8_decode_chunk(s.utf8, "", 0, scratch, true);
  if (s.lead >= 0) sjis_break(s, s.lead_at, s.lead_line);
  s.lead = -1;
  match_breaks(s, s.offset, s.offset);
  s.utf8.places = nullptr;
  const utf8_decoder& d = s.utf8;
  if (d.well_formed > 0 && d.well_formed >= UTF8_MARGIN * d.invalid) return TEXT_UTF8;
  if (s.first_break_line == 0) return TEXT_SJIS;
  if (line != nullptr) *line = s.neither_line != 0 ? s.neither_line : s.first_break_line;
  return TEXT_NEITHER;
}

void sjis_encode_chunk(sjis_encoder& e, const char* bytes, size_t n, std::string& out) {
  std::string all;
  if (e.lead >= 0) all += static_cast<char>(e.lead);
  e.lead = -1;
  all.append(bytes, n);
  for (size_t i = 0; i < all.size();) {
    const uint8_t b = static_cast<uint8_t>(all[i]);
    if (sjis_lead(b) && i + 1 == all.size()) {
      e.lead = b;  // its trail byte comes with the next chunk
      break;
    }
    int len;
    const uint32_t cp = unicode_of_sjis(all, i, len);
    if (len == 0) {
      utf8_append(out, GETA);
      i += sjis_lead(b) && sjis_trail(static_cast<uint8_t>(all[i + 1])) ? 2 : 1;
      continue;
    }
    utf8_append(out, written_form(cp));
    i += static_cast<size_t>(len);
  }
}

void sjis_encode_flush(sjis_encoder& e, std::string& out) {
  if (e.lead >= 0) utf8_append(out, GETA);
  e.lead = -1;
}
