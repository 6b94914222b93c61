// One-line text input: what fits, BS over double-byte characters, ESC.
#include <gtest/gtest.h>

#include <cstring>

#include "console/console.h"
#include "console/dialogs.h"
#include "support/session.h"

namespace {

// Feeds read_line scripted keys and checks three results together: the key that ended the input
// (13 for RET, 27 for ESC), the buffer and the screen row. MAX counts bytes, not characters, so a
// double-byte character uses two. Scripts are written in UTF-8, while the buffer receives
// Shift-JIS.
constexpr int MAX = 60;

struct line_input : testing::Test {
  session s;
  char buf[MAX + 1];
  // The filler makes a missing terminator visible; the extra byte of buf is room for it after 60
  // characters.
  line_input() { memset(buf, '?', sizeof buf); }
  // Reads at (1, 1) after the prompt "File:" (text starts in column 6).
  int read(const std::string& keys) {
    s.keys(keys);
    int r = read_line(1, 1, "File:", buf, MAX);
    EXPECT_EQ(s.keys_left(), 0u);
    return r;
  }
};

using ReadLine = line_input;

TEST_F(ReadLine, OneByteCharactersBeyondTheMaximumAreRefused) {
  EXPECT_EQ(read("\"" + std::string(61, 'a') + "\" RET"), 13);
  EXPECT_EQ(std::string(buf), std::string(60, 'a'));
  EXPECT_EQ(s.line(1), "File:" + std::string(60, 'a'));
}

TEST_F(ReadLine, ADoubleByteCharacterFitsWholeOrNotAtAll) {
  // The double-byte character would need bytes 60 and 61 and is refused whole, but input goes on
  // and "b" takes byte 60. With 58 letters, below, it fits exactly.
  EXPECT_EQ(read("\"" + std::string(59, 'a') + U8(u8"あ") + "b\" RET"), 13);
  EXPECT_EQ(std::string(buf), std::string(59, 'a') + "b");
  clear_screen();
  EXPECT_EQ(read("\"" + std::string(58, 'a') + U8(u8"あい") + "\" RET"), 13);
  EXPECT_EQ(std::string(buf), std::string(58, 'a') + sjis(u8"あ"));
  EXPECT_EQ(s.line(1), "File:" + std::string(58, 'a') + U8(u8"あ"));
}

TEST_F(ReadLine, BackspaceRemovesADoubleByteCharacterWhole) {
  EXPECT_EQ(read(U8(u8"\"xあ\" BS \"b\" RET")), 13);
  EXPECT_EQ(std::string(buf), "xb");
  EXPECT_EQ(s.line(1), "File:xb");
  // BS alone leaves both cells blank and the cursor on the first.
  clear_screen();
  s.keys(U8(u8"\"xあ\" BS snap RET"));
  read_line(1, 1, "File:", buf, MAX);
  std::vector<std::string> snaps = s.snaps();
  ASSERT_EQ(snaps.size(), 1u);
  // The prompt ends in column 5 and x stands in 6, so the erased character began in 7.
  EXPECT_NE(snaps[0].find("--- screen 1 cursor 7,1 block ---\nFile:x\n"), std::string::npos) << snaps[0];
  EXPECT_EQ(s.cell(7, 1), ' ');
  EXPECT_EQ(s.cell(8, 1), ' ');
}

TEST_F(ReadLine, BackspaceOverOneByteCharactersAndAtTheStart) {
  // The first BS meets an empty input and the last of the four has nothing left to remove; neither
  // may eat into the prompt.
  EXPECT_EQ(read("BS \"abc\" BS BS BS BS \"d\" RET"), 13);
  EXPECT_EQ(std::string(buf), "d");
  EXPECT_EQ(s.line(1), "File:d");
}

TEST_F(ReadLine, EscapeEmptiesTheBuffer) {
  EXPECT_EQ(read("\"abc\" ESC"), 27);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(s.shape(), "hidden");
}

TEST_F(ReadLine, SpaceControlCodesAndExtendedKeysAreIgnored) {
  EXPECT_EQ(read("\"a\" Space F1 Up Del C-A TAB S-Space \"b\" RET"), 13);
  EXPECT_EQ(std::string(buf), "ab");
  EXPECT_EQ(s.line(1), "File:ab");
}

TEST_F(ReadLine, TheInputStartsAfterThePromptAnywhere) {
  s.keys("\"k\" RET");
  // With an empty prompt the text starts in column 30 itself. The limit may be smaller than the
  // buffer.
  EXPECT_EQ(read_line(30, 4, "", buf, 5), 13);
  EXPECT_EQ(std::string(buf), "k");
  EXPECT_EQ(s.line(4), std::string(29, ' ') + "k");
  EXPECT_EQ(s.cursor_col(), 31);
}

}  // namespace
