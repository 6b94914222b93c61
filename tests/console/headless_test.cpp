// End to end without a terminal: the console demo driven by JEV_KEYS, its
// screens read from JEV_SCREEN, its line count from JEV_LINES.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "console/dialogs.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

// Runs the console demo as a separate process and judges it by its exit status, its output files
// and its screen dumps. Each run writes the key script into the temporary folder, passes the paths
// through the environment, waits for the program to end and then loads the results. The folder
// lives as long as the struct, so a second run on the same object finds the files of the first.
struct headless_run {
  temp_dir dir;
  int status = -1;
  std::string out, err;

  // Runs the demo with the script; lines "" leaves JEV_LINES unset.
  void run(const std::string& script, const std::string& lines = "", const std::string& args = "",
           const std::string& env = "") {
    write_host_file(dir.at("keys"), script);
    // The paths are in single quotes for the shell, and args and env go in unquoted, so callers
    // quote these themselves. Input comes from /dev/null, which leaves the script as the source of
    // keys.
    std::string command = env + " JEV_KEYS='" + dir.at("keys") + "' JEV_SCREEN='" + dir.at("screen") + "' " +
                          (lines.empty() ? "" : "JEV_LINES='" + lines + "' ") + JEV_CONSOLE_DEMO + " " + args +
                          " >'" + dir.at("out") + "' 2>'" + dir.at("err") + "' </dev/null";
    int r = system(command.c_str());
    // An end that is not a normal exit becomes -1, which matches none of the expected statuses.
    status = WIFEXITED(r) ? WEXITSTATUS(r) : -1;
    out = read_host_file(dir.at("out"));
    err = read_host_file(dir.at("err"));
  }
  std::vector<std::string> dumps() { return split_dumps(read_host_file(dir.at("screen"))); }

};

TEST(ConsoleHeadlessProgram, KeysRunningOutEndTheProgramWithStatusThree) {
  headless_run h;
  h.run("F1 snap  # the first key\nS-Del snap", "12");
  EXPECT_EQ(h.status, 3);
  EXPECT_EQ(h.out, "");  // nothing goes to the terminal
  EXPECT_EQ(h.err, "");
  std::vector<std::string> d = h.dumps();
  ASSERT_EQ(d.size(), 3u);  // two snaps and the last dump
  // The process id differs on every run, so its line is cut from the dump itself and put into the
  // expected text.
  std::string pid_line = d[0].substr(d[0].find("\npid ") + 1);
  pid_line = pid_line.substr(0, pid_line.find('\n') + 1);
  std::string rest = U8(u8"└────────────────────┘\n"
                        u8"■ ｾﾚｸﾄ 反転\n") +
                     pid_line + "\n";
  // Between the header and the "rev" lines stand exactly 12 rows, as JEV_LINES asked; the key log
  // writes on the bottom one.
  EXPECT_EQ(d[0], U8(u8"--- screen 1 cursor 9,12 hidden ---\n"
                     u8" JEV demo  lines=12\n"
                     u8"┌────────────────────┐\n"
                     u8"│日本語テスト■●↑  │\n"
                     u8"├────────────────────│\n") +
                      rest +
                      "key 59,255 shift 0\n"
                      "\n"
                      "\n"
                      "59,255,0\n"
                      "rev 1: 1-10\n"
                      "rev 6: 8-11\n"
                      "---\n");
  // The second key pushed the first log entry up one row.
  EXPECT_NE(d[1].find("\nkey 83,255 shift 1\n\n59,255,0\n83,255,1\nrev"), std::string::npos) << d[1];
  EXPECT_EQ(d[2].substr(0, 36), "--- screen 3 cursor 9,12 hidden ---\n");
  // The header is 36 characters long and carries the dump number; past it, running out of keys
  // changed nothing on the screen.
  EXPECT_EQ(d[2].substr(36), d[1].substr(36));
}

TEST(ConsoleHeadlessProgram, TheNormalEndLeavesTheClosingMessageInTheLastDump) {
  headless_run h;
  h.run(U8(u8"\"x\" ESC \"n\" ESC RET"));
  EXPECT_EQ(h.status, 0);
  std::vector<std::string> d = h.dumps();
  // The script has no snap, so the one dump is from the end. The first ESC is refused with "n" and
  // the second is accepted with RET.
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].substr(0, 36), "--- screen 1 cursor 29,2 normal ---\n");
  // "\nJEV..終了" is written with LF alone, which keeps the column.
  std::string rule;
  for (int i = 0; i < 18; ++i) rule += U8(u8"─");
  EXPECT_NE(d[0].find(U8(u8"\n終了しますか(Y/N):Y\n┌") + rule + U8(u8"JEV..終了\n")), std::string::npos) << d[0];
  EXPECT_NE(d[0].find("\nrev 6: 8-11\n---\n"), std::string::npos) << d[0];
  // One header, 25 rows, one line of reverse runs and the closing "---".
  EXPECT_EQ(std::count(d[0].begin(), d[0].end(), '\n'), 1 + 25 + 1 + 1);  // 25 lines by default
}

TEST(ConsoleHeadlessProgram, TheFatalExitWritesTheLastDump) {
  headless_run h;
  h.run("F2 snap RET", "", "fatal");
  EXPECT_EQ(h.status, FATAL_EXIT_STATUS);
  std::vector<std::string> d = h.dumps();
  ASSERT_EQ(d.size(), 2u);
  // The snap falls in the wait for a key, with the cursor still hidden; the block cursor comes
  // with the end.
  EXPECT_NE(d[0].find(U8(u8" hidden ---\n")), std::string::npos);
  EXPECT_NE(d[1].find(U8(u8"--- screen 2 cursor 1,9 block ---\n")), std::string::npos) << d[1];
  EXPECT_NE(d[1].find(U8(u8"\nerror dsp_page exitです\n")), std::string::npos) << d[1];
}

TEST(ConsoleHeadlessProgram, LineCounts) {
  struct c {
    const char* lines;
    const char* shown;
  };
  // Counts outside the range are brought to its nearest end, 99 to 42 and 2 to 5, and text that is
  // no number gives the default of 25.
  for (c t : {c{"18", "lines=18"}, {"42", "lines=42"}, {"99", "lines=42"}, {"2", "lines=5"}, {"x", "lines=25"}}) {
    headless_run h;
    // With an empty script the first key read ends the program, hence status 3 and a single dump.
    h.run("", t.lines);
    EXPECT_EQ(h.status, 3);
    std::vector<std::string> d = h.dumps();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_NE(d[0].find(t.shown), std::string::npos) << "JEV_LINES=" << t.lines << "\n" << d[0];
  }
}

TEST(ConsoleHeadlessProgram, ABadScriptIsReportedBeforeAnythingRuns) {
  headless_run h;
  h.run("F1\n\"ok\" Shift-F4");
  // Status 2 sets a script error apart from the 3 of a script that ran out.
  EXPECT_EQ(h.status, 2);
  EXPECT_NE(h.err.find("line 2: unknown key name 'Shift-F4'"), std::string::npos) << h.err;
  EXPECT_TRUE(h.dumps().empty());
}

// JEV_KEY_TIMES: one moment a key asked for (the keys of the script and the
// read that finds them run out), in order, appended; a symbolic link is not
// followed.
TEST(ConsoleHeadlessProgram, KeyTimesMarkEveryKeyAskedFor) {
  headless_run h;
  const std::string times = h.dir.at("times");
  for (int run = 1; run <= 2; ++run) {
    h.run("F1 F2 snap F3", "", "", "JEV_KEY_TIMES='" + times + "'");
    EXPECT_EQ(h.status, 3);
    std::vector<long long> marks;
    std::istringstream lines(read_host_file(times));
    for (std::string line; std::getline(lines, line);) {
      ASSERT_FALSE(line.empty());
      // Checked before std::stoll, which throws on text without a number.
      ASSERT_EQ(line.find_first_not_of("0123456789"), std::string::npos) << line;
      marks.push_back(std::stoll(line));
    }
    // Three keys and the read that fails make 4 marks a run, and snap adds none. The second run
    // appends to the same file, so it then holds 8.
    ASSERT_EQ(marks.size(), 4u * static_cast<size_t>(run));
    EXPECT_TRUE(std::is_sorted(marks.begin(), marks.end()));
  }

  write_host_file(h.dir.at("target"), "");
  ASSERT_EQ(symlink(h.dir.at("target").c_str(), h.dir.at("link").c_str()), 0);
  h.run("F1", "", "", "JEV_KEY_TIMES='" + h.dir.at("link") + "'");
  EXPECT_EQ(h.status, 3);
  // The program still ends with the usual status 3, but the file behind the link stays empty.
  EXPECT_EQ(read_host_file(h.dir.at("target")), "");
}

}  // namespace
