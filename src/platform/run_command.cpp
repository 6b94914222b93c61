// Running a command through /bin/sh with posix_spawn, as system() does, but
// in the current DOS directory and with the console suspended around it.
#include "platform/run_command.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "platform/console_host.h"
#include "platform/drives.h"
#include "platform/host_code.h"

extern char** environ;

namespace {

// The host directory of the current DOS directory; "" when it has none on
// the host (the command then starts in the process's working directory).
std::string current_host_dir() {
  std::string host;
  if (dos_resolve(".", host) != 1) return "";
  struct stat st;
  if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return host;
}

// Starts /bin/sh -c command: the child's pid, or -1.
pid_t spawn_shell(const char* command) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  const std::string dir = current_host_dir();
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  // The command gets the keyboard's signals with their default actions and
  // no blocked signals, whatever this program does with them.
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGXFSZ);  // ignored here, the default again there
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  char sh[] = "sh", dash_c[] = "-c";
  char* argv[] = {sh, dash_c, const_cast<char*>(command), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

int run_command(const char* command) {
  if (command == nullptr) return -1;
  std::fflush(nullptr);
  con_suspend();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction old_int {}, old_quit {};
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  // The command line is the program's text (Shift-JIS); the shell gets it in
  // the host's charset. A line that has no host form (typed that way into
  // the definition file by hand, say) goes as it is.
  std::string host;
  if (!host_name_of(command, host)) host = command;
  const pid_t pid = spawn_shell(host.c_str());
  const int status = pid < 0 ? -1 : wait_for(pid);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  con_resume();
  return status;
}
