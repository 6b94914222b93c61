// Glyphs: CP932 and Unicode, the frame codes, the cut of a line into glyphs.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "platform/dump.h"
#include "platform/glyphs.h"
#include "platform/screen.h"
#include "support/text.h"

namespace {

std::string one(uint32_t cp) {
  std::string s;
  utf8_append(s, cp);
  return s;
}

TEST(Glyphs, SingleBytes) {
  struct c {
    uint8_t byte;
    std::u8string_view glyph;
  };
  for (c g : {c{'A', u8"A"}, {'\\', u8"\\"}, {'~', u8"~"}, {0xB1, u8"ｱ"}, {0xDF, u8"ﾟ"}, {0x01, u8"┌"},
              {0x02, u8"┐"}, {0x03, u8"└"}, {0x04, u8"┘"}, {0x05, u8"│"}, {0x06, u8"─"}, {0x19, u8"├"},
              {0x0E, u8"■"}, {0x00, u8" "}, {0x09, u8"?"}, {0x1B, u8"?"}, {0x7F, u8"?"}, {0x80, u8"?"},
              {0xA0, u8"?"}, {0xFD, u8"?"}}) {
    EXPECT_EQ(one(glyph_of_byte(g.byte)), U8(g.glyph)) << "byte " << int(g.byte);
  }
}

TEST(Glyphs, DoubleBytePairs) {
  struct c {
    uint8_t lead, trail;
    std::u8string_view glyph;
  };
  // 0x955C has the trail byte 0x5C ('\'), which hand-made escapes get wrong.
  for (c g : {c{0x82, 0xA0, u8"あ"}, {0x95, 0x5C, u8"表"}, {0x81, 0xA1, u8"■"}, {0x81, 0xAA, u8"↑"},
              {0x84, 0x9F, u8"─"}, {0x88, 0x9F, u8"亜"}, {0x81, 0x60, u8"～"}}) {
    EXPECT_EQ(one(glyph_of_pair(g.lead, g.trail)), U8(g.glyph));
    uint8_t back[2];
    ASSERT_EQ(sjis_of_unicode(glyph_of_pair(g.lead, g.trail), back), 2);
    EXPECT_EQ(back[0], g.lead);
    EXPECT_EQ(back[1], g.trail);
  }
  EXPECT_EQ(glyph_of_pair(0x82, 0x20), 0u);  // not a trail byte
  EXPECT_EQ(glyph_of_pair(0x41, 0x41), 0u);  // not a lead byte
  EXPECT_EQ(glyph_of_pair(0x85, 0x40), 0u);  // unassigned in CP932
}


// Every byte against the ranges of Shift-JIS (lead 0x81-0x9F and 0xE0-0xFC,
// trail 0x40-0x7E and 0x80-0xFC), and against the converter: a pair that
// has a character has a lead byte and a trail byte, and no byte outside the
// lead ranges begins a character with any second byte.
TEST(Glyphs, LeadAndTrailBytesOfEveryByte) {
  struct range {
    int first, last;
  };
  const auto within = [](int b, std::initializer_list<range> ranges) {
    for (range r : ranges)
      if (b >= r.first && b <= r.last) return true;
    return false;
  };
  for (int b = 0; b < 256; ++b) {
    const auto u = static_cast<uint8_t>(b);
    EXPECT_EQ(sjis_lead(u), within(b, {{0x81, 0x9F}, {0xE0, 0xFC}})) << "byte " << b;
    EXPECT_EQ(sjis_trail(u), within(b, {{0x40, 0x7E}, {0x80, 0xFC}})) << "byte " << b;
    bool begins_a_pair = false;
    for (int t = 0; t < 256; ++t) {
      if (glyph_of_pair(u, static_cast<uint8_t>(t)) == 0) continue;
      begins_a_pair = true;
      EXPECT_TRUE(sjis_trail(static_cast<uint8_t>(t))) << "pair " << b << " " << t;
    }
    EXPECT_TRUE(sjis_lead(u) || !begins_a_pair) << "byte " << b << " begins a pair";
  }
}
TEST(Glyphs, UnicodeToShiftJis) {
  uint8_t b[2];
  EXPECT_EQ(sjis_of_unicode('a', b), 1);
  EXPECT_EQ(b[0], 'a');
  EXPECT_EQ(sjis_of_unicode(0xFF71, b), 1);  // ｱ
  EXPECT_EQ(b[0], 0xB1);
  EXPECT_EQ(sjis_of_unicode(0x301C, b), 2);  // 〜 (WAVE DASH) as CP932 has it
  EXPECT_EQ(b[0], 0x81);
  EXPECT_EQ(b[1], 0x60);
  EXPECT_EQ(sjis_of_unicode(0x1F600, b), 0);  // an emoji has no Shift-JIS form
  EXPECT_EQ(sjis_of_unicode(0x0085, b), 0);   // nor has a C1 control code
  // (Outside the macro: its text is a CP932 literal, which cannot hold 😀.)
  const std::string mixed = U8(u8"aあ😀ｱ");
  EXPECT_EQ(utf8_to_sjis(mixed), "a\x82\xA0\xB1");
}

TEST(Glyphs, Utf8Decoding) {
  int len;
  EXPECT_EQ(utf8_decode(U8(u8"あ"), 0, len), 0x3042u);
  EXPECT_EQ(len, 3);
  for (std::string bad : {"\xC0\xAF", "\xE3\x81", "\xED\xA0\x80", "\xF5\x80\x80\x80", "\x80"}) {
    utf8_decode(bad, 0, len);
    EXPECT_EQ(len, 0) << "bytes " << testing::PrintToString(bad);
  }
}

TEST(Glyphs, ALineIsCutFromItsFirstColumn) {
  text_screen s;
  screen_init(s, 25);
  const std::string bytes = "A\x82\xA0\x0E\x81 \x95\x5C";  // A あ ■ (lead without trail) space 表
  for (size_t i = 0; i < bytes.size(); ++i) s.cell[0][i] = static_cast<uint8_t>(bytes[i]);
  s.cell[0][79] = 0x82;  // a lead byte in the last column has no trail
  glyph g[SCREEN_COLUMNS];
  int n = screen_line_glyphs(s, 0, g);
  ASSERT_GE(n, 7);
  EXPECT_EQ(g[0].cells, 1);
  EXPECT_EQ(g[1].col, 1);
  EXPECT_EQ(g[1].cells, 2);
  EXPECT_EQ(g[1].cp, 0x3042u);
  EXPECT_EQ(g[2].col, 3);
  EXPECT_EQ(g[2].cp, 0x25A0u);
  EXPECT_EQ(g[3].cp, static_cast<uint32_t>('?'));
  EXPECT_EQ(g[4].cp, static_cast<uint32_t>(' '));
  EXPECT_EQ(g[5].col, 6);
  EXPECT_EQ(g[5].cp, 0x8868u);
  EXPECT_EQ(g[n - 1].col, 79);
  EXPECT_EQ(g[n - 1].cp, static_cast<uint32_t>('?'));
  EXPECT_EQ(screen_line_text(s, 0), U8(u8"Aあ■? 表") + std::string(71, ' ') + "?");
}

TEST(Glyphs, TextConverterDropsControlsAndEscapes) {
  struct c {
    std::string in;
    std::u8string_view out;
  };
  for (c t : {c{"\r\n ab\x1b[7mc\x1b[0m\r\n", u8"\n abc\n"}, {"\x95\x5C\b\a", u8"表"},
              {"\x05\x06\x19\x0e", u8"│─├■"}, {"\x82", u8"?"}, {"\x82\x0d", u8"?"}, {"\x1b[1m", u8"?[1m"},
              {"\x82\x1b[7mX", u8"?X"}}) {
    text_converter conv{};
    std::string out;
    for (char ch : t.in) text_convert(conv, static_cast<uint8_t>(ch), out);
    text_convert_flush(conv, out);
    EXPECT_EQ(out, U8(t.out)) << "input " << testing::PrintToString(t.in);
  }
}

}  // namespace
