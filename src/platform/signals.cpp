// Signals while the console is in use (see signals.h).
#include "platform/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>

namespace {

volatile sig_atomic_t g_pending = 0;
volatile sig_atomic_t g_resize = 0;
int g_pipe[2] = {-1, -1};
void (*g_restore)() = nullptr;

constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous[65];

void wake() {
  if (g_pipe[1] >= 0) {
    ssize_t r = write(g_pipe[1], "!", 1);
    (void)r;
  }
}

void on_end(int sig) {
  if (g_pending != 0) {
    if (g_restore) g_restore();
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

// Returning after putting the previous action back makes a fault happen
// again and reach it (the sanitizers' report, or the default core dump).
void on_crash(int sig) {
  if (g_restore) g_restore();
  sigaction(sig, &g_previous[sig], nullptr);
}

void catch_signal(int sig, void (*handler)(int), struct sigaction* previous) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, previous);
}

}  // namespace

void signals_install(void (*restore)()) {
  g_restore = restore;
  if (g_pipe[0] >= 0) return;
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) catch_signal(sig, on_end, nullptr);
  catch_signal(SIGWINCH, on_resize, nullptr);
  for (int sig : CRASH_SIGNALS) catch_signal(sig, on_crash, &g_previous[sig]);
}

int signals_pending() { return g_pending; }

int signals_wake_fd() { return g_pipe[0]; }

bool signals_take_resize() {
  char buf[64];
  if (g_pipe[0] >= 0)
    while (read(g_pipe[0], buf, sizeof buf) > 0) {
    }
  bool r = g_resize != 0;
  g_resize = 0;
  return r;
}
