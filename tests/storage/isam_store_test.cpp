// Record store and database files: the data file byte for byte, placement in
// free chunks, merging of freed space, create/open/close and their errors.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "storage/btree/btree_internal.h"
#include "storage/isam/isam_internal.h"
#include "support/temp_dir.h"

namespace {

const char* const FIELDS[] = {"Item", "Title", "Note", nullptr};

// (address, length word) of every record and free chunk of a data file.
std::vector<std::pair<int32_t, int16_t>> chain(const std::string& host) {
  std::string d = read_host_file(host);
  std::vector<std::pair<int32_t, int16_t>> out;
  if (d.size() < 4) return out;
  auto u = [&](size_t i) { return static_cast<uint8_t>(d[i]); };
  size_t pos = 4 + static_cast<size_t>(u(0) | (u(1) << 8));
  while (pos + 2 <= d.size()) {
    auto w = static_cast<int16_t>(u(pos) | (u(pos + 1) << 8));
    out.emplace_back(static_cast<int32_t>(pos), w);
    pos += static_cast<size_t>(w < 0 ? -w : w) + 2;
  }
  return out;
}

// The free-space keys as (size, address) pairs from the size keys, checked
// against the address keys.
std::vector<std::pair<int, int32_t>> free_keys(isam_db* db) {
  std::vector<std::pair<int, int32_t>> sizes, addrs;
  btree_handle* h = db->free_space;
  uint8_t k[8];
  int32_t ref = 0;
  int r = cbtfind(h, reinterpret_cast<const uint8_t*>("\xFE"), 1, &ref);
  while (r == 1 || r == 2 || r == 3) {
    int len = 0;
    cbtkeylen(h, &len);
    cbtkey(h, k, sizeof k);
    if (k[0] == 0xFE && len == 5) {
      int32_t a = static_cast<int32_t>((k[1] << 24) | (k[2] << 16) | (k[3] << 8) | k[4]);
      addrs.emplace_back(ref, a);
    } else if (k[0] == 0xFF && len == 3) {
      sizes.emplace_back((k[1] << 8) | k[2], ref);
    }
    r = cbtnext(h, &ref);
  }
  std::sort(sizes.begin(), sizes.end());
  std::sort(addrs.begin(), addrs.end());
  EXPECT_EQ(sizes, addrs) << "every free chunk has one size key and one address key";
  return sizes;
}

struct store_fixture : ::testing::Test {
  temp_drive drive;
  isam_db* db = nullptr;
  void SetUp() override {
    db = isamcreate("C:\\NOTES", 512, FIELDS, nullptr);
    ASSERT_NE(db, nullptr) << isamerr;
  }
  void TearDown() override {
    if (db != nullptr) isamclose(db);
    isamexit();
  }
  std::string data() { return drive.at("NOTES.DB"); }
  int32_t put(const std::string& title) {
    const char* v[] = {" ", title.c_str(), ""};
    int32_t a = 0;
    EXPECT_EQ(isam_write_record(db, v, &a), 1);
    return a;
  }
  // Frees a record written by put() with that title.
  void drop(int32_t a, const std::string& title) {
    EXPECT_EQ(isam_free_record(db, a, static_cast<int16_t>(2 + title.size() + 1 + 1)), 1);
  }
  // A title making a record of exactly n bytes.
  static std::string sized(int n) { return std::string(static_cast<size_t>(n - 4), 't'); }
};

using IsamStore = store_fixture;

TEST_F(IsamStore, NewDatabaseFiles) {
  std::string d = read_host_file(data());
  EXPECT_EQ(d, std::string("\x10\x00\x03\x00Item\0Title\0Note\0", 20));
  EXPECT_EQ(db->data_start, 20);
  EXPECT_EQ(db->field_count, 3);
  EXPECT_STREQ(db->field_names[1], "Title");
  EXPECT_EQ(db->field_names[3], nullptr);
  EXPECT_EQ(put("abc"), 20);
  const char* empty[] = {"", "", ""};
  int32_t a = 0;
  ASSERT_EQ(isam_write_record(db, empty, &a), 1);
  EXPECT_EQ(a, 20 + 2 + 7);
  d = read_host_file(data());
  EXPECT_EQ(d.substr(20), std::string("\x07\x00 \0abc\0\0\x03\x00\0\0\0", 14));
}

TEST_F(IsamStore, PlacementTakesTheLargestChunkWhenItFits) {
  // Chunks of n + 0 .. n + 3 bytes, one at a time, each between two records.
  const int n = 20;
  for (int extra = 0; extra <= 3; ++extra) {
    int32_t a = put(sized(n + extra));
    put("keep");
    drop(a, sized(n + extra));
    ASSERT_EQ(free_keys(db), (std::vector<std::pair<int, int32_t>>{{n + extra, a}}));
    EXPECT_EQ(put(sized(n)), a);
    auto c = chain(data());
    auto it = std::find_if(c.begin(), c.end(), [&](auto& e) { return e.first == a; });
    ASSERT_NE(it, c.end());
    if (extra < 3) {
      EXPECT_EQ(it->second, n + extra) << "the whole chunk, length word " << n + extra;
      EXPECT_TRUE(free_keys(db).empty());
    } else {
      EXPECT_EQ(it->second, n);
      EXPECT_EQ((it + 1)->second, -1) << "a 1-byte chunk is left behind";
      EXPECT_EQ(free_keys(db), (std::vector<std::pair<int, int32_t>>{{1, a + n + 2}}));
    }
  }
}

TEST_F(IsamStore, ManySmallChunksAreNeverCombined) {
  std::vector<int32_t> small;
  for (int i = 0; i < 10; ++i) {
    small.push_back(put("s"));
    put("k");
  }
  for (int32_t a : small) drop(a, "s");
  EXPECT_EQ(free_keys(db).size(), 10u);
  int64_t end = static_cast<int64_t>(read_host_file(data()).size());
  EXPECT_EQ(put(sized(40)), end) << "appended although the chunks together would hold it";
}

TEST_F(IsamStore, FreeingMergesWithBothNeighbours) {
  int32_t a = put("aaaa"), b = put("bbbb"), c = put("cccc"), d = put("dddd"), e = put("eeee");
  (void)e;
  // d: no free neighbour.
  drop(d, "dddd");
  EXPECT_EQ(free_keys(db), (std::vector<std::pair<int, int32_t>>{{8, d}}));
  // c: the next chunk moves back to c.
  drop(c, "cccc");
  EXPECT_EQ(free_keys(db), (std::vector<std::pair<int, int32_t>>{{18, c}}));
  // a then b: a alone, then b between a and the chunk at c.
  drop(a, "aaaa");
  drop(b, "bbbb");
  EXPECT_EQ(free_keys(db), (std::vector<std::pair<int, int32_t>>{{8 + 8 + 18 + 4, a}}));
  auto ch = chain(data());
  ASSERT_GE(ch.size(), 2u);
  EXPECT_EQ(ch[0], std::make_pair(a, static_cast<int16_t>(-38)));
  EXPECT_EQ(ch[1].first, e);
}

TEST_F(IsamStore, FreeingAfterAFreeChunkGrowsIt) {
  int32_t a = put("aaaa"), b = put("bbbb");
  put("cccc");
  drop(a, "aaaa");
  drop(b, "bbbb");
  EXPECT_EQ(free_keys(db), (std::vector<std::pair<int, int32_t>>{{18, a}}));
}

TEST_F(IsamStore, MergesStopBelow32767Bytes) {
  // Two records of 16000 bytes: freed, they merge (32002 < 32767); a third
  // neighbour of 1000 bytes would pass the bound and stays a chunk of its own.
  std::string big(16000 - 4, 'x'), mid(1000 - 4, 'y');
  int32_t a = put(big), b = put(big), c = put(mid);
  put("end");
  drop(a, big);
  drop(b, big);
  EXPECT_EQ(free_keys(db), (std::vector<std::pair<int, int32_t>>{{32002, a}}));
  drop(c, mid);
  EXPECT_EQ(free_keys(db), (std::vector<std::pair<int, int32_t>>{{1000, c}, {32002, a}}));
}

// Each of the three merges at its bound: a merged chunk of 32766 bytes is
// made, one of exactly 32767 is not (the next merge in line is tried, or the
// record becomes a chunk of its own). Records of the given sizes lie between
// two kept records as prev, freed, next (a size of 0: no such record); prev
// and next are freed first, the middle one last.
TEST_F(IsamStore, MergesAtTheBoundComeToAtMost32766Bytes) {
  struct {
    const char* name;
    int prev, freed, next;
    std::vector<std::pair<int, int>> chunks;  // (size, which: 0 prev, 1 freed, 2 next) afterwards
  } cases[] = {
      {"all three to 32766", 10000, 12000, 10762, {{32766, 0}}},
      {"all three to 32767: prev and freed only", 10000, 12000, 10763, {{10763, 2}, {22002, 0}}},
      {"prev and freed to 32766", 20000, 12764, 0, {{32766, 0}}},
      {"prev and freed to 32767: apart", 20000, 12765, 0, {{12765, 1}, {20000, 0}}},
      {"freed and next to 32766", 0, 12764, 20000, {{32766, 1}}},
      {"freed and next to 32767: apart", 0, 12765, 20000, {{12765, 1}, {20000, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    // isamcreate never makes a database over files that are there.
    dos_delete("C:\\NOTES.DB");
    dos_delete("C:\\NOTES.IDX");
    SetUp();
    put("keep");
    const int sizes[] = {c.prev, c.freed, c.next};
    int32_t at[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
      if (sizes[i] > 0) at[i] = put(sized(sizes[i]));
    put("keep");
    for (int i : {0, 2, 1})
      if (sizes[i] > 0) drop(at[i], sized(sizes[i]));

    std::vector<std::pair<int, int32_t>> keys;
    for (auto [size, which] : c.chunks) keys.emplace_back(size, at[which]);
    EXPECT_EQ(free_keys(db), keys);
    // The data file: its length words, first kept record to last.
    std::vector<std::pair<int32_t, int16_t>> words = {{20, 8}};
    std::sort(keys.begin(), keys.end(), [](auto& x, auto& y) { return x.second < y.second; });
    for (auto [size, address] : keys) words.emplace_back(address, static_cast<int16_t>(-size));
    words.emplace_back(words.back().first + 2 + (-words.back().second), 8);
    EXPECT_EQ(chain(data()), words);
  }
}

TEST_F(IsamStore, DeletingTheOnlyRecordLeavesItsChunkForTheNext) {
  int32_t a = put("only");
  drop(a, "only");
  auto c = chain(data());
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0], std::make_pair(static_cast<int32_t>(20), static_cast<int16_t>(-8)));
  EXPECT_EQ(put("sm"), 20) << "a smaller record goes there";
}

TEST_F(IsamStore, OverlongRecordIsRefusedAndNothingWritten) {
  std::string huge(32767, 'h');
  const char* v[] = {" ", huge.c_str(), ""};
  int32_t a = 0;
  auto before = read_host_file(data());
  EXPECT_EQ(isam_write_record(db, v, &a), -1);
  EXPECT_EQ(read_host_file(data()), before);
}

TEST(IsamDatabase, SameDatabaseUnderAnotherSpellingIsRefused) {
  temp_drive drive;
  isam_db* db = isamcreate("C:\\WORK.DB", 512, FIELDS, nullptr);
  ASSERT_NE(db, nullptr);
  for (const char* other : {"c:/work", "work.db", ".\\work", "\\WORK.TXT"}) {
    EXPECT_EQ(isamopen(other, nullptr), nullptr) << other;
    EXPECT_EQ(isamerr, 3) << other;
    EXPECT_EQ(isamcreate(other, 512, FIELDS, nullptr), nullptr) << other;
    EXPECT_EQ(isamerr, 3) << other;
  }
  EXPECT_EQ(isam_databases, db);
  EXPECT_EQ(isamclose(db), 1);
  EXPECT_EQ(isamflush(db), -1);
  EXPECT_EQ(isamerr, 1);
  isamexit();
}

TEST(IsamDatabase, HandlesOfOtherDatabasesAndClosedOnes) {
  temp_drive drive;
  isam_db* a = isamcreate("A", 512, FIELDS, nullptr);
  isam_db* b = isamcreate("B", 512, FIELDS, nullptr);
  ASSERT_TRUE(a && b);
  isam_index* pa = isamindex(a, "physical index");
  ASSERT_NE(pa, nullptr);
  EXPECT_EQ(isamfirst(b, pa), -1);
  EXPECT_EQ(isamerr, 2);
  EXPECT_EQ(isamfirst(a, pa), -3);
  EXPECT_EQ(isamerr, 0) << "cleared on entry";
  EXPECT_EQ(isamindex(a, "nothing"), nullptr);
  EXPECT_EQ(isamerr, 8);
  isamclose(a);
  EXPECT_EQ(isamfirst(a, pa), -1);
  EXPECT_EQ(isamerr, 1);
  EXPECT_EQ(isamclose(a), -1);
  isamexit();
  EXPECT_EQ(isam_databases, nullptr);
}

TEST(IsamDatabase, MissingIndexFileOpensPhysicalOnly) {
  temp_drive drive;
  isam_db* db = isamcreate("M", 512, FIELDS, nullptr);
  ASSERT_NE(db, nullptr);
  const char* v[] = {" ", "t", "n"};
  ASSERT_EQ(isamadd(db, nullptr, v), 1);
  isamclose(db);
  ASSERT_EQ(unlink(drive.at("M.IDX").c_str()), 0);
  db = isamopen("M", nullptr);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(isamerr, 12);
  EXPECT_EQ(db->index_name, nullptr);
  EXPECT_EQ(db->index_count, 1);
  isam_index* p = isamindex(db, "Physical Index");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(isamindex(db, "Title"), nullptr);
  EXPECT_EQ(isamerr, 12);
  EXPECT_EQ(isamfirst(db, p), 1);
  char buf[64];
  char* vals[4];
  ASSERT_EQ(isamread(db, p, vals, buf, sizeof buf), 1);
  EXPECT_STREQ(vals[1], "t");
  EXPECT_EQ(isamclose(db), 1);
  isamexit();
}

TEST(IsamDatabase, DamagedDataFileHeaderIsAnError) {
  temp_drive drive;
  struct {
    std::string bytes;
    int err;
  } cases[] = {
      {std::string("\x10\x00\x03\x00Item\0Title\0", 15), 7},           // T beyond the file
      {std::string("\x05\x00\x03\x00" "abcde", 9), 7},                  // fewer names than N
      {std::string("\xff\xff\x01\x00", 4), 7},                          // negative T
      {std::string("\x02", 1), 7},                                      // no header at all
      {std::string("\x04\x00\x00\x00" "abc\0", 8), 7},                  // no fields
  };
  for (const auto& c : cases) {
    write_host_file(drive.at("BAD.DB"), c.bytes);
    EXPECT_EQ(isamopen("BAD", nullptr), nullptr);
    EXPECT_EQ(isamerr, c.err);
    EXPECT_EQ(isam_databases, nullptr);
  }
  EXPECT_EQ(isamopen("NONE", nullptr), nullptr);
  EXPECT_EQ(isamerr, 10);
  isamexit();
}

TEST(IsamDatabase, ExitHandlerClosesOpenDatabasesAtProcessExit) {
  temp_drive drive;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    isam_db* db = isamcreate("EXIT", 512, FIELDS, nullptr);
    if (db == nullptr) _exit(2);
    isam_index* title = nullptr;
    const char* key[] = {"Title", nullptr};
    static char buffer[32767];
    if (isamcreateindex(db, "Title", key, buffer, nullptr) != 1) _exit(3);
    title = isamindex(db, "Title");
    const char* v[] = {" ", "kept", ""};
    if (isamadd(db, title, v) != 1) _exit(4);
    std::exit(0);  // no close, no flush: the exit handler writes the index back
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  isam_db* db = isamopen("EXIT", nullptr);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(isamerr, 0);
  isam_index* title = isamindex(db, "Title");
  ASSERT_NE(title, nullptr);
  const char* k[] = {"kept"};
  EXPECT_EQ(isamfind(db, title, k), 2);
  isamclose(db);
  isamexit();
}

TEST(IsamDatabase, InjectedFailuresLeaveTheRegistriesAsTheyWere) {
  temp_drive drive;
  for (long n = 1;; ++n) {
    dos_fault_set(DOS_FAULT_ANY, n);
    isam_db* db = isamcreate("F", 512, FIELDS, nullptr);
    bool hit = dos_fault_hits() > 0;
    dos_fault_clear();
    if (!hit) {
      ASSERT_NE(db, nullptr);
      isamclose(db);
      break;
    }
    if (db != nullptr) {
      // A failure inside the index part opens physical-only; that is a success.
      EXPECT_EQ(db->index_name, nullptr) << "fault " << n;
      isamclose(db);
    } else {
      EXPECT_TRUE(isamerr == 7 || isamerr == 9 || isamerr == 10 || isamerr == 20) << "fault " << n << ": " << isamerr;
      EXPECT_EQ(isam_databases, nullptr);
    }
    dos_delete("C:\\F.DB");
    dos_delete("C:\\F.IDX");
    ASSERT_LT(n, 200);
  }
  EXPECT_EQ(btree_handles, nullptr);
  isamexit();
}

}  // namespace
