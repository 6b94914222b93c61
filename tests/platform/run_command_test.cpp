// Running a command through /bin/sh: its exit status, the directory it runs
// in, and the keyboard signals while it runs.
#include "platform/run_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "platform/drives.h"
#include "platform/signals.h"
#include "support/temp_dir.h"

namespace {

// SIGINT as a program started from a terminal has it: default action, not
// blocked (a test runner may have it otherwise).
volatile sig_atomic_t interrupted = 0;

void default_interrupt() {
  signal(SIGINT, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

TEST(RunCommand, GivesTheExitStatusOfTheShellCommandLine) {
  temp_drive drive;
  struct status_case {
    const char* command;
    int status;
  } cases[] = {
      {"true", 0},
      {"exit 3", 3},
      {"test \"$(echo ab | tr a x)\" = xb", 0},  // the whole line goes to the shell
      {"no_such_program_here 2>/dev/null", 127},
      {"kill -TERM $$", 128 + SIGTERM},
  };
  for (const status_case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(run_command(c.command), c.status);
  }
  EXPECT_EQ(run_command(nullptr), -1);
}

TEST(RunCommand, StartsInTheCurrentDosDirectory) {
  temp_drive drive;
  ASSERT_EQ(::mkdir(drive.at("SUB").c_str(), 0777), 0);
  ASSERT_EQ(dos_chdir("C:\\SUB"), 1);
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  // The process's own directory somewhere else: the DOS directory counts.
  ASSERT_EQ(::chdir("/"), 0);
  const int status = run_command("pwd -P > here.txt");
  ASSERT_EQ(::chdir(saved), 0);
  EXPECT_EQ(status, 0);
  char real[4096];
  ASSERT_NE(realpath(drive.at("SUB").c_str(), real), nullptr);
  EXPECT_EQ(read_host_file(drive.at("SUB/here.txt")), std::string(real) + "\n");
}

TEST(RunCommandDeathTest, TheKeyboardInterruptReachesTheCommandNotTheProgram) {
  // The command interrupts the program (its parent) and then itself: the
  // program carries on, with no signal noted to end it at the next key, and
  // sees the command ended by the signal.
  EXPECT_EXIT(
      {
        default_interrupt();
        const int status = run_command("kill -INT $PPID; kill -INT $$; exit 5");
        std::exit(status == 128 + SIGINT && signals_pending() == 0 ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), "");
  // Afterwards the program's own handler is back.
  EXPECT_EXIT(
      {
        default_interrupt();
        run_command("true");  // the console starts and installs its handlers
        signal(SIGINT, [](int) { interrupted = 1; });
        run_command("true");
        raise(SIGINT);
        std::exit(interrupted == 1 ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
