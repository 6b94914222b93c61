// Incremental locate and its search.
#include "browser/locate.h"

#include <cstring>

#include "browser/browse_page.h"
#include "console/console.h"
#include "platform/keys.h"
#include "shell/mode_loop.h"
#include "shell/note_db.h"
#include "texts/texts.h"

namespace {

constexpr int KEY_COLUMN = 10;  // the key is shown after the locate prompt

// Shows the record the index stands on at row 4 of a fresh page.
void show_found(browse_page* page) {
  page->cursor_row = 4;
  page_reset_marks(page);
  page_load(page, MODE_BROWSE);
}

bool ends_locate(uint8_t key) {
  switch (key) {
    case KEY_RET:
    case SCAN_F2:
    case SCAN_UP:
    case SCAN_DOWN:
    case KEY_CTRL_V:
    case KEY_CTRL_C:
    case KEY_ESC:
      return true;
    default:
      return false;
  }
}

}  // namespace

int note_locate(note_db* db) {
  isamsetmark(db->database, db->index, 0);
  // The Title index has one key field, the Title.
  const char* values[] = {db->locate_key, nullptr};
  int result = isamfind(db->database, db->index, values) == 2 ? 1 : 0;
  // Past the last title nothing can match; the cursor may stand on a key of
  // another kind there.
  if (result != 1 && isamstate(db->index) == 1) result = isammatch(db->database, db->index, values);
  if (result != 1) isamgomark(db->database, db->index, 0);
  return result;
}

int locate(browse_page* page, uint8_t first, uint8_t second) {
  note_db* db = page->database;
  char* key = db->locate_key;
  uint8_t kinds[LOCATE_KEY_MAX];
  int n = 0;
  key[0] = 0;
  go_to(1, 1);
  write_string(LOCATE_PROMPT);
  key_pair k{first, second};
  bool first_pass = true;
  int ending = 0;
  while (ending == 0) {
    if (!first_pass) {
      go_to(KEY_COLUMN + n, 1);  // the cursor stands after the typed key
      cursor_block();
      k = read_key();
      cursor_hide();
    }
    first_pass = false;
    go_to(KEY_COLUMN + n, 1);
    if (k.key >= 0x20 && k.second != EXTENDED) {
      const int size = k.second != 0 ? 2 : 1;
      if (n + size > LOCATE_KEY_MAX) continue;
      key[n] = static_cast<char>(k.key);
      kinds[n] = static_cast<uint8_t>(size);
      write_byte(k.key);
      if (size == 2) {
        key[n + 1] = static_cast<char>(k.second);
        kinds[n + 1] = 2;
        write_byte(k.second);
      }
      n += size;
      key[n] = 0;
      if (note_locate(db) == 1) show_found(page);
    } else if (k.key == KEY_BS) {
      if (n == 0) continue;
      const int size = kinds[n - 1] == 2 && n >= 2 ? 2 : 1;
      n -= size;
      key[n] = 0;
      go_to(KEY_COLUMN + n, 1);
      write_blanks(size);
      if (n > 0 && note_locate(db) == 1) show_found(page);
    } else if (ends_locate(k.key)) {
      ending = k.key;
    }
  }
  go_to(1, 1);
  write_blanks(50);
  if (ending != SCAN_F2) key[0] = 0;
  return ending;
}
