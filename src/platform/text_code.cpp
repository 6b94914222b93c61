// Text between UTF-8 and Shift-JIS; see text_code.h.
#include "platform/text_code.h"

#include <string_view>

#include "platform/glyphs.h"
#include "platform/host_code.h"

namespace {

constexpr uint32_t GETA = 0x3013;  // 〓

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
    if (all.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
  }
  const size_t end = last ? all.size() : unfinished_from(all);
  while (i < end) {
    int len;
    const uint32_t cp = utf8_decode(all, i, len);
    uint8_t b[2];
    const int m = len == 0 ? 0 : sjis_of_text_char(cp, b);
    if (m == 0) {
      out += TEXT_STAND_IN;
      ++d.unmapped;
    } else {
      out.append(reinterpret_cast<const char*>(b), static_cast<size_t>(m));
    }
    i += len == 0 ? 1 : static_cast<size_t>(len);
  }
  d.carry = all.substr(end);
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
    utf8_append(out, cp);
    i += static_cast<size_t>(len);
  }
}

void sjis_encode_flush(sjis_encoder& e, std::string& out) {
  if (e.lead >= 0) utf8_append(out, GETA);
  e.lead = -1;
}
