// The undo store: deleted characters and line breaks, last in first out,
// and Ctrl+U, which gives the last one back.
//
// A double-byte character is pushed trail byte first, so that it pops lead
// byte first, and only when both bytes fit; a full store records nothing.
// A line break is stored as 0x0A. An empty store pops 0.
#include "editor/edit_internal.h"

void undo_record(note_editor* ed, const char* bytes, int n) {
  if (ed->undo_top + n > UNDO_BYTES) return;
  for (int i = n - 1; i >= 0; --i) ed->undo_store[ed->undo_top++] = static_cast<uint8_t>(bytes[i]);
}

namespace {

uint8_t undo_pop(note_editor* ed) { return ed->undo_top > 0 ? ed->undo_store[--ed->undo_top] : 0; }

}  // namespace

void note_take_back(note_editor* ed) {
  uint8_t c1 = undo_pop(ed);
  if (c1 == 0) return;
  if (c1 == '\n') {
    note_split_line(ed);
  } else {
    uint8_t c2 = sjis_lead(c1) ? undo_pop(ed) : 0;
    if (!note_insert_char(ed, c1, c2)) {
      // Refused (the line is full): the character stays in the store.
      const char bytes[2] = {static_cast<char>(c1), static_cast<char>(c2)};
      undo_record(ed, bytes, c2 != 0 ? 2 : 1);
      return;
    }
  }
  note_cursor_left(ed);
}
