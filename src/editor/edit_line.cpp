// Lines of the edit buffer: allocation, the list, the fold rule, and the
// life of a note_editor.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "console/dialogs.h"
#include "editor/edit_internal.h"
#include "texts/texts.h"

namespace {

int g_fail_countdown = 0;  // the allocation that fails, counted down; 0: none

}  // namespace

void note_fail_allocation(int nth) { g_fail_countdown = nth > 0 ? nth : 0; }

void* edit_malloc(size_t n) {
  // With nth 2 the first call lowers the count to 1 and succeeds, the second reaches 0 and returns
  // null, and later calls succeed again.
  if (g_fail_countdown > 0 && --g_fail_countdown == 0) return nullptr;
  return malloc(n);
}

void need(const void* p) {
  if (p == nullptr) no_memory();
}

// The new line belongs to the caller until it is linked. If the text buffer cannot be had, the
// half-made line is freed.
edit_line* line_new(int capacity) {
  edit_line* l = static_cast<edit_line*>(edit_malloc(sizeof(edit_line)));
  if (l == nullptr) return nullptr;
  l->text = static_cast<char*>(edit_malloc(capacity));
  if (l->text == nullptr) {
    free(l);
    return nullptr;
  }
  l->text[0] = '\0';
  l->next = l->prev = nullptr;
  l->capacity = static_cast<int16_t>(capacity);
  l->length = 0;
  l->fold_count = 0;
  l->fold_table = nullptr;
  return l;
}

// Does not touch the list: unlink the line first, or save its next pointer as note_editor_release
// does.
void line_free(edit_line* l) {
  free(l->text);
  free(l->fold_table);
  free(l);
}

// The terminator counts: 157 bytes fit in 158, while 158 bytes need 236.
int buffer_size_for(int n) {
  int size = NEW_BUFFER;
  while (size < n + 1) size += BUFFER_STEP;
  return size;
}

void line_link_after(note_editor* ed, edit_line* after, edit_line* l) {
  l->prev = after;
  l->next = after != nullptr ? after->next : ed->first_line;
  if (l->next != nullptr) l->next->prev = l;
  if (after != nullptr) after->next = l;
  if (after == nullptr) ed->first_line = l;
  // Also covers an empty list: after and last_line are then both null, so l becomes first and
  // last.
  if (ed->last_line == after) ed->last_line = l;
}

// Neither frees l nor moves current_line; a caller that removes the cursor's line must set the
// cursor elsewhere.
void line_unlink(note_editor* ed, edit_line* l) {
  if (l->prev != nullptr) l->prev->next = l->next;
  else ed->first_line = l->next;
  if (l->next != nullptr) l->next->prev = l->prev;
  else ed->last_line = l->prev;
  l->next = l->prev = nullptr;
}

bool line_rebuffer(edit_line* l, int capacity) {
  char* text = static_cast<char*>(edit_malloc(capacity));
  if (text == nullptr) return false;
  memcpy(text, l->text, l->length + 1);
  // Freed only after the copy, so a failed allocation loses nothing. Pointers into the old text
  // are invalid from here on.
  free(l->text);
  l->text = text;
  l->capacity = static_cast<int16_t>(capacity);
  return true;
}

bool fold_line(note_editor* ed, edit_line* l) {
  if (l->length <= ROW_BYTES) {
    free(l->fold_table);
    l->fold_table = nullptr;
    l->fold_count = 0;
    return true;
  }
  // Take characters into the row while they fit; a character that would
  // make the row longer starts the next one.
  int rows = 1;
  int start = 0;
  ed->fold_scratch[0] = 0;
  for (int i = 0; i < l->length;) {
    int w = char_width(l, i);
    // After 77 single bytes a double-byte character would make 79, so row 0 ends at 77 bytes and
    // the next row starts at offset 77.
    if (i + w - start > ROW_BYTES) {
      if (rows == MAX_FOLDS) {
        printf(FOLD_OVERFLOW, MAX_FOLDS);
        fflush(stdout);
        fatal_exit();
      }
      ed->fold_scratch[rows++] = static_cast<int16_t>(i);
      start = i;
    }
    i += w;
  }
  // The table is reused while the row count stays the same, so most of the work of a small edit
  // needs no allocation.
  if (rows != l->fold_count || l->fold_table == nullptr) {
    int16_t* table = static_cast<int16_t*>(edit_malloc(rows * sizeof(int16_t)));
    free(l->fold_table);
    l->fold_table = table;
    if (table == nullptr) {
      // The old table is already gone, so the count must be 0 or row_begin would read through
      // null.
      l->fold_count = 0;
      return false;
    }
  }
  memcpy(l->fold_table, ed->fold_scratch, rows * sizeof(int16_t));
  l->fold_count = static_cast<int16_t>(rows);
  return true;
}

// Must break rows exactly as fold_line does: callers use this count to refuse a change before
// fold_line could end the program.
int fold_rows(const char* text, int length) {
  int rows = 1;
  int start = 0;
  for (int i = 0; i < length;) {
    int w = sjis_lead(static_cast<uint8_t>(text[i])) && i + 1 < length ? 2 : 1;
    if (i + w - start > ROW_BYTES) {
      ++rows;
      start = i;
    }
    i += w;
  }
  return rows;
}

void note_refuse() { write_byte(0x07); }

void refold(note_editor* ed, edit_line* l) {
  if (!fold_line(ed, l)) no_memory();
}

note_editor* note_editor_create(note_editor* ed, note_db* database, int16_t note_rows) {
  if (ed == nullptr) {
    ed = static_cast<note_editor*>(edit_malloc(sizeof(note_editor)));
    if (ed == nullptr) return nullptr;
  }
  // The zeroed pointers matter: note_load first releases the lines it finds from first_line. Lines
  // an existing ed still held would be lost here.
  memset(ed, 0, sizeof *ed);
  ed->database = database;
  ed->note_rows = note_rows;
  return ed;
}

// Flags 0 frees the lines but keeps the editor, as note_load needs; the cursor fields and undo
// store are left alone.
void note_editor_release(note_editor* ed, int flags) {
  if (ed == nullptr) return;
  for (edit_line* l = ed->first_line; l != nullptr;) {
    edit_line* next = l->next;
    line_free(l);
    l = next;
  }
  ed->first_line = ed->last_line = ed->current_line = nullptr;
  if (flags & RELEASE_SELF) free(ed);
}
