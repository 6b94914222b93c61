// Signals while the program runs.
//
// SIGINT, SIGTERM, SIGHUP and SIGQUIT do not end the program where it
// stands: the signal is noted and the program ends at the next point that
// polls it (every key read, and the long loops between two records), through
// exit with status 128 + the signal, so the open databases are closed by
// their exit handlers and the terminal is put back. A second such signal
// before that ends the program at once (terminal put back, then the
// default action). One of them that was ignored at start (nohup) stays
// ignored.
//
// SIGXFSZ is ignored: a write past the file-size limit then fails with
// EFBIG and takes the program's write-error path.
//
// SIGTSTP puts the terminal back and stops the process; SIGCONT takes the
// terminal again and asks for a full redraw. SIGWINCH asks for a full
// redraw at the terminal's new size.
//
// The crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) put the
// terminal back and then take their previous action (the default, or a
// sanitizer's report); a crash signal sent by another process is raised
// again, so it ends the process as well.
//
// Key reads that block poll the wake descriptor along with the terminal, so
// a signal ends the wait.
#pragma once

// What the terminal needs around the signals; both are called from signal
// handlers and must be async-signal-safe. Either may be null.
struct signal_hooks {
  void (*restore)();  // puts the terminal back (before an end or a stop)
  void (*resume)();   // takes the terminal again after a stop
};

// Installs the handlers once (later calls only change the hooks). With
// restart false, system calls interrupted by a signal fail with EINTR
// instead of going on (for a program that blocks in reads of its input).
void signals_install(signal_hooks hooks, bool restart = true);
// The terminating signal noted, or 0.
int signals_pending();
// True when the process may stop itself (SIGTSTP was not ignored at start).
bool signals_can_stop();
// Stops the process as SIGTSTP does (terminal put back, then again taken).
void signals_stop();
// A descriptor that becomes readable when a signal arrives (-1 before
// signals_install).
int signals_wake_fd();
// Empties the wake descriptor.
void signals_drain();
// True once when SIGWINCH came since the last call.
bool signals_take_resize();
