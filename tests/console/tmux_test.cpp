// End to end on a real terminal: the console demo in a tmux pane, keys sent
// with send-keys, the pane read with capture-pane.
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

// Milliseconds of wall time. (<chrono> cannot be compiled with the CP932
// execution charset: it holds a literal "µs".)
long now_ms() {
  timeval t;
  gettimeofday(&t, nullptr);
  return t.tv_sec * 1000L + t.tv_usec / 1000L;
}

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string run(const std::string& command, int* status = nullptr) { return shell(command, status); }

bool have_tmux() {
  int status = -1;
  run("tmux -V", &status);
  return status == 0;
}

// One tmux server of our own (its socket in a temporary folder) with one
// pane running a command. When the command ends, "[exit N]" follows its
// output and the pane stays, so the restored terminal can be looked at.
struct tmux_pane {
  temp_dir dir;
  std::string tmux = "tmux -u -f /dev/null -S " + quote(dir.at("socket"));

  explicit tmux_pane(const std::string& command) {
    setenv("LC_ALL", "C.UTF-8", 1);
    std::string shell = command + "; echo \"[exit $?]\"; sleep 60";
    run(tmux + " new-session -d -s demo -x 90 -y 30 " + quote("sh -c " + quote(shell)));
  }
  // A program still running is killed first (by its process id): a hangup
  // would reach it while the leak checker of a sanitized build runs at exit,
  // which can hang.
  ~tmux_pane() {
    std::string shell_pid = format("#{pane_pid}");
    std::string children = read_host_file("/proc/" + shell_pid + "/task/" + shell_pid + "/children");
    if (!shell_pid.empty() && !children.empty()) run("kill -KILL " + children);
    run(tmux + " kill-server");
  }

  void send(const std::string& keys) { run(tmux + " send-keys -t demo " + keys); }
  std::string capture(bool attributes = false) {
    return run(tmux + " capture-pane -p -t demo" + (attributes ? " -e" : ""));
  }
  // The pane's history and screen: tmux moves the lines of the shell that
  // were on the screen when the alternate screen came into its history.
  std::string capture_all() { return run(tmux + " capture-pane -p -S - -t demo"); }
  std::string line(int n) {
    std::string all = capture();
    size_t at = 0;
    for (int i = 1; i < n && at != std::string::npos; ++i) {
      at = all.find('\n', at);
      if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) return "";
    return all.substr(at, all.find('\n', at) - at);
  }
  // Ends the demo: ESC, then (once the prompt shows, or ESC and y would be
  // Alt+y) Y.
  bool quit() {
    send("Escape");
    if (!wait_for(U8(u8"終了しますか(Y/N):"), 1)) return false;
    send("y");
    return wait_for("[exit 0]");
  }
  std::string format(const std::string& f) {
    std::string s = run(tmux + " display-message -p -t demo " + quote(f));
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // Waits until line n (0: anywhere) holds the text, or with exact, is
  // the text; false after 10 s.
  bool wait_for(const std::string& text, int n = 0, bool exact = false) {
    long end = now_ms() + 10000;
    while (now_ms() < end) {
      std::string where = n == 0 ? capture() : line(n);
      if (exact ? where == text : where.find(text) != std::string::npos) return true;
      usleep(10000);
    }
    return false;
  }
};

TEST(ConsoleTmuxProgram, TheConsoleOnARealTerminal) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_pane pane(JEV_CONSOLE_DEMO);
  ASSERT_TRUE(pane.wait_for("JEV demo")) << pane.capture();

  // The screen: reverse video, Japanese text, the frame codes and the mark.
  std::string attributed = pane.capture(true);
  EXPECT_NE(attributed.find("\x1b[7m JEV demo "), std::string::npos) << attributed;
  EXPECT_NE(attributed.find(U8(u8"\x1b[7m反転")), std::string::npos) << attributed;
  EXPECT_EQ(pane.line(1), " JEV demo  lines=30");
  EXPECT_EQ(pane.line(2), U8(u8"┌────────────────────┐"));
  EXPECT_EQ(pane.line(3), U8(u8"│日本語テスト■ ● ↑   │"));  // ambiguous glyphs padded to their cells
  EXPECT_EQ(pane.line(4), U8(u8"├────────────────────│"));
  EXPECT_EQ(pane.line(5), U8(u8"└────────────────────┘"));
  EXPECT_EQ(pane.line(6), U8(u8"■ ｾﾚｸﾄ 反転"));
  EXPECT_EQ(pane.format("#{alternate_on} #{cursor_flag}"), "1 0");

  // Keys, decoded from what tmux sends for them.
  struct key_case {
    const char* send;
    const char* shown;
  };
  for (key_case k : {key_case{"F1", "key 59,255 shift 0"}, {"-H 3b", "key 59,0 shift 0"},
                     {"F10", "key 68,255 shift 0"}, {"S-F4", "key 87,255 shift 1"}, {"S-F8", "key 91,255 shift 1"},
                     {"Up", "key 72,255 shift 0"}, {"Down", "key 80,255 shift 0"}, {"Left", "key 75,255 shift 0"},
                     {"Right", "key 77,255 shift 0"}, {"Home", "key 71,255 shift 0"}, {"End", "key 79,255 shift 0"},
                     {"PPage", "key 73,255 shift 0"}, {"NPage", "key 81,255 shift 0"}, {"IC", "key 82,255 shift 0"},
                     {"DC", "key 83,255 shift 0"}, {"S-DC", "key 83,255 shift 1"}, {"M-Space", "key 32,0 shift 1"},
                     {"M-Enter", "key 13,0 shift 1"}, {"Enter", "key 13,0 shift 0"}, {"BSpace", "key 8,0 shift 0"},
                     {"C-c", "key 3,0 shift 0"}, {"-l " "\xe3\x81\x82", "key 130,160 shift 0"}}) {
    pane.send(k.send);
    EXPECT_TRUE(pane.wait_for(k.shown, 9)) << k.send << ": " << pane.line(9);
    pane.send("-l x");  // something in between, so the same line twice is seen anew
    EXPECT_TRUE(pane.wait_for("key 120,0 shift 0", 9));
  }
  EXPECT_EQ(pane.line(30), "120,0,0");
  EXPECT_EQ(pane.line(29), "130,160,0");  // the log window scrolled

  // ESC alone is a key without a noticeable delay.
  long sent = now_ms();
  pane.send("Escape");
  ASSERT_TRUE(pane.wait_for(U8(u8"終了しますか(Y/N):"), 1)) << pane.capture();
  long ms = now_ms() - sent;
  EXPECT_LT(ms, 500) << "ESC took " << ms << " ms";
  RecordProperty("escape_ms", static_cast<int>(ms));
  EXPECT_EQ(pane.format("#{cursor_flag}"), "1");  // the prompt shows the cursor
  pane.send("n");
  EXPECT_TRUE(pane.wait_for("", 1, true)) << pane.line(1);  // the prompt erased
  pane.send("Escape");
  ASSERT_TRUE(pane.wait_for(U8(u8"終了しますか(Y/N):"), 1));
  pane.send("y");

  // The end: the terminal is restored; the line written before the screen
  // and the text after the last placement are left in the shell.
  ASSERT_TRUE(pane.wait_for("[exit 0]")) << pane.capture();
  EXPECT_EQ(pane.format("#{alternate_on} #{cursor_flag}"), "0 1");
  std::string shell = pane.capture_all();
  EXPECT_EQ(shell.substr(0, shell.find("\n\n")), U8(u8"console demo\n終了しますか(Y/N):Y\nJEV..終了\n[exit 0]"))
      << shell;
}

TEST(ConsoleTmuxProgram, TheFatalExitLeavesItsMessage) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_pane pane(std::string(JEV_CONSOLE_DEMO) + " fatal");
  ASSERT_TRUE(pane.wait_for("JEV demo"));
  pane.send("F2");  // error dsp_page, the fatal exit's key wait
  ASSERT_TRUE(pane.wait_for(U8(u8"error dsp_page exitです"), 8)) << pane.capture();
  pane.send("F3");
  ASSERT_TRUE(pane.wait_for("[exit 4]")) << pane.capture();
  EXPECT_EQ(pane.format("#{alternate_on} #{cursor_flag}"), "0 1");
  std::string shell = pane.capture_all();
  EXPECT_EQ(shell.substr(0, shell.find("\n\n")), U8(u8"console demo\nerror dsp_page exitです\n[exit 4]")) << shell;
}

TEST(ConsoleTmuxProgram, ASignalEndsTheProgramThroughExitWithTheTerminalRestored) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_pane pane(JEV_CONSOLE_DEMO);
  ASSERT_TRUE(pane.wait_for("pid ", 7));
  std::string pid = pane.line(7).substr(4);
  ASSERT_FALSE(pid.empty());
  run("kill -TERM " + pid);
  ASSERT_TRUE(pane.wait_for("[exit 143]")) << pane.capture();
  EXPECT_EQ(pane.format("#{alternate_on} #{cursor_flag}"), "0 1");
}

TEST(ConsoleTmuxProgram, ACrashStillRestoresTheTerminal) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_pane pane(JEV_CONSOLE_DEMO);
  ASSERT_TRUE(pane.wait_for("JEV demo"));
  pane.send("C-x");  // abort()
  ASSERT_TRUE(pane.wait_for("[exit 134]")) << pane.capture();
  EXPECT_EQ(pane.format("#{alternate_on} #{cursor_flag}"), "0 1");
}

TEST(ConsoleTmuxProgram, WritingWithoutKeyReadsIsShownWhileItGoesOn) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_pane pane(JEV_CONSOLE_DEMO);
  ASSERT_TRUE(pane.wait_for("JEV demo"));
  pane.send("C-p");
  ASSERT_TRUE(pane.wait_for("count 0", 8)) << pane.capture();
  std::string early = pane.line(8);
  ASSERT_TRUE(pane.wait_for("count 000300", 8)) << pane.line(8);
  EXPECT_NE(early, "count 000300");  // a count in between was on the terminal
  EXPECT_TRUE(pane.quit()) << pane.capture();
}

TEST(ConsoleTmuxProgram, ACommandRunsOnTheNormalScreenAndTheScreenComesBack) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_pane pane(JEV_CONSOLE_DEMO);
  ASSERT_TRUE(pane.wait_for("JEV demo"));
  pane.send("C-s");
  ASSERT_TRUE(pane.wait_for("from the shell")) << pane.capture();
  EXPECT_EQ(pane.format("#{alternate_on} #{cursor_flag}"), "0 1");
  ASSERT_TRUE(pane.wait_for("JEV demo", 1)) << pane.capture();
  EXPECT_EQ(pane.format("#{alternate_on}"), "1");
  EXPECT_EQ(pane.line(6), U8(u8"■ ｾﾚｸﾄ 反転"));
  pane.send("F5");
  EXPECT_TRUE(pane.wait_for("key 63,255 shift 0", 9)) << pane.capture();
  EXPECT_TRUE(pane.quit()) << pane.capture();
}

// Marks written without reading keys, with pauses longer than the drawing
// interval before every byte: the terminal is drawn meanwhile, but never
// with half a double-byte character (a lone lead byte shows as '?') nor with
// the trail byte left of a mark half blanked (a stray 'ｽ').
TEST(ConsoleTmuxProgram, MarksAreDrawnWholeWhileTheProgramWrites) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_pane pane(JEV_CONSOLE_DEMO);
  ASSERT_TRUE(pane.wait_for("JEV demo")) << pane.capture();
  pane.send("C-t");
  int looks = 0, with_marks = 0;
  const std::string mark = U8(u8"⊃");
  for (long end = now_ms() + 20000; now_ms() < end; ++looks) {
    std::string line = pane.line(8);
    if (line.find("marks done") != std::string::npos) break;
    if (line.find(mark) != std::string::npos) ++with_marks;
    for (size_t at; (at = line.find(mark)) != std::string::npos;) line.erase(at, mark.size());
    while (!line.empty() && line.back() == ' ') line.pop_back();
    for (char c : line) EXPECT_EQ(c, ' ') << "line 8: " << pane.line(8);
    usleep(20000);
  }
  EXPECT_GT(with_marks, 0) << "the marks showed while they were written (" << looks << " looks)";
  EXPECT_TRUE(pane.quit()) << pane.capture();
}

}  // namespace
