// A database another process holds open: the program says so and leaves the
// files as they were.
#include <gtest/gtest.h>

#include <string>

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
  EXPECT_EQ(jev.status, 0);
  std::vector<std::string> d = jev.dumps();
  ASSERT_FALSE(d.empty());
  EXPECT_NE(d.back().find(U8(u8"[memo] がｵｰﾌﾟﾝできません")), std::string::npos) << d.back();
  EXPECT_NE(d.back().find(U8(u8"他のﾌﾟﾛｾｽが使用中です")), std::string::npos) << d.back();
  EXPECT_EQ(read_host_file(drive.at("MEMO.DB")) + read_host_file(drive.at("MEMO.IDX")), before);
  jev.run("memo", "snap ESC \"Y\"");
  d = jev.dumps();
  ASSERT_GE(d.size(), 1u);
  EXPECT_EQ(d.back().find(U8(u8"他のﾌﾟﾛｾｽ")), std::string::npos) << "free after the close\n" << d.back();
  EXPECT_NE(d.front().find("memo JEV_v0.3"), std::string::npos) << d.front();
  EXPECT_EQ(stored_titles("memo"), (std::vector<std::string>{"apple", "banana"}));
}

}  // namespace
