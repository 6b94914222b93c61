// Picking a database in the chooser and switching to it through the real
// program entry and mode loop (in process, headless), and through the
// program itself.
//
//   C:\           MEMO.DB (one note), the folder SUB
//   C:\SUB\       OTHER.DB (two notes), BAD.DB (no note database)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "browser/browse_page.h"
#include "browser/browser.h"
#include "browser/clipboard.h"
#include "chooser/chooser.h"
#include "platform/drives.h"
#include "shell/entry.h"
#include "shell/mode_loop.h"
#include "support/note_build.h"
#include "support/program_run.h"
#include "support/jev_main_run.h"
#include "support/session.h"
#include "support/temp_dir.h"

namespace {

struct switch_fixture : ::testing::Test {
  temp_drive drive;
  session s;
  void SetUp() override {
    setenv("PATH", "/nonexistent", 1);
    browser_tools = {};
    browser_tools.choose_database = run_chooser;
    editor_run = nullptr;
    picked_path[0] = 0;
    fallback_dir = {"", 0};
    select_all_next = 1;
    preview_title_width = 40;
    clipboard_release();
    build_notes("memo", 'S', {{"memo note"}});
    mkdir(drive.at("SUB").c_str(), 0755);
    ASSERT_EQ(dos_chdir("C:\\SUB"), 1);
    build_notes("other", 'N', {{"Other1"}, {"other2"}});
    write_host_file(drive.at("SUB/BAD.DB"), std::string(64, 'z'));
    ASSERT_EQ(dos_chdir("C:\\"), 1);
  }
  void TearDown() override { browser_tools = {}; }
  std::vector<std::string> run(std::vector<std::string> args, std::u8string_view keys) {
    s.keys(keys);
    EXPECT_EQ(run_jev_main(std::move(args)), 0);
    EXPECT_EQ(s.keys_left(), 0u);
    return s.snaps();
  }
  // The JEV.DEF made where none was found, in the configuration folder.
  std::string def() { return read_host_file(drive.made_definition()); }
};

// From the field: TAB TAB to the directory list; RET on SUB (the first entry
// at the root); then TAB x4 round to the file list (OK, CANCEL, field, files).
constexpr const char8_t* INTO_SUB_AND_TO_FILES = u8"F9 TAB TAB RET TAB TAB TAB TAB";

using ChooserSwitch = switch_fixture;

TEST_F(ChooserSwitch, APickedDatabaseIsOpenedAndRemembered) {
  // The files in SUB: BAD.DB, OTHER.DB.
  std::u8string keys = INTO_SUB_AND_TO_FILES;
  keys += u8" Down RET snap ESC \"Y\"";
  std::vector<std::string> dumps = run({"jev", "memo"}, keys);
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(dump_line(dumps[0], 2).substr(0, 7), " Other1") << dumps[0];
  // No definition file was found: the one made in the configuration folder
  // names the picked database by its full path, though C:\SUB is current.
  EXPECT_EQ(def().substr(0, 16), "C:\\SUB\\OTHER.DB;");
  EXPECT_EQ(read_host_file(drive.at("SUB/JEV.DEF")), "") << "none made in the current directory";
  EXPECT_STREQ(picked_path, "");
  EXPECT_EQ(dos_getcwd(), "\\SUB");
  // The next start without arguments there opens it.
  dumps = run({"jev"}, u8"snap ESC \"Y\"");
  EXPECT_EQ(dump_line(dumps.back(), 2).substr(0, 7), " Other1");
}

TEST_F(ChooserSwitch, AFailedSwitchReturnsToTheRememberedDirectory) {
  // OK at the root remembers C:\; then into SUB and pick BAD.DB, which is
  // no note database: the switch goes back to C:\ and reopens memo there.
  std::u8string keys = u8"F9 TAB TAB TAB RET ESC ";
  keys += INTO_SUB_AND_TO_FILES;
  keys += u8" RET snap ESC \"Y\"";
  std::vector<std::string> dumps = run({"jev", "memo"}, keys);
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(dump_line(dumps[0], 2).substr(0, 10), " memo note") << dumps[0];
  EXPECT_EQ(dos_getcwd(), "\\");
  EXPECT_STREQ(fallback_dir.path, "C:\\");
  EXPECT_EQ(def().substr(0, 8), "C:\\memo;");
}

TEST_F(ChooserSwitch, EscInTheChooserRedrawsNothingAndTheBrowserGoesOn) {
  // ESC restores the browser's screen; Down still moves in memo.
  std::vector<std::string> dumps = run({"jev", "memo"}, u8"snap F9 ESC snap ESC \"Y\"");
  ASSERT_EQ(dumps.size(), 2u);
  EXPECT_EQ(dumps[0].substr(dumps[0].find('\n')), dumps[1].substr(dumps[1].find('\n')));
}

TEST(ChooserProgram, F9PicksADatabaseInTheRealProgram) {
  temp_dir folder;
  mkdir(folder.at("SUB").c_str(), 0755);
  // The program runs with its default drive table (C: is the host root) in
  // the folder; its databases are made by the program itself (#s creates).
  // In the folder the directories are "..", SUB.
  headless_program p(JEV_PROGRAM, folder.path);
  p.run("sub\\\\other '#s'", "ESC \"Y\"");
  p.run("memo '#s'", "F9 TAB TAB Down RET TAB TAB TAB TAB snap RET snap ESC \"Y\"");
  auto dumps = p.dumps();
  ASSERT_GE(dumps.size(), 2u) << p.status << p.out << (dumps.empty() ? "" : dumps[0]);
  EXPECT_NE(dumps[0].find("OTHER.DB"), std::string::npos) << dumps[0];
  EXPECT_NE(dump_line(dumps[1], 1).find("OTHER.DB"), std::string::npos) << dumps[1];
}

}  // namespace
