// Screen dumps: the exact text form the headless runs append.
#include <gtest/gtest.h>

#include <string>

#include "platform/dump.h"
#include "platform/screen.h"
#include "support/text.h"

namespace {

// Feeds bytes and escape sequences to a text screen and compares its whole dump with the expected
// text. The dump gives the cursor, the rows without trailing blanks, then the reversed column
// ranges by row, counted from 1.
void put(text_screen& s, const std::string& bytes) {
  for (char c : bytes) screen_write(s, static_cast<uint8_t>(c));
}

TEST(Dump, HeaderLinesReverseRunsAndEnd) {
  text_screen s;
  screen_init(s, 5);
  put(s, "\x1b[7mTitle\x1b[0m \x82\xA0\x95\x5C   ");  // trailing blanks are removed
  screen_goto(s, 2, 3);
  put(s, "\x05\x06\x19\x0e\x1b[7mX\x1b[0m-\x1b[7mYZ\x1b[0m");
  screen_goto(s, 80, 5);
  put(s, "\x1b[7m");
  // A reversed blank in the last column: row 5 prints empty, yet its range 80-80 must still be
  // listed.
  s.rev[4][79] = 1;
  s.cell[4][79] = ' ';
  // Moves the cursor last, since the header reports it as column, row.
  screen_goto(s, 11, 4);
  s.shape = CURSOR_HIDDEN;
  EXPECT_EQ(screen_dump(s, 7), U8(u8"--- screen 7 cursor 11,4 hidden ---\n"
                                  u8"Title あ表\n"
                                  u8"\n"
                                  u8" │─├■X-YZ\n"
                                  u8"\n"
                                  u8"\n"
                                  u8"rev 1: 1-5\n"
                                  u8"rev 3: 6-6,8-9\n"
                                  u8"rev 5: 80-80\n"
                                  u8"---\n"));
  s.shape = CURSOR_BLOCK;
  EXPECT_EQ(screen_dump(s, 1).substr(0, 34), "--- screen 1 cursor 11,4 block ---");
}

}  // namespace
