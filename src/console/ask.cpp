// The yes/no prompt and the quit question.
#include <cstring>

#include "console/console.h"
#include "console/dialogs.h"
#include "platform/glyphs.h"
#include "texts/texts.h"

int16_t last_prompt_width = 0;

namespace {
// The last prompt hid the title banner: the empty prompt draws it again.
bool prompt_hid_banner = false;
}  // namespace

int ask_yes_no(const char* prompt, int escape) {
  if (prompt[0] == '\0') {
    go_to(1, 1);
    write_blanks(last_prompt_width);
    if (prompt_hid_banner && line_one_banner_draw != nullptr) line_one_banner_draw();
    prompt_hid_banner = false;
    return 1;
  }
  // A prompt that reaches the banner hides it until the prompt is blanked.
  if (line_one_hide_banner(static_cast<int>(std::strlen(prompt)) + 7)) prompt_hid_banner = true;
  go_to(1, 1);
  last_prompt_width = static_cast<int16_t>(write_string(prompt) + 7);
  write_string(YES_NO_CHOICES);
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
  // One that reaches the title banner hides it until the key, when it is
  // drawn again.
  int n = name != nullptr ? fitting(name, static_cast<int>(std::strlen(name)), 80) : 0;
  const int t = fitting(text, static_cast<int>(std::strlen(text)), 80 - n);
  const bool hid = line_one_hide_banner(n + t);
  go_to(1, 1);
  if (name != nullptr) write_text_bytes(name, n);
  for (int i = 0; i < t; ++i) write_byte(static_cast<uint8_t>(text[i]));
  n += t;
  read_key();
  go_to(1, 1);
  write_blanks(n);
  if (hid && line_one_banner_draw != nullptr) line_one_banner_draw();
}

int ask_quit() {
  if (ask_yes_no(QUIT_QUESTION, 0) == 'N') {
    ask_yes_no("", 0);
    return 0;
  }
  return 1;
}
