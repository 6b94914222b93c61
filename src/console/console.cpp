// The console primitives on the process-wide console.
#include "console/console.h"

#include <cstdarg>
#include <cstdio>

#include "platform/console_host.h"
#include "platform/glyphs.h"
#include "platform/signals.h"

// Passes output, cursor, scroll and key requests on to the con_ calls and adds the small rules the
// screens share. Characters take one of two routes: the program's own text goes through con_write,
// text from records through con_write_glyph. Blanking uses the first route with a slice of one
// constant string. The banner column is shared state: clearing the screen or hiding the banner
// sets it to 0.
int16_t list_rows = SCREEN_DEFAULT_LINES - 2;

// The start-up hook: the shape found at start, and the block.
uint16_t cursor_shapes[2] = {read_cursor_shape(), CURSOR_BLOCK};

const char blank_string[81] =
    "                                                                                ";

int write_string(const char* s) {
  int n = 0;
  for (; s[n] != '\0'; ++n) con_write(static_cast<uint8_t>(s[n]));
  return n;
}

void write_byte(uint8_t b) { con_write(b); }

int write_text(const char* s) {
  int n = 0;
  for (; s[n] != '\0'; ++n) con_write_glyph(static_cast<uint8_t>(s[n]));
  return n;
}

void write_text_bytes(const char* s, int n) {
  for (int i = 0; i < n; ++i) con_write_glyph(static_cast<uint8_t>(s[i]));
}

void write_text_byte(uint8_t b) { con_write_glyph(b); }

namespace {
constexpr int TAB_STOP = 8;
// Moves on by at least one column, so a TAB already on a stop takes eight: column 3 gives 3 + 8 -
// 3 = 8, column 8 gives 16.
int after_tab(int col) { return col + TAB_STOP - col % TAB_STOP; }
}  // namespace

int text_field_column(const char* s, int n, int col) {
  for (int i = 0; i < n; ++i) col = s[i] == '\t' ? after_tab(col) : col + 1;
  return col;
}

int write_text_field(const char* s, int n, int col, int room) {
  for (int i = 0; i < n && col < room; ++i) {
    if (s[i] == '\t') {
      // A stop beyond the field is cut at room: from column 6 with room 7, one blank is drawn.
      const int to = after_tab(col) < room ? after_tab(col) : room;
      write_blanks(to - col);
      col = to;
    } else if (sjis_lead(static_cast<uint8_t>(s[i])) && i + 1 < n) {
      // With one column left the pair is dropped before its lead byte is written, so the result
      // can be room - 1.
      if (col + 2 > room) break;
      con_write_glyph(static_cast<uint8_t>(s[i]));
      con_write_glyph(static_cast<uint8_t>(s[++i]));
      col += 2;
    } else {
      con_write_glyph(static_cast<uint8_t>(s[i]));
      ++col;
    }
  }
  return col;
}

void write_blanks(int n) {
  if (n <= 0) return;
  if (n > 80) n = 80;
  // Starting 80 - n characters in leaves n spaces before the zero: n = 3 starts at index 77.
  write_string(blank_string + 80 - n);
}

void clear_screen() {
  write_string("\x1b[2J");
  line_one_banner_column = 0;
}

int line_one_banner_column = 0;
void (*line_one_banner_draw)() = nullptr;

bool line_one_hide_banner(int width) {
  if (line_one_banner_column == 0 || width < line_one_banner_column) return false;
  go_to(line_one_banner_column, 1);
  // Blanks through column 68: a banner at column 60 takes 69 - 60 = 9 spaces. The cursor is left
  // after them.
  write_blanks(69 - line_one_banner_column);
  line_one_banner_column = 0;
  return true;
}
void reverse_on() { write_string("\x1b[7m"); }
void reverse_off() { write_string("\x1b[0m"); }

void go_to(int col, int line) { con_goto(col, line); }

void cursor_block() { con_set_shape(cursor_shapes[1]); }
void cursor_hide() { con_set_shape(CURSOR_HIDDEN); }
void cursor_restore() { con_set_shape(cursor_shapes[0]); }
uint16_t read_cursor_shape() { return con_start_shape(); }

void scroll_down(int top, int bottom, int left, int right) { con_scroll_down(top, bottom, left, right); }
void scroll_up(int top, int bottom, int left, int right) { con_scroll_up(top, bottom, left, right); }

int screen_lines() { return con_lines() - 1; }

key_pair read_key() {
  key_event k = con_read_key();
  while ((k.shift & KEY_PASTED) != 0) k = con_read_key();
  return key_pair{k.key, k.second};
}

key_pair read_key_or_resize() {
  key_event k = con_read_key_or_resize();
  while ((k.shift & KEY_PASTED) != 0) k = con_read_key_or_resize();
  return key_pair{k.key, k.second};
}

int screen_columns() { return con_screen().cols; }

key_pair read_key_or_paste(bool resize_ends) {
  // Unlike read_key, this has no loop that drops pasted keys.
  key_event k = resize_ends ? con_read_key_or_resize() : con_read_key();
  return key_pair{k.key, k.second};
}

uint8_t shift_state() { return con_shift_state(); }

void poll_signal() { con_poll_signal(); }

bool signal_waiting() { return signals_pending() != 0; }

void formatted_number(const char* format, ...) {
  char buf[64];
  va_list ap;
  va_start(ap, format);
  // The result is cut at 63 characters to fit buf.
  vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  write_string(buf);
}

void write_progress_count(long n) {
  char buf[32];
  const int w = std::snprintf(buf, sizeof buf, "%06ld", n);
  write_string(buf);
  // One backspace for each character written, so 1234567 gets seven and the next count overwrites
  // it.
  for (int i = 0; i < w; ++i) write_byte('\b');
}
