// console_demo: a small program on the console layer, for the end-to-end
// tests that drive it in tmux and headless.
//
// It writes a line before the screen is in use (line mode), then draws a
// frame with Japanese text, the frame codes, the selection mark and reverse
// video, and shows every key it reads as "key K,S shift N" on line 9, the
// last keys in a scrolling log below. ESC asks "終了しますか"; Y ends it the
// way the program's common end does. "console_demo fatal" ends through the
// fatal exit on the first key instead. Line 7 shows the process id, for
// tests that send signals. Ctrl+P counts to 300 on line 8 without reading
// keys (as an import's progress count does); Ctrl+T writes 20 double-byte
// marks on line 8 and then blanks them, pausing before every byte the way
// a slow search pauses between records, and ends with "marks done"; Ctrl+S
// runs a command in the shell and comes back; Ctrl+X crashes (abort).
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "console/dialogs.h"
#include "platform/console_host.h"
#include "platform/files.h"

namespace {

void draw_frame() {
  clear_screen();
  go_to(1, 1);
  reverse_on();
  write_string(" JEV demo ");
  reverse_off();
  write_string(" lines=");
  formatted_number("%d", screen_lines() + 1);
  go_to(1, 2);
  write_byte(0x01);
  for (int i = 0; i < 20; ++i) write_byte(0x06);
  write_byte(0x02);
  go_to(1, 3);
  write_byte(0x05);
  write_string("日本語テスト■●↑");
  write_blanks(20 - 18);
  write_byte(0x05);
  go_to(1, 4);
  write_byte(0x19);
  for (int i = 0; i < 20; ++i) write_byte(0x06);
  write_byte(0x05);
  go_to(1, 5);
  write_byte(0x03);
  for (int i = 0; i < 20; ++i) write_byte(0x06);
  write_byte(0x04);
  go_to(1, 6);
  write_byte(0x0E);
  write_string(" ｾﾚｸﾄ ");
  reverse_on();
  write_string("反転");
  reverse_off();
  go_to(1, 7);
  formatted_number("pid %d", static_cast<int>(getpid()));
}

void show_key(key_pair k) {
  int shift = (shift_state() & 3) != 0;
  go_to(1, 9);
  formatted_number("key %d,%d shift %d", k.key, k.second, shift);
  write_blanks(10);
  // The log: one line a key, the window scrolled up by one.
  int bottom = screen_lines() + 1;
  scroll_up(11, bottom, 1, 30);
  go_to(1, bottom);
  formatted_number("%d,%d,%d", k.key, k.second, shift);
}

}  // namespace

int main(int argc, char** argv) {
  bool fatal = argc > 1 && strcmp(argv[1], "fatal") == 0;
  dos_set_critical_handler(drive_error_handler);
  cursor_hide();
  list_rows = static_cast<int16_t>(screen_lines() - 1);
  write_string("console demo\r\n");
  draw_frame();
  for (;;) {
    key_pair k = read_key();
    if (fatal) {
      go_to(1, 8);
      write_string("error dsp_page");
      fatal_exit();
    }
    if (k.key == KEY_ESC && k.second == 0) {
      if (ask_quit()) break;
      continue;
    }
    if (k.key == 16 && k.second == 0) {  // Ctrl+P
      go_to(1, 8);
      write_string("count ");
      for (long n = 1; n <= 300; ++n) {
        formatted_number("%06ld\b\b\b\b\b\b", n);
        usleep(5000);
      }
      continue;
    }
    if (k.key == 20 && k.second == 0) {  // Ctrl+T
      const char* mark = "⊃";
      go_to(1, 8);
      for (int i = 0; i < 40; ++i) {
        usleep(110000);
        write_byte(static_cast<uint8_t>(mark[i % 2]));
      }
      go_to(1, 8);
      for (int i = 0; i < 40; ++i) {
        usleep(110000);
        write_byte(' ');
      }
      write_string("marks done");
      continue;
    }
    if (k.key == 24 && k.second == 0) abort();  // Ctrl+X
    if (k.key == 19 && k.second == 0) {  // Ctrl+S
      clear_screen();
      con_suspend();
      int r = system("echo from the shell; sleep 0.5");
      (void)r;
      con_resume();
      draw_frame();
      continue;
    }
    show_key(k);
  }
  cursor_restore();
  write_string("\nJEV..終了");
  return 0;
}
