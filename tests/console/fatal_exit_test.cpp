// The fatal exit and the out-of-memory exit: a key, the block cursor, and
// the end through exit with its handlers, with a status that says it failed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "console/dialogs.h"
#include "support/session.h"

namespace {

void exit_marker() { write_string("[closed]"); }

struct fatal : testing::Test {
  session s;
};

using FatalExit = fatal;

TEST_F(FatalExit, FatalExitWaitsForAKeyAndEndsThroughExit) {
  go_to(1, 1);
  write_string("title");
  go_to(1, 3);
  cursor_hide();
  s.keys("snap RET");
  EXPECT_EXIT(
      {
        atexit(exit_marker);
        write_string("error dsp_page");
        fatal_exit();
      },
      testing::ExitedWithCode(FATAL_EXIT_STATUS), "");
  std::vector<std::string> snaps = s.snaps();
  ASSERT_EQ(snaps.size(), 2u);
  // Waiting for the key: the message is shown, the cursor still hidden.
  EXPECT_EQ(snaps[0].substr(0, 35), "--- screen 1 cursor 1,4 hidden ---\n");
  EXPECT_NE(snaps[0].find(U8(u8"\ntitle\n\nerror dsp_page exitです\n")), std::string::npos) << snaps[0];
  // The end: the exit handlers ran, the block cursor shows, nothing cleared.
  EXPECT_EQ(snaps[1].substr(0, 33), "--- screen 2 cursor 9,4 block ---");
  EXPECT_NE(snaps[1].find(U8(u8"\ntitle\n\nerror dsp_page exitです\n[closed]\n")), std::string::npos) << snaps[1];
}

TEST_F(FatalExit, NoMemory) {
  go_to(30, 10);
  s.keys("ESC");
  EXPECT_EXIT(no_memory(), testing::ExitedWithCode(FATAL_EXIT_STATUS), "");
  std::vector<std::string> snaps = s.snaps();
  ASSERT_EQ(snaps.size(), 1u);
  EXPECT_NE(snaps[0].find(U8(u8" block ---\nno memory exitです\n")), std::string::npos) << snaps[0];
}

}  // namespace
