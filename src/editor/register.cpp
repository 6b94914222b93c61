// Registration of the edited record, with the backup files that keep its
// old and new text while the record manager replaces it.
#include "editor/register.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/dialogs.h"
#include "editor/edit_buffer.h"
#include "editor/editor_internal.h"
#include "platform/drives.h"
#include "platform/file_trust.h"
#include "platform/files.h"
#include "platform/glyphs.h"
#include "platform/text_file.h"
#include "shell/definition.h"
#include "shell/failure.h"
#include "shell/mode_loop.h"
#include "shell/note_db.h"
#include "texts/texts.h"
#include "tools/working_file.h"

namespace {


const char* field_text(const char* field) { return field != nullptr ? field : ""; }

// Title and Note, each followed by a line break, in a new private text file
// in the private folder (a leftover of the user's own under its name
// replaced), forced to disk. False (after telling the user why, naming the
// file's full path) when it cannot be written whole.
bool write_backup(const working_file& backup, const std::string& title, const std::string& note) {
  const char* name = backup.dos.c_str();
  std::string why;
  text_file* f = working_file_create(backup, &why);
  if (f == nullptr) {
    // A name in the way (a link, a folder) is named with why.
    const std::string text = why.empty() ? std::string(NOT_MADE_NOT_STORED) : IS_PIECE + why + NOT_STORED_END;
    tell_line_one(working_message(backup, text).c_str());
    return false;
  }
  bool ok = text_puts(f, title.c_str()) == 1 && text_puts(f, "\n") == 1 && text_puts(f, note.c_str()) == 1 &&
            text_puts(f, "\n") == 1 && text_sync(f) == 1;
  ok = text_close(f) == 1 && ok;
  if (!ok) {
    dos_delete(name);  // a part of a backup is no backup
    tell_line_one(working_message(backup, NOT_WRITTEN_NOT_STORED).c_str());
  }
  return ok;
}

// The Title to store. A stored Title longer than the field shows only its
// first characters there; while the field holds exactly those, the Title was
// not changed and is stored whole, as it was.
std::string title_to_store(const note_editor* ed, int mode) {
  std::string field(ed->title_text, static_cast<size_t>(ed->title_length));
  if (mode != MODE_EDIT || rec_fields[1] == nullptr) return field;
  const std::string stored = rec_fields[1];
  const size_t shown = static_cast<size_t>(title_shown_bytes(stored.c_str()));
  if (shown < stored.size() && stored.compare(0, shown, field) == 0 && field.size() == shown) return stored;
  return field;
}

// Item, Title and Note, back to back in rec_buffer; the caller has checked
// that they fit.
void build_record(char item, const std::string& title, const std::string& note) {
  char* p = rec_buffer;
  rec_fields[0] = p;
  *p++ = item;
  *p++ = '\0';
  rec_fields[1] = p;
  std::memcpy(p, title.c_str(), title.size() + 1);
  p += title.size() + 1;
  rec_fields[2] = p;
  std::memcpy(p, note.c_str(), note.size() + 1);
  rec_fields[3] = nullptr;
}

// The add (or the delete and add of a replacement) failed and the record
// manager put its unit back: the database is as before, the count too, and
// the new text stays in the editor and in the new backup, whose full name
// follows the record manager's message on line 1. Only when the unit could
// not be put back (the database takes no further unit) or the old record
// cannot be read again does the program end, as before, with the new text
// in the backup.
void refused_by_database(note_db* db, int mode, int32_t count, const working_file& old_backup,
                         const working_file& new_backup) {
  const int error = isamerr;
  db->record_count = count;
  if (!isam_unit_pending(db->database)) {
    if (mode == MODE_EDIT) dos_delete(old_backup.dos.c_str());  // the old version is still stored
    // rec_fields hold the old record again, for the next try's TMP_0 and Item.
    if (mode != MODE_EDIT || note_read_current(db) == 1) {
      tell_line_one(working_message(new_backup, failure_cause_suffix(error), std::string(isamerrmsg(error)) + NOT_STORED_KEPT).c_str());
      return;
    }
  }
  isamerr = error;
  isamperror();
  write_string(" CANNOT_ADD\r\n");
  read_key();
  fatal_exit();
}

}  // namespace

int register_record(note_editor* ed, int mode) {
  note_db* db = ed->database;
  const std::string title = title_to_store(ed, mode);
  std::string note(static_cast<size_t>(note_rebuild(ed, nullptr, 0)), '\0');
  note_rebuild(ed, note.data(), static_cast<int32_t>(note.size() + 1));
  // Item and its terminator, Title and its, Note and its, as stored: add
  // note stores an empty Title as a line break.
  const size_t size = 2 + (title.empty() ? 1 : title.size()) + 1 + note.size() + 1;
  if (size > static_cast<size_t>(REC_BUFFER_SIZE)) {
    tell_line_one(RECORD_TOO_LONG);
    return 0;
  }
  // Both versions are on disk before the database is touched: the old one
  // until the new one is stored, the new one in case it cannot be.
  const working_file old_backup = working_file_of("TMP_0");
  const working_file new_backup = working_file_of("TMP_1");
  if (new_backup.dos.empty()) {
    tell_line_one(working_folder_refused(NOT_STORED_END).c_str());
    return 0;
  }
  char item = ' ';
  if (mode == MODE_EDIT) {
    item = field_text(rec_fields[0])[0];
    if (!write_backup(old_backup, field_text(rec_fields[1]), field_text(rec_fields[2]))) return 0;
  }
  if (!write_backup(new_backup, title, note)) {
    if (mode == MODE_EDIT) dos_delete(old_backup.dos.c_str());
    return 0;
  }
  // The delete works in rec_buffer and overwrites the old fields there. The
  // delete of the old version and the add of the new are one unit.
  const int32_t count = db->record_count;
  if (mode == MODE_EDIT) isambegin(db->database);
  if (mode == MODE_EDIT) note_delete_for_replace(db);
  build_record(item, title, note);
  int stored = note_add(db);
  if (mode == MODE_EDIT) {
    // The outer unit ends either way: a failed add puts the delete back too.
    const int error = isamerr;
    if (isamend(db->database) != 1 && stored == 1) stored = -1;
    else if (stored != 1) isamerr = error;
  }
  if (stored != 1) {
    refused_by_database(db, mode, count, old_backup, new_backup);
    return 0;
  }
  dos_delete(old_backup.dos.c_str());
  dos_delete(new_backup.dos.c_str());
  if (mode == MODE_ADD && page_rows == 0) note_page_rows(db, -1);
  return 1;
}
