// jevdb's escaped text against the plain byte-by-byte rule it implements:
// the escape that passes over runs sixteen bytes at a time and the parser
// that copies runs give what a walk over every character gives, on a table
// of cases at the edges of those runs and on random values of every byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/glyphs.h"
#include "utils/jevdb/record_text.h"

namespace {

// The raw text of a value, a character at a time: a Shift-JIS pair as it
// is, TAB, LF, CR and backslash as \t \n \r \\, every other control byte,
// DEL and a lead byte without its trail as \xHH.
std::string plain_text(const std::string& v) {
  static const char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    const auto b = static_cast<uint8_t>(v[i]);
    if (sjis_lead(b) && i + 1 < v.size() && sjis_trail(static_cast<uint8_t>(v[i + 1]))) {
      out += v.substr(i++, 2);
    } else if (b == '\t' || b == '\n' || b == '\r' || b == '\\') {
      out += '\\';
      out += b == '\t' ? 't' : b == '\n' ? 'n' : b == '\r' ? 'r' : '\\';
    } else if (b < 0x20 || b == 0x7F || sjis_lead(b)) {
      out += {'\\', 'x', HEX[b >> 4], HEX[b & 15]};
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

// Values whose escapes fall at the edges of a sixteen-byte run, after a run
// of bytes that may be lead bytes of either parity, and at the value's end.
std::vector<std::string> edge_cases() {
  std::vector<std::string> cases = {"", "\x81", "\\", "\x95\x5C", "\x88\x9F\x88\x9F\x81", "\x88\x9F\x88\x9F\x81 ",
                                    "\x88\x9F\x88\x20", "\xFC\xFC\xFC\x5C", "\xFC\xFC\x5C", "\x9F\x7F", "\xE0\xFD"};
  for (size_t at = 12; at <= 34; ++at) {
    for (const std::string tail : {"\x81", "\x95\x5C", "\n", "\x81 ", "\x9F\x9F\x9F\x1B", "\x88\x9F \\"}) {
      cases.push_back(std::string(at, 'a') + tail);
      cases.push_back(std::string(at, '\x88') + tail);  // a run of bytes that may each be a lead byte
      cases.push_back(std::string(at / 2 * 2, '\x88') + "\x9F" + tail);
    }
  }
  return cases;
}

// Random values, most bytes of the kinds the rule tells apart.
std::vector<std::string> random_values(size_t count, uint32_t seed) {
  static const uint8_t AWKWARD[] = {0x00, 0x01, 0x09, 0x0A, 0x0D, 0x1B, 0x1F, 0x20, 0x30, 0x3F, 0x40, 0x41,
                                    0x5C, 0x7E, 0x7F, 0x80, 0x81, 0x9F, 0xA0, 0xB1, 0xDF, 0xE0, 0xEA, 0xFC,
                                    0xFD, 0xFE, 0xFF};
  std::mt19937 rng(seed);
  std::vector<std::string> out;
  for (size_t n = 0; n < count; ++n) {
    std::string v(rng() % 90, '\0');
    for (auto& c : v)
      c = static_cast<char>(rng() % 3 == 0 ? rng() % 256 : AWKWARD[rng() % sizeof AWKWARD]);
    out.push_back(v);
  }
  return out;
}

TEST(JevdbRecordText, RawTextIsThePlainRuleAndReadsBack) {
  std::vector<std::string> values = edge_cases();
  for (std::string& v : random_values(20000, 29)) values.push_back(std::move(v));
  for (const std::string& v : values) {
    const std::string text = record_text({v}, false);
    ASSERT_EQ(text, plain_text(v)) << shown_text(v);
    std::string back, error;
    ASSERT_TRUE(text_value(text, false, back, error)) << shown_text(v) << ": " << error;
    ASSERT_EQ(back, v) << shown_text(v);
  }
}

TEST(JevdbRecordText, LinesOfSeveralValuesReadBackInBothEncodings) {
  const std::vector<std::string> values = random_values(3000, 7);
  std::vector<std::string> read;  // used again line after line, as add and load do
  std::string error;
  for (bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "utf-8" : "raw");
    for (size_t i = 0; i + 3 <= values.size(); i += 3) {
      const size_t count = 1 + i % 3;  // lines of one, two and three values in turn
      const std::vector<std::string> want(values.begin() + static_cast<long>(i),
                                          values.begin() + static_cast<long>(i + count));
      std::vector<std::string_view> parts(want.begin(), want.end());
      std::string line = "kept";
      append_record_text(line, parts.data(), parts.size(), utf8);
      ASSERT_EQ(line, "kept" + record_text(parts, utf8));
      ASSERT_TRUE(text_record(line.substr(4), utf8, read, error)) << error;
      ASSERT_EQ(read, want);
    }
  }
}

}  // namespace
