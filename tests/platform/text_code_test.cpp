// Text files in UTF-8 or Shift-JIS through the text-file layer: which
// encoding a file is read in, what its lines become, and what UTF-8 output
// looks like on disk.
#include "platform/text_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/text_file.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

struct text_code_test : ::testing::Test {
  temp_drive drive;
  // The lines of IN.TXT as the program reads them, and its encoding.
  std::vector<std::string> lines(const std::string& bytes, int* code = nullptr, long* unmapped = nullptr) {
    write_host_file(drive.at("IN.TXT"), bytes);
    text_file* f = text_open_either("IN.TXT");
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return {};
    std::vector<std::string> out;
    char buf[300];
    while (text_gets(f, buf, sizeof buf) == 1) out.push_back(buf);
    if (code != nullptr) *code = text_code_of(f);
    if (unmapped != nullptr) *unmapped = text_unmapped(f);
    EXPECT_EQ(text_close(f), 1);
    return out;
  }
  // What writing the Shift-JIS pieces in UTF-8 puts on disk.
  std::string written(const std::vector<std::string>& pieces, int code) {
    text_file* f = text_open("OUT.TXT", "w");
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return "";
    text_set_code(f, code);
    for (const auto& p : pieces) EXPECT_EQ(text_write(f, p.data(), static_cast<long>(p.size())), 1);
    EXPECT_EQ(text_close(f), 1);
    return read_host_file(drive.at("OUT.TXT"));
  }
};

using TextCode = text_code_test;

TEST_F(TextCode, TheEncodingIsToldFromTheWholeFile) {
  struct {
    const char* what;
    std::string bytes;
    int code;
    std::vector<std::string> lines;
  } cases[] = {
      {"UTF-8, LF", U8(u8"日本\n語\n"), TEXT_UTF8, {"日本\n", "語\n"}},
      {"UTF-8, CR LF", U8(u8"日本\r\n語"), TEXT_UTF8, {"日本\n", "語"}},
      {"UTF-8 with a BOM", "\xEF\xBB\xBF" + U8(u8"メモ\n"), TEXT_UTF8, {"メモ\n"}},
      {"a BOM before ASCII", "\xEF\xBB\xBF" "abc\n", TEXT_UTF8, {"abc\n"}},
      {"half-width katakana", U8(u8"ｶﾅ\n"), TEXT_UTF8, {"ｶﾅ\n"}},
      {"Shift-JIS, CR LF", "\x93\xfa\x96\x7b\r\n", TEXT_SJIS, {"日本\n"}},
      {"ASCII only", "plain\r\ntext\n", TEXT_SJIS, {"plain\n", "text\n"}},
      // One bad sequence at the very end makes the whole file Shift-JIS.
      {"UTF-8 but its last byte", U8(u8"日本\n") + "\xE8", TEXT_SJIS, {U8(u8"日本\n"), "\xE8"}},
      {"Latin-1", "caf\xE9\n", TEXT_SJIS, {"caf\xE9\n"}},
  };
  for (const auto& c : cases) {
    int code = -1;
    EXPECT_EQ(lines(c.bytes, &code), c.lines) << c.what;
    EXPECT_EQ(code, c.code) << c.what;
  }
}

// Characters without a Shift-JIS form become 〓 and are counted; a
// character split across the layer's read chunks comes through whole.
TEST_F(TextCode, UnmappedCharactersAndChunkBoundaries) {
  long unmapped = 0;
  const std::string emoji_and_euro = U8(u8"a😀b€c\n");
  EXPECT_EQ(lines(emoji_and_euro, nullptr, &unmapped), std::vector<std::string>{"a〓b〓c\n"});
  EXPECT_EQ(unmapped, 2);
  const std::string wave_dash = U8(u8"x\u301Cy\n");  // JIS's wave dash, CP932's 〜
  EXPECT_EQ(lines(wave_dash, nullptr, &unmapped), std::vector<std::string>{"x\x81\x60y\n"});
  EXPECT_EQ(unmapped, 0);
  for (size_t pad = 4085; pad <= 4100; ++pad) {
    const std::string bytes = std::string(pad, 'a') + U8(u8"語ｶ😀\n");
    int code = -1;
    const std::vector<std::string> got = lines(bytes, &code, &unmapped);
    EXPECT_GE(got.size(), 2u) << pad;  // the 300-byte reads cut the long line
    text_file* f = text_open_either("IN.TXT");
    ASSERT_NE(f, nullptr);
    std::string all;
    char buf[64];
    while (text_gets(f, buf, sizeof buf) == 1) all += buf;
    text_close(f);
    EXPECT_EQ(all, std::string(pad, 'a') + "語ｶ〓\n") << pad;
    EXPECT_EQ(code, TEXT_UTF8) << pad;
  }
}

// The import rule at its edges, the same whether the bytes come at once or
// one by one (places and breaks found across chunk ends).
TEST(TextCodeScan, TheImportRuleAtItsEdges) {
  const std::string four = U8(u8"日本語で"), three = U8(u8"日本語");
  struct {
    const char* what;
    std::string bytes;
    int code;
    long line;  // for TEXT_NEITHER
  } cases[] = {
      {"empty", "", TEXT_SJIS, 0},
      {"four sequences, one bad place", four + "\xE9!\n", TEXT_UTF8, 0},
      {"three sequences, one bad place, not Shift-JIS", three + "\xFF\n", TEXT_NEITHER, 1},
      {"a cut character is one place", "a\n" + four + four.substr(0, 2), TEXT_UTF8, 0},
      {"a lone lead byte at the end of Shift-JIS", "ok\r\n\x93", TEXT_NEITHER, 2},
      {"the stand-in is Shift-JIS", "a\x86\x40\x93\xfa", TEXT_SJIS, 0},
      {"UTF-8 on line 2, bytes of neither from line 3 on", "x\n" + four + "\n\xA0\xFF\xFF\n\xFD", TEXT_NEITHER, 3},
  };
  for (const auto& c : cases) {
    for (size_t step : {c.bytes.size() + 1, size_t{1}}) {
      code_scan scan;
      for (size_t i = 0; i < c.bytes.size(); i += step)
        code_scan_feed(scan, c.bytes.data() + i, std::min(step, c.bytes.size() - i));
      long line = 0;
      EXPECT_EQ(code_scan_end(scan, &line), c.code) << c.what << " by " << step;
      EXPECT_EQ(line, c.line) << c.what << " by " << step;
    }
  }
}

TEST_F(TextCode, Utf8OutputHasLfLineEnds) {
  const std::string utf8_text = U8(u8"題名\n本文\n");
  EXPECT_EQ(written({"題名\n", "本文\n"}, TEXT_UTF8), utf8_text);
  EXPECT_EQ(written({"題名\n", "本文\n"}, TEXT_SJIS), "\x91\xe8\x96\xbc\r\n\x96\x7b\x95\xb6\r\n");
  // A character split between two writes, half-width katakana, a byte and a
  // pair without a Unicode form, and the name stand-in.
  const std::string mixed = U8(u8"x日yｶ〓〓〓\n"), lone = U8(u8"end〓");
  EXPECT_EQ(written({"x\x93", "\xfa" "y", "ｶ\xFD\x85\x40\x86\x40\n"}, TEXT_UTF8), mixed);
  EXPECT_EQ(written({"end\x93"}, TEXT_UTF8), lone) << "a lead byte at the very end";
}

}  // namespace

// The seven pairs that tables spell two ways: either spelling reads as the
// pair, and the pair is written in the JIS spelling Linux input methods type.
TEST(TextCodeForms, BothSpellingsReadAndTheJisOneIsWritten) {
  const struct {
    const char* sjis;
    const char8_t* jis;
    const char8_t* cp932;
  } forms[] = {
      {"\x81\x60", u8"〜", u8"～"}, {"\x81\x5C", u8"—", u8"―"}, {"\x81\x61", u8"‖", u8"∥"}, {"\x81\x7C", u8"−", u8"－"},
      {"\x81\x91", u8"¢", u8"￠"},  {"\x81\x92", u8"£", u8"￡"}, {"\x81\xCA", u8"¬", u8"￢"},
  };
  for (const auto& f : forms) {
    const std::string jis(reinterpret_cast<const char*>(f.jis)), cp932(reinterpret_cast<const char*>(f.cp932));
    SCOPED_TRACE(jis);
    for (const std::string& in : {jis, cp932}) {
      utf8_decoder d;
      std::string sjis;
      utf8_decode_chunk(d, in.data(), in.size(), sjis, true);
      EXPECT_EQ(sjis, f.sjis);
      EXPECT_EQ(d.unmapped + d.invalid, 0);
    }
    // Also with the pair cut between two chunks.
    sjis_encoder e;
    std::string out;
    sjis_encode_chunk(e, f.sjis, 1, out);
    sjis_encode_chunk(e, f.sjis + 1, 1, out);
    sjis_encode_flush(e, out);
    EXPECT_EQ(out, jis);
  }
}
