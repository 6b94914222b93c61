// jev when memory runs out where no check of its own stands (a C++
// allocation that fails): its "no memory" exit with status 1 and the
// terminal restored, never a signal. Under ever smaller data limits an open
// of a database of 100,000 notes either works, fails with its message, or
// ends in "no memory".
#include <gtest/gtest.h>

#include <string>

#include "support/program_run.h"
#include "support/text.h"
#include "support/sanitized.h"
#include "support/temp_dir.h"

namespace {

// A note database of n notes in the folder, made by jevdb.
void make_notes(const std::string& folder, int n) {
  std::string in = " \t\x01\t      0,S,      0,                 \n";
  for (int i = 0; i < n; ++i) in += " \tt" + std::to_string(100000 + i) + "\tnote " + std::to_string(i) + "\n";
  write_host_file(folder + "/in.txt", in);
  int status = -1;
  const std::string jevdb = shell_quote(JEV_BINARY_DIR "/jevdb");
  shell("cd " + shell_quote(folder) + " && " + jevdb + " create memo Item Title Note && " + jevdb +
            " index memo Title Title && " + jevdb + " add memo Title < in.txt",
        &status);
  ASSERT_EQ(status, 0);
}

// jev under a limit on its data segment, through prlimit at its full path
// (the headless runs have no PATH).
std::string limited(const std::string& prlimit, long long bytes) {
  return prlimit + " --data=" + std::to_string(bytes) + " " JEV_PROGRAM;
}

TEST(EntryNoMemoryProgram, AnAllocationThatFailsIsTheNoMemoryExitWithStatusOne) {
  if (SANITIZED) GTEST_SKIP() << "the sanitizers' shadow memory does not start under a data limit";
#ifdef JEV_CHECK_UNITS
  GTEST_SKIP() << "the database checker run after each unit (make debug) allocates too: where memory runs out is its";
#endif
  std::string prlimit = shell("command -v prlimit");
  while (!prlimit.empty() && prlimit.back() == '\n') prlimit.pop_back();
  if (prlimit.empty()) GTEST_SKIP() << "prlimit is not installed";
  temp_dir dir;
  make_notes(dir.path, 100000);
  long long no_memory_at = 0;
  for (long long limit = 16LL << 20; limit >= (1LL << 20); limit /= 2) {
    SCOPED_TRACE(std::to_string(limit >> 20) + " MB");
    headless_program p("/bin/sh", dir.path);
    // The start reads little whatever the notebook's size; F3 numbers every
    // note and learns the whole index: that is where memory runs out.
    p.run("-c " + shell_quote(limited(prlimit, limit) + " memo"), "F3 idle ESC ESC \"Y\"");
    ASSERT_TRUE(p.status == 0 || p.status == 1) << p.status << ": " << p.out;
    const auto dumps = p.dumps();
    ASSERT_FALSE(dumps.empty());
    // Status 1 is the no-memory exit (its message begins line 1; the title
    // banner may stay at its end), or a start that could not open the
    // database in so little memory (the record manager's own failure: the
    // start's "cannot open" line).
    if (p.status == 1 && dump_line(dumps.back(), 1).starts_with(U8(u8"no memory exitです"))) {
      if (no_memory_at == 0) no_memory_at = limit;
    } else if (p.status == 1) {
      EXPECT_EQ(dump_line(dumps.back(), 1), U8(u8"[memo] がｵｰﾌﾟﾝできません")) << dumps.back();
    }
  }
  ASSERT_NE(no_memory_at, 0) << "no limit made an allocation fail";

  // On a terminal: the screen is given back and the message stays in the shell.
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  tmux_program t(limited(prlimit, no_memory_at) + " memo", dir.path);
  ASSERT_TRUE(t.wait_for("memo JEV_v0.3", 1)) << t.screen();
  t.send("F3");
  ASSERT_TRUE(t.wait_for("[exit 1]")) << t.screen();
  const std::string screen = t.screen();
  EXPECT_NE(screen.find(U8(u8"no memory exitです") + "\n[exit 1]"), std::string::npos) << screen;
}

}  // namespace
