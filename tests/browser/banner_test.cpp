// The title banner on line 1 with database names of every allowed length, in
// the list and in the editor, alone and under line-1 messages and prompts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "browser/browse_page.h"
#include "browser_fixture.h"
#include "console/console.h"
#include "console/dialogs.h"
#include "shell/entry.h"
#include "support/program_run.h"
#include "support/text.h"

namespace {

using BrowserBanner = browser_fixture;

// The editor's key bar as it shows (brackets turn reverse on and off),
// trailing blanks removed.
std::string editor_key_bar() {
  std::string shown;
  for (char c : U8(u8"   [ Help ] [ Add  ] [      ] [      ]  [      ] [ Prev ] [ Next ] [      ]  [ Quit ] [ Done ]"))
    if (c != '[' && c != ']') shown += c;
  return shown.substr(0, shown.find_last_not_of(' ') + 1);
}

struct banner_case {
  std::string name;    // Shift-JIS, as db_name holds it
  std::string line1;   // line 1 with the banner alone (UTF-8)
  std::string reverse; // its reverse columns
};

// Names of 4 to 78 bytes: the banner ends at column 68 and starts at column
// 1 at the most; a longer name loses its leading part to "…", never half a
// double-byte character (then it starts at column 2).
std::vector<banner_case> banner_cases() {
  const std::string a50 = "C:\\" + std::string(42, 'a') + "\\MEMO";
  const std::string a59 = "C:\\" + std::string(51, 'b') + "\\MEMO";
  const std::string a60 = "C:\\" + std::string(52, 'c') + "\\MEMO";
  const std::string a70 = "C:\\OLD\\" + std::string(58, 'd') + "\\MEMO";
  const std::string a78 = "C:\\" + std::string(35, 'e') + "\\" + std::string(31, 'f') + "\\MEMO.DB";
  EXPECT_EQ(a50.size() + a59.size() + a60.size() + a70.size() + a78.size(), 50u + 59 + 60 + 70 + 78);
  return {
      {"memo", std::string(55, ' ') + "memo JEV_v0.3", "56-59"},
      {a50, std::string(9, ' ') + a50 + " JEV_v0.3", "10-59"},
      {a59, a59 + " JEV_v0.3", "1-59"},
      {a60, U8(u8"…") + a60.substr(3) + " JEV_v0.3", "1-59"},
      {a70, U8(u8"…") + a70.substr(13) + " JEV_v0.3", "1-59"},
      {a78, U8(u8"…") + a78.substr(21) + " JEV_v0.3", "1-59"},
      // 70 bytes, the cut at a character's start: "…ト\ノート帳..." from column 1.
      {sjis(u8"C:\\ドキュメント\\ノート帳\\2027年\\仕事\\議事録\\第三四半期\\営業会議メモ.DB"),
       U8(u8"…ト\\ノート帳\\2027年\\仕事\\議事録\\第三四半期\\営業会議メモ.DB JEV_v0.3"), "1-59"},
      // 71 bytes, the cut falling inside "ト": that character goes whole.
      {sjis(u8"C:\\ドキュメント\\ノート帳\\2027年\\仕事\\議事録\\第三四半期の営業会議メモ.DB"),
       U8(u8" …\\ノート帳\\2027年\\仕事\\議事録\\第三四半期の営業会議メモ.DB JEV_v0.3"), "2-59"},
  };
}

void set_name(const std::string& name) {
  std::snprintf(db_name, sizeof db_name, "%s", name.c_str());
  db_name_length = static_cast<uint8_t>(std::strlen(db_name));
}

// Line 1 while a message of that width stands: the message alone when it
// reaches the banner (reach: the columns it takes, an answer's included),
// otherwise the message, blanks and the banner.
std::string under_message(const banner_case& c, const std::string& shown, int width, int reach = 0) {
  const size_t start = c.line1.find_first_not_of(' ');
  if (static_cast<size_t>(reach > width ? reach : width) > start) return shown;
  return shown + std::string(start - width, ' ') + c.line1.substr(start);
}

TEST_F(BrowserBanner, EveryNameLengthEndsAtColumn68OnLineOneInTheListAndTheEditor) {
  show({{"only", "text\n"}});
  for (const banner_case& c : banner_cases()) {
    SCOPED_TRACE(c.line1);
    set_name(c.name);
    redraw();
    EXPECT_EQ(s->line(1), c.line1);
    EXPECT_EQ(s->rev(1), c.reverse);
    EXPECT_EQ(s->line(25), browser_key_bar() + "    1") << "the key bar untouched";

    clear_screen();
    page_draw_editor_banner();
    page_draw_editor_keys();
    EXPECT_EQ(s->line(1), c.line1);
    EXPECT_EQ(s->rev(1), c.reverse);
    EXPECT_EQ(s->line(25), editor_key_bar());
  }
}

// A line-1 message that reaches the banner hides it whole while it stands
// and the banner comes back after the key; a shorter one leaves it as it is.
TEST_F(BrowserBanner, ALineOneMessageHidesTheBannerItReachesUntilTheKey) {
  show({{"only", "text\n"}});
  struct message {
    std::string text, name, shown;
  } messages[] = {
      {sjis(u8"見つかりません"), "", U8(u8"見つかりません")},
      {sjis(u8" に書き込めません"), "C:\\" + std::string(40, 'x') + "\\JEV.DEF",
       "C:\\" + std::string(40, 'x') + U8(u8"\\JEV.DEF に書き込めません")},
  };
  for (bool editor : {false, true}) {
    for (const banner_case& c : banner_cases()) {
      for (const message& m : messages) {
        SCOPED_TRACE(c.line1 + (editor ? " editor " : " list ") + m.shown);
        set_name(c.name);
        if (editor) {
          clear_screen();
          page_draw_editor_banner();
          page_draw_editor_keys();
        } else {
          redraw();
        }
        const std::string bar = editor ? editor_key_bar() : browser_key_bar() + "    1";
        s->keys("snap Space");
        tell_line_one(m.text.c_str(), m.name.empty() ? nullptr : m.name.c_str());
        const std::vector<std::string> snaps = s->snaps();
        ASSERT_FALSE(snaps.empty());
        const int width = static_cast<int>(m.text.size() + m.name.size());
        EXPECT_EQ(dump_line(snaps.back(), 1), under_message(c, m.shown, width > 80 ? 80 : width));
        EXPECT_EQ(dump_line(snaps.back(), 25), bar);
        EXPECT_EQ(s->line(1), c.line1) << "the banner back after the key";
        EXPECT_EQ(s->rev(1), c.reverse);
        EXPECT_EQ(s->line(25), bar);
      }
    }
  }
}

// The quit question hides a banner it reaches; N draws the banner again.
TEST_F(BrowserBanner, TheQuitQuestionHidesTheBannerItReachesAndNBringsItBack) {
  show({{"only", "text\n"}});
  for (const banner_case& c : banner_cases()) {
    SCOPED_TRACE(c.line1);
    set_name(c.name);
    redraw();
    s->keys("snap \"N\"");
    EXPECT_EQ(ask_quit(), 0);
    const std::vector<std::string> snaps = s->snaps();
    ASSERT_FALSE(snaps.empty());
    EXPECT_EQ(dump_line(snaps.back(), 1), under_message(c, U8(u8"終了しますか(Y/N):"), 18, 25));
    EXPECT_EQ(s->line(1), c.line1);
    EXPECT_EQ(s->line(25), browser_key_bar() + "    1");
  }
}

// An empty database's message stands until a note is added: a banner it
// would reach moves right of it, still ending at column 68, the name
// shortened further; a short message then shown and cleared leaves it.
TEST_F(BrowserBanner, TheEmptyListMessageMovesABannerItWouldReachRightOfIt) {
  show({});
  const std::string empty = U8(u8"登録レコードがありません(F2で登録)");
  const std::string a50 = banner_cases()[1].line1.substr(9);
  struct empty_case {
    std::string name, line1, reverse;
  } cases[] = {
      {"memo", empty + std::string(21, ' ') + "memo JEV_v0.3", "56-59"},
      {banner_cases()[1].name, empty + " " + U8(u8"…") + a50.substr(a50.size() - 9 - 22), "36-59"},
      {banner_cases()[7].name, empty + "  " + U8(u8"…半期の営業会議メモ.DB JEV_v0.3"), "37-59"},
  };
  for (const empty_case& c : cases) {
    SCOPED_TRACE(c.line1);
    set_name(c.name);
    redraw();
    EXPECT_EQ(s->line(1), c.line1);
    EXPECT_EQ(s->rev(1), c.reverse);
    EXPECT_EQ(s->line(25), browser_key_bar() + "    0");
    s->keys("Space");
    tell_line_one(sjis(u8"見つかりません").c_str());
    // Its 14 columns are blanked (7 characters, 21 bytes of UTF-8); the rest stands.
    EXPECT_EQ(s->line(1), std::string(14, ' ') + c.line1.substr(21)) << "the banner where it was";
  }
}

}  // namespace
