// Building an index is one unit, there whole or not at all. On a database of
// a few hundred records (some deleted, so that the tree holds free-space keys
// as well) the k-th write of a build fails, is short, or the process dies at
// it, for every k, or the k-th read fails, for every eleventh k, with a pool
// so small that the build passes blocks to the file on the way and with the
// default pool.
// Afterwards the database opens, passes the checker, and its files are byte
// for byte those before the build, or, when the build succeeded, those of a
// build without faults: the index file the B-tree engine writes when the
// directory entry and then each record's key in file order are inserted
// straight into a copy of the old one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "storage/isam/isam_internal.h"
#include "storage/verify/db_check.h"
#include "support/temp_dir.h"

namespace {

const char* const FIELDS[] = {"Item", "Title", "Note", nullptr};
const char* const TITLE_KEY[] = {"Title", nullptr};
// The index built: keys of varied lengths, so the build splits nodes.
const char* const NOTE_KEY[] = {"Note", "Title", nullptr};
const char DB_NAME[] = "C:\\NOTES";

std::string title_of(int i) {
  char t[16];
  std::snprintf(t, sizeof t, "t%03d", i);
  return t;
}

struct build_fixture : ::testing::Test {
  temp_drive drive;
  std::vector<char> buffer = std::vector<char>(32768);

  void TearDown() override { isamexit(); }

  std::string db_bytes() { return read_host_file(drive.at("NOTES.DB")); }
  std::string idx_bytes() { return read_host_file(drive.at("NOTES.IDX")); }
  void put(const std::pair<std::string, std::string>& files) {
    write_host_file(drive.at("NOTES.DB"), files.first);
    write_host_file(drive.at("NOTES.IDX"), files.second);
  }
  std::pair<std::string, std::string> files() { return {db_bytes(), idx_bytes()}; }

  isam_index* add_title_index(isam_db* db) {
    EXPECT_EQ(isamcreateindex(db, "Title", TITLE_KEY, buffer.data(), nullptr), 1) << isamerr;
    return isamindex(db, "Title");
  }
  void add(isam_db* db, isam_index* ix, const std::string& title, const std::string& note) {
    const char* v[] = {" ", title.c_str(), note.c_str()};
    ASSERT_EQ(isamadd(db, ix, v), 1) << title << ": " << isamerr;
  }
  void remove(isam_db* db, isam_index* ix, const std::string& title) {
    const char* k[] = {title.c_str(), nullptr};
    ASSERT_EQ(isamfind(db, ix, k), 2) << title;
    ASSERT_EQ(isamdelete(db, ix, buffer.data()), 1) << title << ": " << isamerr;
  }

  // n records with a Title index, added in a shuffled order, every seventh
  // deleted again; closed.
  void make_records(int n) {
    isam_db* db = isamcreate(DB_NAME, 512, FIELDS, nullptr);
    ASSERT_NE(db, nullptr) << isamerr;
    isam_index* title = add_title_index(db);
    ASSERT_NE(title, nullptr);
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(20261220));
    for (int i : order)
      add(db, title, title_of(i), "note " + std::string(static_cast<size_t>(i * 37 % 90), static_cast<char>('a' + i % 26)));
    for (int i = 0; i < n; i += 7) remove(db, title, title_of(i));
    ASSERT_EQ(isamclose(db), 1) << isamerr;
  }

  // The build as `jevdb index` runs it: the index, then a flush (its result
  // in flushed). The build's result.
  int flushed = 0;
  int build(isam_db* db) {
    const int r = isamcreateindex(db, "Note", NOTE_KEY, buffer.data(), nullptr);
    const int code = isamerr;
    flushed = r == 1 ? isamflush(db) : 0;
    isamerr = code;
    return r;
  }

  // The database opened again and checked: its files' bytes.
  std::pair<std::string, std::string> reopened_and_checked(const std::string& context) {
    isam_db* db = isamopen(DB_NAME, nullptr);
    EXPECT_NE(db, nullptr) << context << ": " << isamerr;
    if (db == nullptr) return {};
    db_check_result check = db_check(db);
    EXPECT_TRUE(check.faults.empty()) << context << ": " << (check.faults.empty() ? "" : check.faults[0]);
    EXPECT_EQ(isamclose(db), 1) << context;
    EXPECT_FALSE(dos_file_exists("C:\\NOTES.JNL")) << context << ": the journal is gone";
    return files();
  }

  // The index file of the built index made without the record manager: a
  // copy of the old index file, the directory entry and every record's key
  // inserted one by one in file order through one handle, written as the
  // engine goes.
  std::string engine_build(const std::string& old_idx) {
    std::vector<std::pair<std::string, int32_t>> keys;
    isam_db* db = isamopen(DB_NAME, nullptr);
    EXPECT_NE(db, nullptr);
    if (db == nullptr) return "";
    isam_index* phys = isamindex(db, "Physical Index");
    for (int r = isamfirst(db, phys); r == 1; r = isamnext(db, phys)) {
      int len = 0;
      EXPECT_EQ(isamreclen(db, phys, &len), 1);
      char* v[4] = {};
      EXPECT_EQ(isamread(db, phys, v, buffer.data(), len), 1);
      keys.emplace_back(std::string(1, '\x02') + v[2] + '\0' + v[1] + '\0', phys->current);
    }
    EXPECT_EQ(isamclose(db), 1);
    EXPECT_GT(keys.size(), 200u);
    write_host_file(drive.at("ENGINE.IDX"), old_idx);
    std::string name;
    EXPECT_TRUE(isam_index_file_name("C:\\ENGINE", name));
    btree_compare order = isam_order_new(nullptr);
    btree_handle* h = cbtopen(name.c_str(), order);
    EXPECT_NE(h, nullptr);
    if (h == nullptr) return "";
    const std::string entry("\0Note\0Note\0Title\0", 17);
    EXPECT_EQ(cbtinsert(h, reinterpret_cast<const uint8_t*>(entry.data()), static_cast<int16_t>(entry.size()), 2, 0), 1);
    for (const auto& [key, address] : keys)
      EXPECT_EQ(cbtinsert(h, reinterpret_cast<const uint8_t*>(key.data()), static_cast<int16_t>(key.size()), address, 1), 1);
    EXPECT_EQ(cbtclose(h), 1);
    isam_order_free(order);
    return read_host_file(drive.at("ENGINE.IDX"));
  }

  // Whether the open database knows the index named Note.
  static bool knows_note_index(isam_db* db) {
    if (isamindex(db, "Note") != nullptr) return true;
    EXPECT_EQ(isamerr, 8);
    char** names = isamindexnames(db);
    bool listed = false;
    for (int i = 0; names != nullptr && names[i] != nullptr; ++i) listed = listed || std::string(names[i]) == "Note";
    isamindexnames(ISAM_RELEASE);
    return listed;
  }
};

using IsamIndexBuild = build_fixture;

TEST_F(IsamIndexBuild, EveryFailedOrInterruptedWriteOrReadLeavesTheFilesBeforeOrAfterTheBuild) {
  ASSERT_EQ(isaminit(16, 512), 1);
  make_records(300);
  const auto before = files();
  // Without faults: the files of the build.
  {
    isam_db* db = isamopen(DB_NAME, nullptr);
    ASSERT_NE(db, nullptr);
    ASSERT_TRUE(db_check(db).faults.empty());
    ASSERT_EQ(build(db), 1) << isamerr;
    ASSERT_EQ(flushed, 1) << isamerr;
    ASSERT_EQ(isamclose(db), 1);
  }
  const auto after = reopened_and_checked("the build without faults");
  EXPECT_TRUE(after.first == before.first) << "the data file is left alone";
  ASSERT_FALSE(after.second == before.second);
  isamexit();

  struct pool {
    const char* what;
    int buffers;
  } pools[] = {{"16 buffers", 16}, {"the default pool", ISAM_DEFAULT_BUFFERS}};
  struct mode {
    const char* what;
    int kinds;
    bool dies;    // nothing reaches the files from the faulty write on
    bool forced;  // units forced to disk
    long step;    // every write, but only every step-th of the many reads
  } modes[] = {
      {"a write fails", DOS_FAULT_WRITE, false, false, 1},
      {"a write is short", DOS_FAULT_WRITE | DOS_FAULT_SHORT, false, false, 1},
      {"a read fails", DOS_FAULT_READ, false, false, 11},
      {"the process dies at a write", DOS_FAULT_WRITE, true, false, 1},
      {"the process dies at a write of a forced unit", DOS_FAULT_WRITE | DOS_FAULT_SHORT, true, true, 1},
  };
  for (const pool& p : pools) {
    ASSERT_EQ(isaminit(p.buffers, 512), 1);
    put(before);
    EXPECT_TRUE(engine_build(before.second) == after.second) << p.what << ": the engine's own build";
    for (const mode& m : modes) {
      long faults = 0;
      for (long k = 1;; k += m.step) {
        ASSERT_LT(k, 5000) << m.what << ": the build always meets a fault";
        const std::string context = std::string(p.what) + ", " + m.what + ", operation " + std::to_string(k);
        put(before);
        isam_db* db = isamopen(DB_NAME, nullptr);
        ASSERT_NE(db, nullptr) << context << ": " << isamerr;
        isamforce(db, m.forced ? 1 : 0);
        dos_fault_set(m.kinds, k, m.dies);
        const int r = build(db);
        const int code = isamerr;
        const long hits = dos_fault_hits();
        if (m.dies) {
          isamclose(db);  // nothing more reaches the files
          dos_fault_clear();
        } else {
          dos_fault_clear();
          if (r != 1) {
            EXPECT_NE(code, ISAM_OK) << context;
            EXPECT_FALSE(knows_note_index(db)) << context << ": the failed index is forgotten";
            EXPECT_TRUE(files() == before) << context << ": put back at once";
            // The database goes on as if the build had never been tried.
            EXPECT_EQ(build(db), 1) << context << ": " << isamerr;
            EXPECT_EQ(flushed, 1) << context << ": " << isamerr;
          }
          EXPECT_EQ(isamclose(db), 1) << context;
        }
        if (hits == 0) {
          EXPECT_EQ(r, 1) << context;
          EXPECT_EQ(flushed, 1) << context;
          EXPECT_TRUE(reopened_and_checked(context) == after) << context;
          break;
        }
        ++faults;
        if (m.dies) EXPECT_TRUE(reopened_and_checked(context) == (r == 1 ? after : before)) << context << ": result " << r;
        else EXPECT_TRUE(reopened_and_checked(context) == after) << context << ": the build, or the one after its failure";
      }
      EXPECT_GT(faults, 0) << p.what << ", " << m.what;
    }
    isamexit();
  }
}

// A record whose key cannot be built or stored fails the build: nothing of
// the index is left, neither its directory entry nor the keys of the other
// records, and isamerr tells why.
TEST_F(IsamIndexBuild, ARecordWithoutAKeyLeavesNoIndex) {
  struct bad_record {
    const char* what;
    size_t note_length;
    int code;
  } cases[] = {
      {"a key longer than the key buffer", 600, ISAM_KEY_SIZE},
      {"a key longer than the tree takes", 483, ISAM_CBT},
  };
  const char* const note_only[] = {"Note", nullptr};
  for (const bad_record& c : cases) {
    {
      // A new database each round: isamcreate never makes one over files.
      dos_delete("C:\\NOTES.DB");
      dos_delete("C:\\NOTES.IDX");
      isam_db* db = isamcreate(DB_NAME, 512, FIELDS, nullptr);
      ASSERT_NE(db, nullptr);
      isam_index* title = add_title_index(db);
      for (int i = 0; i < 40; ++i) add(db, title, title_of(i), i == 25 ? std::string(c.note_length, 'n') : "note " + title_of(i));
      ASSERT_EQ(isamclose(db), 1);
    }
    const auto before = files();
    isam_db* db = isamopen(DB_NAME, nullptr);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(isamcreateindex(db, "Note", note_only, buffer.data(), nullptr), -1) << c.what;
    EXPECT_EQ(isamerr, c.code) << c.what;
    EXPECT_FALSE(knows_note_index(db)) << c.what;
    EXPECT_EQ(isamclose(db), 1) << c.what;
    EXPECT_TRUE(reopened_and_checked(c.what) == before) << c.what;
    isamexit();
  }
}

// Units nest: a build inside a caller's unit commits with it, and goes with
// it when that unit fails later, in memory as well as in the files.
TEST_F(IsamIndexBuild, ABuildInsideAUnitStandsOrFallsWithIt) {
  make_records(60);
  const auto before = files();
  for (bool abort : {true, false}) {
    put(before);
    isam_db* db = isamopen(DB_NAME, nullptr);
    ASSERT_NE(db, nullptr);
    isam_index* title = isamindex(db, "Title");
    ASSERT_EQ(isambegin(db), 1);
    ASSERT_EQ(isamcreateindex(db, "Note", NOTE_KEY, buffer.data(), nullptr), 1) << isamerr;
    isam_index* note = isamindex(db, "Note");
    ASSERT_NE(note, nullptr);
    add(db, title, "new", "a new note");
    if (abort) isamabort(db);
    EXPECT_EQ(isamend(db), abort ? -1 : 1) << abort;
    EXPECT_EQ(knows_note_index(db), !abort) << abort;
    if (abort) {
      EXPECT_TRUE(files() == before) << "put back at once";
      // The index is made again, with the same number.
      ASSERT_EQ(isamcreateindex(db, "Note", NOTE_KEY, buffer.data(), nullptr), 1) << isamerr;
      EXPECT_EQ(isamindex(db, "Note")->number, 2);
      add(db, title, "new", "a new note");
    }
    EXPECT_EQ(isamclose(db), 1);
    const auto now = reopened_and_checked(abort ? "made again after the abort" : "committed");
    EXPECT_FALSE(now == before);
    db = isamopen(DB_NAME, nullptr);
    ASSERT_NE(db, nullptr);
    const char* k[] = {"a new note", "new", nullptr};
    EXPECT_EQ(isamfind(db, isamindex(db, "Note"), k), 2) << abort;
    EXPECT_EQ(isamclose(db), 1);
  }
}

}  // namespace
