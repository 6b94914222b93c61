// Insertion: the first insertion, the key length limit, the duplicate rules,
// passing entries to a neighbour instead of splitting (and when not to), the
// positions carried along, separators lost and made again within one repair
// walk, a new leftmost child of a full branch, blocks released on every path
// of a failing insertion, and insertions into damaged nodes.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "platform/files.h"
#include "storage/btree/insert.h"
#include "support/tree_build.h"

namespace {

constexpr const char* PATH = "C:\\INSERT.IDX";

const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
int16_t length_of(const std::string& s) { return static_cast<int16_t>(s.size()); }

int insert(btree_handle* h, const std::string& key, int32_t ref, int allow_dup = 0) {
  return cbtinsert(h, bytes_of(key), length_of(key), ref, allow_dup);
}

// A key of `length` bytes: the prefix, then 'a's.
std::string padded(const std::string& prefix, size_t length) { return prefix + std::string(length - prefix.size(), 'a'); }

std::string numbered(char lead, int j, int length) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%0*d", length - 1, j);
  return std::string(1, lead) + digits;
}

std::vector<tree_entry> leaf_entries(btree_handle* h, int32_t block) {
  std::vector<uint8_t> n = block_bytes(h, block);
  std::vector<tree_entry> out;
  for (int i = 0; i < node_count(n.data()); ++i)
    out.push_back({std::string(reinterpret_cast<const char*>(slot_key(n.data(), i)),
                               static_cast<size_t>(slot_key_length(n.data(), i))),
                   slot_ref(n.data(), i)});
  return out;
}

// The separator a branch holds for a child (empty key and ref -1 when none).
tree_entry separator_for(btree_handle* h, int32_t branch, int32_t child) {
  std::vector<uint8_t> n = block_bytes(h, branch);
  for (int i = 0; i < node_count(n.data()); ++i)
    if (slot_child(n.data(), i) == child)
      return {std::string(reinterpret_cast<const char*>(slot_key(n.data(), i)),
                          static_cast<size_t>(slot_key_length(n.data(), i))),
              slot_ref(n.data(), i)};
  return {"", -1};
}

bool on(const position& p, int32_t block, int index) { return p.state == 1 && p.block == block && p.index == index; }

class InsertTest : public ::testing::Test {
 protected:
  btree_session session;
  btree_handle* h = nullptr;
  void SetUp() override { ASSERT_NE(nullptr, h = cbtcreate(PATH, nullptr, 512)); }
  void expect_sound(size_t entries) {
    tree_check_result c = tree_check(h);
    EXPECT_TRUE(c.ok) << c.message;
    EXPECT_EQ(entries, c.entries.size());
    EXPECT_EQ(0, pool_pinned());
  }
  void mark(int slot, const tree_entry& e) {
    int32_t ref = e.ref;
    ASSERT_EQ(2, cbtfindexact(h, bytes_of(e.key), length_of(e.key), &ref));
    ASSERT_EQ(1, cbtsetmark(h, slot));
  }
};

using BtreeInsert = InsertTest;

TEST_F(BtreeInsert, FirstInsertionMakesBlockOneTheRootLeaf) {
  ASSERT_EQ(1, insert(h, "abc", 7));
  const index_file* f = h->file;
  EXPECT_EQ(1, f->root);
  EXPECT_EQ(1, f->first_leaf);
  EXPECT_EQ(1, f->last_leaf);
  EXPECT_EQ(1, f->height);
  EXPECT_EQ(1, f->last_block);
  std::vector<uint8_t> leaf = block_bytes(h, 1);
  EXPECT_EQ(LEAF_MARK, node_left_child(leaf.data()));
  EXPECT_EQ(0, node_prev(leaf.data()));
  EXPECT_EQ(0, node_next(leaf.data()));
  EXPECT_EQ(509, node_key_top(leaf.data()));
  EXPECT_EQ((std::vector<tree_entry>{{"abc", 7}}), leaf_entries(h, 1));
  EXPECT_EQ(14, btree_op);
  expect_sound(1);
}

TEST_F(BtreeInsert, FirstInsertionIntoAnEmptiedTreeTakesTheFirstFreeBlock) {
  ASSERT_EQ(1, tree_build(h, numbered_entries(9), 3, 3));  // blocks 1 to 4
  // Empty it as deletions do: every node onto the free chain, the header
  // fields back to 0.
  for (int32_t b = 1; b <= 4; ++b) ASSERT_EQ(1, patch_block(h, b, [&](uint8_t* n) { free_node(h, b, n); }));
  index_file* f = h->file;
  f->root = f->first_leaf = f->last_leaf = 0;
  f->height = 0;
  ASSERT_EQ(4, f->free_head);
  ASSERT_EQ(1, insert(h, "abc", 7));
  EXPECT_EQ(4, f->root);
  EXPECT_EQ(4, f->first_leaf);
  EXPECT_EQ(1, f->height);
  EXPECT_EQ(4, f->last_block);
  EXPECT_EQ(3, f->free_head);
  expect_sound(1);
}

TEST_F(BtreeInsert, KeyLengthLimitRefusesWithoutTouchingTheErrorPair) {
  struct {
    int length;
    int result;
  } cases[] = {{484, 1}, {485, -1}, {0, 1}, {-1, -1}, {0x7FFF, -1}};
  int32_t ref = 0;
  for (auto& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.length));
    std::string key(c.length > 0 ? static_cast<size_t>(c.length) : 0, 'k');
    btree_error = 77;
    btree_error_at = 88;
    EXPECT_EQ(c.result, cbtinsert(h, bytes_of(key), static_cast<int16_t>(c.length), ref++, 1));
    EXPECT_EQ(77, btree_error);
    EXPECT_EQ(88, btree_error_at);
  }
  expect_sound(2);
}

TEST(BtreeInsertLimit, FileWithSmallerBlocksThanThePoolRefusesKeysItsBranchesCannotHold) {
  // 128-byte blocks on the 512-byte pool: a separator of more than 100 bytes
  // cannot stand in a branch, so such a key is refused like an over-long one.
  btree_session session;
  btree_handle* h = cbtcreate(PATH, nullptr, 128);
  ASSERT_NE(nullptr, h);
  btree_error = 0;
  for (int j = 0; j < 40; ++j) {
    ASSERT_EQ(1, insert(h, padded(numbered('k', j, 3), 100), j)) << j;
    EXPECT_EQ(-1, insert(h, padded(numbered('k', j, 3), 101), j));
  }
  EXPECT_EQ(0, btree_error);
  tree_check_result c = tree_check(h);
  EXPECT_TRUE(c.ok) << c.message;
  EXPECT_EQ(40u, c.entries.size());
  // Forced in below the limit check, such a key splits every new root again:
  // growing the tree stops with a damaged tree once it gets implausibly tall.
  btree_handle* g = cbtcreate("C:\\FORCED.IDX", nullptr, 128);
  ASSERT_NE(nullptr, g);
  ASSERT_EQ(1, insert(g, padded("a", 100), 1));
  const std::string big = padded("z", 104);
  key_arg k{bytes_of(big), length_of(big), 0, 1, 0};
  ASSERT_EQ(INSERT_SPLIT, level_insert(g, &k, g->file->root, 0, 0));
  h = g;
  EXPECT_EQ(-1, grow_root(h));
  EXPECT_EQ(BT_DAMAGED, btree_error);
  EXPECT_EQ(38, btree_error_at);
  EXPECT_EQ(0, pool_pinned());
}

TEST_F(BtreeInsert, EntryPointChecksTheHandle) {
  btree_handle bogus{};
  EXPECT_EQ(-1, insert(&bogus, "abc", 1));
  EXPECT_EQ(BT_HANDLE_INVALID, btree_error);
  EXPECT_EQ(10, btree_error_at);
  EXPECT_EQ(14, btree_op);
}

TEST_F(BtreeInsert, DuplicatePairsAndForbiddenDuplicateKeys) {
  ASSERT_EQ(1, insert(h, "abc", 5));
  ASSERT_EQ(1, insert(h, "abd", 6));
  const std::vector<uint8_t> before = block_bytes(h, 1);
  struct {
    const char* key;
    int32_t ref;
    int allow_dup;
    int error;
  } refused[] = {
      {"abc", 5, 0, BT_DUPLICATE_PAIR}, {"ABC", 5, 1, BT_DUPLICATE_PAIR},  // folded: the same pair
      {"abc", 4, 0, BT_DUPLICATE_KEY},  {"ABC", 9, 0, BT_DUPLICATE_KEY},   // equal key beside it
      {"abd", 1, 0, BT_DUPLICATE_KEY},
  };
  for (auto& c : refused) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.ref));
    EXPECT_EQ(-1, insert(h, c.key, c.ref, c.allow_dup));
    EXPECT_EQ(c.error, btree_error);
    EXPECT_EQ(21, btree_error_at);
    EXPECT_EQ(before, block_bytes(h, 1));
  }
  // Allowed, the equal key shares the text of the entry placed first.
  ASSERT_EQ(1, insert(h, "ABC", 9, 1));
  EXPECT_EQ((std::vector<tree_entry>{{"abc", 5}, {"abc", 9}, {"abd", 6}}), leaf_entries(h, 1));
  expect_sound(3);
}

TEST_F(BtreeInsert, EqualKeyAtTheStartOfTheNextLeafIsNotSeen) {
  // Two leaves; the second starts with ("m", 5), which is also its separator.
  std::vector<tree_entry> entries = {{"a", 1}, {"b", 2}, {"m", 5}, {"n", 6}};
  ASSERT_EQ(1, tree_build(h, entries, 2, 2));
  const tree_parts t = tree_parts_of(h);
  // ("m", 1) sorts before the separator: it is led to the end of the first
  // leaf, where no equal key stands beside it.
  ASSERT_EQ(1, insert(h, "m", 1));
  EXPECT_EQ((std::vector<tree_entry>{{"a", 1}, {"b", 2}, {"m", 1}}), leaf_entries(h, t.leaf0));
  // Next to an equal key inside one leaf the duplicate is refused.
  EXPECT_EQ(-1, insert(h, "M", 3));
  EXPECT_EQ(BT_DUPLICATE_KEY, btree_error);
  EXPECT_EQ(-1, insert(h, "m", 9));
  EXPECT_EQ(BT_DUPLICATE_KEY, btree_error);
  expect_sound(5);
}

// Three leaves under one root. Leaves whose keys are `full_length` bytes long
// hold 27 entries in 502 bytes and cannot take one more; leaves of 3-byte keys
// have room.
class ShiftTest : public InsertTest {
 protected:
  tree_parts t{};
  int32_t last_block = 0;

  void build(int length0, int length1, int length2) {
    std::vector<tree_entry> entries;
    const int lengths[] = {length0, length1, length2};
    for (int leaf = 0; leaf < 3; ++leaf)
      for (int j = 0; j < 27; ++j) entries.push_back({numbered(static_cast<char>('a' + leaf), j, lengths[leaf]), 100 * leaf + j});
    ASSERT_EQ(1, tree_build(h, entries, 27, 3));
    t = tree_parts_of(h);
    last_block = h->file->last_block;
  }
};

using BtreeShift = ShiftTest;

TEST_F(BtreeShift, FullLeafPassesItsLastEntriesToTheRightNeighbour) {
  build(10, 3, 10);
  const tree_entry last = leaf_entries(h, t.leaf0).back();
  mark(0, last);
  mark(1, leaf_entries(h, t.leaf1).front());
  const std::string key = numbered('a', 13, 10) + "x";
  ASSERT_EQ(1, insert(h, key, 50));
  EXPECT_EQ(last_block, h->file->last_block) << "no split";
  EXPECT_EQ(27u, leaf_entries(h, t.leaf0).size());
  const std::vector<tree_entry> right = leaf_entries(h, t.leaf1);
  EXPECT_EQ(last, right.front());
  EXPECT_EQ(right.front(), separator_for(h, t.root, t.leaf1)) << "separator made again";
  // The position on the entry passed right went with it to slot 0.
  EXPECT_TRUE(on(h->saved[0], t.leaf1, 0));
  EXPECT_TRUE(on(h->saved[1], t.leaf1, 1));
  expect_sound(82);
}

TEST_F(BtreeShift, KeyAfterTheLastEntryOfAFullLeafGoesToTheFrontOfItsNeighbour) {
  build(10, 3, 10);
  const std::vector<uint8_t> before = block_bytes(h, t.leaf0);
  const std::string key = numbered('a', 26, 10) + "x";
  ASSERT_EQ(1, insert(h, key, 50));
  EXPECT_EQ(last_block, h->file->last_block);
  EXPECT_EQ(before, block_bytes(h, t.leaf0));
  EXPECT_EQ((tree_entry{key, 50}), leaf_entries(h, t.leaf1).front());
  EXPECT_EQ((tree_entry{key, 50}), separator_for(h, t.root, t.leaf1));
  expect_sound(82);
}

TEST_F(BtreeShift, FullLeafPassesItsFirstEntriesToTheLeftNeighbour) {
  build(3, 10, 10);
  const std::vector<tree_entry> middle = leaf_entries(h, t.leaf1);
  mark(0, middle[0]);
  mark(1, middle[5]);
  ASSERT_EQ(1, insert(h, numbered('b', 13, 10) + "x", 50));
  EXPECT_EQ(last_block, h->file->last_block) << "no split";
  EXPECT_EQ(middle[0], leaf_entries(h, t.leaf0).back());
  const std::vector<tree_entry> now = leaf_entries(h, t.leaf1);
  EXPECT_EQ(middle[1], now.front());
  EXPECT_EQ(now.front(), separator_for(h, t.root, t.leaf1)) << "separator made again";
  // A position on the entry passed left stays at slot 0 and so stands on the
  // entry that followed it; others follow their entries.
  EXPECT_TRUE(on(h->saved[0], t.leaf1, 0));
  EXPECT_TRUE(on(h->saved[1], t.leaf1, 4));
  expect_sound(82);
}

TEST(BtreeInsertShift, NoEntriesPassBetweenChildrenOfDifferentParents) {
  // Root over two branches of two leaves each. The leaf with room is the
  // neighbour of a full leaf across the branch boundary: the full leaf is
  // its parent's last child (room on its right) or its leftmost child (room
  // on its left), so it must split.
  struct {
    const char* what;
    int roomy, target;  // leaf numbers 0..3
  } cases[] = {{"last child", 2, 1}, {"leftmost child", 1, 2}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    btree_session session;
    btree_handle* h = cbtcreate(PATH, nullptr, 512);
    ASSERT_NE(nullptr, h);
    std::vector<tree_entry> entries;
    for (int leaf = 0; leaf < 4; ++leaf)
      for (int j = 0; j < 27; ++j)
        entries.push_back({numbered(static_cast<char>('a' + leaf), j, leaf == c.roomy ? 3 : 10), 100 * leaf + j});
    ASSERT_EQ(1, tree_build(h, entries, 27, 2));
    std::vector<int32_t> leaves;
    for (int32_t b = h->file->first_leaf; b != 0; b = node_next(block_bytes(h, b).data())) leaves.push_back(b);
    ASSERT_EQ(4u, leaves.size());
    const std::vector<tree_entry> roomy = leaf_entries(h, leaves[c.roomy]);
    const int32_t last_block = h->file->last_block;
    ASSERT_EQ(1, insert(h, numbered(static_cast<char>('a' + c.target), 13, 10) + "x", 50));
    EXPECT_EQ(roomy, leaf_entries(h, leaves[c.roomy]));
    EXPECT_EQ(last_block + 1, h->file->last_block) << "split";
    tree_check_result r = tree_check(h);
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(0, pool_pinned());
  }
}

// Separators lost and made again within one repair walk: in this sequence on
// 192-byte blocks a walk shifts one branch to its left neighbour and then
// another branch of the walk to the right, toward a node that has no
// separator yet. Each shift removes only the separator of the node it
// changed; removing by position instead takes another child's separator.
TEST(BtreeInsertRepair, ShiftsWithinOneWalkRemoveOnlyTheSeparatorsOfTheNodesTheyChanged) {
  struct {
    const char* prefix;
    int length;
    int32_t ref;
  } steps[] = {
      {"dbaac", 14, 25211}, {"ddbdb", 18, 69689}, {"dbbcb", 12, 44597},  {"d", 1, 87467},      {"adb", 154, 36337},
      {"ccc", 13, 39474},   {"dacaa", 10, 40263}, {"adc", 10, 5153},     {"dbbd", 6, 70451},   {"dabca", 17, 5340},
      {"ccabb", 158, 49440}, {"ccdc", 19, 26479}, {"dcba", 16, 341},     {"dbdca", 19, 97096}, {"ccdd", 10, 11065},
      {"dbaaa", 19, 349},   {"ddab", 20, 30467},  {"dadda", 14, 67150},  {"dcbb", 14, 2937},   {"cdcc", 15, 23906},
      {"ddcd", 13, 73391},  {"ddcc", 20, 53136},  {"dcbc", 21, 78886},   {"ddad", 18, 34566},  {"ccb", 9, 61034},
      {"dada", 15, 64383},  {"dacc", 7, 95548},   {"dacabb", 20, 35006}, {"dadc", 20, 98063},  {"cdac", 7, 93588},
      {"ccdb", 20, 84335},  {"ccabd", 17, 53558}, {"daaca", 12, 45028},  {"cdab", 5, 85952},   {"dbbc", 4, 66560},
      {"daacc", 14, 43042}, {"ddbdd", 11, 28823}, {"d", 1, 8125},        {"dabcb", 13, 84175}, {"cddd", 12, 31134},
      {"cdca", 9, 21923},   {"cdcbd", 11, 10884}, {"ab", 16, 83239},     {"cdcba", 17, 97780}, {"cdbbb", 21, 62282},
      {"dbda", 19, 85313},  {"ccadd", 9, 98619},  {"ccac", 18, 47161},   {"dbcd", 19, 92055},  {"cdbbc", 10, 80473},
      {"cdbba", 19, 60648}, {"dbcc", 8, 25176},   {"dbdcc", 6, 74659},   {"dca", 139, 11641},  {"cddc", 19, 68813},
      {"d", 1, 5277},       {"dacabc", 21, 68940}, {"dbdb", 6, 64273},   {"ccadc", 18, 94354}, {"ccadb", 16, 56223},
      {"ccda", 15, 94082},  {"daddb", 163, 10032},
  };
  btree_session session;
  btree_handle* h = cbtcreate(PATH, nullptr, 192);
  ASSERT_NE(nullptr, h);
  for (auto& s : steps) {
    ASSERT_EQ(1, insert(h, padded(s.prefix, static_cast<size_t>(s.length)), s.ref, 1)) << s.prefix;
    tree_check_result r = tree_check(h);
    ASSERT_TRUE(r.ok) << "after " << s.prefix << ": " << r.message;
  }
  for (auto& s : steps) {
    const std::string key = padded(s.prefix, static_cast<size_t>(s.length));
    int32_t ref = s.ref;
    EXPECT_EQ(2, cbtfindexact(h, bytes_of(key), length_of(key), &ref)) << s.prefix;
  }
  EXPECT_EQ(4, h->file->height);
  EXPECT_EQ(0, pool_pinned());
}

// A full branch whose pending separator is to become its new leftmost child
// must keep it in front of its own children when it splits.
TEST(BtreeInsertRepair, NewLeftmostChildOfAFullBranchStaysInFrontOfItsChildren) {
  btree_session session;
  btree_handle* h = cbtcreate(PATH, nullptr, 512);
  ASSERT_NE(nullptr, h);
  // Root over branches L (leaves a0..a3) and N (leaves c0..c3), two entries
  // a leaf. N's separator for c2 is "d", but "d" has since been deleted, so
  // the first entry below c2 is a 400-byte key; N's last separator is 100
  // bytes long.
  const std::string d400(400, 'd'), e100(100, 'e');
  std::vector<tree_entry> entries = {
      {"a0", 0}, {"a0x", 1}, {"a1", 2},  {"a1x", 3}, {"a2", 4}, {"a2x", 5}, {"a3", 6},   {"a3x", 7},
      {"c0", 8}, {"c0x", 9}, {"c1", 10}, {"c1x", 11}, {"d", 12}, {d400, 13}, {e100, 14}, {"f", 15},
  };
  ASSERT_EQ(1, tree_build(h, entries, 2, 4));
  const int32_t p = h->file->root;
  const int32_t n = slot_child(block_bytes(h, p).data(), 0);
  std::vector<uint8_t> nb = block_bytes(h, n);
  const int32_t c1 = slot_child(nb.data(), 0), c2 = slot_child(nb.data(), 1);
  ASSERT_EQ(1, patch_block(h, c2, [](uint8_t* leaf) { remove_entry(leaf, 0); }));
  // A new leaf X between c1 and c2 holds a 484-byte key; its separator is
  // what the repair walk of N inserts next.
  const std::string big = padded("c2", 484);
  int32_t x = 0;
  uint8_t* xn = nullptr;
  ASSERT_EQ(1, allocate_node(h, &x, &xn));
  init_leaf(xn, c1, c2, 512);
  const key_arg entry{bytes_of(big), length_of(big), 99, 1, 0};
  ASSERT_EQ(1, insert_entry(h, &entry, xn, 0));
  ASSERT_EQ(1, bt_release_changed(h, xn, false, 0));
  ASSERT_EQ(1, write_next_node(h, c1, x));
  ASSERT_EQ(1, write_prev_node(h, c2, x));

  // N passes c0 and c1 to L, cannot take the separator in front of c2 and
  // splits; then the levels above are repaired as an insertion does.
  const key_arg sep{bytes_of(big), length_of(big), 99, 1, x};
  ASSERT_EQ(INSERT_SPLIT, level_insert(h, &sep, n, p, 0));
  nb = block_bytes(h, n);
  EXPECT_EQ(x, node_left_child(nb.data()));
  ASSERT_EQ(1, node_count(nb.data()));
  EXPECT_EQ(c2, slot_child(nb.data(), 0));
  int r = repair_parent(h, p, 0, 0, 0);
  ASSERT_GT(r, 0);
  if (r != INSERT_PLACED) {
    ASSERT_EQ(1, grow_root(h));
  }

  tree_check_result c = tree_check(h);
  EXPECT_TRUE(c.ok) << c.message;
  entries.erase(entries.begin() + 12);
  entries.insert(entries.begin() + 12, {big, 99});
  EXPECT_EQ(entries, c.entries);
  EXPECT_EQ(0, pool_pinned());
}

// Every block an insertion takes is released on every path: each I/O
// operation of an insertion that splits a leaf and a full root (and grows
// the tree) is failed in turn, once and for good.
TEST(BtreeInsertFaults, EveryPathReleasesItsBlocks) {
  for (bool persistent : {false, true}) {
    for (long fault = 1;; ++fault) {
      SCOPED_TRACE("fault " + std::to_string(fault) + (persistent ? " and after" : ""));
      btree_session session;
      btree_handle* h = cbtcreate(PATH, nullptr, 512);
      ASSERT_NE(nullptr, h);
      std::vector<tree_entry> entries;
      for (int j = 0; j < 23 * 27; ++j) entries.push_back({numbered('k', j, 10), j});
      ASSERT_EQ(1, tree_build(h, entries, 27, 23));
      ASSERT_EQ(1, cbtclose(h));
      h = cbtopen(PATH, nullptr);  // nothing cached
      ASSERT_NE(nullptr, h);
      dos_fault_set(DOS_FAULT_ANY, fault, persistent);
      int r = insert(h, numbered('k', 23 * 27, 10), 0);
      const bool hit = dos_fault_hits() > 0;
      dos_fault_clear();
      ASSERT_EQ(0, pool_pinned());
      if (!hit) {
        EXPECT_EQ(1, r);
        EXPECT_EQ(3, h->file->height);
        break;
      }
      if (r < 0) {
        EXPECT_TRUE(btree_error >= BT_READ && btree_error <= BT_RELEASE) << btree_error;
      }
      ASSERT_LT(fault, 200);
    }
  }
}

}  // namespace

// Insertions into a tree with random bytes of its nodes damaged end in 1 or
// in -1 with an error class, with every block released: never a crash, a
// read outside a block or a walk without end.
TEST(BtreeInsertDamage, DamagedNodesGiveFailuresNotCrashes) {
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    btree_session session;
    btree_handle* h = cbtcreate(PATH, nullptr, 256);
    ASSERT_NE(nullptr, h);
    std::vector<tree_entry> entries;
    for (int j = 0; j < 200; ++j) entries.push_back({numbered('k', 3 * j, 6), j});
    ASSERT_EQ(1, tree_build(h, entries, 6, 4));
    for (int flips = 1 + static_cast<int>(rng() % 12); flips > 0; --flips) {
      const int32_t block = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(h->file->last_block));
      const size_t at = rng() % 3 ? rng() % 64 : rng() % 256;  // mostly headers and first slots
      const uint8_t value = static_cast<uint8_t>(rng());
      ASSERT_EQ(1, patch_block(h, block, [&](uint8_t* n) { n[at] = value; }));
    }
    for (int j = 0; j < 40; ++j) {
      btree_error = 0;
      const int r = insert(h, numbered('k', static_cast<int>(rng() % 700), 6), static_cast<int32_t>(rng() % 50),
                           static_cast<int>(rng() % 2));
      ASSERT_TRUE(r == 1 || (r == -1 && btree_error != 0)) << r;
      ASSERT_EQ(0, pool_pinned());
    }
  }
}
