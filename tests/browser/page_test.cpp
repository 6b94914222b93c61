// The page: the frame, the rows, the cuts of titles and preview lines, and
// loading the page around the current record.
#include <gtest/gtest.h>

#include "browser/browse_page.h"
#include "browser_fixture.h"
#include "console/console.h"
#include "console/dialogs.h"
#include "shell/mode_loop.h"

namespace {

using page_test = browser_fixture;

using BrowserPage = page_test;

TEST_F(BrowserPage, EmptyDatabaseShowsTheMessageTheFrameAndNoHighlight) {
  show({});
  EXPECT_EQ(page_rows, 0);
  // The message takes 34 columns and the blanks 21, so the database name starts at column 56.
  EXPECT_EQ(s->line(1), U8(u8"登録レコードがありません(F2で登録)") + std::string(21, ' ') + "memo JEV_v0.3");
  EXPECT_EQ(s->rev(1), "56-59") << "the database name in reverse, the banner ending at column 68";
  EXPECT_EQ(s->line(2), std::string(23, ' ') + U8(u8"│"));
  // The list side takes columns 1 to 23, the junction column 24, and the 56 rule characters
  // columns 25 to 80.
  EXPECT_EQ(s->line(3), std::string(23, ' ') + U8(u8"├") + [] {
    std::string rule;
    for (int i = 0; i < 56; ++i) rule += U8(u8"─");
    return rule;
  }());
  for (int y = 2; y <= 24; ++y) EXPECT_EQ(s->rev(y), "") << "line " << y;
  // The record count is right-aligned in the five columns 75 to 79, directly after the key bar.
  EXPECT_EQ(s->line(25), browser_key_bar() + "    0");
  EXPECT_EQ(s->rev(25), "4-9,11-16,18-23,25-30,33-38,40-45,47-52,54-59,62-67,69-74");
}

TEST_F(BrowserPage, FewerRecordsThanListRowsLeaveTheRowsBelowBlank) {
  show({{"apple", "red\n"}, {"banana", "yellow\n"}, {"cherry"}});
  EXPECT_EQ(page_rows, 3);
  EXPECT_EQ(title(0), "apple");
  EXPECT_EQ(title(1), "banana");
  EXPECT_EQ(title(2), "cherry");
  EXPECT_EQ(highlight(0), "2-23") << "the narrow highlight is a 22-column bar";
  EXPECT_EQ(highlight(1), "");
  // Row 3 is the first without a record and row 22 the last of the list. These lines hold the
  // vertical rule alone, with no mark and no highlight.
  for (int row = 3; row < 23; ++row) {
    EXPECT_EQ(s->line(row + 2), std::string(23, ' ') + U8(u8"│")) << row;
    EXPECT_EQ(mark(row), ' ');
  }
  EXPECT_EQ(mark(0), ' ');
  EXPECT_EQ(preview_title(), "apple");
  EXPECT_EQ(preview_line(0), "red");
  EXPECT_EQ(cells(25, 75, 79), "    3");
}

TEST_F(BrowserPage, TitlesAreCutOnCharacterBoundariesNarrowAndShownWholeWide) {
  std::u8string thirty;
  for (int i = 0; i < 30; ++i) thirty += u8"漢";
  const std::string sixty = J(thirty);               // 60 bytes
  // The "a" also makes this title sort before the other, so it is on row 0 although it is given
  // second.
  const std::string odd = "a" + sixty;               // the 12th character would end at byte 23
  show({{sixty}, {odd}});
  ASSERT_EQ(page_rows, 2);
  std::string eleven;
  for (int i = 0; i < 11; ++i) eleven += U8(u8"漢");
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += U8(u8"漢");
  // The limit is 22 bytes: "a" and ten characters make 21, and an eleventh would be split. Without
  // the "a", eleven characters fill the 22 exactly.
  EXPECT_EQ(title(0), "a" + ten) << "cut after 21 bytes";
  EXPECT_EQ(std::string(page.row_texts[0]).size(), 21u);
  EXPECT_EQ(title(1), eleven) << "22 bytes";

  // The layout is only a flag on the page, and redraw() has to follow before the rows are stored
  // and drawn at the new width.
  page.wide = 1;
  redraw();
  EXPECT_EQ(title(0), utf8(odd));
  EXPECT_EQ(title(1), utf8(sixty));
  // The bar is as long as the title, 1 + 60 = 61 columns from column 2 on, not a fixed width as in
  // the narrow layout.
  EXPECT_EQ(highlight(0), "2-62") << "wide: only the text is reversed";
  EXPECT_EQ(highlight(1), "");
  EXPECT_EQ(s->line(3).find(U8(u8"─")), std::string::npos) << "no rules in the wide layout";
  EXPECT_EQ(s->line(2), " " + utf8(odd)) << "no preview in the wide layout";
}

TEST_F(BrowserPage, ATitleStoredAsALineBreakIsShownEmpty) {
  show({{"\n", "body\n"}, {"z"}});
  EXPECT_EQ(title(0), "");
  EXPECT_EQ(preview_title(), "");
  EXPECT_EQ(preview_line(0), "body");
}

// A title takes whole characters until it has at least 55 bytes: 55 single bytes, 28 double-byte
// characters (56), or "b" and 27 of them (55). Note lines instead wrap at 56 bytes, and a line of
// exactly 56 is not followed by an extra blank one.
TEST_F(BrowserPage, PreviewCutsTheTitleAndTheNoteLines) {
  std::string fifty_five(55, 'x');
  std::u8string thirty;
  for (int i = 0; i < 30; ++i) thirty += u8"字";
  // The double-byte character would take bytes 56 and 57 of the line, so it must move whole to the
  // next line, leaving the first at 55.
  std::string dbcs_at_55 = std::string(55, 'c') + J(u8"字") + "d\n";
  struct {
    std::string title, note;
    std::vector<std::string> title_and_lines;  // the preview title, then note lines 0, 1, ...
  } cases[] = {
      {fifty_five, "", {fifty_five, ""}},
      {"a" + fifty_five, "", {"a" + std::string(54, 'x')}},
      {J(thirty), "", {utf8(J(thirty)).substr(0, 28 * 3)}},
      {"b" + J(thirty), "", {"b" + utf8(J(thirty)).substr(0, 27 * 3)}},
      {"n56", std::string(56, 'a') + "\nnext\n", {"n56", std::string(56, 'a'), "next", ""}},
      {"n55", std::string(55, 'a') + "\nnext\n", {"n55", std::string(55, 'a'), "next", ""}},
      {"n57", std::string(57, 'a') + "\nnext\n", {"n57", std::string(56, 'a'), "a", "next"}},
      {"dbcs", dbcs_at_55, {"dbcs", std::string(55, 'c'), U8(u8"字") + "d", ""}},
      {"blank lines", "one\n\nthree\n", {"blank lines", "one", "", "three", ""}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string name = "db" + std::to_string(++n);
    show({{c.title, c.note}}, 'S', 25, name.c_str());
    EXPECT_EQ(preview_title(), c.title_and_lines[0]);
    // Element 0 is the title, so element k is note line k - 1.
    for (size_t k = 1; k < c.title_and_lines.size(); ++k)
      EXPECT_EQ(preview_line(static_cast<int>(k - 1)), c.title_and_lines[k]) << "line " << k - 1;
    TearDown();
    SetUp();
  }
}

// The first note's line has 27 characters, so "x" is followed by 26 blanks, and "second" is
// covered by 6. Cells beyond the old text keep the paint.
TEST_F(BrowserPage, ALongerPreviewIsBlankedOnlyAsFarAsTheOldTextWent) {
  show({{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "long line of the first note\nsecond\n"}, {"b", "x\n"}});
  paint();
  browse(u8"Down F2");
  EXPECT_EQ(preview_title(), "b" + std::string(39, ' ') + std::string(16, '~'))
      << "39 blanks cover the old title; the cells after it are not written";
  EXPECT_EQ(preview_line(0), "x" + std::string(26, ' ') + std::string(29, '~'));
  EXPECT_EQ(preview_line(1), std::string(6, ' ') + std::string(50, '~'));
  EXPECT_EQ(written(6, 25, 80), 0) << "an empty line that was empty writes nothing";
}

TEST_F(BrowserPage, LoadingWithCursorRowMinusOnePutsTheSecondNoteOnRowOne) {
  show(numbered_notes(10));
  browse(u8"Down F2");
  ASSERT_EQ(page.cursor_row, 1);
  // A cursor row of -1 leaves the choice of row to the load, which walks back at most four records
  // from the current one. Before t02 there is only one, so it lands on row 1.
  page.cursor_row = -1;
  redraw();
  EXPECT_EQ(page.cursor_row, 1) << "the walk back stops at the first note";
  EXPECT_EQ(title(0), "t01");
  EXPECT_EQ(highlight(1), "2-23");
  EXPECT_EQ(current(), "t02");

  for (int i = 0; i < 5; ++i) browse(u8"Down F2");
  ASSERT_EQ(current(), "t07");
  page.cursor_row = -1;
  redraw();
  EXPECT_EQ(page.cursor_row, 4) << "with records enough before it the current record goes to row 4";
  // Four records before t07 is t03.
  EXPECT_EQ(title(0), "t03");
  EXPECT_EQ(preview_title(), "t07");
}

TEST_F(BrowserPage, SelectedRecordsShowTheirMark) {
  show({{"a", "", "\x0E"}, {"b"}});
  EXPECT_EQ(mark(0), 0x0E);
  EXPECT_EQ(mark(1), ' ');
  // The mark is in column 1, before the title. The three bytes compared are the one mark character
  // in UTF-8.
  EXPECT_EQ(s->line(2).substr(0, 3), U8(u8"■"));
}

TEST_F(BrowserPage, StoringARowBeyondTheTablesEndsTheProgram) {
  show({{"a"}});
  s->keys(u8"ESC");  // the fatal exit's key
  // Rows count from 0, so list_rows is the first index past the last row. The exit happens in the
  // child process of the death test, which needs the key queued beforehand.
  EXPECT_EXIT(page_store_row(&page, list_rows, "x", " "), ::testing::ExitedWithCode(FATAL_EXIT_STATUS), "");
}

}  // namespace
