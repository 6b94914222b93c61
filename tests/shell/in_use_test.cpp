// A database another process holds open: the program says so and leaves the
// files as they were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "shell/note_db.h"
#include "support/note_build.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

TEST(InUseProgram, TheProgramRefusesADatabaseHeldByAnotherProcess) {
  temp_drive drive;
  build_notes("memo", 'S', {{"apple"}, {"banana"}});
  std::string before = read_host_file(drive.at("MEMO.DB")) + read_host_file(drive.at("MEMO.IDX"));
  note_db holder{};
  note_db_construct(&holder);
  ASSERT_EQ(note_open(&holder, "memo", "Title"), 1);
  headless_program jev(JEV_PROGRAM, drive.path);
  jev.run("memo", "F2 \"x\" F10 ESC \"Y\"");
  note_close(&holder);
  EXPECT_EQ(jev.status, 1) << "a refused open fails to the shell";
  std::vector<std::string> d = jev.dumps();
  ASSERT_FALSE(d.empty());
  EXPECT_NE(d.back().find(U8(u8"[memo] がｵｰﾌﾟﾝできません")), std::string::npos) << d.back();
  EXPECT_NE(d.back().find(U8(u8"他のﾌﾟﾛｾｽが使用中です") + " (PID " + std::to_string(getpid()) + ")"), std::string::npos)
      << d.back();
  EXPECT_EQ(read_host_file(drive.at("MEMO.DB")) + read_host_file(drive.at("MEMO.IDX")), before);
  jev.run("memo", "snap ESC \"Y\"");
  d = jev.dumps();
  ASSERT_GE(d.size(), 1u);
  EXPECT_EQ(d.back().find(U8(u8"他のﾌﾟﾛｾｽ")), std::string::npos) << "free after the close\n" << d.back();
  EXPECT_NE(d.front().find("memo JEV_v0.3"), std::string::npos) << d.front();
  EXPECT_EQ(stored_titles("memo"), (std::vector<std::string>{"apple", "banana"}));
}

}  // namespace

namespace {

// A first program holds the database while its external editor runs (a
// sleep); a second program and jevdb add are refused meanwhile.
TEST(InUseProgram, ASecondProgramAndJevdbAreRefusedWhileAFirstHoldsTheDatabase) {
  temp_drive drive;
  build_notes("memo", 'S', {{"apple"}, {"banana"}});
  write_host_file(drive.at("JEV.DEF"), "memo" + std::string(75, ';') + "\r\nedit=/bin/sleep 4\r\n");
  const std::string before = read_host_file(drive.at("MEMO.DB")) + read_host_file(drive.at("MEMO.IDX"));
  write_host_file(drive.at("keys1.txt"), "S-RET ESC \"Y\"");
  const std::string first = "cd " + shell_quote(drive.path) + " && unset JEV_DRIVES && PATH=/nonexistent JEV_KEYS=keys1.txt" +
                            " JEV_SCREEN=screen1.txt JEV_LINES=25 " + shell_quote(JEV_PROGRAM) + " memo > /dev/null 2>&1 &";
  ASSERT_EQ(std::system(first.c_str()), 0);
  // The first program has the database open once its journal is there.
  for (int i = 0; i < 200 && !dos_file_exists("MEMO.JNL"); ++i) usleep(20000);
  ASSERT_TRUE(dos_file_exists("MEMO.JNL")) << "the first program opened the database";
  usleep(300000);  // and is in its external editor

  headless_program second(JEV_PROGRAM, drive.path);
  second.run("memo", "F2 \"x\" F10 ESC \"Y\"");
  std::vector<std::string> d = second.dumps();
  ASSERT_FALSE(d.empty());
  EXPECT_NE(d.back().find(U8(u8"他のﾌﾟﾛｾｽが使用中です")), std::string::npos) << d.back();
  int status = 0;
  write_host_file(drive.at("in.txt"), " \tcherry\tred\n");
  // The standard error is kept (the shell helper drops it).
  shell("{ cd " + shell_quote(drive.path) + " && " JEV_BINARY_DIR "/jevdb add memo Title < in.txt 2> err.txt; }", &status);
  const std::string err = read_host_file(drive.at("err.txt"));
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("memo: in use by another process"), std::string::npos) << err;
  EXPECT_EQ(read_host_file(drive.at("MEMO.DB")) + read_host_file(drive.at("MEMO.IDX")), before);
  // When the first program has ended the database is free again.
  for (int i = 0; i < 400 && dos_file_exists("MEMO.JNL"); ++i) usleep(20000);
  EXPECT_FALSE(dos_file_exists("MEMO.JNL")) << "the first program closed the database";
  shell("cd " + shell_quote(drive.path) + " && " JEV_BINARY_DIR "/jevdb add memo Title < in.txt", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(stored_titles("memo"), (std::vector<std::string>{"apple", "banana", "cherry"}));
}

}  // namespace

namespace {

// Creating a database never goes through a name that is taken: an NEW.IDX
// already there, or a link planted for it, refuses the create with a message
// that names it; nothing is created, written or left behind.
TEST(OwnFilesProgram, CreatingRefusesATakenIndexFileNameAndWritesNothing) {
  for (bool link : {true, false}) {
    SCOPED_TRACE(link ? "a dangling link NEW.IDX" : "a file NEW.IDX");
    temp_drive drive;
    temp_dir outside;
    const std::string target = outside.at("victim");
    if (link) ASSERT_EQ(symlink(target.c_str(), drive.at("NEW.IDX").c_str()), 0);
    else write_host_file(drive.at("NEW.IDX"), "kept");
    headless_program jev(JEV_PROGRAM, drive.path);
    jev.run("NEW -s", "ESC \"Y\"");
    EXPECT_EQ(jev.status, 1);
    std::vector<std::string> d = jev.dumps();
    ASSERT_FALSE(d.empty());
    EXPECT_NE(d.back().find(U8(u8"[NEW.IDX] 同一IDXﾌｧｲﾙがあります")), std::string::npos) << d.back();
    EXPECT_NE(access(target.c_str(), F_OK), 0) << "nothing made through the link";
    EXPECT_NE(access(drive.at("NEW.DB").c_str(), F_OK), 0) << "no NEW.DB left behind";
    if (!link) {
      EXPECT_EQ(read_host_file(drive.at("NEW.IDX")), "kept");
    }
  }
}

}  // namespace
