// Signals while the program runs (see signals.h).
#include "platform/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace {

volatile sig_atomic_t g_pending = 0;
volatile sig_atomic_t g_resize = 0;
bool g_installed = false;
bool g_can_stop = false;
bool g_restart = true;
int g_pipe[2] = {-1, -1};
signal_hooks g_hooks{nullptr, nullptr};

constexpr int END_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous[65];

void wake() {
  if (g_pipe[1] >= 0) {
    ssize_t r = write(g_pipe[1], "!", 1);
    (void)r;
  }
}

void restore_terminal() {
  if (g_hooks.restore) g_hooks.restore();
}

void on_end(int sig) {
  if (g_pending != 0) {
    restore_terminal();
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  g_pending = sig;
  wake();
}

void on_resize(int) {
  g_resize = 1;
  wake();
}

void catch_signal(int sig, void (*handler)(int), struct sigaction* previous) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = g_restart ? SA_RESTART : 0;
  sigaction(sig, &sa, previous);
}

// The terminal is put back, then the default action stops the process
// (SIGTSTP is unblocked for it inside its own handler). Execution goes on
// here when the process is continued; SIGCONT's handler has then taken the
// terminal again. In a process group without a job-control shell (an
// orphaned group) the kernel drops the stop: the terminal is taken again
// here all the same.
void on_stop(int sig) {
  const int saved = errno;
  restore_terminal();
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  catch_signal(sig, on_stop, nullptr);
  if (g_hooks.resume) g_hooks.resume();
  wake();
  errno = saved;
}

void on_continue(int) {
  const int saved = errno;
  if (g_hooks.resume) g_hooks.resume();
  wake();
  errno = saved;
}

// Returning after putting the previous action back makes a fault happen
// again and reach it (the sanitizers' report, or the default core dump). A
// signal that another process sent (or abort raised) does not come back by
// itself: it is raised again, to arrive once this handler has returned.
void on_crash(int sig, siginfo_t* info, void*) {
  restore_terminal();
  sigaction(sig, &g_previous[sig], nullptr);
  if (sig == SIGABRT || info == nullptr || info->si_code <= 0) raise(sig);
}

}  // namespace

void signals_install(signal_hooks hooks, bool restart) {
  g_hooks = hooks;
  if (g_installed) return;
  g_installed = true;
  g_restart = restart;
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  // A signal ignored at start (nohup, a background job of a shell without
  // job control) stays ignored.
  for (int sig : END_SIGNALS) {
    struct sigaction was {};
    sigaction(sig, nullptr, &was);
    if (was.sa_handler != SIG_IGN) catch_signal(sig, on_end, nullptr);
  }
  catch_signal(SIGWINCH, on_resize, nullptr);
  signal(SIGXFSZ, SIG_IGN);
  struct sigaction was {};
  sigaction(SIGTSTP, nullptr, &was);
  g_can_stop = was.sa_handler != SIG_IGN;
  if (g_can_stop) catch_signal(SIGTSTP, on_stop, nullptr);
  catch_signal(SIGCONT, on_continue, nullptr);
  for (int sig : CRASH_SIGNALS) {
    struct sigaction sa {};
    sa.sa_sigaction = on_crash;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigaction(sig, &sa, &g_previous[sig]);
  }
}

int signals_pending() { return g_pending; }

bool signals_can_stop() { return g_can_stop; }

void signals_stop() {
  if (g_can_stop) raise(SIGTSTP);
}

int signals_wake_fd() { return g_pipe[0]; }

void signals_drain() {
  char buf[64];
  if (g_pipe[0] >= 0)
    while (read(g_pipe[0], buf, sizeof buf) > 0) {
    }
}

bool signals_take_resize() {
  bool r = g_resize != 0;
  g_resize = 0;
  return r;
}
