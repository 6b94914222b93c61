// The real program end to end: headless through JEV_KEYS and JEV_SCREEN,
// and once on a terminal in tmux.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../browser/browser_fixture.h"
#include "support/note_build.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

// Runs the built jev as a process of its own, with scripted keys and dumped screens or live in a
// tmux pane, and checks both the screen and what is left on the drive. The dumps are compared by
// line and column, with rule() drawing the preview's horizontal line. The last two tests take FIVE
// through the same steps, so both ways of running must leave the same titles.
std::string rule(int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += U8(u8"─");
  return r;
}

const std::vector<stored_note> FIVE = {
    {"apple", "red\n"}, {"banana", "yellow\n"}, {"cherry", "dark red\nsmall\n"}, {"date"}, {"elder"}};

// --help, -h and --version answer on standard output with status 0 and
// touch no file.
TEST(JevProgram, InformationFlags) {
  struct {
    const char* args;
    const char* expected;
  } cases[] = {
      {"--help", "usage: jev [DB [-n | -s]]\n"},
      {"-h", "usage: jev [DB [-n | -s]]\n"},
      {"--version", "jev " JEV_VERSION "\n"},
  };
  for (const auto& c : cases) {
    // A new drive for each flag, so that ls shows only what this run made.
    temp_drive drive;
    int status = -1;
    std::string out = shell("cd " + shell_quote(drive.path) + " && " JEV_PROGRAM " " + c.args + " </dev/null", &status);
    EXPECT_EQ(status, 0) << c.args;
    EXPECT_EQ(out.substr(0, std::string(c.expected).size()), c.expected) << c.args << "\n" << out;
    EXPECT_EQ(shell("ls -A " + shell_quote(drive.path)), "") << c.args << ": no files made";
  }
  EXPECT_NE(shell(JEV_PROGRAM " --help").find("jev DB -s"), std::string::npos);
}

TEST(JevProgram, TheEmptyDatabaseScreen) {
  temp_drive drive;
  headless_program jev(JEV_PROGRAM, drive.path);
  jev.run("memo '#s'", "snap ESC \"Y\"");
  EXPECT_EQ(jev.status, 0);
  std::vector<std::string> d = jev.dumps();
  ASSERT_EQ(d.size(), 2u) << "the snap and the last dump";
  std::string expected = U8(u8"登録レコードがありません(F2で登録)") + std::string(21, ' ') + "memo JEV_v0.3\n" +
                         std::string(23, ' ') + U8(u8"│") + "\n" + std::string(23, ' ') + U8(u8"├") + rule(56) + "\n";
  for (int y = 4; y <= 24; ++y) expected += std::string(23, ' ') + U8(u8"│") + "\n";
  expected += browser_key_bar() + "    0\n";
  expected += "rev 1: 56-59\nrev 25: 4-9,11-16,18-23,25-30,33-38,40-45,47-52,54-59,62-67,69-74\n---\n";
  EXPECT_EQ(d[0].substr(d[0].find('\n') + 1), expected) << d[0];
  EXPECT_EQ(dump_line(d[1], 2), U8(u8"JEV..終了")) << "on the screen the loop cleared\n" << d[1];
}

TEST(JevProgram, MoveLocateSelectDeleteQuitHeadless) {
  temp_drive drive;
  build_notes("memo", 'S', FIVE);
  headless_program jev(JEV_PROGRAM, drive.path);
  // Four snaps and the closing dump give d[0] to d[4]: after Down, after locating c, after Space,
  // after the delete, and at the end.
  jev.run("memo", "Down snap \"c\" snap ESC Space snap Del RET snap ESC \"Y\"");
  EXPECT_EQ(jev.status, 0);
  std::vector<std::string> d = jev.dumps();
  ASSERT_EQ(d.size(), 5u);
  EXPECT_NE(d[0].find("rev 3: 2-23"), std::string::npos) << d[0];
  // Row 2 holds the first title on the left and the current note's title on the right, so the
  // preview has followed the cursor to banana.
  EXPECT_EQ(dump_line(d[0], 2), U8(u8" apple                 │banana"));
  EXPECT_EQ(dump_line(d[1], 1).substr(0, 21), U8(u8"ﾀｲﾄﾙ検索:c "));
  EXPECT_NE(d[1].find("rev 4: 2-23"), std::string::npos) << d[1];
  // Row 4 holds the third title and, under the preview's rule, the first line of the note.
  EXPECT_EQ(dump_line(d[1], 4), U8(u8" cherry                │dark red"));
  EXPECT_EQ(dump_line(d[2], 4).substr(0, 9), U8(u8"■cherry"));
  EXPECT_EQ(dump_line(d[2], 1).substr(0, 20), std::string(20, ' ')) << "the locate line is erased";
  EXPECT_EQ(dump_line(d[3], 4).substr(0, 5), " date");
  EXPECT_EQ(dump_line(d[3], 25).substr(dump_line(d[3], 25).size() - 5), "    4");
  EXPECT_NE(d[4].find(U8(u8"JEV..終了")), std::string::npos);
  EXPECT_EQ(stored_titles("memo"), (std::vector<std::string>{"apple", "banana", "date", "elder"}));
  EXPECT_EQ(stored_count("memo"), 4);
  // The 1 comes from cherry, which Space selected before Del removed it.
  EXPECT_EQ(stored_selected("memo"), 1) << "deleting leaves the selected count alone";
}

TEST(JevProgram, MoveLocateSelectDeleteQuitInTmux) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  temp_drive drive;
  build_notes("memo", 'S', FIVE);
  tmux_program t(std::string(JEV_PROGRAM) + " memo", drive.path);
  ASSERT_TRUE(t.wait_for("memo JEV_v0.3", 1)) << t.screen();
  EXPECT_TRUE(t.wait_for(U8(u8"│apple"), 2)) << t.screen();
  t.send("Down");
  // With the border before it the name can only match the preview; the list shows banana from the
  // start.
  ASSERT_TRUE(t.wait_for(U8(u8"│banana"), 2)) << t.screen();
  // -l makes tmux send the c as a plain character instead of looking it up as a key name.
  t.send("-l c");
  ASSERT_TRUE(t.wait_for(U8(u8"ﾀｲﾄﾙ検索:c"), 1)) << t.screen();
  ASSERT_TRUE(t.wait_for(U8(u8"│dark red"), 4)) << t.screen();
  t.send("Escape");
  // The locate line erased: only then may Space follow (ESC and a quick
  // Space would be Alt+Space).
  ASSERT_TRUE(t.wait_for(std::string(55, ' ') + "memo JEV_v0.3", 1)) << t.screen();
  t.send("Space");
  ASSERT_TRUE(t.wait_for(U8(u8"■cherry"), 4)) << t.screen();
  // DC is tmux's name for the Delete key.
  t.send("DC");
  ASSERT_TRUE(t.wait_for(U8(u8"削除しますか(Y/N):"), 1)) << t.screen();
  t.send("Enter");
  ASSERT_TRUE(t.wait_for(" date", 4)) << t.screen();
  EXPECT_TRUE(t.wait_for("    4", 25)) << t.screen();
  t.send("Escape");
  ASSERT_TRUE(t.wait_for(U8(u8"終了しますか(Y/N):"), 1)) << t.screen();
  t.send("y");
  ASSERT_TRUE(t.wait_for("[exit 0]")) << t.screen();
  EXPECT_NE(t.screen().find(U8(u8"JEV..終了")), std::string::npos) << t.screen();
  // Read only after the exit line has shown, so jev is no longer changing the files.
  EXPECT_EQ(stored_titles("memo"), (std::vector<std::string>{"apple", "banana", "date", "elder"}));
}

}  // namespace
