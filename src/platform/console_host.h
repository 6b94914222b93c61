// The process-wide console: the stand-in for DOS fast console output, the
// video BIOS (cursor, shape, window scrolls, line count) and the keyboard.
//
// One virtual text screen (screen.h) holds what the program wrote. The back
// end, chosen from the environment on first use, shows it:
//  - terminal (the default): the real terminal (terminal.h). Until the
//    program first clears the screen or places the cursor ("line mode"),
//    bytes also go to standard output as UTF-8 text, so messages written at
//    start stay in the shell. On every way out the terminal is restored and
//    the text written after the last clear or cursor placement goes to
//    standard output, so the closing messages stay readable.
//  - headless, when JEV_KEYS=FILE is set: keys come from that key script
//    (keyscript.h); nothing is written to the terminal; JEV_LINES=N sets the
//    line count (5..42, default 25), a `size` step of the script a new size. When the script runs out, the program
//    ends with exit status 3 through exit.
// With either back end JEV_SCREEN=FILE names the file that `snap` and the
// last dump at every end of the program append screen dumps (dump.h) to.
//
// While the console is in use, text written to stdout and stderr through
// stdio (printf, fputs, ...) goes to it too, at the cursor, with LF written
// as CR LF, as DOS text streams do. (C++ streams are not redirected.)
//
// The screen follows the window from 80 x 5 up to 256 x 42 (smaller
// windows keep the last usable size and show how big they must be). Before every key read it draws what changed since the last one;
// while the program writes without reading keys (progress counts of a long
// import), a write also draws once 100 ms have passed since the last
// drawing, at a character boundary (never between the two bytes of a
// double-byte character or inside an escape sequence). Without a screen in
// use, the last line written gets its line end when the program ends. Without a terminal (or when it goes away) a key read ends the
// program as a script running out does, with exit status 3.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/keyscript.h"
#include "platform/screen.h"

// DOS fast console output: one byte at the cursor.
void con_write(uint8_t byte);
// The same for a byte the program wrote to a stdio stream (fd 1 or 2); in
// line mode it goes to that descriptor.
void con_write_stream(uint8_t byte, int fd);
// One byte of text that comes from a record or a file name: a glyph in one
// cell whatever its value (see screen_put), never interpreted.
void con_write_glyph(uint8_t byte);

// Video BIOS: cursor placement (1-based; outside the screen ignored), cursor
// shape, window scrolls (as screen_scroll_up/down), line count.
void con_goto(int col, int line);
void con_set_shape(uint16_t shape);
// The shape found at start, without starting the console.
uint16_t con_start_shape();
void con_scroll_up(int top, int bottom, int left, int right);
void con_scroll_down(int top, int bottom, int left, int right);
int con_lines();

// Keyboard: one key; the terminal is brought up to date first. The shift
// state belongs to the key just read.
key_event con_read_key();
// The same, but a change of the screen's size (the window's, or a `size`
// step of the key script) that no such read has seen yet ends the wait: the
// key {SCAN_RESIZE, EXTENDED} then. A plain read keeps the change for the
// next of these; meanwhile the screen keeps what both sizes share.
key_event con_read_key_or_resize();
uint8_t con_shift_state();

// Work the program does between keys, in pieces: piece() does one (a few
// milliseconds) and returns whether more remains. At a terminal a key read
// runs pieces while no key waits, the input looked at between two; headless,
// an `idle` step of the key script runs them to the end (and, with
// JEV_KEY_TIMES, marks the time when they are done). Null: none.
void con_set_idle_work(bool (*piece)());

// Ends the program through exit with status 128 + the signal when a
// terminating signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) has come; long
// loops call it between two records. Key reads do the same by themselves.
void con_poll_signal();

// The screen as it stands (read-only).
const text_screen& con_screen();

// Appends a dump of the screen to the screen file, when there is one.
void con_snap();

// Around running a command through the shell: the terminal goes back to
// its normal mode (and screen), then comes back to the program's screen,
// redrawn whole at the next update. Nothing happens headless.
void con_suspend();
void con_resume();

// Ends the program through exit (the exit handlers run; the console is
// restored and its last dump written by its own exit handler).
[[noreturn]] void con_exit(int status);
// Ends the program at once: the console is restored and its last dump
// written, no exit handler runs.
[[noreturn]] void con_abort(int status);

// Routes stdio's stdout and stderr to the console (on) or back (off).
void con_route_stdio(bool on);
bool con_stdio_routed();

// For tests: the headless back end with a blank screen of the given lines,
// no keys, no screen file, without reading the environment; keys, the
// screen file and what happens when the keys run out are set below.
void con_headless(int lines);
void con_keys_add(const std::vector<script_item>& items);
size_t con_keys_left();
void con_set_screen_file(const std::string& path);  // "" for none
// Called when the keys run out instead of ending the program: returns the
// key to give, or false to end the program after all.
using con_keys_out_hook = bool (*)(key_event& key);
void con_set_keys_out(con_keys_out_hook hook);
