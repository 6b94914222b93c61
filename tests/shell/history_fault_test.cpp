// The event is stored before the change: a change cut off at any write (as
// by a kill: that write and every later one fail, nothing more reaches the
// files) leaves every state of the note in the notebook or in its history.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "history/history.h"
#include "platform/files.h"
#include "shell/note_db.h"
#include "support/note_build.h"
#include "support/temp_dir.h"

namespace {

const char* const FILES[] = {"MEMO.DB", "MEMO.IDX", "MEMO.JNL", "MEMO.HDB", "MEMO.HIX", "MEMO.HJN"};

// The Note of the note "apple", "" when the notebook has none.
std::string apple_in_notebook() {
  note_db db{};
  note_db_construct(&db);
  const history_off reading_only;  // this look changes nothing
  EXPECT_EQ(note_open(&db, "memo", "Title"), 1);
  std::string note;
  for (int r = note_to_first(&db); r == 1; r = isamnext(db.database, db.index)) {
    EXPECT_EQ(note_read_current(&db), 1);
    if (std::string(rec_fields[1]) == "apple") note = rec_fields[2];
  }
  note_close(&db);
  return note;
}

// "A red\n", "C green\n", "D red\n": the events of "apple", newest first.
std::vector<std::string> apple_events() {
  std::string problem;
  history* h = history_open("C:\\MEMO.DB", -1, true, problem);
  if (h == nullptr) return {"no history: " + problem};
  std::vector<history_event> v;
  history_versions(h, "apple", v);
  history_close(h);
  std::vector<std::string> out;
  for (const auto& e : v) out.push_back(std::string(1, e.kind) + " " + e.note);
  return out;
}

void set_record(const char* title, const char* note) {
  rec_fields[0] = const_cast<char*>(" ");
  rec_fields[1] = const_cast<char*>(title);
  rec_fields[2] = const_cast<char*>(note);
  rec_fields[3] = nullptr;
}

bool to_apple(note_db* db) {
  for (int r = note_to_first(db); r == 1; r = isamnext(db->database, db->index)) {
    if (note_read_current(db) != 1) return false;
    if (std::string(rec_fields[1]) == "apple") return true;
  }
  return false;
}

enum change { ADD_GREEN, REPLACE_GREEN, DELETE_APPLE };

// The change as the program makes it; runs in a child, which ends however it
// goes (the record manager's exit on a failed delete included).
void make_change(change c) {
  note_db db{};
  note_db_construct(&db);
  if (note_open(&db, "memo", "Title") != 1) std::_Exit(3);
  if (c == ADD_GREEN) {
    set_record("apple", "green\n");
    note_add(&db);
  } else if (c == REPLACE_GREEN) {
    if (!to_apple(&db)) std::_Exit(4);
    isambegin(db.database);
    note_delete_for_replace(&db);
    set_record("apple", "green\n");
    note_add(&db);
    isamend(db.database);
  } else {
    if (!to_apple(&db)) std::_Exit(4);
    if (note_history_deleting(&db) == 1) {
      isambegin(db.database);
      if (isamdelete(db.database, db.index, rec_buffer) == 1) note_write_count(&db, --db.record_count);
      isamend(db.database);
    }
  }
  std::_Exit(0);
}

TEST(ShellHistoryFaults, AChangeCutOffAtAnyWriteLeavesEveryStateInTheNotebookOrItsHistory) {
  struct fault_case {
    const char* name;
    change c;
    int kinds;
  };
  const std::vector<fault_case> cases = {
      {"add", ADD_GREEN, DOS_FAULT_WRITE},
      {"replace", REPLACE_GREEN, DOS_FAULT_WRITE},
      {"replace, torn write", REPLACE_GREEN, DOS_FAULT_WRITE | DOS_FAULT_SHORT},
      {"delete", DELETE_APPLE, DOS_FAULT_WRITE},
      {"delete, torn write", DELETE_APPLE, DOS_FAULT_WRITE | DOS_FAULT_SHORT},
  };
  for (const auto& c : cases) {
    temp_drive drive;
    build_notes_recorded("memo", 'S', {{"apple", "red\n"}, {"banana", "yellow\n"}});
    std::vector<std::string> saved;
    for (const char* f : FILES) saved.push_back(read_host_file(drive.at(f)));
    bool cut_in_notebook = false, done = false;
    for (long n = 1; n <= 400 && !done; ++n) {
      SCOPED_TRACE(std::string(c.name) + ": writes fail from write " + std::to_string(n));
      for (size_t i = 0; i < saved.size(); ++i) {
        std::remove(drive.at(FILES[i]).c_str());
        if (!saved[i].empty()) write_host_file(drive.at(FILES[i]), saved[i]);
      }
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        dos_fault_set(c.kinds, n, true);
        make_change(c.c);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status)) << status;
      const std::string now = apple_in_notebook();
      const std::vector<std::string> events = apple_events();
      const auto has = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) != events.end(); };
      EXPECT_TRUE(has("A red\n")) << "the first version stays in the history";
      if (c.c == DELETE_APPLE) {
        EXPECT_TRUE(now == "red\n" || now.empty()) << now;
        if (now.empty()) {
          EXPECT_TRUE(has("D red\n")) << "deleted only after its event";
        }
      } else {
        EXPECT_TRUE(now == "red\n" || now == "green\n") << now;
        if (now == "green\n") {
          EXPECT_TRUE(has(std::string(c.c == ADD_GREEN ? "A" : "C") + " green\n")) << "changed only after its event";
        }
      }
      // A cut that fell after the event, inside the notebook's unit.
      const bool changed = c.c == DELETE_APPLE ? now.empty() : now == "green\n";
      const bool recorded = events.size() > 1;
      cut_in_notebook = cut_in_notebook || (recorded && !changed);
      // The first n that lets the change through whole ends the run.
      if (changed) done = true;
    }
    EXPECT_TRUE(done) << c.name << ": some n lets the change through";
    EXPECT_TRUE(cut_in_notebook) << c.name << ": some cut falls after the event, before the change";
  }
}

}  // namespace
