// Prepared note databases for the application's tests, built through the
// note database handle (never through the editor).
//
//   build_notes("memo", 'S', {{"apple"}, {"banana", "a note\n"}});
//   // MEMO.DB and MEMO.IDX in the current directory, closed again
#pragma once

#include <string>
#include <vector>

// One note: Title, Note and Item as stored (Shift-JIS bytes).
struct stored_note {
  std::string title;
  std::string note = "";
  std::string item = " ";
};

// Creates the database with the case letter ('S' or 'N') and adds the notes;
// a failure fails the test. The database is closed afterwards. The notes
// have no events in its history (as notes from before the history), so the
// screens show them without dates; build_notes_recorded records their
// events as every add does.
void build_notes(const char* name, char letter, const std::vector<stored_note>& notes);
void build_notes_recorded(const char* name, char letter, const std::vector<stored_note>& notes);

// Notes titled prefix + 01, prefix + 02, ... (two digits), each with the
// note "note of <title>\n".
std::vector<stored_note> numbered_notes(int count, const std::string& prefix = "t");

// The titles of a database in Title order (the database closed again).
std::vector<std::string> stored_titles(const char* name);
// The record count and the selected count in its header record.
long stored_count(const char* name);
long stored_selected(const char* name);

// While it lives, databases are opened without their history (as JEV.DEF's
// history=off opens them): for tests of the notebook's own units, whose
// write faults are counted from the notebook's first write.
struct history_off {
  int saved;
  history_off();
  ~history_off();
};
