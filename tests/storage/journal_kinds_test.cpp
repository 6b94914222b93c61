// Opening a database beside each kind of journal a crash or a stranger can
// leave, by name: void, torn while it was written, torn with its magic (a
// power loss kept the magic and not the rest), a bit flipped in each of its
// fields, made for other files, its unit fully arrived, its unit half
// arrived (after each of the unit's writes, and with the last one torn).
//
// Every state is rebuilt from one real unit: the database's files before it,
// the journal and the writes to the files the host layer recorded during it
// (dos_record_start), and the files after it. Each state is written over the
// files in place (their inodes stay, so a journal made for them is theirs)
// and opened by a writer (the engine's open, as jev opens a notebook) and by
// the two readers of jevdb (list and check). The outcome is one of three:
// the files put back byte for byte to the state before the unit and the
// journal removed; the files kept as they are and the journal removed; or
// the journal refused with its reason, nothing applied and the journal kept.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "storage/isam/isam_internal.h"
#include "storage/jevdb_fixture.h"

namespace {

const char* const FIELDS[] = {"Title", "Note", nullptr};
const char* const TITLE_KEY[] = {"Title", nullptr};
constexpr int DB = 0, IDX = 1;
const char* const EXTENSIONS[] = {".DB", ".IDX", ".JNL"};

// The files of one database: data, index.
struct files {
  std::string data, index;
  bool operator==(const files&) const = default;
};

// One real unit of a database and what the host layer saw of it.
struct unit {
  files before, after;
  std::string journal;              // the journal as it was when the unit returned
  std::vector<dos_recorded> writes;  // the unit's writes and cuts of the data and index files, in order
};

int file_of(const std::string& host_path, const std::string& upper) {
  for (int f = 0; f < 3; ++f) {
    const std::string tail = "/" + upper + EXTENSIONS[f];
    if (host_path.size() >= tail.size() && host_path.compare(host_path.size() - tail.size(), tail.size(), tail) == 0)
      return f;
  }
  return -1;
}

void apply(std::string& file, const dos_recorded& op, bool torn) {
  if (op.op == DOS_RECORD_TRUNCATE) {
    file.resize(static_cast<size_t>(op.length));
    return;
  }
  const size_t n = torn ? op.bytes.size() / 2 : op.bytes.size();
  const auto at = static_cast<size_t>(op.offset);
  if (file.size() < at + n) file.resize(at + n);
  file.replace(at, n, op.bytes, 0, n);
}

struct journal_kinds : jevdb_fixture {
  unit memo, other;

  std::string path(const char* upper, int f) { return dir.at(std::string(upper) + EXTENSIONS[f]); }
  files files_of(const char* upper) { return {read_host_file(path(upper, DB)), read_host_file(path(upper, IDX))}; }

  // A database of three records, then one unit (the add of a long note)
  // with the host layer recording.
  void make_unit(const char* name, const char* upper, unit& u) {
    isam_db* db = isamcreate(name, 512, FIELDS, nullptr);
    ASSERT_NE(db, nullptr);
    std::vector<char> buffer(4096);
    ASSERT_EQ(isamcreateindex(db, "Title", TITLE_KEY, buffer.data(), nullptr), 1);
    for (const char* t : {"apple", "banana", "cherry"}) {
      const char* values[] = {t, "a note", nullptr};
      ASSERT_EQ(isamadd(db, isamindex(db, "Title"), values), 1);
    }
    ASSERT_EQ(isamclose(db), 1);
    u.before = files_of(upper);
    db = isamopen(name, nullptr);
    ASSERT_NE(db, nullptr);
    const std::string note(300, 'n');
    const char* values[] = {"date", note.c_str(), nullptr};
    dos_record_start();
    const int added = isamadd(db, isamindex(db, "Title"), values);
    const std::vector<dos_recorded> log = dos_record_stop();
    ASSERT_EQ(added, 1);
    u.after = files_of(upper);
    u.journal = read_host_file(path(upper, 2));
    ASSERT_EQ(isamclose(db), 1);
    // The unit's writes are those after the journal's magic.
    size_t journal_writes = 0;
    for (const dos_recorded& op : log) {
      const int f = file_of(op.file, upper);
      if (f == 2 && op.op == DOS_RECORD_WRITE) ++journal_writes;
      else if ((f == DB || f == IDX) && op.op != DOS_RECORD_SYNC && journal_writes >= 2) u.writes.push_back(op);
    }
    ASSERT_EQ(u.journal.substr(0, 8), "JEVJNL03");
    ASSERT_GE(u.writes.size(), 2u) << "a unit of several writes, so that some can be missing";
    ASSERT_NE(u.before, u.after);
  }

  void SetUp() override {
    make_unit("memo", "MEMO", memo);
    make_unit("other", "OTHER", other);
  }

  // The files before the unit with its first k writes arrived (the k-th
  // torn to its first half when torn).
  files arrived(size_t k, bool torn = false) {
    std::string f[2] = {memo.before.data, memo.before.index};
    for (size_t i = 0; i < k; ++i)
      apply(f[file_of(memo.writes[i].file, "MEMO")], memo.writes[i], torn && i + 1 == k);
    return {f[0], f[1]};
  }

  // Writes a state over the database's files in place, and its journal
  // (none when journal is nullptr).
  void plant(const files& state, const std::string* journal) {
    write_host_file(path("MEMO", DB), state.data);
    write_host_file(path("MEMO", IDX), state.index);
    ::unlink(path("MEMO", 2).c_str());
    if (journal != nullptr) write_host_file(path("MEMO", 2), *journal);
  }
};

std::string with_void_mark(std::string j) {
  std::memset(j.data(), 0, 8);
  return j;
}

std::string flipped(std::string j, size_t at, int bit) {
  j[at] = static_cast<char>(j[at] ^ (1 << bit));
  return j;
}

uint64_t get64(const std::string& s, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
  return v;
}

void put64(std::string& s, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// The journal with its trailing check value made again over a changed body.
std::string resealed(std::string j) {
  j.resize(j.size() - 8);
  std::string check(8, '\0');
  put64(check, 0, isam_journal_check(j.data(), j.size()));
  return j + check;
}

enum class outcome { put_back, kept, refused };

// A kind of journal: the state of the files and the journal beside them,
// what an open does, and for a refused one the reason the message gives.
struct kind {
  std::string what;
  files state;
  std::string journal;
  outcome expected;
  const char* reason = "";
};

std::vector<kind> kinds(journal_kinds& t) {
  const unit& u = t.memo;
  const std::string& j = u.journal;
  const size_t n = j.size();
  // A refused journal is planted beside the files as the unit left them:
  // applying it would put them back, so the files show that nothing was.
  const files& left = u.after;
  std::vector<kind> k = {
      {"void: the void mark over the last unit's journal", u.after, with_void_mark(j), outcome::kept},
      {"void: an empty journal file", u.after, "", outcome::kept},
      {"void: the magic torn while written (its first bytes only)", u.after, "JEVJ" + std::string(n - 4, '\0'),
       outcome::kept},
      {"fully arrived: every write of the unit reached the files", u.after, j, outcome::kept},
      {"half arrived, the first write torn", t.arrived(1, true), j, outcome::put_back},
      {"half arrived, the last write torn", t.arrived(u.writes.size(), true), j, outcome::put_back},
      {"foreign: the journal of another database", left, t.other.journal, outcome::refused,
       "not made for these files"},
      {"foreign: the data and index identities exchanged (whole again)", left,
       [&] {
         std::string s = j;
         const uint64_t dev = get64(s, 8), ino = get64(s, 16);
         put64(s, 8, get64(s, 24));
         put64(s, 16, get64(s, 32));
         put64(s, 24, dev);
         put64(s, 32, ino);
         return resealed(s);
       }(),
       outcome::refused, "not made for these files"},
  };
  for (size_t k_arrived = 1; k_arrived < u.writes.size(); ++k_arrived)
    k.push_back({"half arrived: " + std::to_string(k_arrived) + " of " + std::to_string(u.writes.size()) + " writes",
                 t.arrived(k_arrived), j, outcome::put_back});
  // Cut while it was being written: the image goes out with its first bytes
  // zero, so no cut of it is anything but void, and nothing of the unit has
  // reached the files.
  const std::vector<size_t> cuts = {8, 40, 76, 76 + 25, 76 + 25 + 10, n - 8, n - 1};
  for (size_t cut : cuts)
    k.push_back({"torn while written, cut at " + std::to_string(cut), u.before, with_void_mark(j).substr(0, cut),
                 outcome::kept});
  // The magic on the disk without the rest (a power loss before the
  // journal's force may keep any of its pages): damaged, never applied.
  for (size_t cut : cuts)
    k.push_back({"torn with its magic, cut at " + std::to_string(cut), left, j.substr(0, cut), outcome::refused,
                 "damaged"});
  const struct {
    const char* field;
    size_t at;
  } fields[] = {  // the first range's head at 76, its old bytes at 101{"the magic", 3},
                {"the data file's inode", 16},
                {"the index file's device", 24},
                {"the range count", 40},
                {"the data file's old length", 44},
                {"the index file's new length", 68},
                {"the first range's file", 76},
                {"the first range's offset", 77},
                {"the first range's old length", 85},
                {"the first range's new length", 89},
                {"the first range's check value", 93},
                {"the first range's old bytes", 101},
                {"the byte before the trailing check value", n - 9},
                {"the trailing check value", n - 8},
                {"the trailing check value's last byte", n - 1}};
  for (const auto& f : fields)
    for (int bit : {0, 7})
      k.push_back({std::string("flipped: bit ") + std::to_string(bit) + " of " + f.field, left, flipped(j, f.at, bit),
                   outcome::refused, "damaged"});
  return k;
}

using IsamJournalKindsProgram = journal_kinds;

uint64_t get(const std::string& s, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
  return v;
}

// The journal a real unit wrote, read field by field as its format says:
// the identities of the files, the lengths before and after, each range's
// old bytes those of the file before the unit and its check value that of
// the bytes after it, and the trailing check value right after the last
// range; putting the old bytes back gives the files before the unit.
TEST_F(IsamJournalKindsProgram, TheJournalAUnitWritesReadsAsItsFormatSays) {
  const std::string& j = memo.journal;
  ASSERT_GE(j.size(), 76u + 8u);
  EXPECT_EQ(j.substr(0, 8), "JEVJNL03");
  for (int f : {DB, IDX}) {
    struct stat st{};
    ASSERT_EQ(::stat(path("MEMO", f).c_str(), &st), 0);
    EXPECT_EQ(get(j, 8 + 16 * static_cast<size_t>(f), 8), static_cast<uint64_t>(st.st_dev)) << f;
    EXPECT_EQ(get(j, 16 + 16 * static_cast<size_t>(f), 8), static_cast<uint64_t>(st.st_ino)) << f;
  }
  const std::string* before[2] = {&memo.before.data, &memo.before.index};
  const std::string* after[2] = {&memo.after.data, &memo.after.index};
  for (int f : {DB, IDX}) {
    EXPECT_EQ(get(j, 44 + 16 * static_cast<size_t>(f), 8), before[f]->size()) << f;
    EXPECT_EQ(get(j, 52 + 16 * static_cast<size_t>(f), 8), after[f]->size()) << f;
  }
  const auto count = static_cast<size_t>(get(j, 40, 4));
  ASSERT_GE(count, 1u);
  std::string put_back[2] = {*after[0], *after[1]};
  size_t at = 76;
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE("range " + std::to_string(i));
    ASSERT_LE(at + 25, j.size());
    const auto file = static_cast<int>(get(j, at, 1));
    ASSERT_TRUE(file == DB || file == IDX) << file;
    const auto offset = static_cast<size_t>(get(j, at + 1, 8));
    const auto old_length = static_cast<size_t>(get(j, at + 9, 4));
    const auto new_length = static_cast<size_t>(get(j, at + 13, 4));
    ASSERT_LE(offset + new_length, after[file]->size());
    EXPECT_EQ(old_length, offset < before[file]->size() ? std::min(new_length, before[file]->size() - offset) : 0);
    EXPECT_EQ(get(j, at + 17, 8), isam_journal_check(after[file]->data() + offset, new_length));
    ASSERT_LE(at + 25 + old_length, j.size());
    EXPECT_EQ(j.substr(at + 25, old_length), before[file]->substr(offset, old_length));
    put_back[file].replace(offset, old_length, j, at + 25, old_length);
    at += 25 + old_length;
  }
  ASSERT_EQ(at + 8, j.size()) << "the trailing check value ends the journal";
  EXPECT_EQ(get(j, at, 8), isam_journal_check(j.data(), at));
  for (int f : {DB, IDX}) {
    put_back[f].resize(before[f]->size());
    EXPECT_TRUE(put_back[f] == *before[f]) << "the old bytes give file " << f << " before the unit";
  }
}

// What each opener leaves: the files, the journal, and what it said.
TEST_F(IsamJournalKindsProgram, EachKindOfJournalIsPutBackKeptOrRefusedByTheWriterAndBothReaders) {
  for (const kind& c : kinds(*this)) {
    const files expected_files = c.expected == outcome::put_back ? memo.before : c.state;
    const std::string message = c.expected == outcome::refused ? std::string("MEMO.JNL: ") + c.reason : "";
    const std::string journal_path = path("MEMO", 2);
    struct stat st;
    {
      SCOPED_TRACE(c.what + ", a writer");
      plant(c.state, &c.journal);
      isam_db* db = isamopen("memo", nullptr);
      if (c.expected == outcome::refused) {
        EXPECT_EQ(db, nullptr);
        EXPECT_EQ(isamerr, ISAM_DB_OPEN);
      } else {
        EXPECT_NE(db, nullptr) << isamerr;
        EXPECT_EQ(isam_rolled_back, c.expected == outcome::put_back ? 1 : 0);
      }
      EXPECT_EQ(isamjournalmessage("memo"), message);
      if (db != nullptr) {
        EXPECT_EQ(isamclose(db), 1);
      }
      EXPECT_TRUE(files_of("MEMO") == expected_files) << "the files";
      if (c.expected == outcome::refused) {
        EXPECT_EQ(read_host_file(journal_path), c.journal) << "the journal is kept";
      } else {
        EXPECT_NE(::lstat(journal_path.c_str(), &st), 0) << "the journal is removed";
      }
    }
    for (const char* command : {"list memo Title", "check memo"}) {
      SCOPED_TRACE(c.what + ", jevdb " + command);
      plant(c.state, &c.journal);
      const std::string out = run(command);
      const bool check = std::strncmp(command, "check", 5) == 0;
      if (c.expected == outcome::refused) {
        EXPECT_EQ(status, check ? 1 : 0) << err();
        if (check) {
          EXPECT_NE(out.find(message + " (kept, not applied"), std::string::npos) << out;
        } else {
          EXPECT_EQ(err(), message + "\n");
        }
        EXPECT_EQ(read_host_file(journal_path), c.journal) << "the journal is kept";
      } else {
        EXPECT_EQ(status, 0) << err();
        EXPECT_EQ(err(), "");
        const std::string records = expected_files == memo.before ? "3" : "4";
        const std::string said = c.expected == outcome::put_back ? "journal: an unfinished change was rolled back\n" : "";
        EXPECT_EQ(out.rfind(check ? said + "ok: " + records + " records" : "apple", 0), 0u) << out;
        EXPECT_NE(::lstat(journal_path.c_str(), &st), 0) << "the journal is removed";
      }
      EXPECT_TRUE(files_of("MEMO") == expected_files) << "the files";
    }
  }
}

}  // namespace
