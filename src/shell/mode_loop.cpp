// The mode loop and the database switch.
#include "shell/mode_loop.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "browser/browse_page.h"
#include "browser/browser.h"
#include "console/console.h"
#include "console/dialogs.h"
#include "editor/editor.h"
#include "editor/recovery.h"
#include "platform/drives.h"
#include "shell/definition.h"
#include "shell/entry.h"
#include "shell/note_db.h"
#include "texts/texts.h"

int (*editor_run)(browse_page* page, int mode) = edit_record;
char picked_path[80] = "";
fallback_location fallback_dir = {"", 0};

namespace {

constexpr int MODE_NONE = 0;
// The recovery files of a database are offered once it is open and its list shows.
bool g_offer_recovery = true;


// The editor, or straight back to the browser while there is none.
int run_editor(browse_page* page, int mode) {
  if (editor_run != nullptr) return editor_run(page, mode);
  page->database->locate_key[0] = 0;
  return MODE_BROWSE;
}

void set_page_rows(note_db* db) { page_rows = note_page_rows(db, list_rows); }

// The list rows the screen has room for: its lines - 2, at most the 40 rows
// the page's tables hold (a taller screen leaves its lower lines unused).
int16_t rows_for_screen() {
  const int rows = screen_lines() - 1;
  return static_cast<int16_t>(rows > PAGE_TABLE_ROWS ? PAGE_TABLE_ROWS : rows);
}

// After the window changed its size: the list takes the new row count, the
// cursor row kept inside it.
// The screen size the list was last laid out for (the editor may have set
// list_rows for a new size already; the page follows here all the same).
int laid_rows = 0, laid_columns = 0;

void follow_screen_size(browse_page* page) {
  const int16_t rows = rows_for_screen();
  if ((rows == laid_rows && laid_columns == screen_columns()) || rows <= 0) return;
  laid_rows = rows;
  laid_columns = screen_columns();
  // The preview's lines are drawn on a cleared screen: what they were as
  // wide as before needs no blanking (and may not fit a narrower screen).
  std::memset(page->preview_widths, 0, sizeof page->preview_widths);
  list_rows = rows;
  set_page_rows(page->database);
  if (page->cursor_row >= list_rows) page->cursor_row = static_cast<int16_t>(list_rows - 1);
}

}  // namespace

int switch_database(note_db* db) {
  clear_screen();
  // A name the program cannot use is refused with the reason, before the
  // current database is closed.
  if (const char* why = note_name_problem(picked_path)) {
    go_to(1, 1);
    write_string("[");
    write_string(picked_path);
    write_string("] ");
    write_string(why);
    read_key();
    picked_path[0] = 0;
    return MODE_BROWSE;
  }
  if (note_kind_check(picked_path) == 0xFF) return MODE_BROWSE;
  // Where the current database is, by its full data file name: the chooser
  // may have moved to another directory, where a relative name names nothing.
  const std::string previous = db->database != nullptr ? isamdataname(db->database) : "";
  note_close(db);
  if (note_open(db, picked_path, "Title") == 1) {
    if (!note_history_problem.empty()) tell_line_one((HISTORY_OFF_NOTICE + note_history_problem).c_str());
    set_page_rows(db);
    std::snprintf(db_name, sizeof db_name, "%s", picked_path);
    picked_path[0] = 0;
    g_offer_recovery = true;
    remember_db_name();
    db_name_length = static_cast<uint8_t>(std::strlen(db_name));
    return MODE_BROWSE;
  }
  // A journal that may not be used is named on line 1 before the way back.
  if (isam_journal_problem != ISAM_JOURNAL_SOUND) {
    go_to(1, 1);
    write_text(isamjournalmessage(picked_path).c_str());
    read_key();
  }
  if (fallback_dir.path[0] != 0) {
    dos_set_drive(fallback_dir.drive);
    dos_chdir(fallback_dir.path);
  }
  if (note_open(db, previous.empty() ? db_name : previous.c_str(), "Title") != 1) fatal_exit();
  // A relative name that now names another place gives way to the full one.
  std::string data, index;
  if (!previous.empty() && (!isamfilenames(db_name, data, index) || data != previous) &&
      previous.size() < sizeof db_name) {
    std::snprintf(db_name, sizeof db_name, "%s", previous.c_str());
    db_name_length = static_cast<uint8_t>(std::strlen(db_name));
  }
  set_page_rows(db);
  return MODE_BROWSE;
}

void run_mode_loop(note_db* db) {
  if (list_rows > PAGE_TABLE_ROWS) list_rows = PAGE_TABLE_ROWS;
  laid_rows = list_rows;
  laid_columns = screen_columns();
  browse_page* page = page_construct(nullptr, db);
  if (list_rows <= 0) fatal_exit();
  int mode = MODE_BROWSE;
  int previous = MODE_NONE;
  g_offer_recovery = true;
  while (mode != MODE_QUIT) {
    follow_screen_size(page);
    clear_screen();
    if (mode == MODE_BROWSE || mode == MODE_EMPTIED || mode == MODE_SAVED) {
      page_draw_frame(page);
      page_load(page, previous);
      const bool offer = g_offer_recovery;
      g_offer_recovery = false;
      const int r = offer && recovery_offer(db) ? MODE_ADD : run_browser(page);
      if (r == MODE_REDRAW) {
        mode = MODE_BROWSE;
        previous = MODE_ADD;
      } else if (r == MODE_FILLED) {
        set_page_rows(db);
        mode = MODE_BROWSE;
        previous = MODE_ADD;
      } else {
        mode = r;
        previous = r;
      }
    }
    if (mode == MODE_ADD || mode == MODE_EDIT) {
      previous = mode;
      // The browser may have run in this turn: its list and preview go first.
      clear_screen();
      page_draw_editor_banner();
      mode = run_editor(page, mode);
    }
    if (mode == MODE_OPEN_PICKED) mode = switch_database(db);
    if (mode != MODE_QUIT && mode != MODE_ADD && mode != MODE_EDIT && mode != MODE_EMPTIED && mode != MODE_SAVED)
      mode = MODE_BROWSE;  // a code no turn handles would loop without end
  }
  clear_screen();
  page_destroy(page, 1);
}
