// The Title part: the one-line Title field on line 2.
//
// The Title lives in the note_editor: title_text (title_length bytes, at
// most TITLE_BYTES, and a zero), title_map (the column map of those bytes),
// title_column (0 .. title_length, never on a trail byte) and
// title_selected. Screen column c + 1 of line 2 shows byte c, or a column
// further right after a TAB, which is drawn as blanks to the next tab stop
// (title_screen_column); while the Title is selected it is shown in reverse
// video and the next typed character replaces it.
#include <cstring>
#include <string>

#include "browser/browse_page.h"
#include "console/console.h"
#include "editor/date_time.h"
#include "editor/editor_internal.h"
#include "shell/mode_loop.h"
#include "shell/note_db.h"
#include "texts/texts.h"

namespace {

constexpr int TITLE_LINE = 2;

void remap(note_editor* ed) { column_map_build(ed->title_map, ed->title_text, ed->title_length); }

// The screen column (0-based) where the Title's byte `at` is drawn.
int title_screen_column(const note_editor* ed, int at) {
  const int col = text_field_column(ed->title_text, at);
  return col < 79 ? col : 79;
}

// The Title from its byte `from` to its end, at its place on line 2; the
// column after it.
int write_title_from(const note_editor* ed, int from) {
  const int col = title_screen_column(ed, from);
  go_to(col + 1, TITLE_LINE);
  return write_text_field(ed->title_text + from, ed->title_length - from, col, TITLE_BYTES);
}

void show_selected(const note_editor* ed) {
  go_to(1, TITLE_LINE);
  reverse_on();
  write_text_field(ed->title_text, ed->title_length, 0, TITLE_BYTES);
  reverse_off();
}

// Blanks from the Title's byte `from` to the end of what it showed.
void blank_title_from(const note_editor* ed, int from) {
  const int col = title_screen_column(ed, from);
  const int end = title_screen_column(ed, ed->title_length);
  go_to(col + 1, TITLE_LINE);
  write_blanks((end < TITLE_BYTES ? end : TITLE_BYTES) - col);
}

void unselect(note_editor* ed) {
  if (ed->title_selected == 0) return;
  write_title_from(ed, 0);
  ed->title_selected = 0;
}

void clear_title(note_editor* ed) {
  blank_title_from(ed, 0);
  ed->title_length = 0;
  ed->title_column = 0;
  ed->title_text[0] = '\0';
  remap(ed);
  ed->modified = 1;
  ed->title_selected = 0;
}

// One typed character (c2 = 0: one byte) at the title column, when it fits.
void type_char(note_editor* ed, uint8_t c1, uint8_t c2) {
  if (ed->title_selected != 0) clear_title(ed);
  const int n = c2 != 0 ? 2 : 1;
  if (ed->title_length + n > TITLE_BYTES) return;
  const int at = ed->title_column;
  const bool at_end = at == ed->title_length;
  std::memmove(ed->title_text + at + n, ed->title_text + at, static_cast<size_t>(ed->title_length - at + 1));
  ed->title_text[at] = static_cast<char>(c1);
  if (n == 2) ed->title_text[at + 1] = static_cast<char>(c2);
  ed->title_length = static_cast<int16_t>(ed->title_length + n);
  if (at_end) {
    const int col = title_screen_column(ed, at);
    go_to(col + 1, TITLE_LINE);
    write_text_field(ed->title_text + at, n, col, TITLE_BYTES);
  } else {
    write_title_from(ed, at);
  }
  ed->title_column = static_cast<int16_t>(at + n);
  remap(ed);
  ed->modified = 1;
}

// Ctrl+D and Ctrl+T: the whole text when it fits, else nothing.
void type_text(note_editor* ed, const char* text) {
  if (ed->title_length + static_cast<int>(std::strlen(text)) > TITLE_BYTES) return;
  unselect(ed);
  for_each_char(text, [ed](uint8_t c1, uint8_t c2) { type_char(ed, c1, c2); });
}

// A terminal's paste: typed at the title column (replacing a selected
// Title) when it fits in the field; otherwise refused whole with the bell.
// Line breaks at its end are left out (a line copied from a terminal brings
// its end); one inside it cannot be in a Title, and taking the rest into the
// Note would leave the field: such a paste is refused too.
void paste_terminal_text(note_editor* ed) {
  const int from = ed->title_selected != 0 ? 0 : ed->title_column;
  std::string text = editor_paste_text(from);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.empty()) return;
  const int kept = ed->title_selected != 0 ? 0 : ed->title_length;
  if (text.find('\n') != std::string::npos || kept + static_cast<int>(text.size()) > TITLE_BYTES) {
    note_refuse();
    return;
  }
  for_each_char(text.c_str(), [ed](uint8_t c1, uint8_t c2) { type_char(ed, c1, c2); });
}

// The character at the title column, if any, removed; the rest moves left.
void delete_at_cursor(note_editor* ed) {
  const int at = ed->title_column;
  if (at >= ed->title_length) return;
  const int n = ed->title_map[at] == MAP_LEAD ? 2 : 1;
  const int blanks = ed->title_text[at] == '\t' ? 8 : n;
  std::memmove(ed->title_text + at, ed->title_text + at + n, static_cast<size_t>(ed->title_length - at - n + 1));
  ed->title_length = static_cast<int16_t>(ed->title_length - n);
  const int end = write_title_from(ed, at);
  write_blanks(end + blanks <= 80 ? blanks : 80 - end);
  remap(ed);
  ed->modified = 1;
}

// The title column one character back (two bytes over a trail byte).
void step_back(note_editor* ed) {
  const int at = ed->title_column;
  ed->title_column = static_cast<int16_t>(at - (ed->title_map[at - 1] == MAP_TRAIL ? 2 : 1));
}

// Ctrl+Y: the bytes from the title column on removed.
void cut_at_cursor(note_editor* ed) {
  blank_title_from(ed, ed->title_column);
  ed->title_length = ed->title_column;
  ed->title_text[ed->title_length] = '\0';
  remap(ed);
  ed->modified = 1;
}

// The Title given back as the editor opened with it, selected.
void restore_title(editor_visit& v) {
  note_editor* ed = v.ed;
  std::memcpy(ed->title_text, v.opening_title, sizeof v.opening_title);
  ed->title_length = static_cast<int16_t>(std::strlen(ed->title_text));
  ed->title_column = ed->title_length;
  remap(ed);
  ed->title_selected = 1;
}

// The editing keys of the Title part; false for a key it leaves to others.
bool edit_key(note_editor* ed, uint8_t key) {
  char text[16];
  switch (key) {
    case KEY_CTRL_D:
      date_text(text);
      type_text(ed, text);
      return true;
    case KEY_CTRL_T:
      time_text(text);
      type_text(ed, text);
      return true;
    case SCAN_LEFT:
      unselect(ed);
      if (ed->title_column != 0) step_back(ed);
      return true;
    case SCAN_RIGHT:
      unselect(ed);
      if (ed->title_map[ed->title_column] != MAP_NONE)
        ed->title_column = static_cast<int16_t>(ed->title_column + ed->title_map[ed->title_column]);
      return true;
    case SCAN_HOME:
      ed->title_column = 0;
      return true;
    case SCAN_END:
      ed->title_column = ed->title_length;
      return true;
    case KEY_BS:
      if (ed->title_column == 0) return true;
      step_back(ed);
      if (ed->title_selected != 0) clear_title(ed);
      else delete_at_cursor(ed);
      return true;
    case SCAN_DEL:
      if (ed->title_selected != 0) clear_title(ed);
      else delete_at_cursor(ed);
      return true;
    case KEY_CTRL_Y:
      cut_at_cursor(ed);
      return true;
    default:
      return false;
  }
}

}  // namespace

int title_shown_bytes(const char* stored) {
  int n = 0;
  bool full = false;
  for_each_char(stored, [&n, &full](uint8_t, uint8_t c2) {
    const int w = c2 != 0 ? 2 : 1;
    if (full || n + w > TITLE_BYTES) full = true;
    else n += w;
  });
  return n;
}

void title_setup(editor_visit& v) {
  note_db* db = v.page->database;
  const char* stored = rec_fields[1];
  const char* from = "";
  if (v.mode == MODE_EDIT && stored != nullptr && stored[0] != '\0' && std::strcmp(stored, "\n") != 0)
    from = stored;
  else if (db->locate_key[0] != '\0')
    from = db->locate_key;
  title_open_with(v, from);
}

void title_open_with(editor_visit& v, const char* from) {
  // A stored Title longer than the field keeps its first characters that fit.
  const int n = title_shown_bytes(from);
  std::memcpy(v.opening_title, from, static_cast<size_t>(n));
  v.opening_title[n] = '\0';
  restore_title(v);
}

void title_redraw(const note_editor* ed) {
  if (ed->title_selected != 0) show_selected(ed);
  else write_title_from(ed, 0);
}

int run_title_part(editor_visit& v) {
  note_editor* ed = v.ed;
  v.help = title_help;
  show_selected(ed);
  for (;;) {
    go_to(title_screen_column(ed, ed->title_column) + 1, TITLE_LINE);
    key_pair k = editor_read_key();
    if (is_text_key(k)) {
      type_char(ed, k.key, k.second);
      continue;
    }
    if (k.key == KEY_PASTE && k.second == EXTENDED) {
      paste_terminal_text(ed);
      continue;
    }
    if (edit_key(ed, k.key)) continue;
    if (k.key == KEY_TAB || k.key == KEY_RET) {
      unselect(ed);
      return PART_HAND_OVER;
    }
    if (k.key == KEY_ESC && ed->title_selected == 0) {
      go_to(1, TITLE_LINE);
      write_blanks(TITLE_BYTES);
      restore_title(v);
      show_selected(ed);
      continue;
    }
    int r = k.key == KEY_ESC ? editor_quit(v) : editor_common_key(v, k.key);
    if (r != PART_GOES_ON) return r;
  }
}
