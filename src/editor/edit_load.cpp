// Note text to lines and back, and the first drawing of the Note area.
#include <cstring>
#include <string>

#include "editor/edit_internal.h"

namespace {

// Appends n bytes to the line, growing its buffer in steps; false when
// memory runs out.
bool append(edit_line* l, const char* bytes, int n) {
  if (l->length + n + 1 > l->capacity && !line_rebuffer(l, l->capacity + BUFFER_STEP)) return false;
  memcpy(l->text + l->length, bytes, n);
  l->length = static_cast<int16_t>(l->length + n);
  l->text[l->length] = '\0';
  return true;
}

bool build_lines(note_editor* ed, const char* text) {
  edit_line* line = line_new(LOAD_BUFFER);
  if (line == nullptr) return false;
  line_link_after(ed, nullptr, line);
  size_t n = strlen(text);
  for (size_t i = 0; i < n;) {
    if (text[i] == '\n') {
      if (++i == n) break;
      edit_line* next = line_new(LOAD_BUFFER);
      if (next == nullptr) return false;
      line_link_after(ed, line, next);
      line = next;
      continue;
    }
    // A lead byte takes the byte after it, except a line break: a line
    // never holds one.
    int k = sjis_lead(static_cast<uint8_t>(text[i])) && i + 1 < n && text[i + 1] != '\n' ? 2 : 1;
    if (!append(line, text + i, k)) return false;
    i += k;
    // Past this length the line cannot fold into MAX_FOLDS rows: the fold
    // rule ends the program now rather than after the rest is copied.
    if (line->length > MAX_LINE_BYTES) fold_line(ed, line);
  }
  for (edit_line* l = ed->first_line; l != nullptr; l = l->next) {
    if (l->length > ROW_BYTES && !fold_line(ed, l)) return false;
  }
  return true;
}

}  // namespace

bool note_text_fits(const char* text) {
  for (const char* line = text;;) {
    const char* end = strchr(line, '\n');
    int n = static_cast<int>(end != nullptr ? end - line : strlen(line));
    if (n > ROW_BYTES && fold_rows(line, n) > MAX_FOLDS) return false;
    if (end == nullptr) return true;
    line = end + 1;
  }
}

bool note_typing_fits(const note_editor* ed, const char* text) {
  // The cursor's line as it would be: its bytes before the cursor, the
  // text, its bytes after; every other line stays as it is.
  const edit_line* l = ed->current_line;
  const int at = cursor_offset(ed);
  std::string lines(l->text, static_cast<size_t>(at));
  lines += text;
  lines.append(l->text + at, static_cast<size_t>(l->length - at));
  return note_text_fits(lines.c_str());
}

int note_load(note_editor* ed, const char* text) {
  note_editor_release(ed, 0);
  if (!build_lines(ed, text)) {
    note_editor_release(ed, 0);
    return 0;
  }
  ed->current_line = ed->first_line;
  ed->row_index = 0;
  ed->row_start = 0;
  ed->column = 0;
  ed->screen_row = 0;
  build_cursor_map(ed);
  return 1;
}

void note_draw_all(note_editor* ed) {
  set_cursor_row(ed, ed->first_line, 0);
  ed->column = 0;
  ed->screen_row = 0;
  ed->modified = 0;
  redraw_from_cursor(ed);
}

int32_t note_rebuild(const note_editor* ed, char* out, int32_t capacity) {
  int32_t total = 0;
  for (const edit_line* l = ed->first_line; l != nullptr; l = l->next) {
    for (int i = 0; i <= l->length; ++i) {
      char c = i < l->length ? l->text[i] : '\n';
      if (total + 1 < capacity) out[total] = c;
      ++total;
    }
  }
  if (capacity > 0) out[total < capacity ? total : capacity - 1] = '\0';
  return total;
}
