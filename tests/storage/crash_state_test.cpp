// What a power loss can leave on the disk, rebuilt from the write calls.
//
// Each scenario runs against a small database with the host layer recording
// every write, truncation and force of its three files (data, index,
// journal). From that log the test rebuilds the disk states a power loss at
// any moment can leave: at every prefix of the log, each file as of its last
// force, plus the writes to it since then, each kept or dropped (every
// combination when they are few, else a seeded sample), and the last write
// torn (its first half only). Each state is written over the files in place
// (their inodes stay, so their journal is theirs) and opened with the
// engine: the open must succeed (or refuse a journal written in part as
// damaged, and succeed once it is removed), the checker must pass, and the
// records must be those after some unit k: at least every unit forced before
// the crash, at most the units begun by then.
//
// Units forced one by one are held to that at every crash point. Inside a
// run forced only at its end (an import, jevdb without --sync) the files
// get no force until the end, so the disk may hold any mix of them: there
// only the two ends are held (nothing written since the last forces, as a
// power loss before any write-back leaves it; everything written, as a kill
// leaves it) and a torn last write; from the moment the run's force returns,
// every state again.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/files.h"
#include "storage/isam/isam.h"
#include "storage/titled_db.h"
#include "storage/verify/db_check.h"
#include "support/temp_dir.h"

namespace {

const char* const FIELDS[] = {"Title", "Note", nullptr};
const char* const EXTENSIONS[] = {".DB", ".IDX", ".JNL"};

using records = std::vector<std::string>;  // every record's bytes, sorted

int collect(void* context, int32_t, const char* bytes, int length) {
  static_cast<records*>(context)->emplace_back(bytes, static_cast<size_t>(length));
  return 1;
}

records records_of(isam_db* db) {
  records r;
  if (isamscan(db, collect, &r) != 1) r.push_back("<the scan failed>");
  std::sort(r.begin(), r.end());
  return r;
}

// A file's content on the rebuilt disk; nullopt: no such file.
using disk = std::vector<std::optional<std::string>>;

void apply(std::optional<std::string>& file, const dos_recorded& op, bool torn) {
  if (!file) file.emplace();
  if (op.op == DOS_RECORD_TRUNCATE) {
    file->resize(static_cast<size_t>(op.length));
    return;
  }
  const size_t n = torn ? op.bytes.size() / 2 : op.bytes.size();
  const auto at = static_cast<size_t>(op.offset);
  if (file->size() < at + n) file->resize(at + n);
  file->replace(at, n, op.bytes, 0, n);
}

struct crash_states : ::testing::Test {
  temp_drive drive;
  std::string real[3];  // the files' host paths as the recorder names them
  isam_db* db = nullptr;
  isam_index* title = nullptr;
  disk start;
  std::vector<dos_recorded> log;
  // After unit k (k >= 1) returned: the log's length, the records.
  std::vector<size_t> unit_end{0};
  std::vector<records> after{};
  // (log length, units): once the log is that long, that many units are on
  // the disk whatever happens.
  std::vector<std::pair<size_t, size_t>> forced_marks{{0, 0}};
  // Runs forced only at their end: [first write, length when the force returned).
  std::vector<std::pair<size_t, size_t>> runs;
  long states = 0, failures = 0, refused = 0;

  void SetUp() override {
    db = create_titled("memo", FIELDS);
    ASSERT_NE(db, nullptr);
    title = isamindex(db, "Title");
    for (const char* t : {"apple", "banana", "cherry", "damson"}) add(t, 200);
    ASSERT_EQ(isamclose(db), 1);
    db = isamopen("memo", nullptr);
    ASSERT_NE(db, nullptr);
    title = isamindex(db, "Title");
    for (int f = 0; f < 3; ++f) {
      char path[PATH_MAX];
      const std::string name = drive.at(std::string("MEMO") + EXTENSIONS[f]);
      ASSERT_NE(::realpath(name.c_str(), path), nullptr) << name;
      real[f] = path;
      start.push_back(read_host_file(name));
    }
    after.push_back(records_of(db));
  }

  void TearDown() override {
    dos_record_stop();
    dos_fault_clear();
    if (db != nullptr) isamclose(db);
  }

  void add(const char* t, size_t note_length) {
    const std::string note(note_length, 'n');
    const char* values[] = {t, note.c_str(), nullptr};
    ASSERT_EQ(isamadd(db, title, values), 1) << t;
  }
  void remove(const char* t) {
    const char* key[] = {t, nullptr};
    ASSERT_EQ(isamfind(db, title, key), 2) << t;
    std::vector<char> buffer(4096);
    ASSERT_EQ(isamdelete(db, title, buffer.data()), 1) << t;
  }
  size_t at() const { return dos_record_log().size(); }
  void begin_recording(bool forced) {
    ASSERT_EQ(isamforce(db, forced ? 1 : 0), 1);
    dos_record_start();
  }
  // A unit returned; forced says it is on the disk now.
  void unit_done(bool forced) {
    unit_end.push_back(at());
    after.push_back(records_of(db));
    if (forced) forced_marks.emplace_back(at(), after.size() - 1);
  }
  void run_begin() { runs.emplace_back(at(), SIZE_MAX); }
  void run_forced() {
    ASSERT_EQ(isamforce(db, 1), 1);
    runs.back().second = at();
    forced_marks.emplace_back(at(), after.size() - 1);
  }

  // Rebuilds and opens the states of every crash point; prints their number.
  void check_every_crash(const char* scenario) {
    log = dos_record_stop();
    ASSERT_EQ(isamclose(db), 1);
    db = nullptr;
    std::mt19937 rng(20260426);
    std::unordered_set<std::string> seen;
    for (size_t p = 0; p <= log.size(); ++p) crash_at(p, rng, seen);
    std::printf("[ crash states ] %s: %zu writes and forces, %ld distinct disk states checked (%ld with a journal "
                "refused as damaged), %ld failed\n",
                scenario, log.size(), states, refused, failures);
    EXPECT_EQ(failures, 0) << scenario;
    EXPECT_GT(states, static_cast<long>(log.size())) << "every crash point gave a state";
  }

  int file_of(const dos_recorded& op) const {
    for (int f = 0; f < 3; ++f)
      if (op.file == real[f]) return f;
    return -1;
  }

  void crash_at(size_t p, std::mt19937& rng, std::unordered_set<std::string>& seen) {
    // Each file as of its last force within the prefix.
    size_t last_force[3] = {SIZE_MAX, SIZE_MAX, SIZE_MAX};
    for (size_t i = 0; i < p; ++i)
      if (log[i].op == DOS_RECORD_SYNC) last_force[file_of(log[i])] = i;
    disk durable = start;
    std::vector<size_t> unforced;
    for (size_t i = 0; i < p; ++i) {
      const int f = file_of(log[i]);
      ASSERT_GE(f, 0) << "a write to a file outside the database: " << log[i].file;
      if (log[i].op == DOS_RECORD_SYNC) continue;
      if (last_force[f] != SIZE_MAX && i < last_force[f]) apply(durable[static_cast<size_t>(f)], log[i], false);
      else unforced.push_back(i);
    }
    const bool in_run = std::any_of(runs.begin(), runs.end(), [p](const auto& r) { return r.first < p && p < r.second; });
    // The subsets of the unforced writes kept, as bit masks over `unforced`
    // (a vector of flags when there are many).
    std::vector<std::vector<bool>> kept;
    const size_t n = unforced.size();
    kept.emplace_back(n, true);
    if (!in_run) {
      kept.emplace_back(n, false);
      if (n <= 7) {
        kept.clear();
        for (unsigned mask = 0; mask < (1u << n); ++mask) {
          std::vector<bool> k(n);
          for (size_t b = 0; b < n; ++b) k[b] = (mask >> b) & 1u;
          kept.push_back(k);
        }
      } else {
        for (int s = 0; s < 24; ++s) {
          std::vector<bool> k(n);
          for (size_t b = 0; b < n; ++b) k[b] = (rng() & 1u) != 0;
          kept.push_back(k);
        }
      }
    }
    const bool last_is_write = p > 0 && log[p - 1].op == DOS_RECORD_WRITE;
    for (const auto& k : kept) {
      for (bool torn : {false, true}) {
        if (torn && !(last_is_write && !k.empty() && k.back())) continue;
        disk d = durable;
        for (size_t b = 0; b < n; ++b)
          if (k[b]) apply(d[static_cast<size_t>(file_of(log[unforced[b]]))], log[unforced[b]], torn && b + 1 == n);
        const size_t count = static_cast<size_t>(std::count(k.begin(), k.end(), true));
        open_state(p, d, seen, std::to_string(count) + " of " + std::to_string(n) + " unforced writes kept" +
                                   (torn ? ", the last torn" : ""));
      }
    }
  }

  std::string describe(size_t i) const {
    const dos_recorded& op = log[i];
    const char* what = op.op == DOS_RECORD_WRITE ? "write" : op.op == DOS_RECORD_SYNC ? "force" : "truncate";
    return std::string(what) + " " + EXTENSIONS[file_of(op)] +
           (op.op == DOS_RECORD_WRITE ? " at " + std::to_string(op.offset) + " of " + std::to_string(op.bytes.size())
                                      : "");
  }

  void open_state(size_t p, const disk& d, std::unordered_set<std::string>& seen, const std::string& how) {
    std::string key;
    for (const auto& f : d) key += f ? std::to_string(f->size()) + ":" + *f + "|" : "-|";
    if (!seen.insert(key).second) return;
    ++states;
    for (int f = 0; f < 3; ++f) {
      const std::string name = drive.at(std::string("MEMO") + EXTENSIONS[f]);
      if (d[static_cast<size_t>(f)]) write_host_file(name, *d[static_cast<size_t>(f)]);
      else ::unlink(name.c_str());
    }
    size_t forced = 0, begun = 0;
    for (const auto& [length, units] : forced_marks)
      if (length <= p) forced = std::max(forced, units);
    while (begun + 1 < unit_end.size() && unit_end[begun] < p) ++begun;
    std::string trouble;
    isam_db* opened = isamopen("memo", nullptr);
    // A journal written in part (its magic on the disk, not all its body)
    // is refused by name; the files beside it must be sound as they are.
    if (opened == nullptr && isam_journal_problem == ISAM_JOURNAL_DAMAGED) {
      ++refused;
      ::unlink(drive.at("MEMO.JNL").c_str());
      opened = isamopen("memo", nullptr);
    }
    if (opened == nullptr) {
      trouble = "the open failed, error " + std::to_string(isamerr) + " " + isamjournalmessage("memo");
    } else {
      const db_check_result check = db_check(opened);
      if (!check.faults.empty()) trouble = "check: " + check.faults.front();
      const records r = records_of(opened);
      bool boundary = false;
      for (size_t k = forced; k <= begun && !boundary; ++k) boundary = r == after[k];
      if (trouble.empty() && !boundary)
        trouble = std::to_string(r.size()) + " records, not those after a unit from " + std::to_string(forced) +
                  " to " + std::to_string(begun);
      isamclose(opened);
    }
    ::unlink(drive.at("MEMO.JNL").c_str());
    if (trouble.empty()) return;
    if (++failures <= 5)
      ADD_FAILURE() << "crash after " << p << " of " << log.size() << " writes and forces ("
                    << (p > 0 ? describe(p - 1) : "none") << "; units forced: " << forced << "; " << how
                    << "): " << trouble;
  }
};

using IsamCrashStates = crash_states;

// jev's single changes: each add and delete is a unit forced before it
// returns.
TEST_F(IsamCrashStates, SingleAddsAndDeletesForcedOneByOne) {
  begin_recording(true);
  add("elder", 300);
  unit_done(true);
  remove("banana");
  unit_done(true);
  add("fig", 40);
  unit_done(true);
  remove("apple");
  unit_done(true);
  check_every_crash("single adds and deletes");
}

// A registration of an edited note: the old version's delete and the new
// version's add in one unit, forced.
TEST_F(IsamCrashStates, ARegistrationReplacesInOneUnit) {
  begin_recording(true);
  for (const char* t : {"cherry", "apple"}) {
    ASSERT_EQ(isambegin(db), 1);
    remove(t);
    add(t, 700);
    ASSERT_EQ(isamend(db), 1);
    unit_done(true);
  }
  check_every_crash("registrations");
}

// jev's import (F5): forced units before, a run of one unit a record forced
// once at its end, and the next forced change after it. The crash points
// between the run's end and the next change are where an older journal
// image beside the finished files must not be rolled back.
TEST_F(IsamCrashStates, AnImportForcedAtItsEnd) {
  begin_recording(true);
  add("elder", 100);
  unit_done(true);
  ASSERT_EQ(isamforce(db, 0), 1);
  run_begin();
  char t[16];
  for (int i = 0; i < 24; ++i) {
    std::snprintf(t, sizeof t, "imp%03d", i);
    add(t, 30 + 37 * static_cast<size_t>(i % 5));
    unit_done(false);
  }
  run_forced();
  add("zucchini", 50);
  unit_done(true);
  check_every_crash("an import forced at its end");
}

// jevdb add and delete without --sync: groups of lines in one unit each,
// forced at the end of the run; with --sync every line a forced unit.
TEST_F(IsamCrashStates, JevdbRunsWithAndWithoutSync) {
  begin_recording(false);
  run_begin();
  char t[16];
  for (int group = 0; group < 3; ++group) {
    ASSERT_EQ(isambegin(db), 1);
    for (int i = 0; i < 6; ++i) {
      std::snprintf(t, sizeof t, "g%d_%02d", group, i);
      add(t, 60);
    }
    ASSERT_EQ(isamend(db), 1);
    unit_done(false);
  }
  ASSERT_EQ(isambegin(db), 1);
  for (const char* d : {"g0_01", "banana", "g2_03"}) remove(d);
  ASSERT_EQ(isamend(db), 1);
  unit_done(false);
  run_forced();
  // --sync: forced from the start, a unit a line, forced again at the end.
  ASSERT_EQ(isamforce(db, 1), 1);
  for (const char* a : {"s1", "s2"}) {
    ASSERT_EQ(isambegin(db), 1);
    add(a, 90);
    ASSERT_EQ(isamend(db), 1);
    unit_done(true);
  }
  ASSERT_EQ(isambegin(db), 1);
  remove("g1_02");
  ASSERT_EQ(isamend(db), 1);
  unit_done(true);
  ASSERT_EQ(isamforce(db, 1), 1);
  check_every_crash("jevdb without and with --sync");
}

// A forced unit whose second write to the files fails: it is put back at
// once, and no state on the way holds a part of it beside a void journal.
TEST_F(IsamCrashStates, AUnitPutBackAfterAFailedWrite) {
  begin_recording(true);
  add("elder", 100);
  unit_done(true);
  // The journal's body and magic, then the first write to the files; the
  // second fails.
  dos_fault_set(DOS_FAULT_WRITE, 4);
  const std::string note(2000, 'x');
  const char* values[] = {"fig", note.c_str(), nullptr};
  ASSERT_EQ(isamadd(db, title, values), -1);
  ASSERT_EQ(dos_fault_hits(), 1);
  dos_fault_clear();
  add("grape", 60);
  unit_done(true);
  check_every_crash("a unit put back");
}

// A unit put back leaves a void journal: a process killed right after it
// leaves files that the next open takes as they are, with no rollback to
// report ("an unfinished change was rolled back" would be untrue) and none
// to apply.
TEST_F(IsamCrashStates, AUnitPutBackVoidsItsJournal) {
  ASSERT_EQ(isamforce(db, 1), 1);
  const std::string before = read_host_file(drive.at("MEMO.DB")) + read_host_file(drive.at("MEMO.IDX"));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dos_fault_set(DOS_FAULT_WRITE, 4);
    const std::string note(2000, 'x');
    const char* values[] = {"fig", note.c_str(), nullptr};
    const int added = isamadd(db, title, values);
    const long hits = dos_fault_hits();
    dos_fault_clear();
    _exit(added == -1 && hits == 1 ? 0 : 1);  // killed: nothing closed
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the unit failed at its second write to the files";
  // The parent's own database goes without writing: the child's files are
  // what is examined.
  EXPECT_EQ(read_host_file(drive.at("MEMO.DB")) + read_host_file(drive.at("MEMO.IDX")), before)
      << "the unit was put back";
  EXPECT_EQ(read_host_file(drive.at("MEMO.JNL")).substr(0, 8), std::string(8, '\0')) << "the journal is void";
}

}  // namespace
