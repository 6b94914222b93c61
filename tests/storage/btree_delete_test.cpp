// Deletion: refusals that change nothing, emptying a tree, the underflow limit
// and the merged-size rule, which neighbours are tried, merges at the branch
// level, the root losing levels, positions carried through removals, emptied
// leaves and merges, damaged trees, and blocks released on every path.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/files.h"
#include "storage/btree/btree_internal.h"
#include "storage/btree/delete.h"
#include "storage/pool/pool.h"
#include "support/tree_fixture.h"

namespace {

constexpr const char* PATH = "C:\\DEL.IDX";
constexpr position BEFORE_FIRST{-2, -1, -1};
constexpr position AFTER_LAST{-3, -1, -1};

class DeleteTest : public tree_fixture {
 protected:
  DeleteTest() : tree_fixture(PATH) {}

  // Deletes an entry of the model through the entry point.
  int erase(const tree_entry& e) {
    int r = cbtdelete(h, key_bytes(e.key), key_length(e.key), e.ref);
    EXPECT_EQ(0, pool_pinned()) << "after deleting " << e.key;
    if (r == 1) model.erase(std::find(model.begin(), model.end(), e));
    return r;
  }
  int erase_ok(int ref) {
    int r = erase(model_entry(ref));
    EXPECT_EQ(1, r) << "class " << btree_error << " at " << btree_error_at;
    return r;
  }
  tree_entry model_entry(int ref) {
    auto it = std::find_if(model.begin(), model.end(), [&](const tree_entry& e) { return e.ref == ref; });
    EXPECT_NE(model.end(), it) << ref;
    return it != model.end() ? *it : tree_entry{};
  }
  using tree_fixture::on;
  // A position on the entry with this ref.
  position on(int ref) { return on(model_entry(ref)); }
};

using BtreeDelete = DeleteTest;

TEST_F(BtreeDelete, RefusalsChangeNothing) {
  EXPECT_EQ(-1, cbtdelete(h, key_bytes("a"), 1, 0));
  EXPECT_EQ(BT_EMPTY_TREE, btree_error);
  EXPECT_EQ(25, btree_error_at);
  EXPECT_EQ(15, btree_op);

  build(key10_entries(0, 30), 10, 10);
  h->current = on(12);
  const position cursor = h->current;
  const file_snapshot before = snapshot_of(h);
  struct {
    std::string key;
    int32_t ref;
  } cases[] = {
      {key10(12), 13},       // the key is there, only with another ref
      {key10(12), -12},
      {key10(29), 30},       // the tree's last key
      {key10(0), 1},         // the first
      {"K00000001", 1},      // absent
      {"zzz", 0},
  };
  for (auto& c : cases) {
    EXPECT_EQ(-1, cbtdelete(h, key_bytes(c.key), key_length(c.key), c.ref)) << c.key;
    EXPECT_EQ(BT_NO_SUCH_PAIR, btree_error) << c.key;
    EXPECT_EQ(27, btree_error_at) << c.key;
    EXPECT_EQ(0, pool_pinned());
  }
  EXPECT_TRUE(before == snapshot_of(h));
  EXPECT_TRUE(same_position(cursor, h->current));
  EXPECT_EQ(-1, cbtdelete(nullptr, key_bytes("a"), 1, 0));
  EXPECT_EQ(BT_HANDLE_INVALID, btree_error);
}

TEST_F(BtreeDelete, DeletingTheOnlyEntryEmptiesTheTree) {
  build({{"abc", 7}}, 10, 10);
  const int32_t leaf = h->file->root;
  btree_handle* other = cbtopen(PATH, exact_compare);
  ASSERT_NE(nullptr, other);
  h->current = on(7);
  h->saved[2] = h->current;
  h->saved[0] = BEFORE_FIRST;
  other->saved[2] = h->current;
  other->saved[1] = h->current;

  testing::internal::CaptureStderr();
  EXPECT_EQ(1, erase_ok(7));
  EXPECT_EQ("AAA\nAAA\n", testing::internal::GetCapturedStderr());

  const index_file* f = h->file;
  EXPECT_EQ(0, f->root);
  EXPECT_EQ(0, f->height);
  EXPECT_EQ(0, f->first_leaf);
  EXPECT_EQ(0, f->last_leaf);
  EXPECT_EQ(leaf, f->free_head);
  EXPECT_TRUE(same_position(AFTER_LAST, h->current));
  EXPECT_TRUE(same_position(AFTER_LAST, h->saved[2]));
  EXPECT_TRUE(same_position(BEFORE_FIRST, h->saved[0]));
  EXPECT_TRUE(same_position(AFTER_LAST, other->saved[2]));
  EXPECT_TRUE(same_position(AFTER_LAST, other->saved[1]));
  tree_check_result r = tree_check(h);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(1, r.free_blocks);
  EXPECT_EQ(-1, cbtdelete(h, key_bytes("abc"), 3, 7));
  EXPECT_EQ(BT_EMPTY_TREE, btree_error);
  EXPECT_EQ(1, cbtclose(other));
}

// Ten-byte keys take 18 bytes of a 512-byte leaf: a leaf below the limit of
// 372 bytes holds 19 entries or fewer, and two leaves merge only when they
// hold 19 or fewer together.
TEST_F(BtreeDelete, MergedSizeRuleWithTenByteKeys) {
  struct {
    const char* name;
    int per_leaf, total;
    int long_key, extra;  // entry long_key gets `extra` more bytes (-1: none)
    int erased;
    std::vector<int> leaves_after;
  } cases[] = {
      {"10 + 10: the right leaf at 9 joins its left", 10, 20, -1, 0, 15, {19}},
      {"10 + 10: a leftmost leaf at 9 takes its right neighbour", 10, 20, -1, 0, 3, {19}},
      {"11 + 10: 20 together stay apart", 11, 21, -1, 0, 15, {11, 9}},
      {"11 + 10: the leftmost at 10 and its neighbour of 10 stay apart", 11, 21, -1, 0, 0, {10, 10}},
      {"14 + 14 never merge after one deletion (left)", 14, 28, -1, 0, 0, {13, 14}},
      {"14 + 14 never merge after one deletion (right)", 14, 28, -1, 0, 27, {14, 13}},
      {"merged size 371 is below the limit", 10, 20, 2, 13, 15, {19}},
      {"merged size 372 is not", 10, 20, 2, 14, 15, {10, 9}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<tree_entry> entries = key10_entries(0, c.total);
    if (c.long_key >= 0) entries[c.long_key].key += std::string(c.extra, 'x');
    fresh();
    build(entries, c.per_leaf, 10);
    erase_ok(c.erased);
    expect_valid();
    EXPECT_EQ(c.leaves_after, leaf_counts(h));
    EXPECT_EQ(c.leaves_after.size() == 1 ? 1 : 2, h->file->height) << "a root left with one child gives way";
  }
}

TEST_F(BtreeDelete, ALeafAboveTheLimitTouchesNoOtherBlock) {
  // 16 + 20 x 18 = 376 bytes after the deletion; its neighbour is tiny.
  build(key10_entries(0, 22), 21, 10);
  const int32_t leaf = leaf_chain(h)[0];
  file_snapshot before = snapshot_of(h);
  erase_ok(4);
  expect_valid();
  file_snapshot after = snapshot_of(h);
  for (size_t b = 0; b < before.blocks.size(); ++b) {
    if (static_cast<int32_t>(b + 1) == leaf) continue;
    EXPECT_EQ(before.blocks[b], after.blocks[b]) << "block " << b + 1;
  }
  EXPECT_EQ((std::vector<int>{20, 1}), leaf_counts(h));
}

// A leaf left at exactly the limit (16 + 19 x 18 + 14 = 372 bytes: one key
// 14 bytes longer) is not rebalanced. Its bytes cannot show this: a leaf of
// 372 bytes never merges, since the merged size is its own 372 plus the
// neighbour's slots and text, of which the shared junction text takes back at
// most the neighbour's last key. What shows it is that no other block is
// read: with the left neighbour out of the pool and every read failing, the
// deletion still succeeds; one byte shorter (371), the leaf looks at its
// neighbour and the failed read fails the deletion.
TEST_F(BtreeDelete, ALeafLeftAtExactlyTheLimitLooksAtNoNeighbour) {
  auto in_pool = [](int32_t block) {
    for (pool_buffer* b = btree_pool->lru; b != nullptr; b = b->next)
      if (b->block == block) return true;
    return false;
  };
  for (int extra : {14, 13}) {
    SCOPED_TRACE("leaf of " + std::to_string(358 + extra) + " bytes after the deletion");
    std::vector<tree_entry> entries = key10_entries(0, 160);
    entries[85].key += std::string(extra, 'x');
    fresh();
    build(entries, 20, 10);  // eight leaves of 20 under the root
    const std::vector<int32_t> leaves = leaf_chain(h);
    ASSERT_EQ(8u, leaves.size());
    const int32_t left = leaves[3], leaf = leaves[4];
    const file_snapshot before = snapshot_of(h);
    // The five buffers of the pool now hold three far leaves, the root and
    // the leaf (in that order), not the left neighbour.
    for (int32_t b : {leaves[7], leaves[6], leaves[5], h->file->root, leaf}) block_bytes(h, b);
    ASSERT_FALSE(in_pool(left));
    dos_fault_set(DOS_FAULT_READ, 1, true);
    const int r = erase(model_entry(90));
    const long failed_reads = dos_fault_hits();
    dos_fault_clear();
    if (extra == 14) {
      ASSERT_EQ(1, r) << "a block other than the root and the leaf was read";
      ASSERT_EQ(0, failed_reads);
      expect_valid();
      EXPECT_EQ((std::vector<int>{20, 20, 20, 20, 19, 20, 20, 20}), leaf_counts(h));
      const file_snapshot after = snapshot_of(h);
      for (size_t b = 0; b < before.blocks.size(); ++b) {
        if (static_cast<int32_t>(b + 1) == leaf) continue;
        EXPECT_EQ(before.blocks[b], after.blocks[b]) << "block " << b + 1;
      }
    } else {
      EXPECT_EQ(-1, r);
      EXPECT_EQ(1, failed_reads);
    }
  }
}

TEST_F(BtreeDelete, ALeafThatCannotJoinItsLeftNeighbourTriesNoOther) {
  build(key10_entries(0, 42), 14, 10);
  for (int i = 28; i < 36; ++i) erase_ok(i);  // the last leaf down to 6
  for (int i = 14; i < 18; ++i) erase_ok(i);  // the middle one down to 10
  ASSERT_EQ((std::vector<int>{14, 10, 6}), leaf_counts(h));
  const int32_t right = leaf_chain(h)[2];
  const std::vector<uint8_t> right_before = block_bytes(h, right);
  erase_ok(18);  // 14 + 9 do not fit; 9 + 6 would, but the right is not tried
  expect_valid();
  EXPECT_EQ((std::vector<int>{14, 9, 6}), leaf_counts(h));
  EXPECT_EQ(right_before, block_bytes(h, right));
}

TEST_F(BtreeDelete, ALeftmostChildTriesOnlyItsRightNeighbour) {
  build(key10_entries(0, 56), 14, 2);  // two branches of two leaves each
  ASSERT_EQ(3, h->file->height);
  for (int i = 14; i < 22; ++i) erase_ok(i);  // the second leaf down to 6
  ASSERT_EQ((std::vector<int>{14, 6, 14, 14}), leaf_counts(h));
  erase_ok(28);  // the leftmost leaf of the second branch, next to the small one of the first
  expect_valid();
  EXPECT_EQ((std::vector<int>{14, 6, 13, 14}), leaf_counts(h));
}

TEST_F(BtreeDelete, AMergeWithTheLeftIsFollowedByOneWithTheRightAndPositionsFollow) {
  build(key10_entries(0, 15), 5, 10);  // three leaves of five under the root
  const std::vector<int32_t> leaves = leaf_chain(h);
  btree_handle* other = cbtopen(PATH, nullptr);
  ASSERT_NE(nullptr, other);
  h->saved[0] = on(12);
  h->saved[1] = on(2);
  h->saved[2] = on(6);
  other->current = on(14);
  other->saved[2] = on(5);   // on the entry that goes: moves on to 6
  other->saved[0] = on(9);   // the last entry of the middle leaf
  h->current = on(7);
  struct {
    position* p;
    int ref;
  } marks[] = {{&h->current, 7},     {&h->saved[0], 12},     {&h->saved[1], 2},    {&h->saved[2], 6},
               {&other->current, 14}, {&other->saved[2], 6}, {&other->saved[0], 9}};

  testing::internal::CaptureStderr();
  erase_ok(5);
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  expect_valid();
  EXPECT_EQ((std::vector<int>{14}), leaf_counts(h));
  EXPECT_EQ(1, h->file->height);
  EXPECT_EQ(leaves[0], h->file->root);
  EXPECT_EQ(leaves[0], h->file->last_leaf);
  for (auto& m : marks) {
    std::optional<tree_entry> e = entry_at(h, *m.p);
    ASSERT_TRUE(e.has_value()) << show_position(*m.p);
    EXPECT_EQ(model_entry(m.ref), *e) << show_position(*m.p);
    EXPECT_EQ(leaves[0], m.p->block);
  }
  EXPECT_EQ(3, tree_check(h).free_blocks);
  EXPECT_EQ(1, cbtclose(other));
}

TEST_F(BtreeDelete, EmptiedLeavesAreFreedAndTheirParentsMerge) {
  build(numbered_entries(9), 1, 3);  // nine leaves of one entry, three branches, the root
  ASSERT_EQ(3, h->file->height);
  const std::vector<int32_t> leaves = leaf_chain(h);

  h->saved[1] = on(3);
  h->current = on(4);
  h->saved[2] = h->current;
  testing::internal::CaptureStderr();
  erase_ok(4);
  EXPECT_EQ("BBB\n", testing::internal::GetCapturedStderr());
  expect_valid();
  EXPECT_TRUE(same_position(position{1, leaves[5], 0}, h->current));
  EXPECT_TRUE(same_position(position{1, leaves[5], 0}, h->saved[2]));
  EXPECT_TRUE(same_position(position{1, leaves[3], 0}, h->saved[1]));
  // The three branches fit one node now: the root gives way to it.
  EXPECT_EQ(2, h->file->height);

  h->saved[2] = on(8);
  testing::internal::CaptureStderr();
  erase_ok(8);
  EXPECT_EQ("AAA\n", testing::internal::GetCapturedStderr());
  expect_valid();
  EXPECT_TRUE(same_position(AFTER_LAST, h->saved[2]));
  EXPECT_EQ(leaves[7], h->file->last_leaf);

  h->current = on(0);
  erase_ok(0);
  expect_valid();
  EXPECT_EQ(leaves[1], h->file->first_leaf);
  EXPECT_TRUE(same_position(position{1, leaves[1], 0}, h->current));
}

// Keys of 400 bytes: one to a leaf, one separator to a branch. Two branches
// with one child each merge although their merged size is over the limit; a
// branch with one child next to a branch with two does not.
TEST_F(BtreeDelete, BranchesWithOnlyTheirLeftmostChildMerge) {
  auto big = [](int count) {
    std::vector<tree_entry> out;
    for (int i = 0; i < count; ++i) out.push_back({std::string(1, static_cast<char>('a' + i)) + std::string(399, '.'), i});
    return out;
  };
  build(big(3), 1, 2);  // the second branch has only its leftmost child
  ASSERT_EQ(3, h->file->height);
  const int32_t first_branch = node_left_child(block_bytes(h, h->file->root).data());
  erase_ok(0);
  expect_valid();
  EXPECT_EQ(2, h->file->height);
  EXPECT_EQ(first_branch, h->file->root);
  EXPECT_EQ(1, node_count(block_bytes(h, h->file->root).data()));

  fresh();
  build(big(4), 1, 2);
  const int32_t second_branch = slot_child(block_bytes(h, h->file->root).data(), 0);
  erase_ok(0);
  expect_valid();
  EXPECT_EQ(3, h->file->height);
  EXPECT_EQ(0, node_count(block_bytes(h, node_left_child(block_bytes(h, h->file->root).data())).data()));
  erase_ok(1);  // the first branch loses its only child and goes; so does a level
  expect_valid();
  EXPECT_EQ(2, h->file->height);
  EXPECT_EQ(second_branch, h->file->root);
}

TEST_F(BtreeDelete, ARootWithOneChildThatLosesItLeavesAnEmptyTree) {
  // A root branch over a single leaf, as a root that gave way to a branch
  // with only its leftmost child leaves it.
  build({{"a", 1}, {"b", 2}}, 10, 10);
  const int32_t leaf = h->file->root;
  int32_t root = 0;
  uint8_t* n = nullptr;
  ASSERT_EQ(1, allocate_node(h, &root, &n));
  init_branch(n, leaf, 0, 0, 512);
  set_count(n, 0);
  ASSERT_EQ(1, bt_release_changed(h, n, false, 0));
  h->file->root = root;
  h->file->height = 2;
  expect_valid();
  erase_ok(1);
  expect_valid();
  erase_ok(2);
  expect_valid();
  EXPECT_EQ(0, h->file->root);
  EXPECT_EQ(0, h->file->height);
  EXPECT_EQ(2, tree_check(h).free_blocks);
}

TEST_F(BtreeDelete, EqualKeysAcrossTheJunctionShareOneText) {
  // Two leaves of fourteen entries of one 20-byte key: the merged leaf keeps
  // a single copy of the text for all 27.
  std::vector<tree_entry> entries;
  for (int i = 0; i < 28; ++i) entries.push_back({std::string(20, 'q'), i});
  build(entries, 14, 10);
  erase_ok(3);
  expect_valid();
  ASSERT_EQ((std::vector<int>{27}), leaf_counts(h));
  EXPECT_EQ(512 - 20, node_key_top(block_bytes(h, h->file->root).data()));
}

TEST_F(BtreeDelete, EmptyKeysAcrossTheJunction) {
  // An empty key starts where the next text starts: the merged leaf must
  // tell the shared empty keys from the "a" that follows them.
  build({{"", 0}, {"", 1}, {"", 2}, {"a", 3}, {"b", 4}}, 2, 10);
  erase_ok(0);
  expect_valid();
  EXPECT_EQ((std::vector<int>{3, 1}), leaf_counts(h));
  EXPECT_EQ(model, cursor_entries(h));
}

TEST_F(BtreeDelete, SharedTextAtTheJunctionCountsOnce) {
  // Two leaves of ten; the left one's last and the right one's first entry
  // have the same key of 10 + extra bytes. After one deletion the pair takes
  // 16 + 19 x 8 + 17 x 10 + (10 + extra) = 348 + extra bytes merged, the equal
  // key stored once; counted twice it would be over the limit.
  struct {
    int extra;
    std::vector<int> leaves_after;
  } cases[] = {{23, {19}}, {24, {10, 9}}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.extra);
    std::vector<tree_entry> entries = key10_entries(0, 20);
    entries[9].key += std::string(c.extra, 'x');
    entries[10].key = entries[9].key;
    fresh();
    build(entries, 10, 10);
    erase_ok(15);
    expect_valid();
    EXPECT_EQ(c.leaves_after, leaf_counts(h));
  }
}

TEST_F(BtreeDelete, DamagedTreesFailWithoutPinningBlocks) {
  build(key10_entries(0, 30), 10, 10);
  const std::vector<int32_t> leaves = leaf_chain(h);
  ASSERT_EQ(1, patch_block(h, leaves[1], [](uint8_t* n) { set_left_child(n, 0); }));
  tree_entry e = model_entry(15);
  EXPECT_EQ(-1, cbtdelete(h, key_bytes(e.key), key_length(e.key), e.ref));
  EXPECT_EQ(BT_DAMAGED, btree_error);
  EXPECT_EQ(27, btree_error_at);
  EXPECT_EQ(0, pool_pinned());

  // A branch that names itself as its child: the descent stops at the height.
  const int32_t root = h->file->root;
  ASSERT_EQ(1, patch_block(h, root, [&](uint8_t* n) { set_left_child(n, root); }));
  h->file->height = 40;
  e = model_entry(2);
  EXPECT_EQ(-1, cbtdelete(h, key_bytes(e.key), key_length(e.key), e.ref));
  EXPECT_EQ(BT_DAMAGED, btree_error);
  EXPECT_EQ(0, pool_pinned());
}

TEST(BtreeDeleteFaults, EveryPathReleasesItsBlocks) {
  // Four buffers, so the deletion reads and writes back blocks; each I/O
  // operation in turn fails until one run passes untouched.
  btree_session session(4, 512);
  const std::vector<tree_entry> entries = key10_entries(0, 15);
  for (long n = 1;; ++n) {
    dos_delete(PATH);  // a new file each round: cbtcreate never makes one over another
    btree_handle* h = cbtcreate(PATH, nullptr, 512);
    ASSERT_NE(nullptr, h);
    ASSERT_EQ(1, tree_build(h, entries, 5, 10));
    ASSERT_EQ(1, cbtclose(h));
    h = cbtopen(PATH, nullptr);
    ASSERT_NE(nullptr, h);
    h->saved[0] = position{1, h->file->first_leaf, 3};
    dos_fault_set(DOS_FAULT_ANY, n);
    const std::string k = key10(5);
    int r = cbtdelete(h, key_bytes(k), key_length(k), 5);
    const bool hit = dos_fault_hits() > 0;
    dos_fault_clear();
    EXPECT_EQ(0, pool_pinned()) << "fault " << n;
    if (!hit) {
      EXPECT_EQ(1, r);
      tree_check_result c = tree_check(h);
      EXPECT_TRUE(c.ok) << c.message;
      EXPECT_EQ(14u, c.entries.size());
      EXPECT_GT(n, 3);
      cbtclose(h);
      return;
    }
    EXPECT_EQ(-1, r) << "fault " << n;
    EXPECT_TRUE(btree_error == BT_READ || btree_error == BT_WRITE || btree_error == BT_RELEASE ||
                btree_error == BT_NEW_BLOCK)
        << "fault " << n << ": class " << btree_error;
    cbtclose(h);
    ASSERT_LT(n, 60);
  }
}

}  // namespace
