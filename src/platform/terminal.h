// The terminal back end: the real terminal behind the process-wide console.
//
// The terminal is the controlling terminal (/dev/tty), or standard input
// and output when they are terminals. Its charset comes from the locale; in
// the C or POSIX locale a UTF-8 terminal is assumed. Screen mode is raw
// input without echo or signals, the alternate screen and keypad transmit
// mode; leaving it puts back the terminal's settings and screen. Outside
// screen mode a key read sets raw input just for the read.
//
// Keys are decoded by the key decoder with the terminal's terminfo entry;
// ESC alone is a key once no byte followed for the escape delay (25 ms, or
// the ESCDELAY environment variable in milliseconds). Ctrl+Z in screen mode
// is not a key: it suspends the program as SIGTSTP does (unless SIGTSTP was
// ignored at start). A terminal without an alternate screen is cleared when
// the program leaves screen mode.
//
// Used only by the process-wide console (console_host.cpp).
#pragma once

#include "platform/keys.h"
#include "platform/screen.h"

// Finds the terminal and loads its capabilities. False when there is none.
bool term_open();
// The terminal's rows at start (25 when it does not say).
int term_rows();
// The line count of the screen it shows. When the window is narrower than
// 80 columns or shorter than SCREEN_MIN_LINES (or than the screen, until the
// console has taken the window's new size), it shows one line saying how
// big it must be instead, and holds the keys until the window is big enough
// again.
void term_set_lines(int lines);
// The window's size as last read (columns, rows).
void term_window(int& cols, int& rows);
// Whether the window changed its size (SIGWINCH) since the last take: the
// screen is not drawn from then until the console has taken the new size
// (see term_read_key); the take clears it.
bool term_size_changed();
bool term_take_size_change();

void term_enter();
void term_leave();

// Draws what changed on the screen now (screen mode only).
void term_update(const text_screen& s);

// Draws what changed on the screen (screen mode only) and reads one key.
// Returns 1 with a key, 0 when the terminal is gone (end of input), -1 when
// a terminating signal is pending (signals.h), 2 when the window changed its
// size before a key came (the caller takes the size and reads again).
int term_read_key(const text_screen& s, key_event& out);
// Calls hook once in a key read that waited ms without a key (null: none).
void term_set_idle(int ms, void (*hook)());
// Work between keys (null: none): while a key read has no key to give, it
// runs piece() until that returns false, looking at the input between two
// pieces and drawing what they changed; a key that comes is read first.
void term_set_idle_work(bool (*piece)());

// The code point of the last key read that has no Shift-JIS form (the key
// {0, NO_SJIS}).
uint32_t term_no_sjis_char();

// Puts the terminal back from a signal handler: async-signal-safe.
void term_emergency_restore();
// Takes the terminal again after a stop (SIGCONT), from a signal handler:
// screen mode and a full redraw at the next update. Async-signal-safe.
void term_emergency_resume();
