// The console primitives on a headless session.
#include <gtest/gtest.h>

#include <cstdio>

#include "console/console.h"
#include "support/session.h"

namespace {

// Calls the console functions directly and reads the result back from the session's screen model.
// Columns and lines count from 1, and widths count bytes, so a double-byte character takes two
// columns. The tests create their session before the first console call, because it supplies the
// screen, the key queue and the cursor they work on. line() returns a row without its trailing
// blanks, so a fully blanked row compares equal to "".
TEST(ConsolePrimitives, WriteStringReturnsItsWidth) {
  session s;
  go_to(3, 2);
  EXPECT_EQ(write_string("ab\x82\xA0"), 4);  // a double-byte character counts two
  EXPECT_EQ(write_string(""), 0);
  EXPECT_EQ(s.line(2), U8(u8"  abあ"));
  EXPECT_TRUE(s.shows(u8"bあ"));
  EXPECT_FALSE(s.shows(u8"あb"));
  EXPECT_EQ(s.cursor_col(), 7);
}

TEST(ConsolePrimitives, BlanksZeroToEighty) {
  session s;
  for (int y = 1; y <= 3; ++y) {
    go_to(1, y);
    write_string(std::string(80, 'x').c_str());
  }
  go_to(5, 1);
  write_blanks(0);
  EXPECT_EQ(s.line(1), std::string(80, 'x'));
  EXPECT_EQ(s.cursor_col(), 5);
  go_to(1, 2);
  write_blanks(80);
  EXPECT_EQ(s.line(2), "");
  EXPECT_EQ(s.cursor_line(), 3);  // the 80th column wraps
  go_to(11, 3);
  write_blanks(5);
  EXPECT_EQ(s.line(3), std::string(10, 'x') + "     " + std::string(65, 'x'));
  write_blanks(-1);  // nonsense counts write nothing and read nothing out of bounds
  write_blanks(500);
  EXPECT_EQ(s.cursor_col(), 16);
  EXPECT_EQ(s.cursor_line(), 4);
}

TEST(ConsolePrimitives, ClearReverseAndGoTo) {
  session s;
  go_to(2, 2);
  write_string("old");
  clear_screen();
  EXPECT_EQ(s.line(2), "");
  EXPECT_EQ(s.cursor_col(), 1);
  EXPECT_EQ(s.cursor_line(), 1);
  write_string("a");
  reverse_on();
  write_string("bc");
  reverse_off();
  write_string("d");
  EXPECT_EQ(s.line(1), "abcd");
  EXPECT_EQ(s.rev(1), "2-3");
  // Positions off the 80 by 25 screen are ignored, not clamped: the cursor stays in column 5,
  // behind "abcd". The corner 80,25 is still valid.
  go_to(81, 1);
  go_to(1, 26);
  go_to(0, 0);
  EXPECT_EQ(s.cursor_col(), 5);
  go_to(80, 25);
  EXPECT_EQ(s.cursor_col(), 80);
  EXPECT_EQ(s.cursor_line(), 25);
}

TEST(ConsolePrimitives, ScrollingTheListLeavesThePreview) {
  session s;
  for (int y = 2; y <= 24; ++y) {
    go_to(1, y);
    write_string(("row" + std::to_string(y)).c_str());
    go_to(25, y);
    write_string(("preview" + std::to_string(y)).c_str());
  }
  scroll_down(2, 24, 1, 23);
  EXPECT_EQ(s.line(2), std::string(24, ' ') + "preview2");
  EXPECT_EQ(s.line(3), "row2" + std::string(20, ' ') + "preview3");
  scroll_up(2, 24, 1, 23);
  scroll_up(2, 24, 1, 23);
  EXPECT_EQ(s.line(2), "row3" + std::string(20, ' ') + "preview2");
  EXPECT_EQ(s.line(24), std::string(24, ' ') + "preview24");
}

TEST(ConsolePrimitives, CursorShapes) {
  session s;
  // Slot 0 holds the shape found at the start, the one cursor_restore has to bring back.
  EXPECT_EQ(cursor_shapes[0], read_cursor_shape());
  EXPECT_EQ(cursor_shapes[1], 0x0007);
  EXPECT_EQ(s.shape(), "normal");
  cursor_hide();
  EXPECT_EQ(s.shape(), "hidden");
  cursor_block();
  EXPECT_EQ(s.shape(), "block");
  cursor_restore();
  EXPECT_EQ(s.shape(), "normal");
}

TEST(ConsolePrimitives, ScreenLinesAndListRows) {
  for (int lines : {25, 18, 42}) {
    session s(lines);
    EXPECT_EQ(screen_lines(), lines - 1);
    EXPECT_EQ(list_rows, lines - 2);
  }
}

TEST(ConsolePrimitives, KeysAndTheirShiftState) {
  session s;
  s.keys(u8"F1 \";\" \"あ\" S-Del Del S-Space Space S-RET C-C S-F4 S-F8 ESC");
  struct want {
    uint8_t key, second;
    bool shift;
  };
  // The second byte tells keys with equal codes apart: F1 is 59,0xFF and ";" is 59,0. Del and
  // S-Del return the same pair, so only shift_state, asked after read_key, separates them.
  for (want w : {want{59, 0xFF, false}, {59, 0, false}, {0x82, 0xA0, false}, {83, 0xFF, true}, {83, 0xFF, false},
                 {32, 0, true}, {32, 0, false}, {13, 0, true}, {3, 0, false}, {87, 0xFF, true},
                 {91, 0xFF, true}, {27, 0, false}}) {
    key_pair k = read_key();
    EXPECT_EQ(k.key, w.key);
    EXPECT_EQ(k.second, w.second);
    EXPECT_EQ((shift_state() & 3) != 0, w.shift) << "key " << int(w.key);
  }
  EXPECT_EQ(s.keys_left(), 0u);
}

TEST(ConsolePrimitives, FormattedNumbersRewriteInPlace) {
  session s;
  go_to(1, 1);
  write_string(" ｶｳﾝﾄ=");
  // The six backspaces match the six digits, so each number overwrites the last and the cursor
  // returns to column 7. A wider number would shift the field.
  for (long n = 1; n <= 12; ++n) formatted_number("%06ld\b\b\b\b\b\b", n);
  EXPECT_EQ(s.line(1), U8(u8" ｶｳﾝﾄ=000012"));
  EXPECT_EQ(s.cursor_col(), 7);
  go_to(75, 25);
  formatted_number("%5lu", 123ul);
  EXPECT_EQ(s.line(25), std::string(74, ' ') + "  123");
}

TEST(ConsolePrimitives, StdoutAndStderrWriteAtTheCursor) {
  session s;
  go_to(3, 4);
  printf("out %d,", 7);
  fprintf(stderr, "AAA\n");
  // The trail byte 0x5C is also the ASCII backslash and must stay part of the character.
  fputs("\x95\x5C", stdout);  // Shift-JIS passes through
  EXPECT_EQ(s.line(4), "  out 7,AAA");
  EXPECT_EQ(s.line(5), U8(u8"表"));  // LF is CR LF, as in a DOS text stream
}

}  // namespace
