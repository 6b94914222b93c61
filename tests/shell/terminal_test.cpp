// The program on a real terminal (a tmux pane): the way out to the shell,
// suspend and continue, resizing, the signals that end it, and what a long
// search sends to the terminal while it runs.
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "support/note_build.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

long wall_ms() {
  timeval t;
  gettimeofday(&t, nullptr);
  return t.tv_sec * 1000L + t.tv_usec / 1000L;
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

std::string repeated(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

std::string program_dir() {
  const std::string p = JEV_PROGRAM;
  return p.substr(0, p.rfind('/'));
}

// The pane of a tmux_program, looked at from outside.
struct pane {
  tmux_program& t;
  std::string format(const std::string& f) { return trimmed(shell(t.tmux + " display-message -p -t jev " + shell_quote(f))); }
  static std::string first_child(const std::string& pid) {
    std::string children = trimmed(read_host_file("/proc/" + pid + "/task/" + pid + "/children"));
    return children.substr(0, children.find(' '));
  }
  // The process the pane's shell runs (jev), "" when there is none; with
  // depth 2 the one that process runs (jev under an interactive shell).
  std::string program_pid(int depth = 1) {
    std::string pid = format("#{pane_pid}");
    for (int i = 0; i < depth && !pid.empty(); ++i) pid = first_child(pid);
    return pid;
  }
  // The pane terminal's line discipline settings.
  std::string modes() { return shell("stty -a -F " + format("#{pane_tty}")); }
  // The shell sets its own modes again only when it draws its prompt, a
  // moment after the program gave the terminal back: wait for them.
  std::string wait_modes(const std::string& want) {
    std::string now = modes();
    for (long end = wall_ms() + 10000; now != want && wall_ms() < end; now = modes()) usleep(20000);
    return now;
  }
  bool cooked() {
    const std::string m = modes();
    return m.find(" icanon") != std::string::npos && m.find(" echo ") != std::string::npos;
  }
  char state(const std::string& pid) {
    const std::string stat = read_host_file("/proc/" + pid + "/stat");
    const size_t at = stat.rfind(')');
    return at == std::string::npos || at + 2 >= stat.size() ? '?' : stat[at + 2];
  }
  bool wait_state(const std::string& pid, char want) {
    for (long end = wall_ms() + 10000; wall_ms() < end; usleep(20000))
      if (state(pid) == want) return true;
    return false;
  }
  bool wait_format(const std::string& f, const std::string& want) {
    for (long end = wall_ms() + 10000; wall_ms() < end; usleep(20000))
      if (format(f) == want) return true;
    return false;
  }
  void resize(int cols, int rows) {
    shell(t.tmux + " resize-window -t jev -x " + std::to_string(cols) + " -y " + std::to_string(rows));
  }
  // Ends the program: ESC, then Y once the question shows.
  bool quit() {
    t.send("Escape");
    if (!t.wait_for(U8(u8"終了しますか(Y/N):"), 1)) return false;
    t.send("y");
    return t.wait_for("[exit 0]");
  }
};

const std::vector<stored_note> THREE = {{"apple", "red\n"}, {"banana", "yellow\n"}, {"cherry", "dark red\n"}};

// What the program writes before its screen, and its closing message, end
// with a line end: the shell's next line starts on a line of its own.
TEST(TerminalProgram, StartUpMessagesEndWithALineEnd) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  struct {
    const char* args;
    const char8_t* before;  // the line before the closing message
    const char* exit;       // a usage error is 2, any other start that opens nothing 1
  } cases[] = {
      {"memo '#x'", u8" (DB新規作成;大小文字同一)  jev db_file -s  ('#s')", "[exit 2]"},  // the usage text
      {"nosuch", u8"jev nosuch -s で作成します", "[exit 1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    temp_drive drive;
    tmux_program t(std::string(JEV_PROGRAM) + " " + c.args, drive.path);
    ASSERT_TRUE(t.wait_for(c.exit)) << t.screen();
    const std::string screen = t.screen();
    EXPECT_NE(screen.find(U8(c.before) + "\n\n" + U8(u8"JEV..終了") + "\n" + c.exit + "\n"), std::string::npos) << screen;
  }
}

// A terminal without an alternate screen (vt100, the Linux console) is
// cleared when the program ends: no browser is left for the shell to write
// over, only the closing message.
TEST(TerminalProgram, WithoutAnAlternateScreenTheBrowserIsClearedOnExit) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  for (const char* term : {"vt100", "linux"}) {
    SCOPED_TRACE(term);
    temp_drive drive;
    build_notes("memo", 'S', THREE);
    tmux_program t(std::string("TERM=") + term + " " + JEV_PROGRAM + " memo", drive.path);
    pane p{t};
    ASSERT_TRUE(t.wait_for("memo JEV_v0.3", 1)) << t.screen();
    ASSERT_TRUE(p.quit()) << t.screen();
    const std::string screen = t.screen();
    EXPECT_EQ(screen.find("apple"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("JEV_v0.3"), std::string::npos) << screen;
    EXPECT_EQ(trimmed(screen), "\n" + U8(u8"JEV..終了") + "\n[exit 0]") << "the closing message alone";
  }
}

// Ctrl+Z and a TSTP signal put the terminal back and stop the program (run
// from a job-control shell, as a user runs it); fg continues it, it takes
// the terminal again and redraws, and keys work as before (ESC and RET are
// two keys, not Alt+RET).
TEST(TerminalProgram, SuspendGivesTheTerminalBackAndContinueRedraws) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  if (shell("command -v bash").empty()) GTEST_SKIP() << "bash is not installed";
  temp_drive drive;
  build_notes("memo", 'S', THREE);
  tmux_program t("PS1='$ ' bash --norc --noprofile -i", drive.path);
  pane p{t};
  ASSERT_TRUE(t.wait_for("$", 1)) << t.screen();
  const std::string shell_modes = p.modes();  // what the shell keeps at its prompt
  t.send(shell_quote(std::string(JEV_PROGRAM) + " memo") + " Enter");
  ASSERT_TRUE(t.wait_for("memo JEV_v0.3", 1)) << t.screen();
  const std::string pid = p.program_pid(2);
  ASSERT_FALSE(pid.empty());
  for (const char* how : {"C-z", "kill"}) {
    SCOPED_TRACE(how);
    if (std::string(how) == "kill") shell("kill -TSTP " + pid);
    else t.send(how);
    ASSERT_TRUE(p.wait_state(pid, 'T')) << "stopped";
    EXPECT_TRUE(p.wait_format("#{alternate_on}", "0")) << "the shell's screen is back";
    EXPECT_TRUE(t.wait_for("Stopped")) << t.screen();
    EXPECT_EQ(p.wait_modes(shell_modes), shell_modes);
    shell(t.tmux + " send-keys -t jev clear Enter");
    t.send("fg Enter");
    ASSERT_TRUE(p.wait_format("#{alternate_on}", "1")) << t.screen();
    ASSERT_TRUE(t.wait_for("memo JEV_v0.3", 1)) << t.screen();
    EXPECT_TRUE(t.wait_for(U8(u8"│apple"), 2)) << t.screen();
    EXPECT_FALSE(p.cooked()) << "raw again: " << p.modes();
  }
  t.send("Down");
  ASSERT_TRUE(t.wait_for(U8(u8"│banana"), 2)) << t.screen();
  t.send("Escape");
  ASSERT_TRUE(t.wait_for(U8(u8"終了しますか(Y/N):"), 1)) << t.screen();
  t.send("y");
  ASSERT_TRUE(p.wait_format("#{alternate_on}", "0")) << t.screen();
  EXPECT_TRUE(t.wait_for(U8(u8"JEV..終了"))) << t.screen();
  EXPECT_EQ(p.wait_modes(shell_modes), shell_modes);
}

// Where no job-control shell can continue it (an orphaned process group,
// as under a plain sh -c), the stop is dropped and the program carries on
// with the terminal taken again.
TEST(TerminalProgram, SuspendWithoutJobControlCarriesOnInScreenMode) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  temp_drive drive;
  build_notes("memo", 'S', THREE);
  tmux_program t(std::string(JEV_PROGRAM) + " memo", drive.path);
  pane p{t};
  ASSERT_TRUE(t.wait_for("memo JEV_v0.3", 1)) << t.screen();
  t.send("C-z");
  t.send("Down");
  ASSERT_TRUE(t.wait_for(U8(u8"│banana"), 2)) << t.screen();
  EXPECT_EQ(p.format("#{alternate_on}"), "1");
  EXPECT_FALSE(p.cooked()) << p.modes();
  ASSERT_TRUE(p.quit()) << t.screen();
}

// A window narrower than 80 columns or shorter than 5 lines shows one line
// saying how big it must be, and holds the keys; once it is big enough the
// screen is drawn whole at the window's size and the held keys are carried
// out. Starting in a narrow window does the same.
TEST(TerminalProgram, ATooSmallWindowSaysHowBigItMustBe) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  temp_drive drive;
  build_notes("memo", 'S', THREE);
  tmux_program t(std::string(JEV_PROGRAM) + " memo", drive.path);
  pane p{t};
  ASSERT_TRUE(t.wait_for("memo JEV_v0.3", 1)) << t.screen();
  for (auto size : {std::pair{70, 25}, std::pair{60, 10}, std::pair{80, 4}}) {
    p.resize(size.first, size.second);
    const std::string message = "JEV needs a window of 80 x 5 or more (now " + std::to_string(size.first) + " x " +
                                std::to_string(size.second) + ")";
    ASSERT_TRUE(t.wait_for(message.substr(0, size.first), 1)) << t.screen();
    EXPECT_EQ(trimmed(t.screen()), message.substr(0, size.first)) << "one line, nothing piled up";
  }
  t.send("Down");  // held until the screen shows again
  p.resize(80, 25);
  ASSERT_TRUE(t.wait_for("memo JEV_v0.3", 1)) << t.screen();
  EXPECT_TRUE(t.wait_for(U8(u8"│banana"), 2)) << t.screen();
  EXPECT_EQ(t.line(25).substr(t.line(25).size() - 5), "    3") << t.screen();
  ASSERT_TRUE(p.quit()) << t.screen();
}

// The screen follows the window, up and down: the key bar and the count on
// its last line, the list and the preview's rule as long as it is, the
// cursor row kept; a resize while a question waits is taken once it is
// answered.
TEST(TerminalProgram, TheScreenFollowsTheWindowsSize) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  temp_drive drive;
  build_notes("memo", 'S', THREE);
  tmux_program t(std::string(JEV_PROGRAM) + " memo", drive.path);
  pane p{t};
  ASSERT_TRUE(t.wait_for("memo JEV_v0.3", 1)) << t.screen();
  t.send("Down");
  ASSERT_TRUE(t.wait_for(U8(u8"│banana"), 2)) << t.screen();
  struct {
    int cols, rows;
  } sizes[] = {{120, 40}, {80, 20}, {200, 50}, {80, 25}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s.cols) + "x" + std::to_string(s.rows));
    p.resize(s.cols, s.rows);
    const int lines = s.rows > 42 ? 42 : s.rows;  // the list's tables hold 40 rows
    ASSERT_TRUE(t.wait_for("    3", lines)) << t.screen();
    EXPECT_TRUE(t.wait_for(U8(u8"│banana"), 2)) << t.screen();
    EXPECT_TRUE(t.wait_for(U8(u8"├") + repeated(U8(u8"─"), s.cols - 24), 3)) << t.screen();
    for (int y = lines + 1; y <= s.rows; ++y) EXPECT_EQ(t.line(y), "") << "line " << y << "\n" << t.screen();
  }
  t.send("Escape");
  ASSERT_TRUE(t.wait_for(U8(u8"終了しますか(Y/N):"), 1)) << t.screen();
  p.resize(100, 30);  // the question keeps the screen; the list follows once it is answered
  t.send("n");
  ASSERT_TRUE(t.wait_for("    3", 30)) << t.screen();
  EXPECT_TRUE(t.wait_for(U8(u8"├") + repeated(U8(u8"─"), 76), 3)) << t.screen();
  EXPECT_EQ(t.line(1).find(U8(u8"終了しますか")), std::string::npos) << t.screen();
  ASSERT_TRUE(p.quit()) << t.screen();
}

// The progress count of a long import on the screen ("=" and six digits),
// "" while there is none.
std::string progress_count(tmux_program& t) {
  std::smatch m;
  const std::string s = t.screen();
  return std::regex_search(s, m, std::regex("=[0-9]{6}")) ? m.str() : "";
}

// A resize while a long import writes its count: the count goes on being
// drawn at the new size while the import runs, and the list that follows
// it has the new size.
TEST(TerminalProgram, AResizeDuringALongImportKeepsItsCountShowing) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
#ifdef JEV_CHECK_UNITS
  GTEST_SKIP() << "make debug checks the whole database after each of the import's 60,000 units: it takes minutes";
#endif
  temp_drive drive;
  build_notes("memo", 'S', THREE);
  std::string lines;
  for (int i = 0; i < 60000; ++i) lines += "title " + std::to_string(100000 + i) + ":note\n";
  write_host_file(drive.at("in.txt"), lines);
  // The resize is the subject, not the history: the import runs without it.
  write_host_file(drive.at("JEV.DEF"), "memo;\r\nhistory=off\r\n");
  tmux_program t(std::string(JEV_PROGRAM) + " memo", drive.path);
  pane p{t};
  ASSERT_TRUE(t.wait_for("memo JEV_v0.3", 1)) << t.screen();
  t.send("F5 in.txt Enter : Enter y Enter");
  std::string shown;
  for (long end = wall_ms() + 10000; (shown = progress_count(t)).empty() && wall_ms() < end;) usleep(20000);
  ASSERT_FALSE(shown.empty()) << t.screen();
  p.resize(120, 30);
  std::string later = shown;
  for (long end = wall_ms() + 10000; (later == shown || later.empty()) && wall_ms() < end; later = progress_count(t))
    usleep(20000);
  EXPECT_NE(later, shown) << "the count goes on after the resize\n" << t.screen();
  EXPECT_FALSE(later.empty()) << t.screen();
  ASSERT_TRUE(t.wait_for("60003", 30)) << t.screen();
  EXPECT_TRUE(t.wait_for(U8(u8"├") + repeated(U8(u8"─"), 96), 3)) << t.screen();
  ASSERT_TRUE(p.quit()) << t.screen();
}

TEST(TerminalProgram, StartingInANarrowWindowSaysHowBigItMustBe) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  temp_drive drive;
  build_notes("memo", 'S', THREE);
  tmux_program t("stty cols 60 rows 20 && " + std::string(JEV_PROGRAM) + " memo", drive.path);
  pane p{t};
  ASSERT_TRUE(t.wait_for("JEV needs a window of 80 x 5 or more (now 60 x 20)", 1)) << t.screen();
  p.resize(81, 26);
  ASSERT_TRUE(t.wait_for("memo JEV_v0.3", 1)) << t.screen();
  EXPECT_TRUE(t.wait_for("    3", 26)) << "the window's 26 lines\n" << t.screen();
  ASSERT_TRUE(p.quit()) << t.screen();
}

// The terminating signals end the program with 128 + the signal and the
// terminal restored; the crash signals restore it and take their default
// action. The database is closed whole either way.
TEST(TerminalProgram, SignalsEndTheProgramWithTheTerminalRestored) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  struct {
    const char* signal;
    int status;
  } cases[] = {{"INT", 130}, {"TERM", 143}, {"HUP", 129}, {"QUIT", 131}, {"ILL", 132}, {"ABRT", 134}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    temp_drive drive;
    build_notes("memo", 'S', THREE);
    tmux_program t(std::string(JEV_PROGRAM) + " memo", drive.path);
    pane p{t};
    ASSERT_TRUE(t.wait_for("memo JEV_v0.3", 1)) << t.screen();
    shell("kill -" + std::string(c.signal) + " " + p.program_pid());
    ASSERT_TRUE(t.wait_for("[exit " + std::to_string(c.status) + "]")) << t.screen();
    EXPECT_EQ(p.format("#{alternate_on}"), "0");
    EXPECT_TRUE(p.cooked()) << p.modes();
    int status = -1;
    std::string check = shell("cd " + shell_quote(drive.path) + " && " + program_dir() + "/jevdb check memo", &status);
    EXPECT_EQ(status, 0) << check;
  }
}

// A terminating signal during a long import ends the program between two
// records: status 128 + the signal, the database closed whole, its record
// count true to the records it holds.
TEST(JevHeadlessProgram, ASignalEndsALongImportBetweenTwoRecords) {
  temp_drive drive;
  build_notes("memo", 'S', THREE);
  std::string lines;
  for (int i = 0; i < 60000; ++i) lines += "title " + std::to_string(100000 + i) + ":note\n";
  write_host_file(drive.at("in.txt"), lines);
  write_host_file(drive.at("keys.txt"), "F5 \"in.txt\" RET \":\" RET \"y\" RET RET ESC \"Y\"\n");
  int status = -1;
  const long start = wall_ms();
  const std::string out = shell("cd " + shell_quote(drive.path) + " && { JEV_KEYS=keys.txt JEV_SCREEN=screen.txt " +
                                    JEV_PROGRAM + " memo > /dev/null & pid=$!; " +
                                    // The signal comes once the import has stored its first notes: the
                                    // data file has grown (the program still running).
                                    "db=$(ls | grep -i '^memo\\.db$'); size=$(stat -c %s \"$db\"); " +
                                    "while [ \"$(stat -c %s \"$db\")\" -le \"$size\" ] && kill -0 $pid 2>/dev/null; " +
                                    "do sleep 0.01; done; kill -TERM $pid; wait $pid; echo \"status $?\"; }",
                                &status);
  EXPECT_NE(out.find("status 143"), std::string::npos) << out;
  EXPECT_LT(wall_ms() - start, 6000) << "it ended soon after the signal";
  std::string check = shell("cd " + shell_quote(drive.path) + " && " + program_dir() + "/jevdb check memo", &status);
  EXPECT_EQ(status, 0) << check;
  const std::vector<std::string> titles = stored_titles("memo");
  EXPECT_EQ(stored_count("memo"), static_cast<long>(titles.size()));
  EXPECT_LT(titles.size(), 60003u) << "the import did not run to its end";
}

// jevdb ends between two input lines on a terminating signal, closes the
// database and says so in its status; SIGXFSZ does not kill it, the write
// past the size limit fails as a write error.
TEST(JevdbSignalsProgram, SignalsEndARunAndTheSizeLimitIsAWriteError) {
  temp_drive drive;
  build_notes("memo", 'S', THREE);
  const std::string jevdb = program_dir() + "/jevdb";
  const std::string in = "cd " + shell_quote(drive.path) + " && ";
  int status = -1;
  // Input that waits: the signal arrives while jevdb reads, once it has
  // read the first line (the bytes it read have grown by the line's 8 and it
  // waits in a read of its standard input again).
  const std::string reading = "{ grep -q '^0 0x0 ' /proc/$pid/syscall || ! kill -0 $pid; }";
  const std::string bytes_read = "$(sed -n 's/^rchar: //p' /proc/$pid/io)";
  std::string out = shell(in + "mkfifo input && { " + jevdb + " add memo Title < input & pid=$!; exec 3> input; " +
                              "until " + reading + "; do sleep 0.01; done; before=" + bytes_read + "; " +
                              "printf ' \\tfig\\tf\\n' >&3; " +
                              "until [ " + bytes_read + " -ge $((before + 8)) ] && " + reading + "; do sleep 0.01; done; " +
                              "kill -TERM $pid; wait $pid; echo \"status $?\"; " +
                              "printf ' \\tgrape\\tg\\n' >&3; }",
                          &status);
  EXPECT_NE(out.find("status 143"), std::string::npos) << out;
  std::string listed = shell(in + jevdb + " list memo Title", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(listed.find("fig"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("grape"), std::string::npos) << listed;
  shell(in + jevdb + " check memo", &status);
  EXPECT_EQ(status, 0);

  std::string many;
  for (int i = 0; i < 3000; ++i) many += " \tlong title number " + std::to_string(i) + "\t" + std::string(200, 'x') + "\n";
  write_host_file(drive.at("many.txt"), many);
  out = shell(in + "(ulimit -f 200; " + jevdb + " add memo Title < many.txt; echo \"status $?\")", &status);
  EXPECT_NE(out.find("status 1\n"), std::string::npos) << "a failed write, not SIGXFSZ (153): " << out;
}

}  // namespace
