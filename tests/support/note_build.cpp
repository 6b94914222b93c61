// Prepared note databases for the application's tests.
#include "support/note_build.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "shell/note_db.h"
#include "storage/verify/unit_check.h"

// The guard lives through the whole call, so the history stays off while the notebook is created,
// opened and filled, and the earlier setting returns afterwards.
void build_notes(const char* name, char letter, const std::vector<stored_note>& notes) {
  history_off no_events;
  build_notes_recorded(name, letter, notes);
}

void build_notes_recorded(const char* name, char letter, const std::vector<stored_note>& notes) {
  // A test's notebook is made, not tested: the debug build's check of every
  // unit would check a growing database once a note.
  const isam_unit_checks_off unchecked;
  note_db db;
  note_db_construct(&db);
  ASSERT_EQ(note_create(&db, name, letter), 1);
  ASSERT_EQ(note_open(&db, name, "Title"), 1);
  for (const stored_note& n : notes) {
    // The order here is Item, Title, Note, not that of stored_note, and a null ends the list. The
    // pointers borrow the strings in notes, which outlive each note_add.
    rec_fields[0] = const_cast<char*>(n.item.c_str());
    rec_fields[1] = const_cast<char*>(n.title.c_str());
    rec_fields[2] = const_cast<char*>(n.note.c_str());
    rec_fields[3] = nullptr;
    ASSERT_EQ(note_add(&db), 1) << n.title;
  }
  note_db_destroy(&db, 0);
}

std::vector<stored_note> numbered_notes(int count, const std::string& prefix) {
  std::vector<stored_note> out;
  for (int i = 1; i <= count; ++i) {
    char title[32];
    // With prefix "t", 7 gives "t07" and 100 gives "t100". The buffer holds 31 bytes and the
    // closing zero, so a longer title is cut.
    std::snprintf(title, sizeof title, "%s%02d", prefix.c_str(), i);
    out.push_back({title, std::string("note of ") + title + "\n"});
  }
  return out;
}

namespace {

struct opened {
  note_db db;
  explicit opened(const char* name) {
    note_db_construct(&db);
    EXPECT_EQ(note_open(&db, name, "Title"), 1) << name;
  }
  ~opened() { note_db_destroy(&db, 0); }
};

}  // namespace

std::vector<std::string> stored_titles(const char* name) {
  opened o(name);
  std::vector<std::string> out;
  // A failed open has already been reported by the constructor's EXPECT, which does not stop the
  // test, so the list comes back empty here.
  if (o.db.database == nullptr) return out;
  for (int r = note_to_first(&o.db); r == 1; r = isamnext(o.db.database, o.db.index)) {
    if (note_read_current(&o.db) != 1) break;
    out.push_back(rec_fields[1]);
  }
  return out;
}

long stored_count(const char* name) {
  opened o(name);
  return o.db.database != nullptr ? note_read_count(&o.db) : -1;
}

long stored_selected(const char* name) {
  opened o(name);
  return o.db.database != nullptr ? note_read_selected(&o.db) : -1;
}

// Keeps the value it found instead of assuming a default, so guards nested in one another unwind
// correctly.
history_off::history_off() : saved(note_history_days) { note_history_days = -1; }

history_off::~history_off() { note_history_days = saved; }
