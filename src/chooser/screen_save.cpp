// The screen rectangle under the chooser: columns 1-79 of lines 1-13, each
// cell's byte and reverse flag, written back byte by byte on restore.
#include <cstdlib>

#include "chooser/chooser_internal.h"
#include "console/console.h"
#include "console/dialogs.h"
#include "platform/console_host.h"

namespace {
constexpr int SAVE_COLUMNS = 79;
constexpr int SAVE_LINES = 13;
}  // namespace

struct saved_screen {
  int lines;
  uint8_t cell[SAVE_LINES][SAVE_COLUMNS];
  uint8_t rev[SAVE_LINES][SAVE_COLUMNS];
};

saved_screen* screen_save() {
  auto* s = static_cast<saved_screen*>(std::malloc(sizeof(saved_screen)));
  if (s == nullptr) no_memory();
  const text_screen& screen = con_screen();
  s->lines = screen.lines < SAVE_LINES ? screen.lines : SAVE_LINES;
  for (int l = 0; l < s->lines; ++l)
    for (int c = 0; c < SAVE_COLUMNS; ++c) {
      s->cell[l][c] = screen.cell[l][c];
      s->rev[l][c] = screen.rev[l][c];
    }
  return s;
}

void screen_restore(const saved_screen* s) {
  for (int l = 0; l < s->lines; ++l) {
    go_to(1, l + 1);
    bool reverse = false;
    for (int c = 0; c < SAVE_COLUMNS; ++c) {
      if ((s->rev[l][c] != 0) != reverse) {
        reverse = !reverse;
        if (reverse) reverse_on();
        else reverse_off();
      }
      // Every cell goes back as the glyph it held: a control byte shown as
      // a stand-in (from a note's text) is put back as that stand-in.
      write_text_byte(s->cell[l][c]);
    }
    if (reverse) reverse_off();
  }
}

void screen_release(saved_screen* s) { std::free(s); }
