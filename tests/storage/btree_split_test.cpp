// Node split: the worked case byte for byte, both sides of the decision,
// shared runs across the split point, branch splits that drop a key, links
// on both sides, the balancing costs and their 16-bit sums.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/files.h"
#include "storage/btree/insert.h"
#include "storage/btree/split.h"
#include "support/tree_build.h"

namespace {

constexpr const char* PATH = "C:\\SPLIT.IDX";

const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
int16_t length_of(const std::string& s) { return static_cast<int16_t>(s.size()); }

// Distinct keys of ten bytes: "entry00000", "entry00001", ...
std::string ten(int j) {
  char key[16];
  std::snprintf(key, sizeof key, "entry%05d", j);
  return key;
}

// The bytes of a 512-byte leaf holding ten-byte keys first..last, packed as
// insertion leaves them, every other byte zero.
std::vector<uint8_t> ten_byte_leaf(int32_t prev, int32_t next, int first, int last) {
  std::vector<uint8_t> b(512, 0);
  const int count = last - first + 1, top = 512 - 10 * count;
  put32(b.data(), -1);
  put32(b.data() + 4, prev);
  put32(b.data() + 8, next);
  put16(b.data() + 12, count);
  put16(b.data() + 14, top);
  for (int j = 0; j < count; ++j) {
    uint8_t* slot = b.data() + 16 + 8 * j;
    put16(slot, top + 10 * j);
    put16(slot + 2, 10);
    put32(slot + 4, 100 + first + j);
    std::memcpy(b.data() + top + 10 * j, ten(first + j).data(), 10);
  }
  return b;
}

bool on(const position& p, int32_t block, int index) { return p.state == 1 && p.block == block && p.index == index; }

int insert(btree_handle* h, const std::string& key, int32_t ref, int allow_dup = 0) {
  return cbtinsert(h, bytes_of(key), length_of(key), ref, allow_dup);
}

void mark(btree_handle* h, int slot, const std::string& key, int32_t ref) {
  int32_t r = ref;
  ASSERT_EQ(2, cbtfindexact(h, bytes_of(key), length_of(key), &r));
  if (slot >= 0) {
    ASSERT_EQ(1, cbtsetmark(h, slot));
  }
}

class SplitTest : public ::testing::Test {
 protected:
  btree_session session;
  btree_handle* h = nullptr;
  void SetUp() override { ASSERT_NE(nullptr, h = cbtcreate(PATH, nullptr, 512)); }
  void expect_sound() {
    tree_check_result c = tree_check(h);
    EXPECT_TRUE(c.ok) << c.message;
    EXPECT_EQ(0, pool_pinned());
  }
};

using BtreeSplit = SplitTest;

TEST_F(BtreeSplit, WorkedCaseEndsAsTwoLeavesOfFourteenByteForByte) {
  for (int j = 0; j < 27; ++j) ASSERT_EQ(1, insert(h, ten(j), 100 + j));
  ASSERT_EQ(ten_byte_leaf(0, 0, 0, 26), block_bytes(h, 1));
  mark(h, 0, ten(26), 126);
  mark(h, 1, ten(13), 113);
  mark(h, 2, ten(14), 114);
  mark(h, -1, ten(0), 100);

  ASSERT_EQ(1, insert(h, ten(27), 127));

  EXPECT_EQ(ten_byte_leaf(0, 2, 0, 13), block_bytes(h, 1));
  EXPECT_EQ(ten_byte_leaf(1, 0, 14, 27), block_bytes(h, 2));
  // The new root: the old root leaf as leftmost child, one separator (the
  // first entry of the new leaf) leading to it.
  std::vector<uint8_t> root(512, 0);
  put32(root.data(), 1);
  put16(root.data() + 12, 1);
  put16(root.data() + 14, 502);
  put16(root.data() + 16, 502);
  put16(root.data() + 18, 10);
  put32(root.data() + 20, 114);
  put32(root.data() + 24, 2);
  std::memcpy(root.data() + 502, ten(14).data(), 10);
  EXPECT_EQ(root, block_bytes(h, 3));
  const index_file* f = h->file;
  EXPECT_EQ(3, f->root);
  EXPECT_EQ(2, f->height);
  EXPECT_EQ(1, f->first_leaf);
  EXPECT_EQ(2, f->last_leaf);
  EXPECT_EQ(3, f->last_block);
  // Positions on moved entries followed them.
  EXPECT_TRUE(on(h->saved[0], 2, 12));
  EXPECT_TRUE(on(h->saved[1], 1, 13));
  EXPECT_TRUE(on(h->saved[2], 2, 0));
  EXPECT_TRUE(on(h->current, 1, 0));
  expect_sound();
}

TEST_F(BtreeSplit, KeyBeforeEveryEntrySplitsTowardTheLeftAndStays) {
  for (int j = 1; j <= 27; ++j) ASSERT_EQ(1, insert(h, ten(j), 100 + j));
  ASSERT_EQ(1, insert(h, ten(0), 100));
  // The new key stays in the old leaf; both halves again hold 14 entries.
  EXPECT_EQ(ten_byte_leaf(0, 2, 0, 13), block_bytes(h, 1));
  EXPECT_EQ(ten_byte_leaf(1, 0, 14, 27), block_bytes(h, 2));
  expect_sound();
}

TEST_F(BtreeSplit, RunOfEqualKeysAcrossTheSplitIsStoredOnceInEachHalf) {
  // 62 entries of one key in changing case: 16 + 62 * 8 + 4 bytes overflow.
  for (int j = 0; j < 62; ++j) ASSERT_EQ(1, insert(h, j % 2 ? "SAME" : "same", j, 1));
  ASSERT_EQ(2, h->file->height);
  for (int32_t block : {1, 2}) {
    SCOPED_TRACE("block " + std::to_string(block));
    std::vector<uint8_t> n = block_bytes(h, block);
    EXPECT_EQ(31, node_count(n.data()));
    EXPECT_EQ(508, node_key_top(n.data()));
    EXPECT_EQ("same", std::string(n.begin() + 508, n.end()));  // the bytes placed first
    for (int i = 0; i < 31; ++i) {
      EXPECT_EQ(508, slot_key_offset(n.data(), i));
      EXPECT_EQ(4, slot_key_length(n.data(), i));
      EXPECT_EQ((block - 1) * 31 + i, slot_ref(n.data(), i));
    }
  }
  expect_sound();
}

TEST_F(BtreeSplit, MiddleLeafSplitLinksTheNewLeafOnBothSides) {
  // Three full leaves: their neighbours cannot take entries.
  std::vector<tree_entry> entries;
  for (int j = 0; j < 81; ++j) entries.push_back({ten(2 * j), 100 + 2 * j});
  ASSERT_EQ(1, tree_build(h, entries, 27, 3));
  const tree_parts t = tree_parts_of(h);
  const int32_t last = h->file->last_block;
  ASSERT_EQ(1, insert(h, ten(71), 171));  // into the middle leaf
  const int32_t b = last + 1;
  EXPECT_EQ(b, h->file->last_block);
  EXPECT_EQ(b, node_next(block_bytes(h, t.leaf1).data()));
  EXPECT_EQ(t.leaf1, node_prev(block_bytes(h, b).data()));
  EXPECT_EQ(t.leaf2, node_next(block_bytes(h, b).data()));
  EXPECT_EQ(b, node_prev(block_bytes(h, t.leaf2).data()));
  EXPECT_EQ(t.leaf2, h->file->last_leaf);
  expect_sound();
}

TEST_F(BtreeSplit, BranchSplitDropsTheKeyOfTheFirstMovedEntry) {
  // A root of 23 children (22 separators of 22 bytes, full) over full leaves.
  std::vector<tree_entry> entries;
  for (int j = 0; j < 23 * 27; ++j) entries.push_back({ten(j), 100 + j});
  ASSERT_EQ(1, tree_build(h, entries, 27, 23));
  const int32_t old_root = h->file->root;
  const std::vector<uint8_t> before = block_bytes(h, old_root);
  ASSERT_EQ(22, node_count(before.data()));

  // The last leaf splits; its new separator overflows the root. Balanced by
  // bytes, entries 11 to 21 move: entry 11's child becomes the new node's
  // leftmost child and its key is not kept there.
  ASSERT_EQ(1, insert(h, ten(23 * 27), 100 + 23 * 27));
  const std::vector<uint8_t> left = block_bytes(h, old_root);
  EXPECT_EQ(11, node_count(left.data()));
  const int32_t b = node_next(left.data());
  const std::vector<uint8_t> right = block_bytes(h, b);
  EXPECT_EQ(slot_child(before.data(), 11), node_left_child(right.data()));
  ASSERT_EQ(11, node_count(right.data()));
  EXPECT_EQ(slot_ref(before.data(), 12), slot_ref(right.data(), 0));
  // The tree grew: a new root over the old one, whose separator for the new
  // node is the first entry below it (entry 11's key, made again).
  EXPECT_EQ(3, h->file->height);
  const std::vector<uint8_t> root = block_bytes(h, h->file->root);
  EXPECT_EQ(old_root, node_left_child(root.data()));
  ASSERT_EQ(1, node_count(root.data()));
  EXPECT_EQ(b, slot_child(root.data(), 0));
  EXPECT_EQ(slot_ref(before.data(), 11), slot_ref(root.data(), 0));
  expect_sound();
}

// A root leaf of a 10-byte key and a 380-byte key (18 + 388 bytes) takes a
// 100-byte key (108 bytes) that does not fit. Moving the long entry to the
// half that receives the new key would bring the halves closer, but that half
// would then hold 388 + 108 = 496 bytes, exactly the cap: the balancing stops
// before it, and the long entry stays on the other side.
TEST_F(BtreeSplit, AHalfThatWouldFillExactlyToTheCapStopsTheBalancing) {
  // Keys as their letter and length: "b380" is 380 times 'b'.
  auto key = [](const std::string& k) { return std::string(std::stoul(k.substr(1)), k[0]); };
  struct {
    const char* name;
    const char *first, *second, *added;
    std::vector<std::vector<std::string>> leaves;
  } cases[] = {
      {"new key last: split toward the right", "a10", "b380", "c100", {{"a10", "b380"}, {"c100"}}},
      {"new key first: split toward the left", "b380", "c10", "a100", {{"a100"}, {"b380", "c10"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dos_delete("C:\\CAP.IDX");  // a new file each round: cbtcreate never makes one over another
    btree_handle* t = cbtcreate("C:\\CAP.IDX", nullptr, 512);
    ASSERT_NE(nullptr, t);
    ASSERT_EQ(1, insert(t, key(c.first), 1));
    ASSERT_EQ(1, insert(t, key(c.second), 2));
    ASSERT_EQ(1, insert(t, key(c.added), 3));
    std::vector<std::vector<std::string>> leaves;
    for (int32_t leaf = t->file->first_leaf; leaf != 0; leaf = node_next(block_bytes(t, leaf).data())) {
      const std::vector<uint8_t> n = block_bytes(t, leaf);
      leaves.emplace_back();
      for (int j = 0; j < node_count(n.data()); ++j) {
        const std::string k(reinterpret_cast<const char*>(n.data()) + slot_key_offset(n.data(), j),
                            slot_key_length(n.data(), j));
        EXPECT_EQ(key(k.substr(0, 1) + std::to_string(k.size())), k);
        leaves.back().push_back(k.substr(0, 1) + std::to_string(k.size()));
      }
    }
    EXPECT_EQ(c.leaves, leaves);
    tree_check_result check = tree_check(t);
    EXPECT_TRUE(check.ok) << check.message;
    EXPECT_EQ(0, pool_pinned());
    ASSERT_EQ(1, cbtclose(t));
  }
}

TEST_F(BtreeSplit, CostsCountSharedTextOnceAndNeverByOffsetAlone) {
  // Leaf: "" (its offset is that of the text after it), "abc", "ABC" (shares
  // the text of "abc"), "d".
  std::vector<tree_entry> entries = {{"", 1}, {"abc", 2}, {"ABC", 3}, {"d", 4}};
  ASSERT_EQ(1, tree_build(h, entries, 4, 2));
  std::vector<uint8_t> leaf = block_bytes(h, 1);
  ASSERT_EQ(slot_key_offset(leaf.data(), 0), slot_key_offset(leaf.data(), 1));
  const std::string abc = "aBc", e = "e";
  const key_arg k_abc{bytes_of(abc), 3, 9, 1, 0}, k_e{bytes_of(e), 1, 9, 1, 0};
  struct {
    const key_arg* k;
    int i, n;
    int16_t right, left;
  } cases[] = {
      {&k_e, 4, 2, 8, 8},       // "abc" and "ABC" share one text
      {&k_e, 4, 1, 8, 8 + 3},   // "" has no text; "abc" shares none with it though their offsets are equal
      {&k_e, 4, 3, 8 + 3, 8 + 1},
      {&k_abc, 3, 3, 8, 8 + 1},  // at the insertion point the new key decides: it shares with "ABC", not "d"
      {&k_e, 4, 4, 8 + 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("i " + std::to_string(c.i) + " n " + std::to_string(c.n));
    EXPECT_EQ(c.right, cost_right(h, c.k, leaf.data(), c.i, c.n));
    if (c.n < 4) {
      EXPECT_EQ(c.left, cost_left(h, c.k, leaf.data(), c.i, c.n));
    }
  }
}

TEST(BtreeSplitSums, BalancingSumsWrapAsSigned16BitNumbers) {
  // On 32767-byte blocks the right half's room plus one more entry passes
  // 32767 and wraps negative, so the loop does not stop at the cap and moves
  // one more entry than the room allows; the half then splits again.
  btree_session session(4, 32767);
  btree_handle* h = cbtcreate(PATH, nullptr, 32767);
  ASSERT_NE(nullptr, h);
  const std::string a(14000, 'a'), b(13000, 'b'), c(20000, 'c');
  ASSERT_EQ(1, insert(h, a, 1));
  ASSERT_EQ(1, insert(h, b, 2));
  ASSERT_EQ(1, insert(h, c, 3));
  std::vector<int> counts;
  for (int32_t leaf = h->file->first_leaf; leaf != 0; leaf = node_next(block_bytes(h, leaf).data()))
    counts.push_back(node_count(block_bytes(h, leaf).data()));
  EXPECT_EQ((std::vector<int>{1, 1, 1}), counts);  // counted wide: {2, 1}
  tree_check_result check = tree_check(h);
  EXPECT_TRUE(check.ok) << check.message;
  EXPECT_EQ(3u, check.entries.size());
  EXPECT_EQ(0, pool_pinned());
}

}  // namespace
