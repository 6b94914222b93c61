// jev and a journal it may not use: the start, F9 and the Ctrl+U target
// name the journal and the reason, nothing is applied and the journal stays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/note_build.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

// A journal of the format the program writes whose content is not whole.
const std::string DAMAGED = "JEVJNL03" + std::string(100, 'x');
// One of the old format: it names no files.
const std::string OLD_FORMAT = "JEVJNL02" + std::string(44, '\0');

TEST(JournalRefusalProgram, TheStartNamesTheJournalAndExitsWithAFailure) {
  temp_drive drive;
  build_notes("memo", 'S', {{"apple"}, {"banana"}});
  const std::string files = read_host_file(drive.at("MEMO.DB")) + read_host_file(drive.at("MEMO.IDX"));
  write_host_file(drive.at("MEMO.JNL"), DAMAGED);
  headless_program jev(JEV_PROGRAM, drive.path);
  jev.run("memo", "ESC \"Y\"");
  EXPECT_EQ(jev.status, 1);
  const std::vector<std::string> d = jev.dumps();
  ASSERT_FALSE(d.empty());
  EXPECT_NE(d.back().find(U8(u8"[memo] がｵｰﾌﾟﾝできません")), std::string::npos) << d.back();
  EXPECT_NE(d.back().find("MEMO.JNL: damaged"), std::string::npos) << d.back();
  EXPECT_EQ(read_host_file(drive.at("MEMO.DB")) + read_host_file(drive.at("MEMO.IDX")), files);
  EXPECT_EQ(read_host_file(drive.at("MEMO.JNL")), DAMAGED);
}

TEST(JournalRefusalProgram, F9AndTheCopyTargetNameTheJournalAndKeepTheBrowsedDatabase) {
  temp_drive drive;
  build_notes("memo", 'S', {{"apple"}, {"banana"}});
  build_notes("other", 'S', {{"cherry"}});
  const std::string other = read_host_file(drive.at("OTHER.DB")) + read_host_file(drive.at("OTHER.IDX"));
  write_host_file(drive.at("OTHER.JNL"), OLD_FORMAT);
  headless_program jev(JEV_PROGRAM, drive.path);
  jev.run("memo", "F9 \"other\" RET snap RET snap C-U \"2\" RET \"other\" RET snap RET ESC \"Y\"");
  EXPECT_EQ(jev.status, 0);
  const std::vector<std::string> d = jev.dumps();
  ASSERT_GE(d.size(), 3u);
  EXPECT_NE(dump_line(d[0], 1).find("OTHER.JNL: not made for these files"), std::string::npos) << d[0];
  EXPECT_NE(d[1].find("memo JEV_v0.3"), std::string::npos) << "back in memo\n" << d[1];
  EXPECT_NE(dump_line(d[2], 1).find(U8(u8"other がｵｰﾌﾟﾝできません OTHER.JNL: not made for these files")),
            std::string::npos)
      << d[2];
  EXPECT_EQ(read_host_file(drive.at("OTHER.DB")) + read_host_file(drive.at("OTHER.IDX")), other);
  EXPECT_EQ(read_host_file(drive.at("OTHER.JNL")), OLD_FORMAT);
  EXPECT_EQ(stored_titles("memo"), (std::vector<std::string>{"apple", "banana"}));
}

}  // namespace
