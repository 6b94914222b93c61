// Key scripts: the JEV_KEYS text form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keyscript.h"
#include "support/text.h"

namespace {

std::string parse(const std::string& text) {
  std::vector<script_item> items;
  std::string error;
  if (!keyscript_parse(text, items, error)) return "error: " + error;
  std::string s;
  for (const script_item& i : items) {
    if (!s.empty()) s += ' ';
    if (i.snap) {
      s += "snap";
      continue;
    }
    if (i.idle) {
      s += "idle";
      continue;
    }
    if (i.size_cols > 0) {
      s += "size " + std::to_string(i.size_cols) + "x" + std::to_string(i.size_lines);
      continue;
    }
    s += std::to_string(i.key.key) + "," + std::to_string(i.key.second) + (i.key.shift ? "S" : "");
    if (i.no_sjis != 0) s += "=" + std::to_string(i.no_sjis);
  }
  return s;
}

// C- before a letter gives the control code, before a function key name the Ctrl range: C-F is 6,
// C-F1 is 94. Names match without case.
TEST(KeyScript, EveryKeyName) {
  struct c {
    const char* names;
    const char* keys;
  };
  for (c t : {
           c{"F1 F2 F10", "59,255 60,255 68,255"},
           {"S-F1 S-F4 S-F8 S-F10", "84,255S 87,255S 91,255S 93,255S"},
           {"C-F1 C-F4 C-F8 C-F10 A-F1 A-F3 a-f10", "94,255 97,255 101,255 103,255 104,255 106,255 113,255"},
           {"C-F C-f", "6,0 6,0"},
           {"Up Down Left Right", "72,255 80,255 75,255 77,255"},
           {"Home End PgUp PgDn Ins Del S-Del", "71,255 79,255 73,255 81,255 82,255 83,255 83,255S"},
           {"RET S-RET TAB BS ESC Space S-Space", "13,0 13,0S 9,0 8,0 27,0 32,0 32,0S"},
           {"C-A C-C C-Z", "1,0 3,0 26,0"},
           {"ret f1 s-space", "13,0 59,255 32,0S"},
       }) {
    EXPECT_EQ(parse(t.names), t.keys) << t.names;
  }
}

TEST(KeyScript, TextCommentsAndSnaps) {
  // A comment runs to the end of its line, so the quotes inside it start no text, and RET on the
  // next line counts.
  EXPECT_EQ(parse(U8(u8"\"aあ ｱ\" snap # a comment \"x\"\nRET")), "97,0 130,160 32,0 177,0 snap 13,0");
  EXPECT_EQ(parse(R"("a\"b\\c\d")"), "97,0 34,0 98,0 92,0 99,0 92,0 100,0");
  EXPECT_EQ(parse("\"C:\\WORK\"RET#no blank needed"), "67,0 58,0 92,0 87,0 79,0 82,0 75,0 13,0");
  EXPECT_EQ(parse("  \n\t "), "");
}

TEST(KeyScript, ErrorsNameTheLine) {
  EXPECT_EQ(parse("F1\nF11"), "error: line 2: unknown key name 'F11'");
  EXPECT_EQ(parse("RET \"open"), "error: line 1: unterminated text");
  EXPECT_EQ(parse("\n\nS-Tab"), "error: line 3: unknown key name 'S-Tab'");
  EXPECT_EQ(parse("F0"), "error: line 1: unknown key name 'F0'");
  EXPECT_EQ(parse("C-F11"), "error: line 1: unknown key name 'C-F11'");
  EXPECT_EQ(parse("A-F"), "error: line 1: unknown key name 'A-F'");
  EXPECT_EQ(parse("X-F1"), "error: line 1: unknown key name 'X-F1'");
  EXPECT_EQ(parse("\"a\xE3\x81\""), "error: line 1: text not in UTF-8: \"a\xE3\x81\"");
}

// A character without a Shift-JIS form is a key as from a terminal: the
// NO_SJIS key with its code point, between the keys typed around it.
TEST(KeyScript, CharactersWithoutAShiftJisForm) {
  const std::string typed = U8(u8"\"a𠮷田😀\" RET");
  EXPECT_EQ(parse(typed),
            "97,0 0,254=" + std::to_string(0x20BB7) + " 147,99 0,254=" + std::to_string(0x1F600) + " 13,0");
}

// paste "text": the text's keys marked as pasted ("S" here is any shift
// bit, 128 for a paste), its escapes taken, a paste's end after them, the
// lines of a text with line breaks counted for the messages.
TEST(KeyScript, PasteToken) {
  std::vector<script_item> items;
  std::string error;
  ASSERT_TRUE(keyscript_parse("paste \"a\\tb\\r\\nc\\e\\\\\\\"\" RET", items, error)) << error;
  std::string s;
  for (const script_item& i : items)
    s += std::to_string(i.key.key) + "," + std::to_string(i.key.second) + "," + std::to_string(i.key.shift) + " ";
  EXPECT_EQ(s, "97,0,128 9,0,128 98,0,128 13,0,128 99,0,128 92,0,128 34,0,128 201,255,128 13,0,0 ");
  EXPECT_EQ(parse("paste"), "error: line 1: paste without its quoted text");
  EXPECT_EQ(parse("paste RET"), "error: line 1: paste without its quoted text");
  EXPECT_EQ(parse("paste\n\"x\ny\" nope"), "error: line 3: unknown key name 'nope'");
}

// An idle step between keys, as snap is: a step of its own, no key.
TEST(KeyScript, IdleSteps) {
  EXPECT_EQ(parse("RET idle snap idle\nidle#x"), "13,0 idle snap idle idle");
  EXPECT_EQ(parse("\"idle\""), "105,0 100,0 108,0 101,0") << "quoted, the letters";
}

// A size step between keys; anything but COLSxLINES after it is an error
// naming its line.
TEST(KeyScript, SizeSteps) {
  struct c {
    const char* script;
    const char* parsed;
  };
  for (c t : {
           c{"Down size 200x50 snap Up", "80,255 size 200x50 snap 72,255"},
           {"size\n 81X26#comment\nRET", "size 81x26 13,0"},
           {"size 60x4", "size 60x4"},
           {"size", "error: line 1: size wants COLSxLINES, not ''"},
           {"RET\nsize 80", "error: line 2: size wants COLSxLINES, not '80'"},
           {"size 80x25x3", "error: line 1: size wants COLSxLINES, not '80x25x3'"},
           {"size 0x25", "error: line 1: size wants COLSxLINES, not '0x25'"},
           {"size 80x-1", "error: line 1: size wants COLSxLINES, not '80x-1'"},
           {"size 80 x 25", "error: line 1: size wants COLSxLINES, not '80'"},
           {"size \"80x25\"", "error: line 1: size wants COLSxLINES, not '\"80x25\"'"},
       }) {
    EXPECT_EQ(parse(t.script), t.parsed) << t.script;
  }
}

}  // namespace
