// The yes/no prompt in both escape modes, the empty prompt and ask quit.
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/dialogs.h"
#include "support/session.h"

namespace {

// Keys are queued in a session first, then the prompt reads them, and the return value, screen row
// and cursor are compared. A prompt called before its keys are queued would have nothing to read.
// The escape flag decides what the keys without a letter do: with 0, RET means Y while ESC and
// Space mean N; with 1, RET and Space are skipped and ESC returns 27.
struct answer_case {
  int escape;
  const char8_t* keys;
  int result;
};

TEST(AskYesNo, AnswersInBothModes) {
  for (answer_case c : {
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
    // ESC with escape 1 echoes no letter, so the gap before the banner is 59 - 18 = 41 blanks
    // instead of 40; the prompt fills 12 + 6 columns.
    std::string answer = c.result == 27 ? "" : std::string(1, static_cast<char>(c.result));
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
  EXPECT_EQ(s.line(1), std::string(13, ' ') + std::string(67, '#'));
  EXPECT_EQ(s.cursor_col(), 14);
  EXPECT_EQ(s.cursor_line(), 1);
}

TEST(AskQuit, NoErasesThePrompt) {
  session s;
  s.keys("\"n\"");
  EXPECT_EQ(ask_quit(), 0);
  EXPECT_EQ(s.line(1), "");
  s.keys("RET");
  EXPECT_EQ(ask_quit(), 1);
  EXPECT_EQ(s.line(1), U8(u8"終了しますか(Y/N):Y"));
  s.keys("ESC");
  EXPECT_EQ(ask_quit(), 0);
}

}  // namespace
