// The yes/no prompt and the quit question.
#include "console/console.h"
#include "console/dialogs.h"

int16_t last_prompt_width = 0;

int ask_yes_no(const char* prompt, int escape) {
  go_to(1, 1);
  if (prompt[0] == '\0') {
    write_blanks(last_prompt_width);
    return 1;
  }
  // A 12-byte prompt gives 19, so the blanking also covers the answer.
  last_prompt_width = static_cast<int16_t>(write_string(prompt) + 7);
  write_string("(Y/N):");
  int a;
  for (;;) {
    cursor_block();
    key_pair k = read_key();
    cursor_hide();
    a = k.key >= 'a' && k.key <= 'z' ? k.key - ('a' - 'A') : k.key;
    if (escape == 0) {
      if (a == KEY_RET) a = 'Y';
      if (a == KEY_ESC || a == KEY_SPACE) a = 'N';
    }
    if (a == 'Y' || a == 'N' || (a == KEY_ESC && escape == 1)) break;
  }
  if (a != KEY_ESC) write_byte(static_cast<uint8_t>(a));
  return a;
}

void tell_line_one(const char* text, const char* name) {
  go_to(1, 1);
  // The name goes out as glyphs, so control bytes in it are not carried out.
  int n = name != nullptr ? write_text(name) : 0;
  n += write_string(text);
  read_key();
  go_to(1, 1);
  write_blanks(n);
}

int ask_quit() {
  if (ask_yes_no("終了しますか", 0) == 'N') {
    ask_yes_no("", 0);
    return 0;
  }
  return 1;
}
