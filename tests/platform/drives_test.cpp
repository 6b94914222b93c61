// DOS paths over a drive table set up in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/drives.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace {

// Checks how DOS paths become host paths and how each drive keeps a current directory. The fixture
// maps C: and D: to real folders and F: to a missing one, then tests change directories and drives
// through the DOS calls and compare the host paths or directories that result. Drives are numbered
// from 0 for A:, so 2 is C: and 3 is D:. The DriveTable tests configure their own tables, and the
// table is process-wide, so each test resets it at its end.
struct drive_fixture : ::testing::Test {
  temp_dir root;
  std::string c, d;
  void SetUp() override {
    c = root.at("c");
    d = root.at("d");
    mkdir(c.c_str(), 0755);
    mkdir(d.c_str(), 0755);
    mkdir((c + "/Work").c_str(), 0755);
    mkdir((c + "/Work/Sub").c_str(), 0755);
    write_host_file(c + "/Work/Notes.DB", "x");
    write_host_file(c + "/Work/notes.db", "y");  // exact match must win over this
    write_host_file(c + "/Work/memo.txt", "z");
    // A missing folder does not make the table invalid: configuring still returns 1.
    std::string table = "C=" + c + ";D=" + d + ";F=" + root.at("missing");
    ASSERT_EQ(drives_configure(table.c_str()), 1);
  }
  void TearDown() override { drives_configure(nullptr); }
};

using Drives = drive_fixture;

TEST_F(Drives, ResolvesDosPathsToHostPaths) {
  ASSERT_EQ(dos_chdir("C:\\WORK"), 1);
  // Names without a drive letter resolve on the current drive, so it is set to C: here.
  ASSERT_EQ(dos_set_drive(2), 1);
  struct {
    const char* dos;
    std::string host;
  } cases[] = {
      {"C:\\Work\\Notes.DB", c + "/Work/Notes.DB"},    // exact match
      {"C:\\Work\\notes.db", c + "/Work/notes.db"},    // exact match of the other
      {"C:\\WORK\\MEMO.TXT", c + "/Work/memo.txt"},    // case-insensitive
      {"c:/work/sub", c + "/Work/Sub"},                // forward slashes, lower-case drive
      {"MEMO.TXT", c + "/Work/memo.txt"},              // relative to C:\Work
      {"sub\\..\\memo.txt", c + "/Work/memo.txt"},     // . and .. resolved
      {"\\..\\..\\work", c + "/Work"},                 // .. stops at the root
      {"NEW.DB", c + "/Work/NEW.DB"},                  // missing names kept as written
      {"C:\\NOPE\\X.DB", c + "/NOPE/X.DB"},
      {"D:FILE", d + "/FILE"},                         // D: is at its root
      {"C:", c + "/Work"},
  };
  for (const auto& tc : cases) {
    std::string host;
    ASSERT_EQ(dos_resolve(tc.dos, host), 1) << tc.dos;
    EXPECT_EQ(host, tc.host) << tc.dos;
  }
}

TEST_F(Drives, AbsoluteFormKeepsLettersAndUsesBackslashes) {
  ASSERT_EQ(dos_chdir("C:\\work\\sub"), 1);
  EXPECT_EQ(dos_getcwd(2), "\\Work\\Sub");  // the host's spelling
  // Neither x nor y.db exists; they are appended as written, with the slash turned round.
  EXPECT_EQ(dos_absolute("x/y.db"), "C:\\Work\\Sub\\x\\y.db");
  EXPECT_EQ(dos_absolute("..\\a"), "C:\\Work\\a");
  EXPECT_EQ(dos_absolute("D:a"), "D:\\a");
}

TEST_F(Drives, UnmappedDriveIsInvalid) {
  std::string host;
  EXPECT_EQ(dos_resolve("E:\\X", host), -1);
  EXPECT_EQ(dos_error, DOS_ERR_INVALID_DRIVE);
  EXPECT_EQ(dos_set_drive(4), -1);
  EXPECT_EQ(dos_open("E:\\X", DOS_READ), -1);
  EXPECT_EQ(dos_error, DOS_ERR_INVALID_DRIVE);
  // The count runs from A: to the highest mapped letter, so three mapped drives give 6.
  EXPECT_EQ(drive_count(), 6);  // F: is the highest mapped drive
}

TEST_F(Drives, EachDriveKeepsItsOwnDirectory) {
  ASSERT_EQ(dos_chdir("C:\\Work"), 1);
  mkdir((d + "/Data").c_str(), 0755);
  ASSERT_EQ(dos_chdir("D:\\DATA"), 1);
  EXPECT_EQ(dos_getcwd(2), "\\Work");
  EXPECT_EQ(dos_getcwd(3), "\\Data");
  // A failed change must leave the earlier directory in place.
  EXPECT_EQ(dos_chdir("C:\\missing"), -1);
  EXPECT_EQ(dos_getcwd(2), "\\Work");
}

TEST_F(Drives, ChangingTheCurrentDriveDirectoryMovesTheProcess) {
  ASSERT_EQ(dos_set_drive(2), 1);
  ASSERT_EQ(dos_chdir("\\work\\sub"), 1);
  char wd[PATH_MAX];
  ASSERT_NE(getcwd(wd, sizeof wd), nullptr);
  char real[PATH_MAX];
  // getcwd returns a path free of symbolic links, so the expected path is put in the same form.
  ASSERT_NE(realpath((c + "/Work/Sub").c_str(), real), nullptr);
  EXPECT_STREQ(wd, real);
}

TEST(DriveTable, StartsOnTheDriveHoldingTheWorkingDirectory) {
  temp_dir t;
  mkdir(t.at("inner").c_str(), 0755);
  // This comes before drives_configure, which takes the starting drive and directory from the
  // working directory.
  ASSERT_EQ(chdir(t.at("inner").c_str()), 0);
  std::string table = "C=/;D=" + t.path;
  ASSERT_EQ(drives_configure(table.c_str()), 1);
  EXPECT_EQ(dos_get_drive(), 3);  // D: is the longer prefix
  EXPECT_EQ(dos_getcwd(), "\\inner");
  EXPECT_EQ(dos_getcwd(2), "\\");
  // Leaves the temporary folder before temp_dir goes out of scope.
  ASSERT_EQ(chdir("/"), 0);
  drives_configure(nullptr);
}

TEST(DriveTable, MalformedTablesAreRefused) {
  // Refused are a missing folder, a missing "=", a drive that is not a letter, a relative folder
  // and a table without entries.
  for (const char* bad : {"", "C", "C=", "1=/", "C=relative", ";;"}) {
    EXPECT_EQ(drives_configure(bad), -1) << bad;
  }
  EXPECT_EQ(drives_configure("c=/"), 1);
  EXPECT_TRUE(drive_mapped(2));
  drives_configure(nullptr);
}

TEST(DriveTable, DefaultIsTheHostRootAsC) {
  // With the variable unset, a null table falls back to the default.
  unsetenv("JEV_DRIVES");
  ASSERT_EQ(drives_configure(nullptr), 1);
  EXPECT_EQ(drive_count(), 3);
  EXPECT_EQ(drive_host_root(2), "/");
  std::string host;
  ASSERT_EQ(dos_resolve("C:\\tmp", host), 1);
  // The root already ends in a slash, so joining must not give "//tmp".
  EXPECT_EQ(host, "/tmp");
}

}  // namespace
