// Screen output and key input: the console primitives every screen of the
// program uses.
//
// Columns and lines count from 1 at the top left. Text is Shift-JIS; one
// byte takes one column, so the width of a string on screen is its length
// in bytes. The screen is screen_columns() (80 or more) by screen_lines() + 1
// lines (at most 42); `list_rows` is screen_lines() - 1, set at start and
// again by the mode loop when the window changes its size.
//
// Output goes byte by byte to the console (platform/console_host.h), which
// interprets BS, CR, LF, BEL and the escape sequences written by
// clear_screen, reverse_on and reverse_off, and shows the frame codes
// 0x05 (│), 0x06 (─), 0x19 (├) and the selection mark 0x0E (■) among
// others. Screens are drawn incrementally: write only what changes, move a
// list by one row with scroll_up / scroll_down.
//
// Cursor discipline: the cursor is hidden for the whole run except while a
// prompt waits for a typed key (cursor_block just before read_key,
// cursor_hide right after); the common end restores the shape found at
// start (cursor_restore).
#pragma once

#include <cstdint>

#include "platform/key_codes.h"
#include "platform/screen.h"

// One key read: second is 0 for a one-byte character or control code, 0xFF
// (EXTENDED) for an extended key whose key is its scan code (SCAN_F1 ...
// in platform/key_codes.h), otherwise the trail byte of a double-byte character
// whose lead byte is key.
struct key_pair {
  uint8_t key;
  uint8_t second;
};

// List rows on screen: screen lines - 2 (23 on a 25-line screen).
extern int16_t list_rows;
// [0]: the cursor shape found at start (read by a start-up hook);
// [1]: the block shape 0x0007. The hidden shape is CURSOR_HIDDEN (0x2000).
extern uint16_t cursor_shapes[2];
// 80 spaces and a terminating zero.
extern const char blank_string[81];

// Writes every byte of a zero-terminated string; returns the number of bytes
// written (the width just written).
int write_string(const char* s);
void write_byte(uint8_t b);
// Text that comes from a record, a file name or an imported file: every
// byte is a glyph, so control bytes show as one stand-in cell each and are
// never interpreted (the frame codes and the mark still show as frame
// pieces and mark). The program's own texts, with their escape sequences,
// go through write_string.
int write_text(const char* s);
void write_text_bytes(const char* s, int n);
void write_text_byte(uint8_t b);
// Record text in a field (a Title column, a preview or Note row): tab stops
// every 8 columns from the field's column 0, where a TAB is drawn as blanks
// up to the next stop (the stored byte stays a TAB; every other byte takes
// one column as in write_text). text_field_column gives the field column
// after n bytes of s drawn from field column col. write_text_field draws
// them from the cursor, which is at field column col, keeping left of field
// column room: a TAB's blanks stop there and a character that does not fit
// whole ends the drawing. It returns the field column it stopped at.
int text_field_column(const char* s, int n, int col = 0);
int write_text_field(const char* s, int n, int col, int room);
// Writes n spaces, 0 <= n <= 80 (n is clamped to that range).
void write_blanks(int n);
// "\e[2J": clears the screen and homes the cursor (and the title banner with
// it: line_one_banner_column goes back to 0).
void clear_screen();
// The title banner on line 1, from line_one_banner_column (0: none shown) to
// column 68; its drawer sets both. A line-1 message or prompt that reaches
// the banner hides it whole rather than overwrite part of it.
extern int line_one_banner_column;
extern void (*line_one_banner_draw)();
// When a line-1 text of width columns from column 1 reaches the banner:
// blanks the banner and returns true (the caller draws it again, by
// line_one_banner_draw, when the text is cleared); otherwise false.
bool line_one_hide_banner(int width);
// "\e[7m" / "\e[0m".
void reverse_on();
void reverse_off();
// Moves the cursor; a position outside the 80 x lines screen is ignored.
void go_to(int col, int line);

void cursor_block();
void cursor_hide();
void cursor_restore();
uint16_t read_cursor_shape();

// Scrolls the window (lines top..bottom, columns left..right) by one line:
// down leaves its top line blank, up its bottom line; nothing outside the
// window moves.
void scroll_down(int top, int bottom, int left, int right);
void scroll_up(int top, int bottom, int left, int right);

// The screen's line count minus 1 (what the BIOS data area byte holds).
int screen_lines();

// One key. The keys of a terminal's paste (bracketed paste) are skipped:
// a paste is text, and only a reader that takes text as a paste sees it.
key_pair read_key();
// One key, a pasted one too: then shift_state() has KEY_PASTED, and the
// paste's keys end with SCAN_PASTE_END. With resize_ends, a change of the
// screen's size ends the wait as in read_key_or_resize.
key_pair read_key_or_paste(bool resize_ends = false);
// One key, or {SCAN_RESIZE, EXTENDED} when the screen changed its size
// since the last such read (a plain read_key in between, as a prompt's,
// leaves the change for this one). The readers of the list and the editor
// use it to lay their screens out again.
key_pair read_key_or_resize();
// The screen's columns: 80, more on a wider window.
int screen_columns();
// The shift state of the key just read: a bit of SHIFT_LEFT | SHIFT_RIGHT set means it
// was pressed with Shift.
uint8_t shift_state();

// Between two records of a long loop (import, find, select-all, output,
// copy): ends the program (status 128 + the signal, the databases closed by
// their exit handlers, the terminal restored) when SIGINT, SIGTERM, SIGHUP
// or SIGQUIT has come.
void poll_signal();
// True when such a signal has come, so that the next poll_signal ends the
// program: a loop that has to put something right before it ends asks this.
bool signal_waiting();

// A progress count at the cursor: at least six digits ("%06ld"), then the
// cursor back on its first digit, however many digits it took.
void write_progress_count(long n);

// The program's formatted numbers ("%5lu", "%06ld"), written at the cursor
// as the standard error stream would.
void formatted_number(const char* format, ...) __attribute__((format(printf, 1, 2)));
