// jevdb add and delete killed at random moments, by SIGKILL and by SIGINT:
// after each kill the check passes and the database holds the records of
// exactly a prefix of the input lines (of the deletes: all but a prefix).
#include <gtest/gtest.h>
#include <signal.h>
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
  // Starts jevdb on the input file and sends the signal after a random
  // while (or lets it end when it is faster).
  void run_and_kill(const std::string& args, int sig, int max_ms) {
    pid_t pid = fork();
    if (pid == 0) {
      std::string cmd = "cd '" + dir.path + "' && exec " JEV_BINARY_DIR "/jevdb " + args + " < in.txt > /dev/null 2> err.txt";
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(0, max_ms * 1000)(rng)));
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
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
    // Adds: each run takes the lines not stored yet.
    int stored = 0;
    for (int r = 0; r < 12 && stored < LINES; ++r, ++round) {
      write_host_file(dir.at("in.txt"), lines(stored, LINES, true));
      // With --sync every line is a unit of its own, forced: kills then
      // often fall inside a unit's writes.
      run_and_kill(round % 4 == 1 ? "add --sync kills Title" : "add kills Title", round % 3 == 2 ? SIGINT : SIGKILL,
                   full_ms * (LINES - stored) / LINES + 20);
      ++kills;
      rolled_back += jevdb("stat kills") == 0 && read_host_file(dir.at("out.txt")).find("rolled back") != std::string::npos;
      const std::string context = "add round " + std::to_string(round);
      std::vector<std::string> t = titles_checked(context);
      ASSERT_GE(static_cast<int>(t.size()), stored) << context << ": nothing stored before is lost";
      ASSERT_LE(static_cast<int>(t.size()), LINES) << context;
      for (size_t i = 0; i < t.size(); ++i) ASSERT_EQ(t[i], title_of(static_cast<int>(i))) << context;
      stored = static_cast<int>(t.size());
    }
    if (stored < LINES) ASSERT_EQ(jevdb("add kills Title", lines(stored, LINES, true)), 0);
    ASSERT_EQ(titles_checked("all added").size(), static_cast<size_t>(LINES));
    // Deletes, in Title order: what is left is always a suffix.
    int deleted = 0;
    for (int r = 0; r < 12 && deleted < LINES; ++r, ++round) {
      write_host_file(dir.at("in.txt"), lines(deleted, LINES, false));
      run_and_kill("delete kills Title", round % 3 == 2 ? SIGINT : SIGKILL, full_ms * (LINES - deleted) / LINES + 20);
      ++kills;
      const std::string context = "delete round " + std::to_string(round);
      std::vector<std::string> t = titles_checked(context);
      const int left = static_cast<int>(t.size());
      ASSERT_LE(left, LINES - deleted) << context;
      for (int i = 0; i < left; ++i) ASSERT_EQ(t[static_cast<size_t>(i)], title_of(LINES - left + i)) << context;
      deleted = LINES - left;
    }
    if (deleted < LINES) ASSERT_EQ(jevdb("delete kills Title", lines(deleted, LINES, false)), 0);
    ASSERT_TRUE(titles_checked("all deleted").empty());
  }
  EXPECT_GE(kills, 24);
  std::printf("%d kills in runs of %d ms at most, %d found a unit to roll back\n", kills, full_ms, rolled_back);
}

}  // namespace
