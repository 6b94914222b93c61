// jevdb add and delete on a note database killed at random moments (a
// seeded loop): after each kill every note the notebook holds has its added
// event in the history, and every note gone from it its deleted event.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <random>
#include <set>
#include <string>

#include "history/history.h"
#include "storage/isam/isam.h"
#include "storage/jevdb_fixture.h"

namespace {

constexpr int LINES = 3500;

std::string title_of(int i) {
  char t[16];
  std::snprintf(t, sizeof t, "n%05d", i);
  return t;
}

struct history_kill : jevdb_fixture {
  std::mt19937 rng{20270103};

  // Starts jevdb with the input on a pipe, waits until it has read it (the
  // pipe is empty), then lets a random while pass and kills it.
  void run_and_kill(const std::string& args, const std::string& input, int most_ms) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[0], 0);
      close(fds[0]);
      close(fds[1]);
      const std::string cmd = "cd '" + dir.path + "' && exec " JEV_BINARY_DIR "/jevdb " + args + " > /dev/null 2> err.txt";
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    close(fds[0]);
    void (*was)(int) = signal(SIGPIPE, SIG_IGN);
    // Less than all of the input, so that the run is still waiting for more
    // however fast it is.
    const std::string part = input.substr(0, input.rfind('\n', input.size() - 2) + 1);
    for (size_t at = 0; at < part.size();) {
      const ssize_t w = write(fds[1], part.data() + at, part.size() - at);
      if (w <= 0) break;
      at += static_cast<size_t>(w);
    }
    for (int unread = 1, waited = 0; waited < 60000 && unread > 0; ++waited) {
      if (ioctl(fds[1], FIONREAD, &unread) != 0) break;
      if (unread > 0) usleep(1000);
    }
    usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(0, most_ms * 1000)(rng)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fds[1]);
    signal(SIGPIPE, was);
  }

  // The notes of the notebook (Title and Note), after its journal and its
  // history's are put back by an open.
  std::set<std::string> notes() {
    isam_db* db = isamopen("C:\\MEMO", exact_compare);
    EXPECT_NE(db, nullptr);
    std::set<std::string> out;
    if (db == nullptr) return out;
    isam_index* title = isamindex(db, "Title");
    std::vector<char> buffer(32768);
    char* values[4] = {};
    for (int r = isamfirst(db, title); r == 1; r = isamnext(db, title)) {
      EXPECT_EQ(isamread(db, title, values, buffer.data(), static_cast<int>(buffer.size())), 1);
      if (std::string(values[1]) != "\x01") out.insert(std::string(values[1]) + "\t" + values[2]);
    }
    isamclose(db);
    return out;
  }
  // The events, "A\tn00001\tnote", after an open that puts its journal back.
  std::set<std::string> events() {
    std::string problem;
    history* h = history_open("C:\\MEMO.DB", -1, false, problem);
    EXPECT_NE(h, nullptr) << problem;
    std::set<std::string> out;
    if (h == nullptr) return out;
    history_each(h, [&](const history_event& e) {
      out.insert(std::string(1, e.kind) + "\t" + e.title + "\t" + e.note);
      return true;
    });
    history_close(h);
    return out;
  }
};

using JevdbHistoryKillProgram = history_kill;

TEST_F(JevdbHistoryKillProgram, AfterEveryKillEachNoteAndEachGoneNoteHasItsEvent) {
  ASSERT_EQ((run("-x create memo Item Title Note"), status), 0) << err();
  ASSERT_EQ((run("-x index memo Title Title"), status), 0) << err();
  ASSERT_EQ((run("add memo Title", " \t\\x01\t      0,N,      0,                 \n"), status), 0) << err();
  // How long a whole add takes here, with its history: the kills fall
  // inside such runs, across the commits of their groups of lines.
  ASSERT_EQ((run("-x create probe Item Title Note"), status), 0) << err();
  ASSERT_EQ((run("-x index probe Title Title"), status), 0) << err();
  ASSERT_EQ((run("add probe Title", " \t\\x01\t      0,N,      0,                 \n"), status), 0) << err();
  std::string probe;
  for (int i = 0; i < LINES; ++i) probe += " \t" + title_of(i) + "\tprobe\n";
  timespec t0{}, t1{};
  clock_gettime(CLOCK_MONOTONIC, &t0);
  ASSERT_EQ((run("add probe Title", probe), status), 0) << err();
  clock_gettime(CLOCK_MONOTONIC, &t1);
  const int full_ms = static_cast<int>((t1.tv_sec - t0.tv_sec) * 1000 + (t1.tv_nsec - t0.tv_nsec) / 1000000);
  std::string deletes;
  for (int i = 0; i < LINES; ++i) deletes += title_of(i) + "\n";
  std::set<std::string> seen;  // every note the notebook ever held
  for (int round = 0; round < 10; ++round) {
    const bool deleting = round % 2 == 1;
    const bool sync = round % 3 == 0;
    SCOPED_TRACE("round " + std::to_string(round));
    // Each round's notes are its own, so no event of an earlier round can
    // stand for them.
    std::string adds;
    for (int i = 0; i < LINES; ++i) adds += " \t" + title_of(i) + "\tnote " + std::to_string(i) + " of round " + std::to_string(round) + "\n";
    run_and_kill(std::string(sync ? "--sync " : "") + (deleting ? "delete" : "add") + " memo Title",
                 deleting ? deletes : adds, sync ? 300 : full_ms);
    const std::set<std::string> now = notes();
    const std::set<std::string> ev = events();
    for (const auto& n : now) {
      EXPECT_TRUE(ev.count("A\t" + n)) << "in the notebook without its event: " << n;
      seen.insert(n);
    }
    for (const auto& n : seen) {
      if (!now.count(n)) {
        EXPECT_TRUE(ev.count("D\t" + n)) << "gone without its event: " << n;
      }
    }
  }
  EXPECT_GT(seen.size(), 0u) << "the adds stored notes before their kills";
  EXPECT_EQ((run("check memo"), status), 0) << err();
}

}  // namespace
