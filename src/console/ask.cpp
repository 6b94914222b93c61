// The yes/no prompt and the quit question.
#include <cstring>

#include "console/console.h"
#include "console/dialogs.h"
#include "platform/glyphs.h"

int16_t last_prompt_width = 0;

int ask_yes_no(const char* prompt, int escape) {
  go_to(1, 1);
  if (prompt[0] == '\0') {
    write_blanks(last_prompt_width);
    return 1;
  }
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

namespace {

// How many of the n bytes at s fit into room columns without cutting a
// double-byte character.
int fitting(const char* s, int n, int room) {
  int end = 0;
  while (end < n) {
    const int width = sjis_lead(static_cast<uint8_t>(s[end])) && end + 1 < n ? 2 : 1;
    if (end + width > room) break;
    end += width;
  }
  return end;
}

}  // namespace

void tell_line_one(const char* text, const char* name) {
  // The message keeps to line 1: a longer one (a long file name) is cut at
  // the line's end, never inside a character, instead of running on into the
  // screen below.
  go_to(1, 1);
  int n = 0;
  if (name != nullptr) {
    n = fitting(name, static_cast<int>(std::strlen(name)), 80);
    write_text_bytes(name, n);
  }
  const int t = fitting(text, static_cast<int>(std::strlen(text)), 80 - n);
  for (int i = 0; i < t; ++i) write_byte(static_cast<uint8_t>(text[i]));
  n += t;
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
