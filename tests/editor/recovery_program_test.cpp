// The recovery file in the real program on a pseudo-terminal: a hangup while
// typing keeps every typed key and the next jev offers the text; SIGKILL at
// seeded random moments of typing loses at most the last 100 keys or second.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "editor/editor_fixture.h"
#include "editor/recovery.h"
#include "support/note_build.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

long now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// jev memo on a pseudo-terminal of 80 x 25 in the folder; what it writes is
// read all the time (so it never waits on a full terminal) and kept.
struct pty_jev {
  pid_t pid = -1;
  int master = -1;
  std::thread reader;
  std::mutex lock;
  std::string out;

  explicit pty_jev(const std::string& folder) {
    winsize ws{25, 80, 0, 0};
    pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      unsetenv("JEV_KEYS");
      unsetenv("JEV_SCREEN");
      unsetenv("JEV_DRIVES");
      execl(JEV_PROGRAM, "jev", "memo", static_cast<char*>(nullptr));
      _exit(127);
    }
    reader = std::thread([this] {
      char buf[4096];
      for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) {
        std::lock_guard<std::mutex> g(lock);
        out.append(buf, static_cast<size_t>(n));
      }
    });
  }
  ~pty_jev() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(master);
    reader.join();
  }
  void send(const std::string& bytes) { ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  // Waits until the output since `from` holds the text; false after 20 s.
  bool wait_for(const std::string& text, size_t from = 0) {
    for (long end = now_ms() + 20000; now_ms() < end; usleep(5000)) {
      std::lock_guard<std::mutex> g(lock);
      if (out.size() > from && out.find(text, from) != std::string::npos) return true;
    }
    return false;
  }
  // The bytes written to the terminal that the program has not read yet, or
  // -1 when they cannot be counted.
  int unread_input() const {
    const char* name = ptsname(master);
    if (name == nullptr) return -1;
    const int fd = open(name, O_RDWR | O_NOCTTY);
    if (fd < 0) return -1;
    int n = -1;
    if (ioctl(fd, FIONREAD, &n) != 0) n = -1;
    close(fd);
    return n;
  }
  size_t seen() {
    std::lock_guard<std::mutex> g(lock);
    return out.size();
  }
  // Signals it and waits for its end: the exit status, or 128 + the signal
  // that ended it.
  int end_with(int sig) {
    kill(pid, sig);
    int st = 0;
    waitpid(pid, &st, 0);
    pid = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
};

// The recovery files in the private folder.
std::vector<std::string> recovery_files(const temp_drive& drive) { return drive.working_names("REC"); }

// Opens the editor on a new note and goes to its Note: F2, then TAB once
// the key bar shows.
void open_new_note(pty_jev& j) {
  ASSERT_TRUE(j.wait_for("apple")) << j.out;
  const size_t from = j.seen();
  j.send("\x1bOQ");  // F2
  ASSERT_TRUE(j.wait_for("Done", from)) << j.out;
  j.send("\t");
}

TEST(RecoveryProgram, AHangupWhileTypingKeepsEveryKeyAndTheNextJevOffersIt) {
  temp_drive drive;
  build_notes("memo", 'S', {{"apple", "red\n"}});
  const std::string typed = "Four sentences typed. The second one. A third. And the last one!";
  {
    pty_jev j(drive.path);
    open_new_note(j);
    const size_t from = j.seen();
    j.send(typed);
    // Every key was read once the last one is drawn (its only "!").
    ASSERT_TRUE(j.wait_for("!", from)) << j.out;
    EXPECT_EQ(j.end_with(SIGHUP), 128 + SIGHUP);
  }
  std::vector<std::string> files = recovery_files(drive);
  ASSERT_EQ(files.size(), 1u);
  recovery_text t;
  ASSERT_TRUE(recovery_parse(read_host_file(drive.state_folder_host() + "/" + files[0]), t));
  EXPECT_TRUE(t.was_new);
  EXPECT_EQ(t.note, typed + "\n") << "every typed key";

  // The next jev says so on line 1; ESC keeps the file for later.
  headless_program jev(JEV_PROGRAM, drive.path);
  jev.run("memo", "snap ESC ESC \"Y\"");
  ASSERT_FALSE(jev.dumps().empty());
  const std::string line1 = dump_line(jev.dumps()[0], 1);
  EXPECT_EQ(line1.find(U8(u8"編集中の文書があります")), 0u) << jev.dumps()[0];
  EXPECT_NE(line1.find(U8(u8"取り込みますか(Y/N):")), std::string::npos) << jev.dumps()[0];
  EXPECT_EQ(recovery_files(drive), files);
  // Y takes it into the editor, F10 stores it, and the file is gone.
  jev.run("memo", "\"Y\" snap F10 ESC \"Y\"");
  EXPECT_EQ(jev.status, 0);
  ASSERT_FALSE(jev.dumps().empty());
  EXPECT_EQ(dump_line(jev.dumps()[0], 4), typed) << jev.dumps()[0];
  EXPECT_TRUE(recovery_files(drive).empty());
  const std::vector<stored_note> notes = stored_notes("memo");
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].note, typed + "\n");
}

TEST(RecoveryProgram, ASecondWithoutAKeyWritesWhatWasTyped) {
  temp_drive drive;
  build_notes("memo", 'S', {{"apple", "red\n"}});
  pty_jev j(drive.path);
  open_new_note(j);
  // Ten keys, then none: neither 100 keys nor a next key comes to write them.
  j.send("ten keys!!");
  recovery_text t;
  for (long end = now_ms() + 20000; now_ms() < end && t.note != "ten keys!!\n"; usleep(10000)) {
    const std::vector<std::string> files = recovery_files(drive);
    if (files.size() == 1) recovery_parse(read_host_file(drive.state_folder_host() + "/" + files[0]), t);
  }
  EXPECT_EQ(t.note, "ten keys!!\n");
  EXPECT_EQ(j.end_with(SIGKILL), 128 + SIGKILL);
  EXPECT_EQ(recovery_files(drive).size(), 1u) << "kept after the kill";
}

// SIGKILL at seeded random moments while keys are typed at two speeds (fast:
// the 100-key rule writes; slow: the one-second rule does). The recovery file
// must hold the typed text up to some key, exactly, and the keys it lacks
// must be at most the last 100 and at most the last second of typing, besides
// the keys still on their way to the program when it was killed: those in the
// terminal's input queue, counted at the kill, and those taken from it but not
// yet handled (at most one read of 64 bytes, and only keys of the last 100 ms
// before the kill: an older key left in the program's hands would be a key
// it read and then sat on). A loaded machine delays the program: the queue
// shows by how much.
TEST(RecoveryKillProgram, ASigkillWhileTypingLosesAtMostTheLast100KeysOrSecond) {
  const unsigned seed = 27;
  std::mt19937 random(seed);
  int worst_keys = 0;
  long worst_ms = 0;
  std::printf("seed %u\n", seed);
  for (int trial = 0; trial < 6; ++trial) {
    temp_drive drive;
    build_notes("memo", 'S', {{"apple", "red\n"}});
    const int pace_ms = trial % 2 == 0 ? 2 : 15;
    pty_jev j(drive.path);
    open_new_note(j);
    // Lines of 59 letters and RET: no line nears the fold limit.
    std::string sent;
    std::vector<long> at;
    long kill_at = -1;
    const long after_file_ms = std::uniform_int_distribution<long>(0, 2500)(random);
    for (int i = 0; i < 20000; ++i) {
      const char c = i % 60 == 59 ? '\r' : static_cast<char>('a' + i % 26);
      j.send(std::string(1, c));
      sent += c == '\r' ? '\n' : c;
      at.push_back(now_ms());
      if (kill_at < 0 && !recovery_files(drive).empty()) kill_at = now_ms() + after_file_ms;
      if (kill_at >= 0 && now_ms() >= kill_at) break;
      usleep(static_cast<useconds_t>(pace_ms * 1000));
    }
    ASSERT_GE(kill_at, 0) << "no recovery file while typing";
    const int queued = j.unread_input();
    ASSERT_GE(queued, 0);
    const long killed = now_ms();
    EXPECT_EQ(j.end_with(SIGKILL), 128 + SIGKILL);
    const std::vector<std::string> files = recovery_files(drive);
    ASSERT_EQ(files.size(), 1u);
    recovery_text t;
    ASSERT_TRUE(recovery_parse(read_host_file(drive.state_folder_host() + "/" + files[0]), t));
    // The Note as rebuilt: its last line followed by a line break.
    ASSERT_FALSE(t.note.empty());
    const std::string held = t.note.substr(0, t.note.size() - 1);
    ASSERT_LE(held.size(), sent.size());
    EXPECT_EQ(held, sent.substr(0, held.size())) << "the file holds the typed text up to a key, exactly";
    const int lost = static_cast<int>(sent.size() - held.size());
    int recent = 0;
    for (size_t i = 0; i + static_cast<size_t>(queued) < at.size(); ++i)
      if (at[i] > killed - 100) ++recent;
    const int in_flight = std::min(lost, queued + std::min(recent, 64));
    // The typing time of the lost keys the program had: from the first lost
    // key to the last one that had reached it.
    const size_t first_lost = sent.size() - static_cast<size_t>(lost);
    const size_t last_had = sent.size() - 1 - static_cast<size_t>(in_flight);
    const long lost_ms = lost - in_flight <= 0 ? 0 : at[last_had] - at[first_lost];
    std::printf("trial %d: %d ms a key, %zu keys typed, killed %ld ms after the file appeared, %d unread, %zu kept, %d lost (%ld ms of typing)\n",
                trial, pace_ms, sent.size(), after_file_ms, queued, held.size(), lost, lost_ms);
    EXPECT_LE(lost, 100 + in_flight) << "trial " << trial;
    EXPECT_LE(lost_ms, 1100) << "trial " << trial;
    worst_keys = std::max(worst_keys, lost);
    worst_ms = std::max(worst_ms, lost_ms);
  }
  std::printf("worst case: %d keys lost, %ld ms of typing\n", worst_keys, worst_ms);
}

}  // namespace
