// Moving through the list: what each move writes, the one-line scrolls, the
// first and last record, paging with its overlaps, and the mark.
#include <gtest/gtest.h>

#include "browser/browse_page.h"
#include "browser_fixture.h"
#include "shell/mode_loop.h"

namespace {

using moves_test = browser_fixture;

// Lines 2 .. 24 of a 25-line screen: rows 0 .. 22.
constexpr int ROWS = 23;

using BrowserMoves = moves_test;

TEST_F(BrowserMoves, UpOnTheFirstAndDownOnTheLastNoteWriteNothing) {
  show({{"apple"}, {"banana"}, {"cherry"}});
  std::string before = s->dump();
  ASSERT_EQ(browse(u8"Up F2"), MODE_ADD);
  EXPECT_EQ(s->dump(), before);
  EXPECT_EQ(current(), "apple");

  browse(u8"End F2");
  ASSERT_EQ(current(), "cherry");
  // Rewriting a cell with the text it already holds would not show in a dump. After paint() an
  // untouched cell reads "~", and written() counts the others.
  paint();
  browse(u8"Down C-X F2");
  for (int y = 2; y <= ROWS + 1; ++y) EXPECT_EQ(written(y, 1, 80), 0) << "line " << y;
  EXPECT_EQ(current(), "cherry");
  EXPECT_EQ(page.cursor_row, 2);
}

TEST_F(BrowserMoves, DownInsideThePageRedrawsTwoRowsAndThePreview) {
  show(numbered_notes(30));
  browse(u8"Down F2");
  paint();
  browse(u8"Down F2");
  EXPECT_EQ(current(), "t03");
  for (int y = 2; y <= ROWS + 1; ++y) {
    const bool cursor_rows = y == 3 || y == 4;
    EXPECT_EQ(written(y, 1, 23), cursor_rows ? 23 : 0) << "line " << y;
    EXPECT_EQ(written(y, 24, 24), 0) << "the rule is not rewritten, line " << y;
  }
  EXPECT_EQ(highlight(1), "");
  EXPECT_EQ(highlight(2), "2-23");
  // The preview is 56 columns wide, 25 to 80. Three are written for the title and 53 keep the
  // paint, since "t02" left nothing longer to blank.
  EXPECT_EQ(cells(2, 25, 80), "t03" + std::string(53, '~')) << "the preview title as long as the old one";
  EXPECT_EQ(written(4, 25, 80), 11) << "note of t03";
  EXPECT_EQ(preview_line(0), "note of t03" + std::string(45, '~'));
  for (int y = 5; y <= ROWS + 1; ++y) EXPECT_EQ(written(y, 25, 80), 0) << "line " << y;
}

// Twenty-two moves down bring the cursor from row 0 to the bottom row, on t23. The next one must
// scroll by one line instead of redrawing the page.
TEST_F(BrowserMoves, DownOnTheBottomRowScrollsTheListWindowAndStoresOneRow) {
  show(numbered_notes(30));
  for (int i = 0; i < 22; ++i) browse(u8"Down F2");
  ASSERT_EQ(page.cursor_row, 22);
  // The pointers are copied, not the texts, so the checks below can tell a rotated table from one
  // whose texts were copied from row to row.
  char* before[PAGE_TABLE_ROWS];
  std::copy(page.row_texts, page.row_texts + PAGE_TABLE_ROWS, before);
  paint();
  browse(u8"Down F2");

  EXPECT_EQ(current(), "t24");
  EXPECT_EQ(page.cursor_row, 22);
  // The painted cells travel with the scroll. Paint still found on these lines shows that they
  // were moved and not drawn again.
  for (int y = 2; y <= 22; ++y) EXPECT_EQ(cells(y, 1, 23), std::string(23, '~')) << "moved up, not written: " << y;
  EXPECT_EQ(cells(23, 1, 23), " t23") << "the old cursor row, drawn plain, then moved up";
  EXPECT_EQ(title(22), "t24");
  EXPECT_EQ(highlight(22), "2-23");
  for (int y = 2; y <= ROWS + 1; ++y) EXPECT_EQ(written(y, 24, 24), 0) << "the preview side does not move: " << y;
  EXPECT_EQ(preview_title().substr(0, 3), "t24") << "the preview is drawn for the new record";
  EXPECT_EQ(preview_line(0).substr(0, 11), "note of t24");
  for (int r = 0; r < 22; ++r) EXPECT_EQ(page.row_texts[r], before[r + 1]) << "row tables rotated, row " << r;
  // The buffer of the row that left at the top, t01, now holds t24 at the bottom. Each buffer thus
  // stays in the table exactly once.
  EXPECT_EQ(page.row_texts[22], before[0]) << "one buffer reused for the one new row";
  EXPECT_STREQ(page.row_texts[0], "t02");
}

TEST_F(BrowserMoves, UpOnTheTopRowOfALaterPageScrollsDown) {
  show(numbered_notes(30));
  browse(u8"PgDn PgDn F2");  // the last page: t23 .. t30, cursor on t30
  ASSERT_EQ(title(0), "t23");
  ASSERT_EQ(page_rows, 8);
  // Seven moves up from t30 on row 7 reach t23 on row 0, the top of a page that is not the first.
  for (int i = 0; i < 7; ++i) browse(u8"Up F2");
  ASSERT_EQ(page.cursor_row, 0);
  paint();
  browse(u8"C-E F2");
  EXPECT_EQ(current(), "t22");
  EXPECT_EQ(page_rows, 9) << "the page grows by the row scrolled in";
  EXPECT_EQ(title(0), "t22");
  EXPECT_EQ(highlight(0), "2-23");
  EXPECT_EQ(cells(3, 1, 23), " t23");
  for (int y = 4; y <= ROWS + 1; ++y) EXPECT_EQ(cells(y, 1, 23), std::string(23, '~')) << y;
}

TEST_F(BrowserMoves, EndOnAOnePageDatabaseMovesOnlyTheHighlight) {
  show(numbered_notes(5));
  paint();
  browse(u8"End F2");
  EXPECT_EQ(current(), "t05");
  EXPECT_EQ(page.cursor_row, 4);
  EXPECT_EQ(written(2, 1, 23), 23) << "the old cursor row drawn plain";
  for (int y = 3; y <= 5; ++y) EXPECT_EQ(written(y, 1, 23), 0) << "the list is not redrawn: " << y;
  EXPECT_EQ(highlight(4), "2-23");
  EXPECT_EQ(preview_title().substr(0, 3), "t05");
}

// With t30 on row 22 the page begins at t08, as 30 - 22 = 8. From the first record the same 23
// rows end at t23.
TEST_F(BrowserMoves, FirstAndLastOfALongList) {
  show(numbered_notes(30));
  browse(u8"C-B F2");
  EXPECT_EQ(current(), "t30");
  EXPECT_EQ(page.cursor_row, 22) << "the last record on the bottom row";
  EXPECT_EQ(title(0), "t08");
  browse(u8"Home F2");
  EXPECT_EQ(current(), "t01");
  EXPECT_EQ(page.cursor_row, 0);
  EXPECT_EQ(title(22), "t23");
}

// A full page has 23 rows, so a page down from the bottom row goes 21 records on: 23 + 21 = 44.
// Two records, t22 and t23, are then on both pages. A page up from t22 goes the same 21 back, to
// t01.
TEST_F(BrowserMoves, PagingKeepsItsOverlaps) {
  show(numbered_notes(50));
  browse(u8"PgDn F2");
  EXPECT_EQ(current(), "t23") << "from a middle row: the bottom of the same page";
  EXPECT_EQ(title(0), "t01");
  browse(u8"PgDn F2");
  EXPECT_EQ(current(), "t44") << "from the bottom row: page_rows - 2 records on";
  EXPECT_EQ(title(0), "t22");
  EXPECT_EQ(title(1), "t23") << "the old bottom record on row 1";
  browse(u8"PgUp F2");
  EXPECT_EQ(current(), "t22") << "from a middle row: the top of the same page";
  EXPECT_EQ(page.cursor_row, 0);
  browse(u8"PgUp F2");
  EXPECT_EQ(current(), "t01") << "from the top row of the second page: the first page";
  EXPECT_EQ(page.cursor_row, 0);
  EXPECT_EQ(title(0), "t01");
  EXPECT_EQ(highlight(0), "2-23");

  paint();
  browse(u8"PgUp F2");
  for (int y = 2; y <= ROWS + 1; ++y) EXPECT_EQ(written(y, 1, 80), 0) << "nothing before the first note: " << y;
  EXPECT_EQ(current(), "t01");
}

// From t23 a full step would need t44, but the list ends at t30. The new page then starts at t23
// itself, so only one record overlaps, and its 8 records fill rows 0 to 7.
TEST_F(BrowserMoves, PageDownRunningIntoTheEnd) {
  show(numbered_notes(30));
  browse(u8"PgDn PgDn F2");
  EXPECT_EQ(current(), "t30");
  EXPECT_EQ(page.cursor_row, 7) << "the last record ends on the row before the one counted";
  EXPECT_EQ(title(0), "t23") << "the page starts with the old bottom record";
  paint();
  browse(u8"PgDn F2");
  for (int y = 2; y <= ROWS + 1; ++y) EXPECT_EQ(written(y, 1, 80), 0) << "nothing after the last note: " << y;
  EXPECT_EQ(page.cursor_row, 7);
}

// The mark is set on t05 while it stands on row 4. TAB from the end of the list loads a page that
// starts with the marked record, so it comes back on row 0.
TEST_F(BrowserMoves, TabGoesToTheRecordMarkedWithF10) {
  show(numbered_notes(30));
  browse(u8"TAB F2");
  EXPECT_EQ(current(), "t01") << "no mark saved: the current record stays";
  for (int i = 0; i < 4; ++i) browse(u8"Down F2");
  browse(u8"F10 snap End F2");
  EXPECT_EQ(s->snaps().back().find(U8(u8"マークしました")), std::string::npos) << "the message is gone again";
  EXPECT_EQ(cells(1, 1, 14), "");
  browse(u8"TAB F2");
  EXPECT_EQ(current(), "t05");
  EXPECT_EQ(page.cursor_row, 0);
  EXPECT_EQ(title(0), "t05");
}

}  // namespace
