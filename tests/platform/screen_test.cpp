// The virtual text screen: byte interpretation, placement, window scrolls.
#include <gtest/gtest.h>

#include <string>

#include "platform/dump.h"
#include "platform/glyphs.h"
#include "platform/screen.h"

namespace {

void put(text_screen& s, const std::string& bytes) {
  for (char c : bytes) screen_write(s, static_cast<uint8_t>(c));
}

std::string row(const text_screen& s, int line) { return screen_line_text(s, line - 1); }

// Fills every line with its own letter, so moved cells can be told apart.
void fill(text_screen& s) {
  for (int y = 0; y < s.lines; ++y)
    for (int x = 0; x < SCREEN_COLUMNS; ++x) s.cell[y][x] = static_cast<uint8_t>('a' + y % 26);
}

TEST(Screen, GlyphsAdvanceAndWrapAtTheLastColumn) {
  text_screen s;
  screen_init(s, 25);
  screen_goto(s, 79, 1);
  put(s, "XYZ");
  EXPECT_EQ(s.cell[0][78], 'X');
  EXPECT_EQ(s.cell[0][79], 'Y');
  EXPECT_EQ(s.cell[1][0], 'Z');
  EXPECT_EQ(s.col, 1);
  EXPECT_EQ(s.line, 1);
}

TEST(Screen, ControlBytes) {
  text_screen s;
  screen_init(s, 25);
  put(s, "abc\bX");  // BS moves back without erasing
  EXPECT_EQ(row(s, 1), "abX");
  put(s, "\rZ");  // CR returns to column 1
  EXPECT_EQ(row(s, 1), "ZbX");
  put(s, "\nQ");  // LF goes down and keeps the column
  EXPECT_EQ(row(s, 2), " Q");
  put(s, "\r\b\b");  // BS stops at column 1
  EXPECT_EQ(s.col, 0);
  unsigned long bells = s.bells;
  put(s, "\a");
  EXPECT_EQ(s.bells, bells + 1);
  EXPECT_EQ(s.col, 0);
}

TEST(Screen, LineFeedOnTheBottomLineScrollsTheWholeScreen) {
  text_screen s;
  screen_init(s, 5);
  fill(s);
  screen_goto(s, 3, 5);
  put(s, "\n");
  EXPECT_EQ(s.line, 4);
  EXPECT_EQ(s.col, 2);
  EXPECT_EQ(s.cell[0][0], 'b');
  EXPECT_EQ(s.cell[3][79], 'e');
  EXPECT_EQ(row(s, 5), "");
}

TEST(Screen, WritingTheBottomRightCellScrolls) {
  text_screen s;
  screen_init(s, 5);
  screen_goto(s, 80, 5);
  put(s, "E");
  EXPECT_EQ(s.cell[3][79], 'E');
  EXPECT_EQ(s.line, 4);
  EXPECT_EQ(s.col, 0);
}

TEST(Screen, TheThreeEscapeSequences) {
  text_screen s;
  screen_init(s, 25);
  put(s, "a\x1b[7mbc\x1b[0md");
  EXPECT_EQ(row(s, 1), "abcd");
  EXPECT_EQ(screen_rev_runs(s, 0), "2-3");
  screen_goto(s, 10, 10);
  put(s, "\x1b[7m\x1b[2J");  // clears and homes; the attribute stays
  EXPECT_EQ(row(s, 1), "");
  EXPECT_EQ(screen_rev_runs(s, 0), "");
  EXPECT_EQ(s.col, 0);
  EXPECT_EQ(s.line, 0);
  put(s, "r");
  EXPECT_TRUE(s.rev[0][0]);
}

TEST(Screen, EscapeSequencesMayArriveInPieces) {
  text_screen s;
  screen_init(s, 25);
  screen_write(s, 0x1b);
  screen_write(s, '[');
  EXPECT_EQ(s.col, 0);  // nothing shown while the sequence may go on
  screen_write(s, '7');
  screen_write(s, 'm');
  put(s, "x");
  EXPECT_EQ(screen_rev_runs(s, 0), "1-1");
}

TEST(Screen, OtherEscapeSequencesAreGlyphs) {
  text_screen s;
  screen_init(s, 25);
  // ESC[1m is not one of the three: ESC shows as a glyph and the rest as
  // text; an ESC right after starts a real sequence.
  put(s, "\x1b[1m\x1b\x1b[7mz");
  EXPECT_EQ(row(s, 1), "?[1m?z");
  EXPECT_TRUE(s.rev[0][5]);
  EXPECT_FALSE(s.rev[0][4]);
}

TEST(Screen, GoToOutsideTheScreenIsIgnored) {
  text_screen s;
  screen_init(s, 25);
  screen_goto(s, 5, 6);
  unsigned long placed = s.placements;
  for (auto [col, line] : {std::pair{0, 1}, {81, 1}, {1, 0}, {1, 26}, {-3, 4}}) screen_goto(s, col, line);
  EXPECT_EQ(s.col, 4);
  EXPECT_EQ(s.line, 5);
  EXPECT_EQ(s.placements, placed);
  screen_goto(s, 80, 25);
  EXPECT_EQ(s.col, 79);
  EXPECT_EQ(s.line, 24);
}

TEST(Screen, ScrollingAWindowLeavesEverythingOutsideIt) {
  struct scroll_case {
    bool up;
    int top, bottom, left, right;
  };
  for (scroll_case c : {scroll_case{true, 2, 24, 1, 23}, {false, 2, 24, 1, 23}, {true, 4, 24, 1, 80},
                        {false, 4, 24, 1, 80}, {false, 1, 1, 10, 20}}) {
    SCOPED_TRACE(testing::Message() << (c.up ? "up " : "down ") << c.top << "-" << c.bottom << ", " << c.left
                                    << "-" << c.right);
    text_screen s;
    screen_init(s, 25);
    fill(s);
    s.rev[c.top - 1][c.left - 1] = 1;
    screen_goto(s, 7, 7);
    text_screen before = s;
    if (c.up)
      screen_scroll_up(s, c.top, c.bottom, c.left, c.right);
    else
      screen_scroll_down(s, c.top, c.bottom, c.left, c.right);
    for (int y = 0; y < 25; ++y) {
      for (int x = 0; x < 80; ++x) {
        bool inside = y >= c.top - 1 && y <= c.bottom - 1 && x >= c.left - 1 && x <= c.right - 1;
        uint8_t want = before.cell[y][x], want_rev = before.rev[y][x];
        if (inside) {
          int blank_line = c.up ? c.bottom - 1 : c.top - 1;
          int from = c.up ? y + 1 : y - 1;
          want = y == blank_line ? ' ' : before.cell[from][x];
          want_rev = y == blank_line ? 0 : before.rev[from][x];
        }
        ASSERT_EQ(s.cell[y][x], want) << "col " << x + 1 << " line " << y + 1;
        ASSERT_EQ(s.rev[y][x], want_rev) << "col " << x + 1 << " line " << y + 1;
      }
    }
    EXPECT_EQ(s.col, 6);
    EXPECT_EQ(s.line, 6);
  }
}

TEST(Screen, AWindowIsClampedToTheScreen) {
  text_screen s;
  screen_init(s, 5);
  fill(s);
  screen_scroll_up(s, 0, 99, 0, 99);
  EXPECT_EQ(s.cell[0][0], 'b');
  EXPECT_EQ(row(s, 5), "");
  screen_scroll_down(s, 4, 2, 1, 80);  // empty window: nothing happens
  EXPECT_EQ(s.cell[0][0], 'b');
}

// A resize keeps the cells both sizes share, blanks the rest (also what a
// smaller size cut off, should it grow again), keeps the cursor inside, and
// a wider screen's lines run to its last column.
TEST(Screen, AResizeKeepsWhatBothSizesShare) {
  text_screen s;
  screen_init(s, 25);
  fill(s);
  screen_goto(s, 80, 25);
  screen_resize(s, 120, 40);
  EXPECT_EQ(s.cols, 120);
  EXPECT_EQ(s.lines, 40);
  EXPECT_EQ(row(s, 1), std::string(80, 'a'));
  EXPECT_EQ(row(s, 25), std::string(80, 'y'));
  EXPECT_EQ(row(s, 26), "");
  EXPECT_EQ(s.col, 79);
  EXPECT_EQ(s.line, 24);
  screen_goto(s, 120, 40);
  put(s, "Z");  // the last cell of a wide screen: the screen scrolls
  EXPECT_EQ(row(s, 39), std::string(119, ' ') + "Z");

  struct c {
    int cols, lines;      // asked for
    int got_cols, got_lines;
  };
  for (c t : {c{100, 10, 100, 10}, c{60, 3, 80, 3}, c{300, 60, 256, 42}, c{80, 25, 80, 25}}) {
    SCOPED_TRACE(std::to_string(t.cols) + "x" + std::to_string(t.lines));
    screen_init(s, 25);
    fill(s);
    screen_goto(s, 80, 25);
    screen_resize(s, t.cols, t.lines);
    EXPECT_EQ(s.cols, t.got_cols);
    EXPECT_EQ(s.lines, t.got_lines);
    EXPECT_LT(s.col, s.cols);
    EXPECT_LT(s.line, s.lines);
    const int kept = t.got_lines < 25 ? t.got_lines : 25;
    for (int y = 1; y <= kept; ++y) EXPECT_EQ(row(s, y), std::string(80, static_cast<char>('a' + y - 1))) << y;
    for (int y = kept + 1; y <= s.lines; ++y) EXPECT_EQ(row(s, y), "") << y;
  }

  screen_init(s, 25);
  fill(s);
  screen_resize(s, 80, 5);
  screen_resize(s, 200, 25);
  EXPECT_EQ(row(s, 5), std::string(80, 'e'));
  EXPECT_EQ(row(s, 6), "") << "what the smaller screen lost stays lost";
  EXPECT_EQ(s.rev[5][0], 0);
}

TEST(Screen, CursorShapeNames) {
  EXPECT_STREQ(cursor_shape_name(CURSOR_HIDDEN), "hidden");
  EXPECT_STREQ(cursor_shape_name(CURSOR_BLOCK), "block");
  EXPECT_STREQ(cursor_shape_name(CURSOR_START), "normal");
}

}  // namespace
