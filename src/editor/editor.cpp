// The editor's opening and closing, the alternation of its two parts, and
// the keys both parts share: header copy, help, add, previous and next
// record, quit and done.
#include "editor/editor.h"

#include <cstdlib>

#include "browser/browse_page.h"
#include "browser/clipboard.h"
#include "console/dialogs.h"
#include "editor/edit_internal.h"
#include "editor/editor_internal.h"
#include "editor/recovery.h"
#include "editor/register.h"
#include "shell/mode_loop.h"
#include "shell/note_db.h"
#include "texts/texts.h"

namespace {

const char* field_text(const char* field) { return field != nullptr ? field : ""; }

// Registers when the record changed; false when it was refused.
bool register_if_modified(editor_visit& v) {
  return v.ed->modified == 0 || register_record(v.ed, v.mode) == 1;
}

// F7: true when the Title index moved to the next record, now read into
// rec_fields; at the last record it steps back and nothing moved. A record
// that cannot be read ends the program like a failed move: the editor would
// otherwise open on the text of the record it came from, and registering
// that would replace the unread record.
bool next_record(note_db* db) {
  int r = isamnext(db->database, db->index);
  if (r == -3) {
    isamprev(db->database, db->index);
    return false;
  }
  if (r == 1 && note_read_current(db) == 1) return true;
  write_string(NEXT_ERROR);
  std::exit(FATAL_EXIT_STATUS);
}

// F6: the same backwards; the header record counts as the beginning.
bool previous_record(note_db* db) {
  int r = isamprev(db->database, db->index);
  if (r == 1 && note_is_header(db) == 1) r = -2;
  if (r == -2) {
    isamnext(db->database, db->index);
    return false;
  }
  if (r == 1 && note_read_current(db) == 1) return true;
  write_string(PREV_ERROR);
  std::exit(FATAL_EXIT_STATUS);
}

}  // namespace

key_pair editor_read_key() {
  recovery_before_key();
  cursor_block();
  key_pair k = editor_next_key();
  cursor_hide();
  return k;
}

int editor_quit(editor_visit& v) {
  if (v.ed->modified == 0) return MODE_BROWSE;
  int answer = ask_yes_no(ASK_STORE, 1);
  if (answer == 'Y') {
    if (register_record(v.ed, v.mode) == 1) return MODE_SAVED;
    ask_yes_no("", 1);
    return PART_GOES_ON;
  }
  ask_yes_no("", 1);
  return answer == 'N' ? MODE_BROWSE : PART_GOES_ON;
}

void editor_relayout(editor_visit& v) {
  const int rows = screen_lines() - 1;
  list_rows = static_cast<int16_t>(rows > PAGE_TABLE_ROWS ? PAGE_TABLE_ROWS : rows);
  clear_screen();
  page_draw_editor_banner();
  page_draw_editor_keys();
  title_redraw(v.ed);
  note_area_resize(v.ed, list_rows - 2);
}

int editor_common_key(editor_visit& v, uint8_t key) {
  note_db* db = v.page->database;
  switch (key) {
    case SCAN_RESIZE:
      editor_relayout(v);
      return PART_GOES_ON;
    case KEY_CTRL_C:
      // Header copy: the Title alone, with an empty Item and Note.
      clipboard_copy("", v.ed->title_text, "");
      return PART_GOES_ON;
    case SCAN_F1:
      // Over the editor, which comes back as it was: the typed text stays.
      show_help_over(v.help != nullptr ? v.help : title_help);
      return PART_GOES_ON;
    case SCAN_F2:
      return register_if_modified(v) ? MODE_ADD : PART_GOES_ON;
    case SCAN_F6:
      return previous_record(db) ? MODE_EDIT : PART_GOES_ON;
    case SCAN_F7:
      return next_record(db) ? MODE_EDIT : PART_GOES_ON;
    case SCAN_F9:
      return editor_quit(v);
    case SCAN_F10:
      if (v.ed->modified == 0) return MODE_BROWSE;
      return register_record(v.ed, v.mode) == 1 ? MODE_SAVED : PART_GOES_ON;
    default:
      return PART_GOES_ON;
  }
}

int edit_record(browse_page* page, int mode) {
  note_db* db = page->database;
  // With no note record there is no current record to edit (F1 on the first
  // record of an empty database asks for one): the editor opens a new one.
  if (mode == MODE_EDIT && page_rows == 0) mode = MODE_ADD;
  page_draw_editor_keys();

  editor_visit v{};
  v.page = page;
  v.mode = mode;
  v.ed = note_editor_create(nullptr, db, static_cast<int16_t>(list_rows - 2));
  const char* note = mode == MODE_EDIT ? field_text(rec_fields[2]) : "";
  // A text taken from a recovery file opens as a new note.
  recovery_text taken;
  const bool took = mode == MODE_ADD && recovery_take(taken);
  if (took) note = taken.note.c_str();
  // A stored line longer than the editor's rows (an import or the external
  // editor can store one) is not opened here: the external editor takes it.
  if (!note_text_fits(note)) {
    if (v.ed != nullptr) note_editor_release(v.ed, RELEASE_SELF);
    tell_line_one(LINE_TOO_LONG_TO_EDIT);
    return MODE_BROWSE;
  }
  if (v.ed == nullptr || note_load(v.ed, note) == 0) {
    tell_line_one(NO_MEMORY_TO_EDIT);
    if (v.ed != nullptr) note_editor_release(v.ed, RELEASE_SELF);
    return MODE_BROWSE;
  }
  note_draw_all(v.ed);
  if (took) title_open_with(v, taken.title.c_str());
  else title_setup(v);
  if (took) v.ed->modified = 1;
  recovery_begin(v.ed, db, mode == MODE_EDIT ? v.opening_title : nullptr);

  int r = run_title_part(v);
  for (bool in_note = true; r == PART_HAND_OVER; in_note = !in_note)
    r = in_note ? run_note_part(v) : run_title_part(v);

  // Stored, or dropped by the user: the recovery file goes.
  recovery_end();
  if (r == MODE_EDIT) page->cursor_row = -1;
  if (r == MODE_SAVED) page_reset_marks(page);
  db->locate_key[0] = '\0';
  note_editor_release(v.ed, RELEASE_SELF);
  return r;
}
