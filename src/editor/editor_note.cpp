// The Note part: the keys of the Note area, each an operation of the edit
// buffer, and the paste of the record clipboard.
#include <cstring>
#include <string>

#include "browser/clipboard.h"
#include "console/console.h"
#include "editor/date_time.h"
#include "editor/edit_internal.h"
#include "editor/editor_internal.h"
#include "shell/note_db.h"
#include "texts/texts.h"

namespace {

void type_chars(note_editor* ed, const std::string& text) {
  for_each_char(text.c_str(), [ed](uint8_t c1, uint8_t c2) {
    if (c1 == '\n') note_split_line(ed);
    else note_insert_char(ed, c1, c2);
  });
}

// Types a text into the Note one character at a time, a line break as RET.
// A text that would give a line more rows than the editor holds is refused
// whole, with a bell. A text with line breaks splits the cursor's line
// first and is typed into the gap, its last line before the line's second
// part: typed into the line itself, the line would on the way hold the
// text's first line and the whole rest of the line, which may not fit
// where the end result does.
void type_text(note_editor* ed, const char* text) {
  if (!note_typing_fits(ed, text)) {
    note_refuse();
    return;
  }
  const char* last_break = std::strrchr(text, '\n');
  if (last_break == nullptr) {
    type_chars(ed, text);
    return;
  }
  // At the start of a continuation row the split is made at the end of the
  // row before (the same place in the line): RET there would put an empty
  // line between the parts.
  if (ed->column == 0 && ed->row_index > 0) note_cursor_left(ed);
  note_split_line(ed);
  note_cursor_left(ed);  // the end of the line's first part
  type_chars(ed, std::string(text, static_cast<size_t>(last_break - text)));
  note_cursor_right(ed);  // the start of its second part
  type_chars(ed, last_break + 1);
}

// Ctrl+V: the clipboard's Title and then its Note, up to the first that is
// absent, each on lines of its own: a text not ending with a line break
// gets one.
void paste(note_editor* ed) {
  std::string text;
  for (const char* part : {clipboard.title, clipboard.note}) {
    if (part == nullptr) break;
    text += part;
    if (!text.empty() && text.back() != '\n') text += '\n';
  }
  type_text(ed, text.c_str());
}

// A terminal's paste: typed as text at the cursor, a line break splitting
// the line, when every line keeps within the editor's rows and the record
// within its size; otherwise refused whole with the bell, as a typed key
// that does not fit (half a table is harder to see and mend than none).
void paste_terminal_text(note_editor* ed) {
  const std::string text = editor_paste_text(cursor_offset(ed));
  if (text.empty()) return;
  const size_t title = ed->title_length > 0 ? static_cast<size_t>(ed->title_length) : 1;
  const size_t record = 2 + title + 1 + static_cast<size_t>(note_rebuild(ed, nullptr, 0)) + text.size() + 1;
  if (record > static_cast<size_t>(REC_BUFFER_SIZE)) {
    note_refuse();
    return;
  }
  type_text(ed, text.c_str());
}

// The editing keys of the Note part; false for a key it leaves to others.
bool edit_key(note_editor* ed, uint8_t key) {
  char text[16];
  switch (key) {
    case KEY_RET: note_split_line(ed); return true;
    case KEY_BS: note_backspace(ed); return true;
    case SCAN_DEL:
    case KEY_CTRL_G: note_delete_char(ed); return true;
    case KEY_CTRL_U: note_take_back(ed); return true;
    case SCAN_UP: note_cursor_up(ed); return true;
    case SCAN_DOWN: note_cursor_down(ed); return true;
    case SCAN_LEFT: note_cursor_left(ed); return true;
    case SCAN_RIGHT: note_cursor_right(ed); return true;
    case SCAN_HOME: note_row_start(ed); return true;
    case SCAN_END: note_row_end(ed); return true;
    case KEY_CTRL_D:
      date_text(text);
      type_text(ed, text);
      return true;
    case KEY_CTRL_T:
      time_text(text);
      type_text(ed, text);
      return true;
    case KEY_CTRL_V: paste(ed); return true;
    default: return false;
  }
}

}  // namespace

int run_note_part(editor_visit& v) {
  note_editor* ed = v.ed;
  v.help = note_help;
  for (;;) {
    go_to(cursor_screen_column(ed) + 1, ed->screen_row + NOTE_TOP_LINE);
    key_pair k = editor_read_key();
    if (is_text_key(k)) {
      note_insert_char(ed, k.key, k.second);
      continue;
    }
    if (k.key == KEY_PASTE && k.second == EXTENDED) {
      paste_terminal_text(ed);
      continue;
    }
    if (edit_key(ed, k.key)) continue;
    if (k.key == KEY_TAB) {
      ed->title_selected = 1;
      ed->title_column = ed->title_length;
      return PART_HAND_OVER;
    }
    int r = k.key == KEY_ESC ? editor_quit(v) : editor_common_key(v, k.key);
    if (r != PART_GOES_ON) return r;
  }
}
