// The paged help screen and the two help texts as the user sees them.
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/dialogs.h"
#include "support/session.h"

namespace {

const char8_t* const browser_lines[] = {
    u8"F1.......ヘルプ                 Ctrl+L...下方向検索(Findの後で有効)",
    u8"F2.......新規登録(Add)          Ctrl+P...上方向検索(Findの後で有効)",
    u8"F3.......絞り込み(Filter)       Ctrl+D...ﾀｲﾄﾙ表示拡大ｵﾝｵﾌ",
    u8"F4.......検索(Find)=全検索      Ctrl+V...複写レコードで新規登録",
    u8"ｼﾌﾄ+F4...検索(Find)=ﾀｲﾄﾙ検索    Ctrl+C...現在レコード複写",
    u8"F5.......一括登録(A)            Ctrl+U...他DBに連続転送",
    u8"F6.......一括登録(B)            {Space}..現在レコード選択ｵﾝｵﾌ",
    u8"F7.......1レコード登録          ｼﾌﾄ+{Space}..全レコード選択ｵﾝｵﾌ",
    u8"F8.......現在レコードを外部出力 DEL......現在レコード削除",
    u8"Shift+F8.選択レコードを外部出力 PgDN.....1ページ後のレコード",
    u8"F10......現在レコード･マーク    PgUP.....1ページ前のレコード",
    u8"↑.......前のレコード           Home.....先頭レコード",
    u8"↓.......次のレコード           End......最終レコード",
    u8"RET......編集モード             TAB......マーク･レコードにジャンプ",
    u8"ｼﾌﾄ+RET..外部ｴﾃﾞｨﾀｰ             1,2ﾊﾞｲﾄ文字/BS....ｲﾝｸﾘﾒﾝﾀﾙ検索",
    u8"ESC......JEVの終了",
};

const char8_t* const editor_lines[] = {
    u8"F1.......ヘルプ               Ctrl+T...時刻入力",
    u8"F2.......新規登録(Add)        Ctrl+D...日付入力",
    u8"F6.......前レコード(Prev)     Ctrl+V...ペースト",
    u8"F7.......次レコード(Next)     Ctrl+C...ヘッダー部分複写",
    u8"F9.......編集終了(Quit)       Ctrl+U...一文字復活(BS,DELの削除文字)",
    u8"F10......登録実行(Done)       Ctrl+G...DELと同じ",
    u8"↑↓←→カーソル移動",
    u8"RET.....改行",
    u8"TAB.....ﾀｲﾄﾙ､ﾉｰﾄへの移動",
    u8"BS......バックスペース",
    u8"Home.....行頭にジャンプ",
    u8"End......行末にジャンプ",
    u8"DEL......一文字削除",
    u8"ESC......F9と同じ",
};

// The help page holding lines [first, last) of a text, from column 5.
std::string page(const char8_t* const* lines, int first, int last, int screen_lines) {
  std::string t;
  for (int i = first; i < last; ++i) t += "    " + U8(lines[i]) + "\n";
  for (int i = last - first; i < screen_lines; ++i) t += "\n";
  return t;
}

// The text part of a dump (between its header and its reverse runs).
std::string dumped_text(const std::string& dump) {
  size_t start = dump.find('\n') + 1;
  return dump.substr(start, dump.size() - start - 4);
}

TEST(ShowHelp, OnePageWhenTheTextIsShorterThanTheList) {
  session s;  // list_rows 23
  go_to(10, 10);
  write_string("underneath");
  s.keys("snap RET");
  show_help(browser_help);
  EXPECT_EQ(s.keys_left(), 0u);
  ASSERT_EQ(s.snaps().size(), 1u);
  EXPECT_EQ(dumped_text(s.snaps()[0]), page(browser_lines, 0, 16, 25));
  EXPECT_EQ(s.text(), page(browser_lines, 0, 16, 25));  // left for the caller to redraw
}

TEST(ShowHelp, ATextEndingOnAPageEndWaitsForOneMoreKey) {
  session s(18);  // list_rows 16: the 16 browser lines fill the page
  s.keys("snap \"a\" snap \"b\"");
  show_help(browser_help);
  EXPECT_EQ(s.keys_left(), 0u);
  std::vector<std::string> snaps = s.snaps();
  ASSERT_EQ(snaps.size(), 2u);
  EXPECT_EQ(dumped_text(snaps[0]), page(browser_lines, 0, 16, 18));
  EXPECT_EQ(dumped_text(snaps[1]), std::string(18, '\n'));  // the extra key waits on a cleared screen
}

TEST(ShowHelp, LongerTextsArePagedByListRows) {
  session s(12);  // list_rows 10
  s.keys("snap Space snap Space");
  show_help(browser_help);
  EXPECT_EQ(s.keys_left(), 0u);
  std::vector<std::string> snaps = s.snaps();
  ASSERT_EQ(snaps.size(), 2u);
  EXPECT_EQ(dumped_text(snaps[0]), page(browser_lines, 0, 10, 12));
  EXPECT_EQ(dumped_text(snaps[1]), page(browser_lines, 10, 16, 12));
}

TEST(ShowHelp, TheEditorText) {
  {
    session s(18);  // list_rows 16: one page, one key
    s.keys("snap ESC");
    show_help(editor_help);
    EXPECT_EQ(s.keys_left(), 0u);
    EXPECT_EQ(dumped_text(s.snaps().at(0)), page(editor_lines, 0, 14, 18));
  }
  {
    session s(9);  // list_rows 7: two full pages and the extra key
    s.keys("snap F1 snap F1 snap F1");
    show_help(editor_help);
    EXPECT_EQ(s.keys_left(), 0u);
    std::vector<std::string> snaps = s.snaps();
    ASSERT_EQ(snaps.size(), 3u);
    EXPECT_EQ(dumped_text(snaps[0]), page(editor_lines, 0, 7, 9));
    EXPECT_EQ(dumped_text(snaps[1]), page(editor_lines, 7, 14, 9));
    EXPECT_EQ(dumped_text(snaps[2]), std::string(9, '\n'));
  }
}

}  // namespace
