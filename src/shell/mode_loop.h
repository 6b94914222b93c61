// The mode loop: after start-up it hands control back and forth between the
// record browser, the record editor and the switch to a database picked in
// the file chooser, each returning the mode code of what comes next, until
// the user quits.
//
// Transitions: the browser gives MODE_QUIT, MODE_REDRAW, MODE_BROWSE,
// MODE_ADD, MODE_EDIT, MODE_EMPTIED, MODE_OPEN_PICKED and MODE_FILLED; the
// editor MODE_BROWSE, MODE_ADD, MODE_EDIT and MODE_SAVED; the switch always
// MODE_BROWSE. MODE_QUIT comes only from the browser once the user confirmed.
#pragma once

#include <cstdint>

struct browse_page;
struct note_db;

constexpr int MODE_QUIT = 27;
constexpr int MODE_REDRAW = 95;       // after help, after the wide toggle
constexpr int MODE_BROWSE = 96;
constexpr int MODE_ADD = 97;          // the editor on a new, empty record
constexpr int MODE_EDIT = 98;         // the editor on the current record
constexpr int MODE_EMPTIED = 99;      // the last record was deleted
constexpr int MODE_SAVED = 100;       // the editor registered a record
constexpr int MODE_OPEN_PICKED = 101; // switch to picked_path
constexpr int MODE_FILLED = 106;      // records imported into an empty database

// The record editor's entry point: edit record(page, MODE_ADD or MODE_EDIT)
// -> MODE_BROWSE, MODE_ADD, MODE_EDIT or MODE_SAVED: edit_record
// (editor/editor.h). Null (tests of the loop alone): the loop goes straight
// back to the browser (and empties the locate key, as the editor does when
// it closes).
extern int (*editor_run)(browse_page* page, int mode);

// The path of the database picked in the file chooser (empty when none).
extern char picked_path[80];
// The directory the file chooser left when a button was pressed: the switch
// returns there before reopening the previous database. Empty path: none.
struct fallback_location {
  char path[61];
  int drive;  // 0 = A
};
extern fallback_location fallback_dir;

// Runs the program once a database is open and page_rows is set; returns
// when the user quits, with the screen cleared.
void run_mode_loop(note_db* db);

// Switches to the database named by picked_path: closes the current one and
// opens the picked one, or falls back to the previous one (the fatal exit
// when even that fails). A file that cannot be opened at all leaves the
// current database open. Always MODE_BROWSE.
int switch_database(note_db* db);
