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
#include "shell/mode_loop.h"
#include "shell/note_db.h"

namespace {

const char OLD_BACKUP[] = "TMP_0";
const char NEW_BACKUP[] = "TMP_1";

const char* field_text(const char* field) { return field != nullptr ? field : ""; }

// Title and Note, each followed by a line break, in a private text file that
// replaces any file of that name, forced to disk. False (after telling the
// user why) when it cannot be written whole.
bool write_backup(const char* name, const std::string& title, const std::string& note) {
  bool refused = false;
  text_file* f = text_create_private(name, &refused);
  if (f == nullptr) {
    // A name in the way (another user's file, a link) is named with why.
    file_trust why = TRUST_OK;
    const bool known = refused && trust_of_name(name, true, false, &why) && why != TRUST_OK;
    const std::string text = known ? std::string(" は") + trust_reason(why) + "登録しません"
                             : refused ? std::string(" はリンクか他人のファイルです: 登録しません")
                                       : std::string(" が作れないので登録しません");
    tell_line_one(text.c_str(), name);
    return false;
  }
  bool ok = text_puts(f, title.c_str()) == 1 && text_puts(f, "\n") == 1 && text_puts(f, note.c_str()) == 1 &&
            text_puts(f, "\n") == 1 && text_sync(f) == 1;
  ok = text_close(f) == 1 && ok;
  if (!ok) {
    dos_delete(name);  // a part of a backup is no backup
    tell_line_one(" に書き込めないので登録しません", name);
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

// At most one line of 80 columns, never cut inside a character: a message
// on line 1 must not run on into the Title.
void cut_to_line(std::string& text) {
  size_t end = 0;
  while (end < text.size()) {
    const size_t width = sjis_lead(static_cast<uint8_t>(text[end])) && end + 1 < text.size() ? 2 : 1;
    if (end + width > 80) break;
    end += width;
  }
  text.resize(end);
}

// The add (or the delete and add of a replacement) failed and the record
// manager put its unit back: the database is as before, the count too, and
// the new text stays in the editor and in the new backup, whose full name
// follows the record manager's message on line 1. Only when the unit could
// not be put back (the database takes no further unit) or the old record
// cannot be read again does the program end, as before, with the new text
// in the backup.
void refused_by_database(note_db* db, int mode, int32_t count) {
  const int error = isamerr;
  db->record_count = count;
  if (!isam_unit_pending(db->database)) {
    if (mode == MODE_EDIT) dos_delete(OLD_BACKUP);  // the old version is still stored
    // rec_fields hold the old record again, for the next try's TMP_0 and Item.
    if (mode != MODE_EDIT || note_read_current(db) == 1) {
      std::string text = std::string(isamerrmsg(error)) + " 登録できません 控え " + dos_absolute(NEW_BACKUP);
      cut_to_line(text);
      tell_line_one(text.c_str());
      return;
    }
  }
  isamerr = error;
  isamperror();
  write_string(" CANNOT_ADD\r\n");
  read_key();
  fatal_exit(0);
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
    tell_line_one("レコードが長すぎます");
    return 0;
  }
  // Both versions are on disk before the database is touched: the old one
  // until the new one is stored, the new one in case it cannot be.
  char item = ' ';
  if (mode == MODE_EDIT) {
    item = field_text(rec_fields[0])[0];
    if (!write_backup(OLD_BACKUP, field_text(rec_fields[1]), field_text(rec_fields[2]))) return 0;
  }
  if (!write_backup(NEW_BACKUP, title, note)) {
    if (mode == MODE_EDIT) dos_delete(OLD_BACKUP);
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
    refused_by_database(db, mode, count);
    return 0;
  }
  dos_delete(OLD_BACKUP);
  dos_delete(NEW_BACKUP);
  if (mode == MODE_ADD && page_rows == 0) note_page_rows(db, -1);
  return 1;
}
