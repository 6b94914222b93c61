// The edit buffer on the screen: the edges of folding, RET, DEL, BS and
// Ctrl+U, each checked against the rows it must show and a full redraw.
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/dialogs.h"
#include "editor/note_check.h"

namespace {

// The fill count n must be zero or more.
std::string times(int n, char c) { return std::string(n, c); }

using edit_screen = note_fixture;

using EditScreen = edit_screen;

// A line that fits in one row has a fold_count of 0, not 1; the 79th byte takes it straight to 2.
// The column may be 78, one past the last byte of a full row, and the cursor stays there until
// another byte is typed.
TEST_F(EditScreen, A78ByteLineIsOneRowAndThe79thByteStartsTheNext) {
  open(times(77, 'a') + "\n");
  note_row_end(&ed);
  type("b");
  EXPECT_EQ(ed.current_line->fold_count, 0);
  // The three values are the line, the row within that line and the column. The extra parentheses
  // keep the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(cursor_of(ed), (note_cursor{0, 0, 78}));  // screen column 79
  EXPECT_EQ(note_row(0), times(77, 'a') + "b");
  EXPECT_TRUE(screen_is_full_redraw(ed));

  type("c");
  EXPECT_EQ(ed.current_line->fold_count, 2);
  EXPECT_EQ(cursor_of(ed), (note_cursor{0, 1, 1}));
  EXPECT_EQ(ed.screen_row, 1);
  EXPECT_EQ(note_row(1), "c");
  EXPECT_TRUE(screen_is_full_redraw(ed));
}

TEST_F(EditScreen, ADoubleByteCharacterThatWouldBeCutMovesWholeToTheNextRow) {
  open(times(77, 'a') + "\n");
  note_row_end(&ed);
  type(sjis(u8"あ"));
  EXPECT_EQ(ed.current_line->fold_count, 2);
  // The table holds the offset where a row starts. The two bytes would take offsets 77 and 78, and
  // 78 is past the row, so the second row starts at 77 and the first ends one byte short.
  EXPECT_EQ(ed.current_line->fold_table[1], 77);
  EXPECT_EQ(cursor_of(ed), (note_cursor{0, 1, 2}));
  EXPECT_EQ(note_row(0), times(77, 'a'));
  EXPECT_EQ(note_row(1), U8(u8"あ"));
  EXPECT_TRUE(screen_is_full_redraw(ed));
}

// At column 78 the next character belongs to the row below, so the first DEL just moves there.
// Nothing reaches the undo store, the line isn't marked as changed, and a second DEL would take
// the x.
TEST_F(EditScreen, DelAfterAFullRowOnlyMovesToTheNextRow) {
  open(times(78, 'a') + "xyz\n");
  note_row_end(&ed);
  ASSERT_EQ(ed.column, 78);
  note_delete_char(&ed);
  EXPECT_EQ(note_text(ed), times(78, 'a') + "xyz\n");
  EXPECT_EQ(cursor_of(ed), (note_cursor{0, 1, 0}));
  EXPECT_EQ(ed.screen_row, 1);
  EXPECT_EQ(ed.undo_top, 0);
  EXPECT_EQ(ed.modified, 0);
  EXPECT_TRUE(screen_is_full_redraw(ed));

  // BS at the start of that row goes back after the full row, and the
  // delete there moves forward again: nothing is deleted.
  note_backspace(&ed);
  EXPECT_EQ(note_text(ed), times(78, 'a') + "xyz\n");
  EXPECT_EQ(cursor_of(ed), (note_cursor{0, 1, 0}));
  EXPECT_EQ(ed.undo_top, 0);
}

// A row that ends at 77 bytes isn't full, so BS from the row below really deletes, unlike after a
// row of 78. The last character of row 0 is tried as one byte and as two.
TEST_F(EditScreen, BsAfterARowOf77BytesDeletesTheCharacterBeforeTheCursor) {
  // The double-byte あ does not fit after 77 bytes: it starts row 1.
  const std::string row0 = times(76, 'a') + "Z";
  const std::string a = sjis(u8"あ"), i = sjis(u8"い");
  for (const std::string& last : {std::string("Z"), sjis(u8"ア")}) {
    SCOPED_TRACE(utf8(last));
    // Padded so that the first part is 77 bytes with either last character: 76 + 1 or 75 + 2.
    const std::string first = times(77 - static_cast<int>(last.size()), 'a') + last;
    open(first + a + i + "\n");
    note_cursor_down(&ed);
    ASSERT_EQ(cursor_of(ed), (note_cursor{0, 1, 0}));
    note_backspace(&ed);
    EXPECT_EQ(note_text(ed), first.substr(0, 77 - last.size()) + a + i + "\n") << "the last character of row 0 goes";
    // The cursor stands where the deleted character began, at 76 or 75, which is also where the
    // take-back must insert it.
    EXPECT_EQ(ed.column, 77 - static_cast<int>(last.size()));
    EXPECT_EQ(ed.row_index, 0);
    note_take_back(&ed);
    EXPECT_EQ(note_text(ed), first + a + i + "\n") << "and Ctrl+U gives it back";
    EXPECT_TRUE(editor_consistent(ed));
  }
}

// The cursor's row counts within its line, while screen_row counts from the top of the Note area,
// so the two differ once there are lines or rows above.
struct split_case {
  const char* name;
  std::string text;
  int down, right;  // cursor moves before RET
  std::string after;
  note_cursor cursor;
  int screen_row;
};

TEST_F(EditScreen, ReturnSplitsTheLineInItsFourWays) {
  const std::string long_line = times(78, 'a') + "xyz";
  const split_case cases[] = {
      {"column 0 of a first row", "abc\ndef\n", 1, 0, "abc\n\ndef\n", {2, 0, 0}, 2},
      {"an empty line", "abc\n\n", 1, 0, "abc\n\n\n", {2, 0, 0}, 2},
      {"the end of a line", "abc\ndef\n", 0, 3, "abc\n\ndef\n", {1, 0, 0}, 1},
      {"inside a line", "abcdef\n", 0, 3, "abc\ndef\n", {1, 0, 0}, 1},
      {"inside a continuation row", long_line + "\n", 1, 1, times(78, 'a') + "x\nyz\n", {1, 0, 0}, 2},
      {"column 0 of a continuation row", long_line + "\nend\n", 1, 0, times(78, 'a') + "\n\nxyz\nend\n", {1, 0, 0}, 1},
  };
  for (const split_case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.text);
    for (int i = 0; i < c.down; ++i) note_cursor_down(&ed);
    for (int i = 0; i < c.right; ++i) note_cursor_right(&ed);
    note_split_line(&ed);
    EXPECT_EQ(note_text(ed), c.after);
    EXPECT_EQ(cursor_of(ed), c.cursor);
    EXPECT_EQ(ed.screen_row, c.screen_row);
    EXPECT_EQ(ed.modified, 1);
    EXPECT_TRUE(editor_consistent(ed));
    EXPECT_TRUE(screen_is_full_redraw(ed));
  }
}

// There is no line to join, so the text, the undo store, the modified mark and the screen must all
// stay as they were.
TEST_F(EditScreen, DelAtTheEndOfTheLastLineDoesNothing) {
  open("abc\n");
  note_row_end(&ed);
  std::string before = s.text();
  note_delete_char(&ed);
  EXPECT_EQ(note_text(ed), "abc\n");
  EXPECT_EQ(ed.undo_top, 0);
  EXPECT_EQ(ed.modified, 0);
  EXPECT_EQ(s.text(), before);
}

// down is the number of steps before the cursor goes to the end of its row, where DEL then joins
// the next line.
struct join_case {
  const char* name;
  std::string text;
  int down;
  std::string after;
  note_cursor cursor;
};

// The cursor keeps its place at the seam. In the last case 70 + 20 bytes make 90, so the joined
// line folds into 78 and 12 while the cursor stays at column 70.
TEST_F(EditScreen, DelAtTheEndOfALineJoinsAndRecordsTheLineBreak) {
  const join_case cases[] = {
      {"an empty line follows", "abc\n\nxyz\n", 0, "abc\nxyz\n", {0, 0, 3}},
      {"the last line is empty", "abc\n\n", 0, "abc\n", {0, 0, 3}},
      {"the cursor's line is empty", "abc\n\nxyz\n", 1, "abc\nxyz\n", {1, 0, 0}},
      {"text follows", "abc\nxyz\n", 0, "abcxyz\n", {0, 0, 3}},
      {"the joined line folds", times(70, 'a') + "\n" + times(20, 'b') + "\nend\n", 0,
       times(70, 'a') + times(20, 'b') + "\nend\n", {0, 0, 70}},
  };
  for (const join_case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.text);
    for (int i = 0; i < c.down; ++i) note_cursor_down(&ed);
    note_row_end(&ed);
    note_delete_char(&ed);
    EXPECT_EQ(note_text(ed), c.after);
    EXPECT_EQ(cursor_of(ed), c.cursor);
    // A joined line break costs one byte in the store, whatever the length of the line that came
    // up.
    ASSERT_EQ(ed.undo_top, 1);
    EXPECT_EQ(ed.undo_store[0], '\n');
    EXPECT_TRUE(editor_consistent(ed));
    EXPECT_TRUE(screen_is_full_redraw(ed));
  }
}

// A double-byte character takes two bytes in the store but comes back in one step, and undo_top
// drops from 2 to 0.
TEST_F(EditScreen, TakeBackGivesADoubleByteCharacterBackWhole) {
  open(sjis(u8"aあb\n"));
  note_take_back(&ed);  // an empty store: nothing
  EXPECT_EQ(note_text(ed), sjis(u8"aあb\n"));
  EXPECT_EQ(ed.modified, 0);

  note_cursor_right(&ed);
  note_delete_char(&ed);
  EXPECT_EQ(note_text(ed), "ab\n");
  ASSERT_EQ(ed.undo_top, 2);
  EXPECT_EQ(ed.undo_store[0], 0xA0);  // trail byte first
  // The lead byte lies on top, so reading back from the top meets it first, in the order the text
  // needs.
  EXPECT_EQ(ed.undo_store[1], 0x82);
  EXPECT_EQ(note_row(0), "ab");

  note_take_back(&ed);
  EXPECT_EQ(note_text(ed), sjis(u8"aあb\n"));
  EXPECT_EQ(cursor_of(ed), (note_cursor{0, 0, 1}));  // in front of it
  EXPECT_EQ(ed.undo_top, 0);
  EXPECT_EQ(note_row(0), U8(u8"aあb"));
  EXPECT_TRUE(screen_is_full_redraw(ed));
}

// This differs from RET, which would put the cursor on the new line: here it stays at column 3 of
// the first line, so a DEL would join the lines again.
TEST_F(EditScreen, TakeBackOfALineBreakLeavesTheCursorBeforeIt) {
  open("abc\nxyz\n");
  note_row_end(&ed);
  note_delete_char(&ed);
  note_take_back(&ed);
  EXPECT_EQ(note_text(ed), "abc\nxyz\n");
  EXPECT_EQ(cursor_of(ed), (note_cursor{0, 0, 3}));
  EXPECT_TRUE(screen_is_full_redraw(ed));
}

// A row that follows a 77-byte row (cut before a double-byte character)
// changes that row when its first character changes.
TEST_F(EditScreen, ASingleByteTypedAtTheStartOfARowCanFillTheRowAbove) {
  // The double-byte character leaves the last byte of row 0 free. The x takes that byte, so both
  // the row above the cursor and the cursor itself change although the typing was on row 1.
  open(times(77, 'a') + sjis(u8"あb") + "\n");
  note_cursor_down(&ed);
  ASSERT_EQ(cursor_of(ed), (note_cursor{0, 1, 0}));
  type("x");
  EXPECT_EQ(note_text(ed), times(77, 'a') + "x" + sjis(u8"あb") + "\n");
  EXPECT_EQ(cursor_of(ed), (note_cursor{0, 0, 78}));  // right after the x
  EXPECT_EQ(note_row(0), times(77, 'a') + "x");
  EXPECT_EQ(note_row(1), U8(u8"あb"));
  EXPECT_TRUE(screen_is_full_redraw(ed));
}

// Without the double-byte character the c fits into the free byte of row 0, leaving d alone on row
// 1. The cursor stays at offset 77 of the line, which is now on row 0 instead of the start of row
// 1.
TEST_F(EditScreen, DeletingTheFirstCharacterOfARowCanFillTheRowAbove) {
  open(times(77, 'a') + sjis(u8"あcd") + "\n");
  note_cursor_down(&ed);
  note_delete_char(&ed);
  EXPECT_EQ(note_text(ed), times(77, 'a') + "cd\n");
  EXPECT_EQ(cursor_of(ed), (note_cursor{0, 0, 77}));  // in front of the c
  EXPECT_EQ(note_row(0), times(77, 'a') + "c");
  EXPECT_EQ(note_row(1), "d");
  EXPECT_TRUE(screen_is_full_redraw(ed));
}

// 157 bytes take three rows and 156 take two. Each row of the line pulls one byte up from the row
// below, and the line after it moves up a screen row.
TEST_F(EditScreen, ALineThatLosesARowIsRewrittenToItsEnd) {
  open(times(78, 'a') + times(78, 'b') + "c\nnext\n");
  note_delete_char(&ed);
  EXPECT_EQ(ed.current_line->fold_count, 2);
  EXPECT_EQ(note_row(0), times(77, 'a') + "b");
  EXPECT_EQ(note_row(1), times(77, 'b') + "c");
  EXPECT_EQ(note_row(2), "next");
  EXPECT_TRUE(screen_is_full_redraw(ed));
}

// With the z gone, the cursor's row no longer exists. The cursor goes to the end of the full row
// above, and the line drops its fold_count back to 0.
TEST_F(EditScreen, DeletingTheOnlyCharacterOfALastRowTakesTheCursorUp) {
  open(times(78, 'a') + "z\nnext\n");
  note_cursor_down(&ed);
  note_delete_char(&ed);
  EXPECT_EQ(ed.current_line->fold_count, 0);
  EXPECT_EQ(cursor_of(ed), (note_cursor{0, 0, 78}));
  EXPECT_EQ(ed.screen_row, 0);
  EXPECT_EQ(note_row(1), "next");
  EXPECT_TRUE(screen_is_full_redraw(ed));
}

TEST_F(EditScreen, ALineListThatEndsTooSoonIsAnInternalError) {
  open("a\nb\n");
  s.keys("RET");
  // The list is broken inside the child process, so the parent's editor keeps its last_line.
  EXPECT_EXIT(
      {
        ed.last_line = nullptr;  // the walk expects a line after "b"
        note_draw_all(&ed);
      },
      testing::ExitedWithCode(FATAL_EXIT_STATUS), "");
  std::vector<std::string> snaps = s.snaps();
  ASSERT_FALSE(snaps.empty());
  EXPECT_NE(snaps.back().find(U8(u8"error ## exitです")), std::string::npos) << snaps.back();
}

// The same fixture on a screen of 8 lines, small enough that a few cursor steps scroll it.
struct small_screen : note_fixture {
  small_screen() : note_fixture(8) {}  // four Note rows
};

using EditSmallScreen = small_screen;

TEST_F(EditSmallScreen, ScrollingKeepsToTheNoteArea) {
  // Text above and below the Note area would move or vanish if a scroll took in a row too many.
  go_to(1, 2);
  write_string("title");
  go_to(1, 8);
  write_string("keys");
  open("1\n2\n3\n4\n5\n6\n");
  for (int i = 0; i < 5; ++i) note_cursor_down(&ed);
  EXPECT_EQ(ed.screen_row, 3);
  EXPECT_EQ(note_row(0), "3");
  EXPECT_EQ(note_row(3), "6");
  for (int i = 0; i < 5; ++i) note_cursor_up(&ed);
  EXPECT_EQ(ed.screen_row, 0);
  EXPECT_EQ(note_row(0), "1");
  EXPECT_EQ(note_row(3), "4");
  EXPECT_EQ(s.line(2), "title");
  EXPECT_EQ(s.line(8), "keys");
  EXPECT_EQ(s.line(3), "");
}

// The 78 bytes fill the last screen row, so the new row has no place below it. The rows scroll up
// by one: the cursor goes to row 1 of its line, but screen_row stays at 3.
TEST_F(EditSmallScreen, TypingIntoANewRowOnTheLastScreenRowScrollsIt) {
  open("1\n2\n3\n" + times(78, 'a') + "\n");
  for (int i = 0; i < 3; ++i) note_cursor_down(&ed);
  note_row_end(&ed);
  type(sjis(u8"漢"));
  EXPECT_EQ(cursor_of(ed), (note_cursor{3, 1, 2}));
  EXPECT_EQ(ed.screen_row, 3);
  EXPECT_EQ(note_row(2), times(78, 'a'));
  EXPECT_EQ(note_row(3), U8(u8"漢"));
  EXPECT_TRUE(screen_is_full_redraw(ed));
}

}  // namespace
