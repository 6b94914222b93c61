// The drive-error handler, asked by the file layer for a drive mapped to a
// missing folder (a drive without media).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "console/console.h"
#include "console/dialogs.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "support/session.h"

namespace {

const std::string PROMPT_5 = std::string(53, ' ') + "Drive Error";
const std::string PROMPT_6 = std::string(53, ' ') + U8(u8"0:無視 1:再試 2:終了");

std::string g_media;  // the folder of drive A:, created by the handler below

// The handler, and then the user putting the disk in.
int handler_then_insert(int drive, int error) {
  int r = drive_error_handler(drive, error);
  mkdir(g_media.c_str(), 0777);
  return r;
}

struct empty_drive : testing::Test {
  temp_dir dir;
  session s;
  empty_drive() {
    g_media = dir.at("floppy");
    std::string table = "A=" + g_media + ";C=" + dir.path;
    drives_configure(table.c_str());
    dos_set_critical_handler(drive_error_handler);
  }
  ~empty_drive() override {
    dos_set_critical_handler(nullptr);
    drives_configure(nullptr);
  }
};

using DriveError = empty_drive;

TEST_F(DriveError, OtherKeysAreIgnoredUntilZeroOneOrTwo) {
  cursor_hide();
  go_to(1, 5);
  write_string("list row");
  s.keys("\"x\" \"9\" Space RET ESC F1 snap \"1\" snap \"0\"");
  EXPECT_EQ(dos_open("A:\\JEV.DEF", DOS_READ), -1);
  EXPECT_EQ(dos_error, DOS_ERR_NOT_READY);
  EXPECT_EQ(s.keys_left(), 0u);
  std::vector<std::string> snaps = s.snaps();
  ASSERT_EQ(snaps.size(), 2u);  // asked twice: retry found the drive still empty
  for (const std::string& d : snaps) {
    EXPECT_NE(d.find("\nlist row" + PROMPT_5.substr(8) + "\n" + PROMPT_6 + "\n"), std::string::npos) << d;
    EXPECT_NE(d.find(" hidden ---"), std::string::npos);
  }
  // Both lines are blanked again, and only where the prompt stood.
  EXPECT_EQ(s.line(5), "list row");
  EXPECT_EQ(s.line(6), "");
}

TEST_F(DriveError, RetryFindsTheInsertedDisk) {
  dos_set_critical_handler(handler_then_insert);
  s.keys("\"1\"");
  EXPECT_EQ(dos_open("A:\\JEV.DEF", DOS_READ), -1);
  EXPECT_EQ(dos_error, DOS_ERR_FILE_NOT_FOUND);  // the drive is ready now; the file is not there
  EXPECT_EQ(s.keys_left(), 0u);
}

void exit_marker() { write_string("exit handler ran"); }

TEST_F(DriveError, AbortEndsTheProgramAtOnce) {
  s.keys("\"2\"");
  EXPECT_EXIT(
      {
        atexit(exit_marker);
        dos_open("A:\\JEV.DEF", DOS_READ);
        write_string("returned");
      },
      testing::ExitedWithCode(2), "");
  std::vector<std::string> snaps = s.snaps();
  ASSERT_EQ(snaps.size(), 1u);  // the last dump of the ended program
  EXPECT_NE(snaps[0].find(" block ---"), std::string::npos) << snaps[0];
  EXPECT_EQ(snaps[0].find("Drive Error"), std::string::npos);
  EXPECT_EQ(snaps[0].find("returned"), std::string::npos);
  EXPECT_EQ(snaps[0].find("exit handler ran"), std::string::npos);
}

}  // namespace
