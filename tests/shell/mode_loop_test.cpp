// The mode loop, run through the program entry in process: the turns
// between browser, editor and database switch, and the switch's fallback.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "browser/browse_page.h"
#include "browser/browser.h"
#include "browser/clipboard.h"
#include "platform/drives.h"
#include "shell/entry.h"
#include "shell/mode_loop.h"
#include "support/note_build.h"
#include "support/jev_main_run.h"
#include "support/session.h"
#include "support/temp_dir.h"

namespace {

struct mode_loop_fixture : ::testing::Test {
  temp_drive drive;
  session s;
  void SetUp() override {
    setenv("PATH", "/nonexistent", 1);
    browser_tools = {};
    editor_run = nullptr;
    picked_path[0] = 0;
    fallback_dir = {"", 0};
    select_all_next = 1;
    preview_title_width = 40;
    clipboard_release();
  }
  void TearDown() override {
    browser_tools = {};
    editor_run = nullptr;
  }
  // Runs jev with the arguments and the keys; the screen dumps taken.
  std::vector<std::string> run(std::vector<std::string> args, std::u8string_view keys) {
    s.keys(keys);
    EXPECT_EQ(run_jev_main(std::move(args)), 0);
    EXPECT_EQ(s.keys_left(), 0u);
    return s.snaps();
  }
  static std::string line(const std::string& dump, int n) {
    size_t at = 0;
    for (int i = 0; i < n && at != std::string::npos; ++i) at = dump.find('\n', at) + 1;
    return dump.substr(at, dump.find('\n', at) - at);
  }
  // The last five bytes of a line (the record count at the end of the key bar).
  static std::string tail(const std::string& s) { return s.size() < 5 ? s : s.substr(s.size() - 5); }
  // The JEV.DEF made where none was found, in the configuration folder.
  std::string def() { return read_host_file(drive.made_definition()); }
};

// What the fake editor saw.
struct editor_call {
  int mode;
  // Copied at the call, because the fake editor then clears the key in the database.
  std::string locate_key;
  std::string line3;
};
std::vector<editor_call> g_calls;
std::vector<int> g_results;

// Records the call before it changes the page, then takes the next result from the front of
// g_results; once that list is used up it answers MODE_BROWSE, which ends the turn in the editor.
int fake_editor(browse_page* page, int mode) {
  g_calls.push_back({mode, page->database->locate_key, ""});
  page->database->locate_key[0] = 0;
  // The row is given up after an edit, and the test below expects the page to be loaded anew
  // around the record instead of staying where it was.
  if (mode == MODE_EDIT) page->cursor_row = -1;
  int r = g_results.empty() ? MODE_BROWSE : g_results.front();
  if (!g_results.empty()) g_results.erase(g_results.begin());
  return r;
}

using ShellModeLoop = mode_loop_fixture;

TEST_F(ShellModeLoop, AnEmptyDatabaseShowsTheEmptyListAndEscYEnds) {
  std::vector<std::string> dumps = run({"jev", "memo", "#s"}, u8"snap ESC snap \"Y\"");
  ASSERT_EQ(dumps.size(), 2u);
  // The message is 34 columns wide (12 double-width characters, then 10 columns for the part in
  // brackets), so 21 spaces put the name at column 55, counted from 0.
  EXPECT_EQ(line(dumps[0], 1), U8(u8"登録レコードがありません(F2で登録)") + std::string(21, ' ') + "memo JEV_v0.3");
  // The question takes 18 columns and 42 spaces fill it up to 60. That wipes the name at columns
  // 55 to 59 and leaves the version text, which starts at column 60.
  EXPECT_EQ(line(dumps[1], 1), U8(u8"終了しますか(Y/N):") + std::string(42, ' ') + "JEV_v0.3")
      << "60 columns of line 1 are blanked before the question";
  EXPECT_EQ(s.line(1), "") << "the loop clears the screen when it ends";
  EXPECT_EQ(s.line(2), U8(u8"JEV..終了"));
}

TEST_F(ShellModeLoop, DeletingTheOnlyNoteLeadsToTheEmptyListScreen) {
  build_notes("memo", 'S', {{"only", "text\n"}});
  std::vector<std::string> dumps = run({"jev", "memo"}, u8"Del RET Space snap ESC \"Y\"");
  const std::string& empty = dumps.at(0);
  EXPECT_EQ(line(empty, 1).find(U8(u8"登録レコードがありません(F2で登録)")), 0u) << empty;
  // A dump ends with "rev" lines giving a row and its reversed columns, counted from 1. Row 2 is
  // the first row of the list.
  EXPECT_EQ(empty.find("rev 2:"), std::string::npos) << "no row is highlighted";
  EXPECT_EQ(line(empty, 2), std::string(23, ' ') + U8(u8"│"));
  EXPECT_EQ(stored_count("memo"), 0);
}

TEST_F(ShellModeLoop, LeavingHelpAndTheWideToggleRedrawOnTheSameRecord) {
  build_notes("memo", 'S', numbered_notes(30));
  // Two Downs from t01 on row 2 reach t03 on row 4. Help and both toggles must then bring back the
  // record and its row.
  std::vector<std::string> dumps = run({"jev", "memo"}, u8"Down Down F1 snap Space snap C-D snap C-D snap ESC \"Y\"");
  ASSERT_GE(dumps.size(), 4u);
  EXPECT_NE(dumps[0].find(U8(u8"F1.......ヘルプ")), std::string::npos) << "the help screen";
  // Columns 2 to 23 are the list's part of the row, left of the rule in column 24. In the wide
  // view only the three columns of "t03" are reversed, hence 2-4 below.
  EXPECT_NE(dumps[1].find("rev 4: 2-23"), std::string::npos) << dumps[1];
  EXPECT_EQ(line(dumps[1], 4).substr(0, 4), " t03");
  EXPECT_NE(dumps[2].find("rev 4: 2-4"), std::string::npos) << "wide: the text reversed\n" << dumps[2];
  EXPECT_EQ(line(dumps[2], 2), " t01") << "no rule, no preview";
  EXPECT_NE(dumps[3].find("rev 4: 2-23"), std::string::npos) << dumps[3];
  EXPECT_EQ(line(dumps[3], 2).substr(0, 4), " t01");
  // The preview starts on row 2 whatever row the cursor is on, so the text of t03 stands beside
  // the title t01.
  EXPECT_NE(line(dumps[3], 2).find(U8(u8"│t03")), std::string::npos) << "narrow again, with the preview";
}

TEST_F(ShellModeLoop, WithoutAnEditorAddAndEditComeBackToTheBrowser) {
  build_notes("memo", 'S', numbered_notes(3));
  // The snaps follow F2, then RET, then an F2 pressed in the middle of a locate. SetUp left
  // editor_run null, so each of the three must come back to t02 on row 3.
  std::vector<std::string> dumps = run({"jev", "memo"}, u8"Down F2 snap RET snap \"t02\" F2 snap ESC \"Y\"");
  ASSERT_EQ(dumps.size(), 3u);
  for (const std::string& d : dumps) EXPECT_NE(d.find(U8(u8"memo JEV_v0.3")), std::string::npos) << d;
  for (const std::string& d : dumps) EXPECT_NE(d.find("rev 3: 2-23"), std::string::npos) << "still on t02\n" << d;
}

TEST_F(ShellModeLoop, TheEditorSeamGetsTheModeAndTheLocateKey) {
  build_notes("memo", 'S', numbered_notes(30));
  // These lists are globals of the file, so what an earlier test left in them must go first.
  g_calls.clear();
  // F2 makes the first call, whose MODE_ADD leads straight to the second; MODE_BROWSE then returns
  // to the list. RET makes the third call, which answers MODE_SAVED.
  g_results = {MODE_ADD, MODE_BROWSE, MODE_SAVED};
  editor_run = fake_editor;
  std::vector<std::string> dumps = run({"jev", "memo"}, u8"\"t1\" F2 Down Down Down Down Down Down Down Down RET snap ESC \"Y\"");
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[0].mode, MODE_ADD);
  EXPECT_EQ(g_calls[0].locate_key, "t1") << "F2 during a locate keeps the key for the editor";
  EXPECT_EQ(g_calls[1].mode, MODE_ADD) << "an editor result MODE_ADD opens the editor again";
  // The fake editor cleared the key during the first call, so the second finds none.
  EXPECT_EQ(g_calls[1].locate_key, "");
  EXPECT_EQ(g_calls[2].mode, MODE_EDIT);
  // t10 was found on row 4 (page from t06); eight rows down is t18 on row 12;
  // after the edit the page is loaded with t18 on row 4.
  EXPECT_NE(dumps.at(0).find("rev 6: 2-23"), std::string::npos) << dumps[0];
  EXPECT_EQ(line(dumps[0], 6).substr(0, 4), " t18");
  EXPECT_EQ(line(dumps[0], 2).substr(0, 4), " t14");
}

// The file chooser's stand-in: picks the name in g_pick.
std::string g_pick;
// Hands the name over in the global picked_path; the returned mode makes the loop open it. A test
// must set g_pick before the F9 that leads here.
int fake_chooser(browse_page*) {
  std::snprintf(picked_path, sizeof picked_path, "%s", g_pick.c_str());
  return MODE_OPEN_PICKED;
}

TEST_F(ShellModeLoop, SwitchingToAPickedDatabaseRemembersIt) {
  build_notes("memo", 'S', {{"memo note"}});
  build_notes("other", 'N', {{"Other1"}, {"other2"}});
  browser_tools.choose_database = fake_chooser;
  g_pick = "other";
  std::vector<std::string> dumps = run({"jev", "memo"}, u8"F9 snap ESC \"Y\"");
  EXPECT_EQ(line(dumps.at(0), 2).substr(0, 7), " Other1");
  EXPECT_NE(line(dumps[0], 1).find(U8(u8"other JEV_v0.3")), std::string::npos) << dumps[0];
  EXPECT_EQ(tail(line(dumps[0], 25)), "    2");
  EXPECT_EQ(def().substr(0, 9), "C:\\other;") << "line 1 of the definition file names it";
  EXPECT_STREQ(picked_path, "");
  EXPECT_STREQ(db_name, "other");

  // The next start without arguments opens it.
  dumps = run({"jev"}, u8"snap ESC \"Y\"");
  EXPECT_NE(line(dumps.back(), 1).find("other JEV_v0.3"), std::string::npos);
}

// A folder holding one file, then made so that nothing in it can change: by
// its mode for a user, as a read-only tmpfs for root (whom modes do not
// stop). ready is false when neither could be done.
struct read_only_folder {
  std::string path;
  // Tells the destructor which of the two ways has to be undone.
  bool mounted = false;
  bool ready = false;
  read_only_folder(const std::string& folder, const std::string& name, const std::string& bytes) : path(folder) {
    ::mkdir(path.c_str(), 0755);
    if (::geteuid() == 0) {
      // Returning here leaves ready false, so the test is skipped instead of failing.
      if (::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") != 0) return;
      mounted = true;
    }
    // Written after the mount, which would hide a file made earlier, and before the folder becomes
    // read-only.
    write_host_file(path + "/" + name, bytes);
    // The remount changes the flags of the mounted tmpfs in place, so the file just written stays
    // in it.
    ready = mounted ? ::mount("tmpfs", path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") == 0
                    : ::chmod(path.c_str(), 0555) == 0;
    // Nothing can be made in it now, or the folder is no use to the test.
    const int probe = ::open((path + "/probe").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (probe >= 0) {
      ::close(probe);
      ready = false;
    }
  }
  ~read_only_folder() {
    // This runs when the test body ends, before the fixture's drive goes away: a mount left in
    // place or a folder without write permission would get in the way of removing the drive.
    // MNT_DETACH unmounts even if something still has the folder in use.
    if (mounted) ::umount2(path.c_str(), MNT_DETACH);
    else ::chmod(path.c_str(), 0755);
  }
  // A copy would undo the mount or the mode a second time.
  read_only_folder(const read_only_folder&) = delete;
  read_only_folder& operator=(const read_only_folder&) = delete;
};

// A definition file that cannot be rewritten (found in C:\_DAT\, a folder
// nothing can be written in) is kept byte for byte; the start with a name and
// the switch to a picked database say so on line 1, and a key goes on.
TEST_F(ShellModeLoop, ADefinitionFileThatCannotBeRewrittenIsKeptAndTheUserIsTold) {
  build_notes("memo", 'S', {{"memo note"}});
  build_notes("other", 'S', {{"other note"}});
  // The first line is the name filled up with ';' to 79 bytes (4 + 75) and a line end. The second
  // line is there to show that the rest of the file survives too.
  const std::string kept = "memo" + std::string(75, ';') + "\r\n" + "edit=vi TMP\r\n";
  read_only_folder dat(drive.at("_DAT"), "JEV.DEF", kept);
  if (!dat.ready) GTEST_SKIP() << "no folder could be made read-only here";
  browser_tools.choose_database = fake_chooser;
  g_pick = "memo";
  // The first and third snaps catch the message at the start and after the switch; each Space
  // dismisses it, and the second and fourth snaps show the list behind it.
  std::vector<std::string> dumps = run({"jev", "other"}, u8"snap Space snap F9 snap Space snap ESC \"Y\"");
  ASSERT_EQ(dumps.size(), 4u);
  const std::string told = U8(u8"C:\\_DAT\\JEV.DEF に書き込めません");
  EXPECT_EQ(line(dumps[0], 1), told) << "at the start\n" << dumps[0];
  EXPECT_EQ(line(dumps[1], 2).substr(0, 11), " other note") << dumps[1];
  EXPECT_EQ(line(dumps[1], 1).find(told), std::string::npos) << "the message goes with its key\n" << dumps[1];
  EXPECT_EQ(line(dumps[2], 1), told) << "after the switch\n" << dumps[2];
  EXPECT_EQ(line(dumps[3], 2).substr(0, 10), " memo note") << dumps[3];
  EXPECT_EQ(read_host_file(drive.at("_DAT/JEV.DEF")), kept);
}

TEST_F(ShellModeLoop, APickedFileThatIsNoNoteDatabaseFallsBackToThePreviousOne) {
  build_notes("memo", 'S', {{"memo note"}});
  write_host_file(drive.at("JUNK.DB"), std::string(64, 'j'));
  dos_chdir("C:\\");
  std::filesystem::create_directory(drive.at("SUB"));
  // This chooser leaves SUB as the current directory while memo lies in the root, so its bare name
  // can be opened again only after the loop has gone back to the fallback directory.
  browser_tools.choose_database = [](browse_page*) {
    dos_chdir("C:\\SUB");  // the chooser has moved into a directory
    std::snprintf(fallback_dir.path, sizeof fallback_dir.path, "C:\\");
    fallback_dir.drive = 2;
    std::snprintf(picked_path, sizeof picked_path, "C:\\JUNK.DB");
    return MODE_OPEN_PICKED;
  };
  std::vector<std::string> dumps = run({"jev", "memo"}, u8"F9 snap ESC \"Y\"");
  EXPECT_EQ(line(dumps.at(0), 2).substr(0, 10), " memo note") << dumps[0];
  EXPECT_STREQ(db_name, "memo");
  EXPECT_EQ(dos_getcwd(), "\\") << "the fallback directory is current again";
}

TEST_F(ShellModeLoop, AFailedSwitchInAnotherDirectoryReopensThePreviousDatabaseWhereItIs) {
  build_notes("memo", 'S', {{"memo note"}});
  std::filesystem::create_directory(drive.at("SUB"));
  build_notes("SUB/lone", 'S', {{"x"}});
  std::filesystem::remove(drive.at("SUB/LONE.IDX"));  // a .DB without its .IDX
  write_host_file(drive.at("SUB/JUNK.DB"), std::string(64, 'j'));
  for (const char* pick : {"C:\\SUB\\LONE.DB", "C:\\SUB\\JUNK.DB"}) {
    SCOPED_TRACE(pick);
    dos_chdir("C:\\");
    g_pick = pick;
    browser_tools.choose_database = [](browse_page*) {
      dos_chdir("C:\\SUB");  // moved into a directory; no fallback remembered
      std::snprintf(picked_path, sizeof picked_path, "%s", g_pick.c_str());
      return MODE_OPEN_PICKED;
    };
    std::vector<std::string> dumps = run({"jev", "memo"}, u8"F9 snap F9 snap ESC \"Y\"");
    ASSERT_GE(dumps.size(), 2u) << "no fatal exit";
    dumps.erase(dumps.begin(), dumps.end() - 2);  // this run's
    EXPECT_EQ(line(dumps[0], 2).substr(0, 10), " memo note") << dumps[0];
    EXPECT_EQ(line(dumps[1], 2).substr(0, 10), " memo note") << "a second failed switch too\n" << dumps[1];
    EXPECT_NE(line(dumps[0], 1).find("C:\\MEMO.DB JEV_v0.3"), std::string::npos) << "named where it is\n" << dumps[0];
    EXPECT_EQ(def().substr(0, 8), "C:\\memo;") << "the definition file still names it";
  }
}

TEST_F(ShellModeLoop, APickedFileThatCannotBeOpenedLeavesTheDatabaseOpen) {
  build_notes("memo", 'S', {{"memo note"}});
  browser_tools.choose_database = fake_chooser;
  g_pick = "missing";
  std::vector<std::string> dumps = run({"jev", "memo"}, u8"Down F9 snap ESC \"Y\"");
  EXPECT_EQ(line(dumps.at(0), 2).substr(0, 10), " memo note");
  EXPECT_EQ(def().substr(0, 8), "C:\\memo;");
}

TEST_F(ShellModeLoop, ImportingIntoAnEmptyDatabaseShowsTheListBrowser) {
  build_notes("memo", 'S', {});
  // Stands in for an import of one note: it adds the record, then puts both the cursor row and the
  // database on it, as the list browser needs a current record to show.
  browser_tools.import_one = [](browse_page* page) {
    // Fields 0, 1 and 2 are the selection byte, the title and the text; note_add takes them from
    // this shared array, so they are set first. They point at string literals, which must not be
    // written to.
    rec_fields[0] = const_cast<char*>(" ");
    rec_fields[1] = const_cast<char*>("imported");
    rec_fields[2] = const_cast<char*>("text\n");
    note_add(page->database);
    page->cursor_row = 0;
    note_to_first(page->database);
  };
  std::vector<std::string> dumps = run({"jev", "memo"}, u8"F7 snap ESC \"Y\"");
  EXPECT_EQ(line(dumps.at(0), 2).substr(0, 9), " imported") << dumps[0];
  EXPECT_NE(dumps[0].find("rev 2: 2-23"), std::string::npos) << "the list browser, not the empty one";
  EXPECT_EQ(tail(line(dumps[0], 25)), "    1");
}

}  // namespace
