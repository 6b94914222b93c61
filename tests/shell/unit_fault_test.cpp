// Every change to a note database is one unit, whole or not at all: for a
// scenario of adds, deletes, replacements and a group of adds, the k-th
// write to the files fails (an error, a short write) or the process "dies"
// at it (no write reaches a file from then on), for every k. After the
// database is opened again the checker passes and the files are byte for
// byte those before or after the unit that was hit.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "shell/note_db.h"
#include "storage/verify/db_check.h"
#include "support/note_build.h"
#include "support/temp_dir.h"

namespace {

int add(note_db& db, const std::string& title, const std::string& note) {
  rec_fields[0] = const_cast<char*>(" ");
  rec_fields[1] = const_cast<char*>(title.c_str());
  rec_fields[2] = const_cast<char*>(note.c_str());
  rec_fields[3] = nullptr;
  return note_add(&db);
}

int find(note_db& db, const std::string& title) {
  const char* k[] = {title.c_str()};
  return isamfind(db.database, db.index, k) == 2 ? 1 : -1;
}

// The browser's delete: the record and the count in one unit.
int remove(note_db& db, const std::string& title) {
  if (find(db, title) != 1) return -1;
  isambegin(db.database);
  if (isamdelete(db.database, db.index, rec_buffer) != 1) isamabort(db.database);
  note_write_count(&db, db.record_count - 1);
  if (isamend(db.database) != 1) return -1;
  --db.record_count;
  return 1;
}

// A registration: the old version deleted and the new added in one unit.
int replace(note_db& db, const std::string& title, const std::string& new_title, const std::string& note) {
  if (find(db, title) != 1) return -1;
  const int32_t count = db.record_count;
  isambegin(db.database);
  if (isamdelete(db.database, db.index, rec_buffer) != 1) isamabort(db.database);
  --db.record_count;
  note_write_count(&db, db.record_count);
  add(db, new_title, note);
  if (isamend(db.database) != 1) {
    db.record_count = count;
    return -1;
  }
  return 1;
}

// An import's records grouped into one unit.
int add_group(note_db& db, int n) {
  const int32_t count = db.record_count;
  isambegin(db.database);
  for (int i = 0; i < n; ++i) add(db, "group " + std::to_string(i), std::string(40 + 20 * i, 'g'));
  if (isamend(db.database) != 1) {
    db.record_count = count;
    return -1;
  }
  return 1;
}

struct step {
  const char* what;
  std::function<int(note_db&)> run;
};

const std::vector<step> SCENARIO = {
    {"add in the middle", [](note_db& db) { return add(db, "t05a", "a note\n"); }},
    {"delete", [](note_db& db) { return remove(db, "t10"); }},
    {"replace by a longer one", [](note_db& db) { return replace(db, "t20", "zz new", std::string(300, 'n') + "\n"); }},
    {"add into the freed place", [](note_db& db) { return add(db, "t10b", "short\n"); }},
    {"a group of adds", [](note_db& db) { return add_group(db, 12); }},
    {"delete the first", [](note_db& db) { return remove(db, "t01"); }},
};

struct unit_fault_test : ::testing::Test {
  temp_drive drive;
  std::string files() { return read_host_file(drive.at("MEMO.DB")) + read_host_file(drive.at("MEMO.IDX")); }
  void put(const std::string& db, const std::string& idx) {
    write_host_file(drive.at("MEMO.DB"), db);
    write_host_file(drive.at("MEMO.IDX"), idx);
  }
  // Opens the database again, checks it and returns its files' bytes.
  std::string reopened_and_checked(const std::string& context) {
    note_db db{};
    note_db_construct(&db);
    EXPECT_EQ(note_open(&db, "memo", "Title"), 1) << context;
    if (db.database == nullptr) return "";
    db_check_result check = db_check(db.database);
    EXPECT_TRUE(check.faults.empty()) << context << ": " << (check.faults.empty() ? "" : check.faults[0]);
    EXPECT_EQ(note_read_count(&db), check.stats.records - 1) << context << ": the count tells the notes";
    note_close(&db);
    EXPECT_FALSE(dos_file_exists("MEMO.JNL")) << context << ": the journal is gone";
    return files();
  }
};

using ShellUnitFaults = unit_fault_test;

TEST_F(ShellUnitFaults, EveryFailedOrInterruptedWriteLeavesTheStateBeforeOrAfterItsUnit) {
  history_off notebook_only;  // the faults are counted from the notebook's writes
  build_notes("memo", 'S', numbered_notes(60));
  const std::string base_db = read_host_file(drive.at("MEMO.DB")), base_idx = read_host_file(drive.at("MEMO.IDX"));
  // The state after each step, without faults.
  std::vector<std::string> states = {files()};
  {
    note_db db{};
    note_db_construct(&db);
    ASSERT_EQ(note_open(&db, "memo", "Title"), 1);
    for (const step& s : SCENARIO) {
      ASSERT_EQ(s.run(db), 1) << s.what;
      states.push_back(files());
      ASSERT_NE(states.back(), states[states.size() - 2]) << s.what << " changed the files";
    }
    note_close(&db);
  }
  struct mode {
    const char* what;
    int kinds;
    bool dies;    // no write reaches the files from the faulty one on
    bool forced;  // units forced to disk
  } modes[] = {
      {"a write fails", DOS_FAULT_WRITE, false, false},
      {"a write is short", DOS_FAULT_WRITE | DOS_FAULT_SHORT, false, false},
      {"the process dies at a write", DOS_FAULT_WRITE, true, false},
      {"the process dies at a write of a forced unit", DOS_FAULT_WRITE | DOS_FAULT_SHORT, true, true},
  };
  for (const mode& m : modes) {
    int rolled_back = 0, hits_total = 0;
    for (long k = 1;; ++k) {
      ASSERT_LT(k, 2000) << m.what << ": the scenario always meets a fault";
      const std::string context = std::string(m.what) + ", write " + std::to_string(k);
      put(base_db, base_idx);
      note_db db{};
      note_db_construct(&db);
      ASSERT_EQ(note_open(&db, "memo", "Title"), 1) << context;
      isamforce(db.database, m.forced ? 1 : 0);
      dos_fault_set(m.kinds, k, m.dies);
      size_t failed = SCENARIO.size();
      for (size_t i = 0; i < SCENARIO.size(); ++i)
        if (SCENARIO[i].run(db) != 1) {
          failed = i;
          break;
        }
      const long hits = dos_fault_hits();
      if (m.dies) {
        note_close(&db);  // nothing more reaches the files
        dos_fault_clear();
      } else {
        dos_fault_clear();
        note_close(&db);
      }
      if (hits == 0) {
        EXPECT_EQ(failed, SCENARIO.size()) << context;
        EXPECT_EQ(reopened_and_checked(context), states.back()) << context;
        break;
      }
      ++hits_total;
      const std::string now = reopened_and_checked(context);
      rolled_back += isam_rolled_back;
      if (failed == SCENARIO.size()) {
        // The fault met a write after the last unit's (its journal's void
        // mark): every unit is there.
        EXPECT_EQ(now, states.back()) << context;
      } else if (m.dies) {
        EXPECT_TRUE(now == states[failed] || now == states[failed + 1])
            << context << ": in " << SCENARIO[failed].what;
      } else {
        EXPECT_EQ(now, states[failed]) << context << ": " << SCENARIO[failed].what << " rolled back at once";
      }
    }
    EXPECT_GT(hits_total, 10) << m.what;

    if (m.dies) {
      EXPECT_GT(rolled_back, 0) << m.what << ": some reopen rolled a unit back";
    }
  }
}

// After a unit its journal may stay valid on the disk until the files are
// about to change outside a unit. A change in place (a note's selection
// byte, in the range the unit just wrote) must void it first: else a crash
// right after would make the next open take the unit for unfinished and put
// back the old bytes, losing the note and the change.
TEST_F(ShellUnitFaults, AChangeOutsideAUnitIsNeverTakenForPartOfTheUnitBeforeIt) {
  build_notes("memo", 'S', numbered_notes(10));
  note_db db{};
  note_db_construct(&db);
  ASSERT_EQ(note_open(&db, "memo", "Title"), 1);
  ASSERT_EQ(add(db, "t05a", "a note\n"), 1);
  ASSERT_EQ(find(db, "t05a"), 1);
  EXPECT_EQ(note_set_selection(&db, "\x0E"), 0x0E);
  // The process dies here: what its files hold now is what the next open
  // finds, the journal included.
  for (const char* ext : {".DB", ".IDX", ".JNL"})
    if (dos_file_exists((std::string("MEMO") + ext).c_str()))
      write_host_file(drive.at(std::string("CRASH") + ext), read_host_file(drive.at(std::string("MEMO") + ext)));
  note_close(&db);

  note_db after{};
  note_db_construct(&after);
  ASSERT_EQ(note_open(&after, "crash", "Title"), 1);
  EXPECT_EQ(isam_rolled_back, 0) << "nothing was unfinished";
  EXPECT_EQ(note_read_count(&after), 11);
  ASSERT_EQ(find(after, "t05a"), 1) << "the note of the unit is there";
  ASSERT_EQ(note_read_current(&after), 1);
  EXPECT_EQ(rec_fields[0][0], 0x0E) << "and so is the change made after it";
  EXPECT_TRUE(db_check(after.database).faults.empty());
  note_close(&after);
}

// With forced units the void mark itself is forced before a change outside
// a unit may reach the disk (else after a power loss the change could be
// there and the void mark not). A void that cannot be forced fails that
// write, and the next write tries again.
TEST_F(ShellUnitFaults, AForcedUnitsJournalIsVoidOnTheDiskBeforeTheNextChange) {
  build_notes("memo", 'S', numbered_notes(10));
  note_db db{};
  note_db_construct(&db);
  ASSERT_EQ(note_open(&db, "memo", "Title"), 1);
  isamforce(db.database, 1);
  ASSERT_EQ(add(db, "t05a", "a note\n"), 1);
  ASSERT_EQ(find(db, "t05a"), 1);
  int32_t address = 0;
  ASSERT_EQ(cbtcurrent(isamhandle(db.index), &address), 1);
  const int fd = isamdatafile(db.database);
  const char flag = 0x0E;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    dos_fault_set(DOS_FAULT_SYNC, 1);
    ASSERT_EQ(dos_seek(fd, address + 2, DOS_SEEK_SET), address + 2);
    EXPECT_EQ(dos_write_exact(fd, &flag, 1), -1) << "attempt " << attempt << ": the void mark could not be forced";
    EXPECT_EQ(dos_fault_hits(), 1) << "attempt " << attempt;
    dos_fault_clear();
  }
  EXPECT_EQ(read_host_file(drive.at("MEMO.DB"))[static_cast<size_t>(address) + 2], ' ') << "nothing was written";
  ASSERT_EQ(dos_seek(fd, address + 2, DOS_SEEK_SET), address + 2);
  EXPECT_EQ(dos_write_exact(fd, &flag, 1), 1);
  EXPECT_EQ(read_host_file(drive.at("MEMO.DB"))[static_cast<size_t>(address) + 2], flag);
  EXPECT_EQ(read_host_file(drive.at("MEMO.JNL")).substr(0, 8), std::string(8, '\0')) << "the journal is void";
  note_close(&db);
}

}  // namespace
