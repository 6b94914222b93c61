// Replacement: refusals that change nothing, the equal pair, the change in
// place within one leaf (with the position on the old entry moving on), the
// fall-back to insertion when the leaf has no room, the change across leaves,
// the key length limit, and blocks released on every path.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/files.h"
#include "storage/btree/node.h"
#include "support/tree_fixture.h"

namespace {

constexpr const char* PATH = "C:\\REP.IDX";
constexpr position AFTER_LAST{-3, -1, -1};

class ReplaceTest : public tree_fixture {
 protected:
  ReplaceTest() : tree_fixture(PATH) {}

  int replace(const tree_entry& from, const tree_entry& to, int allow_dup) {
    int r = cbtreplace(h, key_bytes(from.key), key_length(from.key), from.ref, key_bytes(to.key),
                       key_length(to.key), to.ref, allow_dup);
    EXPECT_EQ(0, pool_pinned());
    EXPECT_EQ(16, btree_op);
    return r;
  }
  // Replaces in the tree and in the model; the tree must then hold the model.
  void replace_ok(const tree_entry from, const tree_entry to, int allow_dup = 1) {
    ASSERT_EQ(1, replace(from, to, allow_dup)) << "class " << btree_error << " at " << btree_error_at;
    model.erase(std::find(model.begin(), model.end(), from));
    model.insert(std::upper_bound(model.begin(), model.end(), to,
                                  [](const tree_entry& a, const tree_entry& b) {
                                    int c = default_compare(key_bytes(a.key), key_length(a.key), key_bytes(b.key),
                                                            key_length(b.key));
                                    return c != 0 ? c < 0 : a.ref < b.ref;
                                  }),
                 to);
    expect_valid();
  }
  int32_t leaf_of(const tree_entry& e) { return on(e).block; }
};

using BtreeReplace = ReplaceTest;

TEST_F(BtreeReplace, RefusalsChangeNothing) {
  tree_entry a{"a", 1};
  EXPECT_EQ(-1, replace(a, {"b", 2}, 1));
  EXPECT_EQ(BT_DUPLICATE_PAIR, btree_error) << "an empty tree has no leaf for the new entry";
  EXPECT_EQ(21, btree_error_at);

  build(key10_entries(0, 30), 10, 10);
  const file_snapshot before = snapshot_of(h);
  struct {
    const char* name;
    tree_entry from, to;
    int allow_dup;
    int cls, at;
  } cases[] = {
      {"the new entry exists", {key10(3), 3}, {key10(4), 4}, 1, BT_DUPLICATE_PAIR, 21},
      {"the new key next to an equal one", {key10(3), 3}, {key10(4), 40}, 0, BT_DUPLICATE_KEY, 21},
      {"the new key equal to the old one's, without duplicates", {key10(3), 3}, {key10(3), 30}, 0,
       BT_DUPLICATE_KEY, 21},
      {"the old entry is missing", {key10(3), 4}, {key10(3) + "x", 3}, 1, BT_NO_SUCH_PAIR, 20},
      {"the old key is missing", {"K", 3}, {key10(40), 3}, 1, BT_NO_SUCH_PAIR, 20},
  };
  for (auto& c : cases) {
    EXPECT_EQ(-1, replace(c.from, c.to, c.allow_dup)) << c.name;
    EXPECT_EQ(c.cls, btree_error) << c.name;
    EXPECT_EQ(c.at, btree_error_at) << c.name;
  }
  EXPECT_TRUE(before == snapshot_of(h));

  // Over the key length limit (484 with 512-byte blocks): refused before
  // anything, the error pair as it was.
  btree_error = 99;
  btree_error_at = 98;
  const std::string too_long(485, 'z');
  EXPECT_EQ(-1, replace({key10(3), 3}, {too_long, 3}, 1));
  EXPECT_EQ(99, btree_error);
  EXPECT_EQ(98, btree_error_at);
  EXPECT_TRUE(before == snapshot_of(h));
  EXPECT_EQ(-1, cbtreplace(nullptr, key_bytes("a"), 1, 0, key_bytes("b"), 1, 0, 1));
  EXPECT_EQ(BT_HANDLE_INVALID, btree_error);
}

TEST_F(BtreeReplace, AnEqualEntryChangesNothing) {
  build({{"abc", 1}, {"abd", 2}}, 10, 10);
  const file_snapshot before = snapshot_of(h);
  EXPECT_EQ(1, replace({"abc", 1}, {"ABC", 1}, 0));  // equal under the folded comparison
  EXPECT_EQ(1, replace({"abd", 2}, {"abd", 2}, 0));
  EXPECT_TRUE(before == snapshot_of(h));
}

TEST_F(BtreeReplace, WithinOneLeafTheEntryStaysAndAPositionOnItMovesOn) {
  // Three leaves of ten; each case changes one entry within its leaf. A
  // position on the old entry ends on the entry that followed it (the next
  // leaf's first after a leaf's last, after the last at the tree's end),
  // never on the new entry.
  struct {
    const char* name;
    int old_index;
    std::string new_key;
    int32_t new_ref;
    int moved_on_to;  // index in the model after the change; -1: after the last
  } cases[] = {
      {"another ref, the key kept", 5, key10(5), 50, 6},
      {"a smaller ref, moving the entry before its old place", 15, key10(14), -1, 16},
      {"another key, moving the entry forward", 12, key10(17) + "a", 12, 12},
      {"the leaf's last entry: on to the next leaf", 9, key10(9), 90, 10},
      {"the last entry of all: after the last", 29, key10(29), 290, -1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    build(key10_entries(0, 30), 10, 10);
    const std::vector<int32_t> leaves = leaf_chain(h);
    const tree_entry from = model[static_cast<size_t>(c.old_index)];
    const tree_entry to{c.new_key, c.new_ref};
    const int32_t leaf = leaf_of(from);
    h->saved[1] = on(from);
    h->current = on(model[0]);
    replace_ok(from, to);
    EXPECT_EQ(leaves, leaf_chain(h)) << "no leaf comes or goes";
    EXPECT_EQ(leaf, leaf_of(to));
    if (c.moved_on_to < 0) {
      EXPECT_TRUE(same_position(AFTER_LAST, h->saved[1])) << show_position(h->saved[1]);
    } else {
      std::optional<tree_entry> e = entry_at(h, h->saved[1]);
      ASSERT_TRUE(e.has_value()) << show_position(h->saved[1]);
      EXPECT_EQ(model[static_cast<size_t>(c.moved_on_to)], *e);
    }
  }
}

TEST_F(BtreeReplace, AFullLeafFallsBackToInsertion) {
  // 27 ten-byte entries fill a leaf to 502 bytes; a 31-byte key in place of
  // a ten-byte one no longer fits.
  build(key10_entries(0, 27), 27, 10);
  ASSERT_EQ(1, h->file->height);
  const tree_entry from = model[8];
  h->saved[0] = on(model[20]);
  replace_ok(from, {key10(8) + std::string(21, 'y'), 8});
  EXPECT_EQ(2, h->file->height);
  std::optional<tree_entry> e = entry_at(h, h->saved[0]);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(key10(20), e->key);
}

TEST_F(BtreeReplace, AcrossLeavesItDeletesAndInserts) {
  build(key10_entries(0, 30), 10, 10);
  const tree_entry from = model[3];
  h->saved[2] = on(from);
  replace_ok(from, {key10(25) + "b", 3});  // leaves 9 and 10 entries behind: they merge
  EXPECT_EQ((std::vector<int>{19, 11}), leaf_counts(h));
  std::optional<tree_entry> e = entry_at(h, h->saved[2]);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(key10(4), e->key);
}

TEST_F(BtreeReplace, TheNewKeyMayBeAsLongAsTheLimit) {
  // A 484-byte key fills a leaf on its own.
  build(key10_entries(0, 3), 10, 10);
  const std::string longest(484, 'w');
  replace_ok(model[1], {longest, 1});
  replace_ok(model[1], {longest, 2});
  EXPECT_EQ((std::vector<int>{1, 1, 1}), leaf_counts(h));
}

TEST(BtreeReplaceLimit, SmallBlocksTakeTheInsertionLimit) {
  // A file of 128-byte blocks in a 512-byte pool: keys up to 100 bytes fit a
  // branch as separators, and a longer new key is refused before the old
  // entry goes.
  btree_session session;
  btree_handle* h = cbtcreate("C:\\SMALL.IDX", nullptr, 128);
  ASSERT_NE(nullptr, h);
  ASSERT_EQ(1, tree_build(h, key10_entries(0, 12), 3, 3));
  const file_snapshot before = snapshot_of(h);
  btree_error = 0;
  const std::string too_long(101, 'z'), longest(100, 'z');
  const std::string old = key10(1);
  EXPECT_EQ(-1, cbtreplace(h, key_bytes(old), key_length(old), 1, key_bytes(too_long), key_length(too_long), 1, 1));
  EXPECT_EQ(0, btree_error);
  EXPECT_TRUE(before == snapshot_of(h));
  EXPECT_EQ(1, cbtreplace(h, key_bytes(old), key_length(old), 1, key_bytes(longest), key_length(longest), 1, 1));
  tree_check_result t = tree_check(h);
  ASSERT_TRUE(t.ok) << t.message;
  EXPECT_EQ(longest, t.entries.back().key);
  EXPECT_EQ(0, pool_pinned());
}

TEST(BtreeReplaceFaults, EveryPathReleasesItsBlocks) {
  // Within one leaf, into a full leaf and across leaves, in the smallest pool:
  // each I/O operation in turn fails until a run passes untouched.
  btree_session session(4, 512);
  struct {
    const char* name;
    int per_leaf, per_branch, total, old_index;
    std::string new_key;
  } cases[] = {
      {"within one leaf", 10, 10, 20, 3, key10(3) + "a"},
      {"into a full leaf", 27, 10, 27, 8, key10(8) + std::string(21, 'y')},
      {"across leaves", 10, 10, 20, 3, key10(17) + "a"},
      {"across leaves, merging leaves and branches", 10, 2, 40, 3, key10(35) + "a"},
  };
  for (auto& c : cases) {
    for (long n = 1;; ++n) {
      dos_delete(PATH);  // a new file each round: cbtcreate never makes one over another
      btree_handle* h = cbtcreate(PATH, nullptr, 512);
      ASSERT_NE(nullptr, h);
      const std::vector<tree_entry> entries = key10_entries(0, c.total);
      ASSERT_EQ(1, tree_build(h, entries, c.per_leaf, c.per_branch));
      ASSERT_EQ(1, cbtclose(h));
      h = cbtopen(PATH, nullptr);
      ASSERT_NE(nullptr, h);
      const tree_entry& from = entries[static_cast<size_t>(c.old_index)];
      dos_fault_set(DOS_FAULT_ANY, n);
      int r = cbtreplace(h, key_bytes(from.key), key_length(from.key), from.ref, key_bytes(c.new_key),
                         key_length(c.new_key), 99, 1);
      const bool hit = dos_fault_hits() > 0;
      dos_fault_clear();
      EXPECT_EQ(0, pool_pinned()) << c.name << ", fault " << n;
      // A block that fails to be written back when its buffer is wanted stays
      // in the pool, so a fault need not fail the call; a call that succeeds
      // leaves a sound tree.
      if (!hit || r == 1) {
        EXPECT_EQ(1, r) << c.name << ": class " << btree_error << " at " << btree_error_at;
        tree_check_result t = tree_check(h);
        EXPECT_TRUE(t.ok) << c.name << ", fault " << n << ": " << t.message;
        EXPECT_EQ(static_cast<size_t>(c.total), t.entries.size());
      }
      cbtclose(h);
      if (!hit) {
        EXPECT_GT(n, 2) << c.name;
        break;
      }
      ASSERT_LT(n, 60);
    }
  }
}

}  // namespace
