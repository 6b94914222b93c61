// The program on a full file system (a small tmpfs; run as root only): an F5
// import stops when the disk is full with every record stored before it kept
// and a sound database, a registration on the full disk keeps the note, and
// once there is room again the program adds records; a registration whose
// unit the file system refuses keeps the editor open on the text.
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
  // The private folder of the working files lies in the home folder, not on
  // the full disk of the notes.
  jev.env = "XDG_STATE_HOME=" + shell_quote(drive.at(".state"));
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

// A registration the file system refuses (here the data file may grow no
// further: `ulimit -f` below its size, SIGXFSZ ignored, as any user may
// run) keeps the editor: line 1 shows the record manager's message and the
// backup's full name, the text stays on the screen and in TMP_1, the
// database is as it was and sound, and a run without the limit stores the
// change.
TEST_F(FullDiskProgram, ARegistrationTheFileSystemRefusesKeepsTheEditorAndTheText) {
  std::vector<stored_note> notes = numbered_notes(300);
  for (stored_note& n : notes) n.note = std::string(1000, 'n') + "\n";
  notes[0].note = "red\n";
  build_notes("memo", 'S', notes);
  struct stat st {};
  ASSERT_EQ(::stat(drive.at("MEMO.DB").c_str(), &st), 0);
  ASSERT_GT(st.st_size, 250000);
  const std::string limited = drive.at("limited-jev");
  write_host_file(limited, "#!/bin/sh\ntrap '' XFSZ\nulimit -f " + std::to_string(200000 / 512) + "\nexec " +
                               shell_quote(JEV_PROGRAM) + " \"$@\"\n");
  ASSERT_EQ(::chmod(limited.c_str(), 0755), 0);
  const std::vector<std::string> before = checked_titles(drive.path, "before");

  headless_program jev(limited, drive.path);
  jev.run("memo", "RET TAB \"very \" F10 snap Space snap F9 \"N\" ESC \"Y\"");
  EXPECT_EQ(jev.status, 0);
  const std::vector<std::string> d = jev.dumps();
  ASSERT_GE(d.size(), 2u);
  // The backup's host path, as far as line 1 holds it.
  const std::string line = dump_line(d[0], 1);
  const size_t at = line.find(U8(u8" 登録できません 控え ") + drive.at(".state/jev/memo-"));
  EXPECT_NE(at, std::string::npos) << "the backup named with its full path\n" << d[0];
  EXPECT_GT(at, 0u) << "after the record manager's message\n" << d[0];
  EXPECT_EQ(dump_line(d[1], 1).substr(0, 50).find_first_not_of(' '), std::string::npos) << d[1];
  EXPECT_EQ(dump_line(d[1], 2).substr(0, 3), "t01") << d[1];
  EXPECT_EQ(dump_line(d[1], 4).substr(0, 8), "very red") << "the editor keeps the text\n" << d[1];
  const std::string kept = drive.working_found("TMP_1");
  EXPECT_EQ(read_host_file(kept), "t01\r\nvery red\r\n\r\n");
  EXPECT_EQ(checked_titles(drive.path, "after the refusal"), before) << "the database is as it was";
  EXPECT_EQ(stored_count("memo"), 300);

  headless_program free_jev(JEV_PROGRAM, drive.path);
  free_jev.run("memo", "RET TAB \"very \" F10 ESC \"Y\"");
  EXPECT_EQ(free_jev.status, 0);
  EXPECT_EQ(checked_titles(drive.path, "stored"), before);
  int status = 0;
  EXPECT_NE(jevdb(drive.path, "list memo Title", &status).find("very red"), std::string::npos);
  EXPECT_EQ(drive.working_found("TMP_1"), kept) << "stored: the second run's backup goes (the first run's, named "
                                                    "to the user, is left to the user)";
}

}  // namespace
