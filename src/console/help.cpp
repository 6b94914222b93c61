// The paged help screen.
#include "console/console.h"
#include "console/dialogs.h"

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
