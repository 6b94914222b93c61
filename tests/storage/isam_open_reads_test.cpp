// What an open reads: the index file's blocks are learned as the pool reads
// them, so opening a database and reading its first page reads a few blocks
// of each tree whatever the files' size; a walk after isamlearnindex reads
// its blocks from memory; and a unit on blocks learned one by one (or read
// from the file) is put back byte for byte when it fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "storage/isam/isam.h"
#include "storage/verify/db_check.h"
#include "storage/verify/unit_check.h"
#include "support/temp_dir.h"

namespace {

const char* const FIELDS[] = {"Item", "Title", "Note", nullptr};
const char* const TITLE_KEY[] = {"Title", nullptr};
constexpr int PAGE = 23;  // the rows of the browser's first page

// The bytes this process has read from files through read and pread so far.
long bytes_read_so_far() {
  FILE* io = std::fopen("/proc/self/io", "re");
  if (io == nullptr) return -1;
  long rchar = -1;
  char line[128];
  while (std::fgets(line, sizeof line, io) != nullptr)
    if (std::sscanf(line, "rchar: %ld", &rchar) == 1) break;
  std::fclose(io);
  return rchar;
}

std::string title_of(int i) {
  // Spread over the key space, so that adds land all over the tree.
  char t[32];
  std::snprintf(t, sizeof t, "t%06d", (i * 7919) % 1000003);
  return t;
}

// A database of n notes with a Title index, made in one run; with_tail adds
// a last record of 4 KB.
void make_database(const char* name, int n, bool with_tail = false) {
  // Made, not tested: the debug build's check of every unit would make tens
  // of thousands of checks of a growing database.
  const isam_unit_checks_off unchecked;
  std::vector<char> buffer(4096);
  isam_db* db = isamcreate(name, 512, FIELDS, nullptr);
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(isamcreateindex(db, "Title", TITLE_KEY, buffer.data(), nullptr), 1);
  isam_index* title = isamindex(db, "Title");
  ASSERT_EQ(isamforce(db, 0), 1);
  for (int i = 0; i < n; ++i) {
    const std::string t = title_of(i), note = "note " + std::to_string(i);
    const char* v[] = {" ", t.c_str(), note.c_str(), nullptr};
    ASSERT_EQ(isamadd(db, title, v), 1) << i;
  }
  // The tail sorts after every other record. A record read takes the bytes
  // after the record with it (the engine's read-ahead), which then come
  // whole in a small data file as in a large one.
  if (with_tail) {
    const std::string tail(4096, 'f');
    const char* v[] = {" ", "~tail", tail.c_str(), nullptr};
    ASSERT_EQ(isamadd(db, title, v), 1);
  }
  ASSERT_EQ(isamclose(db), 1);
}

// The titles of the first page in Title order, and the bytes read for it
// from the open on.
struct first_page {
  std::vector<std::string> titles;
  long bytes = -1;
};

first_page open_and_read_first_page(const char* name, bool reader) {
  first_page p;
  std::vector<char> buffer(32768);
  const long before = bytes_read_so_far();
  isam_db* db = reader ? isamopenread(name, nullptr) : isamopen(name, nullptr);
  EXPECT_NE(db, nullptr) << name;
  if (db == nullptr) return p;
  isam_index* title = isamindex(db, "Title");
  char* values[4];
  for (int k = isamfirst(db, title); k == 1 && static_cast<int>(p.titles.size()) < PAGE; k = isamnext(db, title)) {
    EXPECT_EQ(isamread(db, title, values, buffer.data(), static_cast<int>(buffer.size())), 1);
    p.titles.emplace_back(values[1]);
  }
  p.bytes = bytes_read_so_far() - before;
  EXPECT_EQ(isamclose(db), 1);
  return p;
}

std::vector<std::string> first_titles(int n) {
  std::vector<std::string> all;
  for (int i = 0; i < n; ++i) all.push_back(title_of(i));
  std::sort(all.begin(), all.end());
  all.resize(std::min<size_t>(all.size(), PAGE));
  return all;
}

TEST(IsamOpenReads, TheOpenAndItsFirstPageReadAFewBlocksWhateverTheIndexsSize) {
  temp_drive drive;
  ASSERT_GE(bytes_read_so_far(), 0) << "/proc/self/io";
  const int small = 40, large = 40000;
  make_database("C:\\SMALL", small, true);
  make_database("C:\\LARGE", large, true);
  const size_t index_size = read_host_file(drive.at("LARGE.IDX")).size();
  // What one open and one page may read: the headers, a path down each
  // tree, the leaves and the records of one page with their read-ahead.
  // Far below the index's size, so that learning the index at the open
  // cannot pass.
  constexpr long BOUND = 64 * 1024;
  ASSERT_GT(index_size, 8u * BOUND);
  for (bool reader : {false, true}) {
    SCOPED_TRACE(reader ? "reader" : "writer");
    const first_page s = open_and_read_first_page("C:\\SMALL", reader);
    const first_page l = open_and_read_first_page("C:\\LARGE", reader);
    EXPECT_EQ(s.titles, first_titles(small));
    EXPECT_EQ(l.titles, first_titles(large));
    EXPECT_GT(l.bytes, 0);
    EXPECT_LT(l.bytes, BOUND) << "of an index of " << index_size << " bytes";
    // Three hundred times the notes: a few levels more in each tree.
    EXPECT_LT(l.bytes, s.bytes + 8 * 512) << "small " << s.bytes << ", large " << l.bytes;
  }
}

// isamlearnindex before a walk along the Title index of a database open for
// writing: the walk's blocks come from memory. Without it, or for a reader
// (for which it does nothing), the walk reads its blocks from the file.
TEST(IsamOpenReads, AWalkAfterTheIndexIsLearnedReadsNoBlockFromTheFile) {
  temp_drive drive;
  const int n = 20000;
  make_database("C:\\NOTES", n);
  const long index_size = static_cast<long>(read_host_file(drive.at("NOTES.IDX")).size());
  struct walk_case {
    bool reader, learn, from_memory;
  } cases[] = {{false, true, true}, {false, false, false}, {true, true, false}};
  for (const walk_case& c : cases) {
    SCOPED_TRACE(std::string(c.reader ? "reader" : "writer") + (c.learn ? ", learned" : ""));
    isam_db* db = c.reader ? isamopenread("C:\\NOTES", nullptr) : isamopen("C:\\NOTES", nullptr);
    ASSERT_NE(db, nullptr);
    isam_index* title = isamindex(db, "Title");
    if (c.learn) isamlearnindex(db);
    const long before = bytes_read_so_far();
    int keys = 0;
    for (int k = isamfirst(db, title); k == 1; k = isamnext(db, title)) ++keys;
    const long walked = bytes_read_so_far() - before;
    EXPECT_EQ(keys, n);
    if (c.from_memory) EXPECT_LT(walked, 4096) << "of an index of " << index_size << " bytes";
    else EXPECT_GT(walked, index_size / 4);
    ASSERT_EQ(isamclose(db), 1);
  }
}

// A unit made right after an open, on index blocks nobody has read yet,
// fails at each of its reads and writes in turn: each time both files are
// put back byte for byte, and the same unit then succeeds and leaves a sound
// database holding the bytes the unit writes when nothing fails.
TEST(IsamOpenReads, AUnitAfterTheOpenIsPutBackByteForByteWhereverItFails) {
  temp_drive drive;
  const int n = 400;
  make_database("C:\\NOTES", n);
  struct change {
    const char* what;
    int (*run)(isam_db*, isam_index*);
  };
  static const std::string long_note(3000, 'x');
  const change changes[] = {
      {"an add at the end of the order",
       [](isam_db* db, isam_index* title) {
         const char* v[] = {" ", "zzz last", long_note.c_str(), nullptr};
         return isamadd(db, title, v);
       }},
      {"a delete in the middle",
       [](isam_db* db, isam_index* title) {
         const std::string t = title_of(n / 2);
         const char* key[] = {t.c_str(), nullptr};
         if (isamfind(db, title, key) != 2) return -1;
         std::vector<char> buffer(4096);
         return isamdelete(db, title, buffer.data());
       }},
      {"a run of adds all over the tree",
       [](isam_db* db, isam_index* title) {
         if (isambegin(db) != 1) return -1;
         int result = 1;
         for (int i = 0; i < 200 && result == 1; ++i) {
           const std::string t = title_of(n + i) + " added";
           const char* v[] = {" ", t.c_str(), "added", nullptr};
           result = isamadd(db, title, v);
         }
         return isamend(db) == 1 ? result : -1;
       }},
  };
  const int kinds[] = {DOS_FAULT_WRITE, DOS_FAULT_READ};
  const std::string data_before = read_host_file(drive.at("NOTES.DB"));
  const std::string index_before = read_host_file(drive.at("NOTES.IDX"));
  // The default pool, and one so small that blocks are given up and read
  // again inside a unit, while it holds its writes: the pool's size changes
  // how often blocks are read, never the bytes.
  std::vector<std::pair<std::string, std::string>> made;
  for (int buffers : {ISAM_DEFAULT_BUFFERS, 8}) {
    isamexit();
    ASSERT_EQ(isaminit(buffers, 512), 1);
    for (size_t ci = 0; ci < std::size(changes); ++ci) {
      const change& c = changes[ci];
      SCOPED_TRACE(std::to_string(buffers) + " buffers");
      // The files the change makes when nothing fails.
      write_host_file(drive.at("NOTES.DB"), data_before);
      write_host_file(drive.at("NOTES.IDX"), index_before);
      isam_db* clean = isamopen("C:\\NOTES", nullptr);
      ASSERT_NE(clean, nullptr);
      ASSERT_EQ(c.run(clean, isamindex(clean, "Title")), 1) << c.what;
      ASSERT_EQ(isamclose(clean), 1);
      const std::string data_after = read_host_file(drive.at("NOTES.DB"));
      const std::string index_after = read_host_file(drive.at("NOTES.IDX"));
      if (made.size() == ci) made.emplace_back(data_after, index_after);
      EXPECT_TRUE(made[ci].first == data_after && made[ci].second == index_after) << "as with the default pool";
      for (int kind : kinds) {
        SCOPED_TRACE(std::string(c.what) + (kind == DOS_FAULT_WRITE ? ", a write fails" : ", a read fails"));
        long failed = 0;
        for (long at = 1;; ++at) {
          SCOPED_TRACE(at);
          write_host_file(drive.at("NOTES.DB"), data_before);
          write_host_file(drive.at("NOTES.IDX"), index_before);
          isam_db* db = isamopen("C:\\NOTES", nullptr);
          ASSERT_NE(db, nullptr);
          isam_index* title = isamindex(db, "Title");
          dos_fault_set(kind, at);
          const int result = c.run(db, title);
          const long hits = dos_fault_hits();
          dos_fault_clear();
          if (hits == 0) {
            // Nothing failed: the change as made without a fault.
            ASSERT_EQ(result, 1);
            ASSERT_EQ(isamclose(db), 1);
            EXPECT_EQ(read_host_file(drive.at("NOTES.DB")), data_after);
            EXPECT_EQ(read_host_file(drive.at("NOTES.IDX")), index_after);
            break;
          }
          ++failed;
          EXPECT_EQ(result, -1);
          EXPECT_EQ(read_host_file(drive.at("NOTES.DB")), data_before);
          EXPECT_EQ(read_host_file(drive.at("NOTES.IDX")), index_before);
          // The database goes on from the unit's start: the same change now
          // succeeds, sound, and writes what it writes without a fault.
          ASSERT_EQ(c.run(db, title), 1);
          const db_check_result check = db_check(db);
          EXPECT_TRUE(check.faults.empty()) << check.faults.front();
          ASSERT_EQ(isamclose(db), 1);
          EXPECT_EQ(read_host_file(drive.at("NOTES.DB")), data_after);
          EXPECT_EQ(read_host_file(drive.at("NOTES.IDX")), index_after);
          ASSERT_FALSE(::testing::Test::HasFailure());
        }
        EXPECT_GT(failed, 0) << "the change made no operation of that kind";
      }
    }
  }
  isamexit();
}

}  // namespace
