// A terminal's paste in the editor: its keys collected into one text, which
// the part with the cursor takes as text (see editor_internal.h).
#include <string>

#include "editor/editor_internal.h"

namespace {

std::string g_paste;        // the text of the last paste read
bool g_have_after = false;  // a key that came before the paste's end
key_pair g_after{};

}  // namespace

key_pair editor_next_key() {
  if (g_have_after) {
    g_have_after = false;
    return g_after;
  }
  key_pair k = read_key_or_paste(true);
  if ((shift_state() & KEY_PASTED) == 0) return k;
  g_paste.clear();
  for (;;) {
    if (k.second == EXTENDED && k.key == SCAN_PASTE_END) break;
    if (k.key == KEY_RET && k.second == 0) g_paste += '\n';
    else if (k.key == KEY_TAB || k.key >= KEY_SPACE) {
      g_paste += static_cast<char>(k.key);
      if (k.second != 0) g_paste += static_cast<char>(k.second);
    }
    k = read_key_or_paste();
    if ((shift_state() & KEY_PASTED) == 0) {
      // The decoder always ends a paste; a key without the mark is kept for
      // the next read rather than taken as text.
      g_after = k;
      g_have_after = true;
      break;
    }
  }
  return key_pair{KEY_PASTE, EXTENDED};
}

std::string editor_paste_text(int column) {
  std::string out;
  for (char c : g_paste) {
    if (c == '\t') {
      out.append(static_cast<size_t>(8 - column % 8), ' ');
      column += 8 - column % 8;
    } else {
      out += c;
      column = c == '\n' ? 0 : column + 1;
    }
  }
  return out;
}
