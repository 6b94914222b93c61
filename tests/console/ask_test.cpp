// The yes/no prompt in both escape modes, the empty prompt and ask quit.
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/dialogs.h"
#include "support/program_run.h"
#include "support/session.h"
#include "support/text.h"

namespace {

struct answer_case {
  int escape;
  const char8_t* keys;
  int result;
};

TEST(AskYesNo, AnswersInBothModes) {
  for (answer_case c : {
           // Mode 0 takes RET as 'Y' and ESC or Space as 'N'; mode 1 returns 27 for ESC and skips
           // RET and Space. Letters come back in upper case in both.
           answer_case{0, u8"\"y\"", 'Y'},
           {0, u8"\"N\"", 'N'},
           {0, u8"RET", 'Y'},
           {0, u8"ESC", 'N'},
           {0, u8"Space", 'N'},
           {0, u8"\"x\" F1 TAB \"あ\" \"n\"", 'N'},
           {1, u8"\"Y\"", 'Y'},
           {1, u8"\"n\"", 'N'},
           {1, u8"ESC", 27},
           {1, u8"RET Space \"q\" \"y\"", 'Y'},
       }) {
    SCOPED_TRACE(testing::Message() << "escape " << c.escape << ", keys " << U8(c.keys));
    session s;
    go_to(60, 1);
    write_string("banner");
    s.keys(c.keys);
    EXPECT_EQ(ask_yes_no("削除しますか", c.escape), c.result);
    EXPECT_EQ(s.keys_left(), 0u);
    std::string answer = c.result == 27 ? "" : std::string(1, static_cast<char>(c.result));
    // The six double-byte characters take 12 columns and "(Y/N):" six more, so 59 - 18 - 1 = 40
    // blanks follow a letter, or 41 after ESC, and "banner" must still start at column 60.
    EXPECT_EQ(s.line(1), U8(u8"削除しますか(Y/N):") + answer + std::string(59 - 18 - answer.size(), ' ') + "banner");
    EXPECT_EQ(last_prompt_width, 12 + 7);
    EXPECT_EQ(s.shape(), "hidden");
  }
}

TEST(AskYesNo, TheBlockCursorShowsWhileItWaits) {
  session s;
  cursor_hide();
  s.keys("snap \"y\"");
  ask_yes_no("Go on", 0);
  std::vector<std::string> snaps = s.snaps();
  ASSERT_EQ(snaps.size(), 1u);
  // "Go on" and "(Y/N):" fill 11 columns, so the cursor waits in column 12.
  EXPECT_EQ(snaps[0].substr(0, 34), "--- screen 1 cursor 12,1 block ---");
  EXPECT_NE(snaps[0].find("\nGo on(Y/N):\n"), std::string::npos);
}

TEST(AskYesNo, TheEmptyPromptErasesTheLastPrompt) {
  session s;
  go_to(1, 1);
  write_string(std::string(80, '#').c_str());
  s.keys("\"y\"");
  ask_yes_no("Delete", 0);  // width 6 + 7
  EXPECT_EQ(s.line(1), "Delete(Y/N):Y" + std::string(67, '#'));
  go_to(30, 10);
  EXPECT_EQ(ask_yes_no("", 0), 1);
  // The row of '#' shows the exact extent: 6 + 7 = 13 columns are blanked and the other 67 stay.
  EXPECT_EQ(s.line(1), std::string(13, ' ') + std::string(67, '#'));
  EXPECT_EQ(s.cursor_col(), 14);
  EXPECT_EQ(s.cursor_line(), 1);
}

TEST(AskQuit, NoErasesThePrompt) {
  session s;
  s.keys("\"n\"");
  EXPECT_EQ(ask_quit(), 0);
  // A refusal blanks the line, while the accepted prompt below stays with its Y.
  EXPECT_EQ(s.line(1), "");
  s.keys("RET");
  EXPECT_EQ(ask_quit(), 1);
  EXPECT_EQ(s.line(1), U8(u8"終了しますか(Y/N):Y"));
  s.keys("ESC");
  EXPECT_EQ(ask_quit(), 0);
}

// A message longer than line 1 (a long file name in it) keeps to line 1:
// cut at the line's end, never inside a double-byte character, with line 2
// untouched, and blanked again after the key.
TEST(TellLineOne, ALongMessageKeepsToLineOne) {
  struct cut_case {
    std::string name, text, shown;
  } cases[] = {
      {"", std::string(100, 'm'), std::string(80, 'm')},
      {std::string(79, 'n'), sjis(u8"あ"), std::string(79, 'n')},  // the character does not fit whole
      {std::string(30, 'n'), std::string(49, 't') + sjis(u8"あい"), std::string(30, 'n') + std::string(49, 't')},
      {"C:\\MEMO", sjis(u8" に書き込めません"), "C:\\MEMO" + U8(u8" に書き込めません")},
  };
  for (const cut_case& c : cases) {
    SCOPED_TRACE(c.shown);
    session s;
    go_to(1, 2);
    write_string("line two");
    s.keys("snap Space");
    tell_line_one(c.text.c_str(), c.name.empty() ? nullptr : c.name.c_str());
    // The snap was taken during the key wait, so it holds the message; s.line below reads the
    // screen after the return.
    const std::vector<std::string> snaps = s.snaps();
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(dump_line(snaps[0], 1), c.shown);
    EXPECT_EQ(dump_line(snaps[0], 2), "line two");
    EXPECT_EQ(s.line(1).find_first_not_of(' '), std::string::npos) << "blanked after the key";
    EXPECT_EQ(s.line(2).substr(0, 8), "line two");
  }
}

}  // namespace
