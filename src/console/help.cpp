// The paged help screen.
#include <vector>

#include "console/console.h"
#include "console/dialogs.h"
#include "platform/console_host.h"

void show_help(const char* const* lines) {
  clear_screen();
  int top = 0;
  for (int i = 0; lines[i] != nullptr;) {
    go_to(5, i - top + 1);
    write_string(lines[i]);
    ++i;
    if (i - top >= list_rows) {
      top = i;
      read_key();
      clear_screen();
    }
  }
  read_key();
}

void show_help_over(const char* const* lines) {
  const text_screen& screen = con_screen();
  const int rows = screen.lines;
  std::vector<uint8_t> cell, rev;
  for (int l = 0; l < rows; ++l) {
    cell.insert(cell.end(), screen.cell[l], screen.cell[l] + SCREEN_COLUMNS);
    rev.insert(rev.end(), screen.rev[l], screen.rev[l] + SCREEN_COLUMNS);
  }
  show_help(lines);
  for (int l = 0; l < rows; ++l) {
    go_to(1, l + 1);
    bool reverse = false;
    // The last cell of the screen is left alone: writing it would scroll.
    const int columns = l == rows - 1 ? SCREEN_COLUMNS - 1 : SCREEN_COLUMNS;
    for (int c = 0; c < columns; ++c) {
      const size_t at = static_cast<size_t>(l) * SCREEN_COLUMNS + static_cast<size_t>(c);
      if ((rev[at] != 0) != reverse) {
        reverse = !reverse;
        if (reverse) reverse_on();
        else reverse_off();
      }
      // A control byte shown as a stand-in (from a note's text) goes back as
      // that stand-in.
      write_text_byte(cell[at]);
    }
    if (reverse) reverse_off();
  }
}
