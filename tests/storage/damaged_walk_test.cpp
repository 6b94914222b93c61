// Damaged index and data files never make a walk run for ever or a delete
// free what it should not: leaf links that run in a circle, onto their own
// block or out of the file end the walk with the damaged-file class; a key
// that names no record is refused before anything is freed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "storage/isam/isam_internal.h"  // the database's key order, for the tree check
#include "storage/verify/tree_check.h"
#include "support/temp_dir.h"

namespace {

const char* const FIELDS[] = {"Item", "Title", "Note", nullptr};
const char* const TITLE[] = {"Title", nullptr};
constexpr int RECORDS = 300;

uint32_t get32(const std::string& s, size_t at) {
  return static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8) |
         (static_cast<uint8_t>(s[at + 2]) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24);
}
void put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}
std::string title_of(int i) {
  char t[16];
  std::snprintf(t, sizeof t, "t%04d", i);
  return t;
}

struct damaged_fixture : ::testing::Test {
  temp_drive drive;
  char buffer[32768];

  void SetUp() override {
    isam_db* db = isamcreate("notes", 512, FIELDS, nullptr);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(isamcreateindex(db, "Title", TITLE, buffer, nullptr), 1);
    isam_index* ix = isamindex(db, "Title");
    for (int i = 0; i < RECORDS; ++i) {
      std::string t = title_of(i), n = "note " + t;
      const char* v[] = {" ", t.c_str(), n.c_str()};
      ASSERT_EQ(isamadd(db, ix, v), 1);
    }
    ASSERT_EQ(isamclose(db), 1);
  }
  std::string idx() { return read_host_file(drive.at("NOTES.IDX")); }
  std::string files() { return read_host_file(drive.at("NOTES.DB")) + idx(); }
  // Header fields of the index file.
  int32_t first_leaf() { return static_cast<int32_t>(get32(idx(), 10)); }
  int32_t last_leaf() { return static_cast<int32_t>(get32(idx(), 14)); }
  int32_t next_of(int32_t block) { return static_cast<int32_t>(get32(idx(), static_cast<size_t>(block) * 512 + 8)); }
  int32_t last_block() { return static_cast<int32_t>(get32(idx(), 6)); }
  // Sets a node's prev (offset 4) or next (offset 8) link.
  void link(int32_t block, int offset, int32_t to) {
    std::string s = idx();
    put32(s, static_cast<size_t>(block) * 512 + static_cast<size_t>(offset), static_cast<uint32_t>(to));
    write_host_file(drive.at("NOTES.IDX"), s);
  }
  int jevdb(const std::string& args) {
    std::string cmd = "cd '" + drive.path + "' && timeout 60 " JEV_BINARY_DIR "/jevdb " + args + " > out.txt 2>&1";
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
};

constexpr int PREV = 4, NEXT = 8;

using IsamDamagedWalk = damaged_fixture;

TEST_F(IsamDamagedWalk, WalksAlongADamagedLeafChainEndWithTheDamagedFileError) {
  struct damage {
    const char* what;
    std::function<void(damaged_fixture&)> make;
    bool forwards;
  } cases[] = {
      {"the last leaf links on to the first", [](damaged_fixture& f) { f.link(f.last_leaf(), NEXT, f.first_leaf()); }, true},
      {"a leaf links on to itself", [](damaged_fixture& f) { f.link(f.next_of(f.first_leaf()), NEXT, f.next_of(f.first_leaf())); }, true},
      {"a leaf links on beyond the file", [](damaged_fixture& f) { f.link(f.next_of(f.first_leaf()), NEXT, f.last_block() + 1); }, true},
      {"a leaf links back to the last", [](damaged_fixture& f) { f.link(f.next_of(f.first_leaf()), PREV, f.last_leaf()); }, false},
      {"a leaf links back to itself", [](damaged_fixture& f) { f.link(f.last_leaf(), PREV, f.last_leaf()); }, false},
  };
  const std::string sound = idx();
  for (const auto& c : cases) {
    write_host_file(drive.at("NOTES.IDX"), sound);
    c.make(*this);
    isam_db* db = isamopen("notes", nullptr);
    ASSERT_NE(db, nullptr) << c.what;
    isam_index* ix = isamindex(db, "Title");
    int r = c.forwards ? isamfirst(db, ix) : isamlast(db, ix);
    int steps = 0;
    for (; r == 1 && steps <= 2 * RECORDS; ++steps) r = c.forwards ? isamnext(db, ix) : isamprev(db, ix);
    EXPECT_EQ(r, -1) << c.what << " after " << steps << " steps";
    EXPECT_EQ(isamerr, 9) << c.what;
    EXPECT_EQ(btree_error, BT_DAMAGED) << c.what;
    EXPECT_LE(steps, RECORDS) << c.what << ": no record is given twice";
    isamclose(db);
  }
}

using JevdbDamagedWalkProgram = damaged_fixture;

TEST_F(JevdbDamagedWalkProgram, JevdbListAndCheckEndOnALeafCycle) {
  link(last_leaf(), NEXT, first_leaf());
  EXPECT_EQ(jevdb("list notes Title"), 1) << read_host_file(drive.at("out.txt")).substr(0, 300);
  std::string out = read_host_file(drive.at("out.txt"));
  EXPECT_LE(out.size(), static_cast<size_t>(RECORDS) * 30) << "each record at most once";
  EXPECT_EQ(jevdb("check notes"), 1);
  EXPECT_NE(read_host_file(drive.at("out.txt")).find("index file"), std::string::npos);
}

TEST_F(IsamDamagedWalk, InsertionsRefuseALinkThatDoesNotLinkBack) {
  // The first leaf skips the leaves between it and the last one: a split
  // would copy that link, and entries passed on to the "neighbour" would land
  // among greater keys.
  const int32_t first = first_leaf(), skipped = next_of(first_leaf());
  link(first, NEXT, last_leaf());
  isam_db* db = isamopen("notes", nullptr);
  ASSERT_NE(db, nullptr);
  isam_index* ix = isamindex(db, "Title");
  // Titles among the first ones go into the first leaf until it is full.
  int r = 1;
  int i = 0;
  for (; i < 100 && r == 1; ++i) {
    std::string t = title_of(0) + title_of(i);
    const char* v[] = {" ", t.c_str(), "x"};
    r = isamadd(db, ix, v);
  }
  EXPECT_EQ(r, -1);
  EXPECT_EQ(btree_error, BT_DAMAGED) << btree_error_at << " op " << btree_op << " after " << i;
  ASSERT_EQ(isamclose(db), 1);
  // With the one damaged link mended, the tree is sound: nothing moved
  // along it.
  link(first, NEXT, skipped);
  db = isamopen("notes", nullptr);
  ASSERT_NE(db, nullptr);
  ix = isamindex(db, "Title");
  ASSERT_NE(ix, nullptr);
  tree_check_options options;
  options.compare = db->order;
  tree_check_result check = tree_check(isamhandle(ix), options);
  EXPECT_TRUE(check.ok) << check.message;
  isamclose(db);
}

TEST_F(IsamDamagedWalk, ADeleteThroughAKeyThatNamesNoRecordFreesNothing) {
  // Free the record of t0100, then point the keys of t0050 and t0051 at the
  // freed chunk and at each other's records.
  isam_db* db = isamopen("notes", nullptr);
  ASSERT_NE(db, nullptr);
  isam_index* ix = isamindex(db, "Title");
  auto address_of = [&](const std::string& t) {
    const char* k[] = {t.c_str()};
    EXPECT_EQ(isamfind(db, ix, k), 2);
    int32_t a = 0;
    cbtcurrent(isamhandle(ix), &a);
    return a;
  };
  int32_t freed = address_of(title_of(100));
  ASSERT_EQ(isamdelete(db, ix, buffer), 1);
  int32_t a50 = address_of(title_of(50)), a51 = address_of(title_of(51));
  ASSERT_EQ(isamclose(db), 1);
  std::string s = idx();
  auto retarget = [&](int32_t from, int32_t to) {
    std::string ref(4, '\0');
    put32(ref, 0, static_cast<uint32_t>(from));
    std::string key = "\x01" + std::string("t00") + (from == a50 ? "50" : "51") + std::string(1, '\0');
    for (size_t b = 512; b < s.size(); b += 512) {
      // A leaf slot whose ref is `from` and whose key text is the title's.
      for (size_t slot = b + 16; slot + 8 <= b + 512; slot += 8) {
        if (s.compare(slot + 4, 4, ref) != 0) continue;
        size_t off = static_cast<uint8_t>(s[slot]) | (static_cast<uint8_t>(s[slot + 1]) << 8);
        if (off < 512 && s.compare(b + off, key.size(), key) == 0) {
          put32(s, slot + 4, static_cast<uint32_t>(to));
          return true;
        }
      }
    }
    return false;
  };
  ASSERT_TRUE(retarget(a50, freed));
  ASSERT_TRUE(retarget(a51, a50));
  write_host_file(drive.at("NOTES.IDX"), s);
  const std::string before = files();
  for (int i : {50, 51}) {
    db = isamopen("notes", nullptr);
    ASSERT_NE(db, nullptr);
    ix = isamindex(db, "Title");
    std::string t = title_of(i);
    const char* k[] = {t.c_str()};
    ASSERT_EQ(isamfind(db, ix, k), 2) << t;
    EXPECT_EQ(isamdelete(db, ix, buffer), -1) << t;
    EXPECT_EQ(isamerr, 9) << t;
    isamclose(db);
    EXPECT_EQ(files(), before) << t << ": nothing was freed";
  }
}

}  // namespace
