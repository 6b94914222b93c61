// Prompts, messages, help screens and the drive-error handler: the small
// dialogue elements drawn with the console primitives on the top line or
// over the whole screen.
#pragma once

#include <cstdint>

// The width of the last yes/no prompt plus 7 (for "(Y/N):" and the answer),
// 0 at start; the empty prompt blanks that many columns of line 1.
extern int16_t last_prompt_width;

// At (1, 1): the prompt, "(Y/N):", then keys until an answer. Without escape
// (escape 0) RET means Y and ESC or Space mean N; with escape (1) only Y, N
// (either case) and ESC count. The answer is written after the prompt
// unless it is ESC. Returns 'Y', 'N' or 27 (ESC, escape 1 only). The empty
// prompt blanks the last prompt and returns 1.
int ask_yes_no(const char* prompt, int escape);

// "終了しますか" without escape: 1 = quit; on N the prompt is erased and 0.
int ask_quit();

// At (1, 1): the text (a name first when one is given), as much of it as
// line 1 holds (never cut inside a character), then a key; then as many
// columns blanked as were written.
void tell_line_one(const char* text, const char* name = nullptr);

// One-line text input at (col, line) after the prompt, into buf (room for
// max + 1 bytes). Characters above Space are taken while they fit in max
// bytes (a double-byte character whole or not at all); BS removes the last
// character; Space, other control codes and extended keys are ignored.
// RET ends the input, ESC ends it with buf empty. Returns 13 or 27. With
// tab_as_escape, TAB types the two characters "\t" (for a caller that reads
// them as TAB).
int read_line(int col, int line, const char* prompt, char* buf, int max, bool tab_as_escape = false);

// The exit status of every end after an error the program cannot go on
// from (the fatal exit, and the immediate ends after a record that cannot
// be read or deleted): never 0, so that a caller sees that it failed.
constexpr int FATAL_EXIT_STATUS = 4;

// Writes " exitです" and CR LF, waits for a key,
// shows the block cursor and ends the program through exit with the status.
// The screen is not cleared.
[[noreturn]] void fatal_exit(int status = FATAL_EXIT_STATUS);
// Called first by fatal_exit when set.
extern void (*fatal_exit_hook)();

// "no memory" at (1, 1), then the fatal exit.
[[noreturn]] void no_memory();

// Shows a help text (lines ending with a null entry) from column 5 of the
// cleared screen, list_rows lines a page, a key after each full page and a
// key at the end. Leaves the screen for the caller to redraw.
void show_help(const char* const* lines);
// The same over a screen that stays: the screen as it was, every cell and
// its reverse flag, is written back after the last key (but the last cell of
// the last line, which is never written).
void show_help_over(const char* const* lines);

// The critical-error handler (install with dos_set_critical_handler):
// "Drive Error" and "0:無視 1:再試 2:終了" at (54, 5) and (54, 6), keys until
// 0, 1 or 2, the two lines blanked again. Returns 0 (ignore) or 1 (retry);
// 2 shows the block cursor and ends the program at once, without the exit
// handlers, with exit status 2.
int drive_error_handler(int drive, int error);
