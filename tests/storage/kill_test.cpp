// jevdb add and delete killed at random moments, by SIGKILL and by SIGINT:
// after each kill the check passes and the database holds the records of
// exactly a prefix of the input lines (of the deletes: all but a prefix).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

constexpr int LINES = 4000;

std::string title_of(int i) {
  char t[16];
  std::snprintf(t, sizeof t, "t%05d", i);
  return t;
}

struct kill_fixture : ::testing::Test {
  temp_dir dir;
  std::mt19937 rng{20261220};

  int jevdb(const std::string& args, const std::string& input = "") {
    write_host_file(dir.at("in.txt"), input);
    std::string cmd = "cd '" + dir.path + "' && " JEV_BINARY_DIR "/jevdb " + args + " < in.txt > out.txt 2> err.txt";
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  // Starts jevdb with its input on a pipe, writes it a random number of the
  // lines (never all of them, and never the end of the input), waits a
  // random while for it to work through them and sends the signal. The run
  // cannot end before the signal however slow or fast the machine is, and
  // the signal falls while it stores lines or waits for the next.
  void run_and_kill(const std::string& args, const std::string& input, int sig, int max_ms) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[0], 0);
      close(fds[0]);
      close(fds[1]);
      std::string cmd = "cd '" + dir.path + "' && exec " JEV_BINARY_DIR "/jevdb " + args + " > /dev/null 2> err.txt";
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    close(fds[0]);
    // The line ends, to cut the input after a random line.
    std::vector<size_t> ends;
    for (size_t at = input.find('\n'); at != std::string::npos; at = input.find('\n', at + 1)) ends.push_back(at + 1);
    ASSERT_GE(ends.size(), 2u);
    const size_t lines_sent = std::uniform_int_distribution<size_t>(1, ends.size() - 1)(rng);
    const size_t bytes = ends[lines_sent - 1];
    // A jevdb that ended early must not end the test by SIGPIPE.
    void (*was)(int) = signal(SIGPIPE, SIG_IGN);
    for (size_t at = 0; at < bytes;) {
      ssize_t w = write(fds[1], input.data() + at, bytes - at);
      if (w <= 0) break;
      at += static_cast<size_t>(w);
    }
    // The random while counts from the first read: a signal before that
    // would find the program still starting, before it catches any.
    for (int unread = static_cast<int>(bytes), waited = 0; waited < 60000; ++waited) {
      if (ioctl(fds[1], FIONREAD, &unread) != 0 || unread < static_cast<int>(bytes)) break;
      usleep(1000);
    }
    const long long most_us = 1000LL * max_ms * static_cast<long long>(lines_sent) / LINES + 20000;
    usleep(static_cast<useconds_t>(std::uniform_int_distribution<long long>(0, most_us)(rng)));
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fds[1]);
    signal(SIGPIPE, was);
    // It was still running: SIGKILL ends it at once, SIGINT after it has
    // closed the database.
    if (sig == SIGKILL)
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << args << ": status " << status;
    else
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + sig) << args << ": status " << status;
  }
  // The titles in the database in Title order; the check must pass.
  std::vector<std::string> titles_checked(const std::string& context) {
    EXPECT_EQ(jevdb("check kills"), 0) << context << "\n" << read_host_file(dir.at("out.txt"));
    EXPECT_EQ(jevdb("list kills Title"), 0) << context;
    std::vector<std::string> out;
    std::string all = read_host_file(dir.at("out.txt"));
    for (size_t at = 0; at < all.size();) {
      size_t nl = all.find('\n', at);
      std::string line = all.substr(at, nl - at);
      size_t tab = line.find('\t');
      out.push_back(line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1));
      at = nl + 1;
    }
    return out;
  }
  std::string lines(int from, int to, bool whole) {
    std::string s;
    for (int i = from; i < to; ++i) s += whole ? " \t" + title_of(i) + "\tnote of " + title_of(i) + "\n" : title_of(i) + "\n";
    return s;
  }
};

using JevdbKillProgram = kill_fixture;

TEST_F(JevdbKillProgram, KilledAddsAndDeletesLeaveAPrefixOfTheirLines) {
  ASSERT_EQ(jevdb("create kills Item Title Note"), 0);
  ASSERT_EQ(jevdb("index kills Title Title"), 0);
  // How long a whole run takes here: the kills fall inside runs.
  ASSERT_EQ(jevdb("create probe Item Title Note"), 0);
  ASSERT_EQ(jevdb("index probe Title Title"), 0);
  timespec t0{}, t1{};
  clock_gettime(CLOCK_MONOTONIC, &t0);
  ASSERT_EQ(jevdb("add probe Title", lines(0, LINES, true)), 0);
  clock_gettime(CLOCK_MONOTONIC, &t1);
  const int full_ms = static_cast<int>((t1.tv_sec - t0.tv_sec) * 1000 + (t1.tv_nsec - t0.tv_nsec) / 1000000);
  int kills = 0, rolled_back = 0, round = 0;
  for (int cycle = 0; cycle < 3; ++cycle) {
    // Adds: each run takes the lines not stored yet (a killed run is sent
    // at least one line and never the last one).
    int stored = 0;
    for (int r = 0; r < 12 && stored < LINES - 1; ++r, ++round) {
      // With --sync every line is a unit of its own, forced: kills then
      // often fall inside a unit's writes.
      run_and_kill(round % 4 == 1 ? "add --sync kills Title" : "add kills Title", lines(stored, LINES, true),
                   round % 3 == 2 ? SIGINT : SIGKILL, full_ms);
      ++kills;
      rolled_back += jevdb("stat kills") == 0 && read_host_file(dir.at("out.txt")).find("rolled back") != std::string::npos;
      const std::string context = "add round " + std::to_string(round);
      std::vector<std::string> t = titles_checked(context);
      ASSERT_GE(static_cast<int>(t.size()), stored) << context << ": nothing stored before is lost";
      ASSERT_LE(static_cast<int>(t.size()), LINES) << context;
      for (size_t i = 0; i < t.size(); ++i) ASSERT_EQ(t[i], title_of(static_cast<int>(i))) << context;
      stored = static_cast<int>(t.size());
    }
    if (stored < LINES) {
      ASSERT_EQ(jevdb("add kills Title", lines(stored, LINES, true)), 0);
    }
    ASSERT_EQ(titles_checked("all added").size(), static_cast<size_t>(LINES));
    // Deletes, in Title order: what is left is always a suffix.
    int deleted = 0;
    for (int r = 0; r < 12 && deleted < LINES - 1; ++r, ++round) {
      run_and_kill("delete kills Title", lines(deleted, LINES, false), round % 3 == 2 ? SIGINT : SIGKILL, full_ms);
      ++kills;
      const std::string context = "delete round " + std::to_string(round);
      std::vector<std::string> t = titles_checked(context);
      const int left = static_cast<int>(t.size());
      ASSERT_LE(left, LINES - deleted) << context;
      for (int i = 0; i < left; ++i) ASSERT_EQ(t[static_cast<size_t>(i)], title_of(LINES - left + i)) << context;
      deleted = LINES - left;
    }
    if (deleted < LINES) {
      ASSERT_EQ(jevdb("delete kills Title", lines(deleted, LINES, false)), 0);
    }
    ASSERT_TRUE(titles_checked("all deleted").empty());
  }
  std::printf("%d kills in runs of %d ms at most, %d found a unit to roll back\n", kills, full_ms, rolled_back);
}

}  // namespace
