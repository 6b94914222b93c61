// Signals while the console is in use.
//
// SIGINT, SIGTERM and SIGHUP do not end the program where it stands: the
// signal is noted and the next key read ends the program through exit, so
// the exit handlers close open databases and the terminal is restored. A
// second such signal before that ends the program at once (terminal put
// back, then the default action). SIGWINCH asks for a full redraw. The crash
// signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) put the terminal back
// and then take their previous action.
//
// Key reads that block poll the wake descriptor along with the terminal, so
// a signal ends the wait.
#pragma once

// Installs the handlers once; restore is called (async-signal-safe) before a
// signal ends the program at once.
void signals_install(void (*restore)());
// The terminating signal noted, or 0.
int signals_pending();
// A descriptor that becomes readable when a signal arrives (-1 before
// signals_install).
int signals_wake_fd();
// Empties the wake descriptor; true when SIGWINCH came since the last call.
bool signals_take_resize();
