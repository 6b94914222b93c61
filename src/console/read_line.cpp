// One-line text input.
#include <cstdlib>

#include "console/console.h"
#include "console/dialogs.h"

namespace {

constexpr uint8_t KIND_SINGLE_OR_LEAD = 1;
constexpr uint8_t KIND_TRAIL = 2;

}  // namespace

int read_line(int col, int line, const char* prompt, char* buf, int max, bool tab_as_escape) {
  if (max < 0) max = 0;
  // kind[i] tells whether buf[i] is a trail byte, so BS removes a
  // double-byte character whole.
  uint8_t* kind = static_cast<uint8_t*>(malloc(max + 1));
  if (kind == nullptr) no_memory();
  go_to(col, line);
  int x0 = col + write_string(prompt);
  int i = 0;
  key_pair k;
  for (;;) {
    go_to(x0 + i, line);
    cursor_block();
    k = read_key();
    cursor_hide();
    if (k.key > KEY_SPACE && k.second != EXTENDED) {
      int size = k.second == 0 ? 1 : 2;
      if (i + size > max) continue;
      buf[i] = static_cast<char>(k.key);
      kind[i] = KIND_SINGLE_OR_LEAD;
      write_byte(k.key);
      if (size == 2) {
        buf[i + 1] = static_cast<char>(k.second);
        kind[i + 1] = KIND_TRAIL;
        write_byte(k.second);
      }
      i += size;
      buf[i] = '\0';
    } else if (k.second == EXTENDED) {
      continue;
    } else if (k.key == KEY_TAB && tab_as_escape) {
      // TAB is taken as its written form "\t", which the caller reads back.
      if (i + 2 > max) continue;
      buf[i] = '\\';
      buf[i + 1] = 't';
      kind[i] = kind[i + 1] = KIND_SINGLE_OR_LEAD;
      write_byte('\\');
      write_byte('t');
      i += 2;
      buf[i] = '\0';
    } else if (k.key == KEY_BS) {
      if (i == 0) continue;
      --i;
      if (kind[i] == KIND_TRAIL) {
        // Both cells of a double-byte character are blanked.
        go_to(x0 + i, line);
        write_byte(' ');
        --i;
      }
      go_to(x0 + i, line);
      write_byte(' ');
    } else if (k.key == KEY_RET) {
      buf[i] = '\0';
      break;
    } else if (k.key == KEY_ESC) {
      buf[0] = '\0';
      break;
    }
  }
  free(kind);
  return k.key;
}
