// The program on a full file system (a small tmpfs; run as root only): an F5
// import stops when the disk is full with every record stored before it kept
// and a sound database, a registration on the full disk keeps the note, and
// once there is room again the program adds records.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/note_build.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

struct tmpfs_folder {
  std::string path;
  bool mounted = false;
  tmpfs_folder(const std::string& where, const char* size) : path(where) {
    mkdir(path.c_str(), 0755);
    mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
  }
  ~tmpfs_folder() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
  void grow() { mount("tmpfs", path.c_str(), "tmpfs", MS_REMOUNT, "size=16m"); }
};

struct full_disk : ::testing::Test {
  temp_drive drive;
  std::string jevdb(const std::string& folder, const std::string& args, int* status) {
    return shell("cd " + shell_quote(folder) + " && " JEV_BINARY_DIR "/jevdb " + args, status);
  }
  // The titles in Title order, the header's first; the check must pass.
  std::vector<std::string> checked_titles(const std::string& folder, const std::string& context) {
    int status = 0;
    std::string check = jevdb(folder, "check memo", &status);
    EXPECT_EQ(status, 0) << context << ": " << check;
    return listed_titles(jevdb(folder, "list memo Title", &status));
  }
};

using FullDiskProgram = full_disk;

TEST_F(FullDiskProgram, ImportAndRegistrationOnAFullDiskLoseNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "a tmpfs is mounted as root only";
  build_notes("memo", 'S', {{"apple", "red\n"}, {"banana", "yellow\n"}});
  tmpfs_folder fs(drive.at("fs"), "160k");
  ASSERT_TRUE(fs.mounted);
  std::string in;
  for (int i = 0; i < 4000; ++i) in += "line" + std::to_string(10000 + i) + ":" + std::string(70, 'x') + "\n";
  write_host_file(drive.at("in.txt"), in);
  shell("cp " + shell_quote(drive.at("MEMO.DB")) + " " + shell_quote(drive.at("MEMO.IDX")) + " " + shell_quote(fs.path));
  headless_program jev(JEV_PROGRAM, fs.path);
  jev.run("memo", "F5 \"" + drive.at("in.txt") + "\" RET \":\" RET \"y\" snap Space Space ESC \"Y\"");
  std::vector<std::string> d = jev.dumps();
  ASSERT_FALSE(d.empty());
  EXPECT_NE(d.back().find("cannot F5 add"), std::string::npos) << "the import meets the full disk\n" << d.back();
  std::vector<std::string> t = checked_titles(fs.path, "after the import");
  ASSERT_GE(t.size(), 3u);
  EXPECT_EQ(t[1], "apple");
  EXPECT_EQ(t[2], "banana");
  const size_t imported = t.size() - 3;
  EXPECT_GT(imported, 0u);
  EXPECT_LT(imported, 4000u);
  for (size_t i = 0; i < imported; ++i) ASSERT_EQ(t[3 + i], "line" + std::to_string(10000 + i) + ":") << i;
  EXPECT_EQ(stored_count("fs/memo"), static_cast<long>(imported + 2));

  // Fill what room is left, then edit apple's note.
  shell("cd " + shell_quote(fs.path) + " && cat /dev/zero > filler 2>/dev/null");
  jev.run("memo", "RET TAB \"very \" F10 snap Space Space ESC \"Y\"");
  std::vector<std::string> after = checked_titles(fs.path, "after the registration");
  EXPECT_EQ(after, t) << "the database is as it was";
  EXPECT_EQ(stored_count("fs/memo"), static_cast<long>(imported + 2));

  // The end of that run kept the typed text (with the blank the second Space
  // typed) in the recovery file, which the next opening offers: N drops it.
  const std::string rec = shell("cat " + shell_quote(drive.state_folder_host()) + "/MEMO-*.REC");
  EXPECT_NE(rec.find("\nedit apple\napple\nvery  red\n"), std::string::npos) << rec;

  // Room again: adds work.
  fs.grow();
  std::remove((fs.path + "/filler").c_str());
  jev.run("memo", "\"N\" F2 \"zebra\" F10 ESC \"Y\"");
  std::vector<std::string> last = checked_titles(fs.path, "with room again");
  ASSERT_EQ(last.size(), t.size() + 1);
  EXPECT_EQ(last.back(), "zebra");
  EXPECT_EQ(stored_count("fs/memo"), static_cast<long>(imported + 3));
}

}  // namespace
