// Registration of the edited record, with the backup files that keep its
// old and new text while the record manager replaces it.
#include "editor/register.h"

#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "console/dialogs.h"
#include "editor/edit_buffer.h"
#include "platform/files.h"
#include "platform/text_file.h"
#include "shell/mode_loop.h"
#include "shell/note_db.h"

namespace {

const char OLD_BACKUP[] = "TMP_0";
const char NEW_BACKUP[] = "TMP_1";

const char* field_text(const char* field) { return field != nullptr ? field : ""; }

// Title and Note, each followed by a line break, in a text file that
// replaces any file of that name; nothing when it cannot be created.
void write_backup(const char* name, const char* title, const char* note) {
  text_file* f = text_open(name, "w");
  if (f == nullptr) return;
  text_puts(f, field_text(title));
  text_puts(f, "\n");
  text_puts(f, field_text(note));
  text_puts(f, "\n");
  text_close(f);
}

// The refusal of a record that rec_buffer cannot hold.
void refuse_too_long() {
  go_to(1, 1);
  int n = write_string("レコードが長すぎます");
  read_key();
  go_to(1, 1);
  write_blanks(n);
}


// Item, Title and the Note rebuilt from the lines, back to back in
// rec_buffer; the caller has checked that they fit.
void build_record(const note_editor* ed, char item) {
  char* p = rec_buffer;
  rec_fields[0] = p;
  *p++ = item;
  *p++ = '\0';
  rec_fields[1] = p;
  std::memcpy(p, ed->title_text, static_cast<size_t>(ed->title_length));
  p += ed->title_length;
  *p++ = '\0';
  rec_fields[2] = p;
  note_rebuild(ed, p, static_cast<int32_t>(rec_buffer + REC_BUFFER_SIZE - p));
  rec_fields[3] = nullptr;
}

}  // namespace

int register_record(note_editor* ed, int mode) {
  note_db* db = ed->database;
  // Item and its terminator, Title and its terminator, Note and its.
  const int32_t size = 2 + ed->title_length + 1 + note_rebuild(ed, nullptr, 0) + 1;
  if (size > REC_BUFFER_SIZE) {
    refuse_too_long();
    return 0;
  }
  char item = ' ';
  if (mode == MODE_EDIT) {
    // The old version as read when the editor opened; the delete below
    // uses rec_buffer as its work area and overwrites it.
    item = field_text(rec_fields[0])[0];
    write_backup(OLD_BACKUP, rec_fields[1], rec_fields[2]);
    note_delete_for_replace(db);
  }
  build_record(ed, item);
  if (note_add(db) != 1) {
    isamperror();
    write_string(" CANNOT_ADD\r\n");
    write_backup(NEW_BACKUP, rec_fields[1], rec_fields[2]);
    read_key();
    fatal_exit(0);
  }
  dos_delete(OLD_BACKUP);
  if (mode == MODE_ADD && page_rows == 0) note_page_rows(db, -1);
  return 1;
}
