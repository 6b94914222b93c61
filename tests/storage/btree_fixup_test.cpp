// Fix-up rules: every position of every handle on the changed file follows
// its entry; positions on other files and positions on no entry stay put.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>

#include "storage/btree/fixup.h"
#include "storage/btree/node.h"
#include "support/tree_build.h"

namespace {

// Checks that stored positions keep naming the right entry while leaves change. The table test
// writes chosen positions into three handles, calls one fix-up rule with plain block numbers, and
// compares the positions and the stderr trace with the expected ones; it builds no tree, since the
// rules work from their arguments. The random test changes a real leaf, calls the fix-up after
// each change with the index of that change, and compares what the positions name in the blocks
// with a model kept beside them.
bool same(const position& a, const position& b) {
  return a.state == b.state && a.block == b.block && a.index == b.index;
}

std::string show(const position& p) {
  return "(" + std::to_string(p.state) + "," + std::to_string(p.block) + "," + std::to_string(p.index) + ")";
}

// State 1 stands on an entry; these three stand on none and have block -1, so no change to a leaf
// may move them.
constexpr position NONE{-1, -1, -1};
constexpr position BEFORE{-2, -1, -1};
constexpr position AFTER{-3, -1, -1};
constexpr position at(int32_t block, int16_t index) { return position{1, block, index}; }

enum rule_kind { INSERT, REMOVE, EMPTIED, SPLIT, MERGE };

// The positions a case sets and checks, in this order: the current and saved
// 0..2 of two handles on the changed file, then the current and saved slot 2
// of a handle on another file.
constexpr int SLOTS = 10;

struct fixup_case {
  const char* name;
  rule_kind rule;
  // INSERT takes block and slot; REMOVE block, slot, entries left and next leaf; EMPTIED block and
  // next leaf; SPLIT block, first moved slot and new block; MERGE left block, its count before,
  // right block and number of entries appended. Unused ones are 0, and a next leaf of 0 means
  // there is none.
  int a, b, c, d;  // the rule's arguments in the order of its declaration
  position before[SLOTS];
  position after[SLOTS];
  const char* trace;
};

// Removing slot 3 with 3 entries left and next leaf 6 turns (5,3) into (6,0), as slot 3 no longer
// exists; splitting at slot 2 into block 9 turns (5,3) into (9,1). The merge appends only 2
// entries, so (5,1) becomes (4,4), from 3 + 1, while (5,2) stays in the right leaf as (5,0).
// Positions on block 5 of the other file show that an equal block number alone is no match.
const fixup_case CASES[] = {
    {"insert moves positions from the slot on up", INSERT, 5, 2, 0, 0,
     {at(5, 2), at(5, 1), at(5, 3), NONE, at(6, 2), BEFORE, AFTER, at(5, 0), at(5, 2), at(5, 2)},
     {at(5, 3), at(5, 1), at(5, 4), NONE, at(6, 2), BEFORE, AFTER, at(5, 0), at(5, 2), at(5, 2)}, ""},
    {"remove: later positions move down, one on the removed entry stands on its follower", REMOVE, 5, 1, 3, 6,
     {at(5, 1), at(5, 0), at(5, 2), at(5, 3), at(6, 1), NONE, BEFORE, at(5, 1), at(5, 2), at(5, 1)},
     {at(5, 1), at(5, 0), at(5, 1), at(5, 2), at(6, 1), NONE, BEFORE, at(5, 1), at(5, 2), at(5, 1)}, ""},
    {"remove of a leaf's last entry moves to the next leaf", REMOVE, 5, 3, 3, 6,
     {at(5, 3), at(5, 2), NONE, at(5, 3), at(5, 3), AFTER, NONE, NONE, at(5, 3), at(5, 3)},
     {at(6, 0), at(5, 2), NONE, at(6, 0), at(6, 0), AFTER, NONE, NONE, at(5, 3), at(5, 3)}, ""},
    {"remove of the tree's last entry goes after the last", REMOVE, 5, 3, 3, 0,
     {at(5, 3), at(5, 0), NONE, at(5, 3), NONE, NONE, NONE, NONE, AFTER, NONE},
     {AFTER, at(5, 0), NONE, AFTER, NONE, NONE, NONE, NONE, AFTER, NONE}, ""},
    {"emptied leaf: positions move to the next leaf, saved slot 2 traces", EMPTIED, 5, 6, 0, 0,
     {at(5, 0), NONE, at(5, 0), at(5, 0), BEFORE, NONE, at(5, 0), at(5, 0), at(5, 0), at(5, 0)},
     {at(6, 0), NONE, at(6, 0), at(6, 0), BEFORE, NONE, at(6, 0), at(6, 0), at(5, 0), at(5, 0)}, "BBB\nBBB\n"},
    {"emptied last leaf: positions go after the last", EMPTIED, 5, 0, 0, 0,
     {at(5, 0), NONE, NONE, at(5, 0), at(4, 1), NONE, NONE, at(4, 0), NONE, at(5, 0)},
     {AFTER, NONE, NONE, AFTER, at(4, 1), NONE, NONE, at(4, 0), NONE, at(5, 0)}, "AAA\n"},
    {"split: the moved tail follows into the new leaf", SPLIT, 5, 2, 9, 0,
     {at(5, 1), at(5, 2), at(5, 3), at(5, 0), at(9, 0), NONE, AFTER, at(5, 4), at(5, 3), at(5, 3)},
     {at(5, 1), at(9, 0), at(9, 1), at(5, 0), at(9, 0), NONE, AFTER, at(9, 2), at(5, 3), at(5, 3)}, ""},
    {"merge: the appended entries follow into the left leaf", MERGE, 4, 3, 5, 2,
     {at(5, 0), at(5, 1), at(5, 2), at(4, 1), at(4, 2), NONE, BEFORE, at(5, 1), at(5, 0), NONE},
     {at(4, 3), at(4, 4), at(5, 0), at(4, 1), at(4, 2), NONE, BEFORE, at(4, 4), at(5, 0), NONE}, ""},
};

class FixupTest : public ::testing::Test {
 protected:
  btree_session session;
  btree_handle* one = nullptr;
  btree_handle* two = nullptr;
  btree_handle* elsewhere = nullptr;

  void SetUp() override {
    one = cbtcreate("C:\\A.IDX", nullptr, 512);
    two = cbtopen("C:\\A.IDX", exact_compare);
    elsewhere = cbtcreate("C:\\B.IDX", nullptr, 512);
    ASSERT_TRUE(one && two && elsewhere);
  }

  std::vector<position*> slots() {
    return {&one->current, &one->saved[0], &one->saved[1], &one->saved[2],
            &two->current, &two->saved[0], &two->saved[1], &two->saved[2],
            &elsewhere->current, &elsewhere->saved[2]};
  }
};

using BtreeFixup = FixupTest;

TEST_F(BtreeFixup, RulesMoveEveryPositionOnTheChangedLeaf) {
  index_file* f = one->file;
  for (const fixup_case& c : CASES) {
    std::vector<position*> ps = slots();
    for (int i = 0; i < SLOTS; ++i) *ps[i] = c.before[i];
    testing::internal::CaptureStderr();
    switch (c.rule) {
      case INSERT: fixup_insert(f, c.a, c.b); break;
      case REMOVE: fixup_remove(f, c.a, c.b, c.c, c.d); break;
      case EMPTIED: fixup_emptied(f, c.a, c.b); break;
      case SPLIT: fixup_split(f, c.a, c.b, c.c); break;
      case MERGE: fixup_merge(f, c.a, c.b, c.c, c.d); break;
    }
    // Ends the capture begun for this case. When a leaf is emptied, each handle whose saved slot 2
    // stood on it adds a line, so two such handles give BBB twice.
    EXPECT_EQ(c.trace, testing::internal::GetCapturedStderr()) << c.name;
    for (int i = 0; i < SLOTS; ++i)
      EXPECT_TRUE(same(c.after[i], *ps[i])) << c.name << ", position " << i << ": " << show(*ps[i])
                                            << " instead of " << show(c.after[i]);
  }
}

// Random insertions into and removals from the first of two leaves, with the
// fix-ups, while the positions of three handles stand on random entries:
// every position stays on its entry, or on the entry that followed a removed
// one, possibly in the next leaf.
TEST(BtreeFixupFollowsEntries, ThroughRandomInsertionsAndRemovals) {
  btree_session session;
  btree_handle* h = cbtcreate("C:\\F.IDX", nullptr, 512);
  ASSERT_NE(nullptr, h);
  btree_handle* more[2] = {cbtopen("C:\\F.IDX", nullptr), cbtopen("C:\\F.IDX", nullptr)};
  // The random keys run from a to t, so zz stays behind them all, and the second leaf's first
  // entry follows whatever is last in the first leaf.
  std::vector<tree_entry> start = {{"m", 0}, {"n", 0}, {"zz", 1}, {"zz", 2}};
  ASSERT_EQ(1, tree_build(h, start, 2, 4));
  const int32_t first = h->file->first_leaf, second = h->file->last_leaf;
  ASSERT_NE(first, second);

  std::vector<position*> ps;
  for (btree_handle* x : {h, more[0], more[1]}) {
    ps.push_back(&x->current);
    for (auto& s : x->saved) ps.push_back(&s);
  }
  std::vector<std::optional<tree_entry>> model(ps.size());  // the entry each position names
  std::vector<tree_entry> leaf = {start[0], start[1]};       // the first leaf's entries
  const tree_entry after_leaf = start[2];

  std::mt19937 rng(3);
  for (int step = 0; step < 3000; ++step) {
    if (step % 20 == 0) {  // stand the positions on new entries
      for (size_t p = 0; p < ps.size(); ++p) {
        unsigned pick = rng() % (leaf.size() + 2);
        if (pick < leaf.size()) {
          *ps[p] = at(first, static_cast<int16_t>(pick));
          model[p] = leaf[pick];
        } else {
          *ps[p] = pick == leaf.size() ? BEFORE : NONE;
          model[p].reset();
        }
      }
    }
    uint8_t* n = node_get(h, first, NODE_LEAF, 0);
    ASSERT_NE(nullptr, n);
    // Below two entries the step inserts, so no removal empties the leaf. At 30 it removes, and 30
    // one-byte keys at 8 bytes a slot need at most 16 + 30 x 9 = 286 of the 512 bytes, so no split
    // comes up.
    if (leaf.size() < 2 || (rng() % 2 == 0 && leaf.size() < 30)) {
      std::string key(1, static_cast<char>('a' + rng() % 20));
      tree_entry e{key, static_cast<int32_t>(rng() % 5)};
      key_arg k{reinterpret_cast<const uint8_t*>(e.key.data()), 1, e.ref, 1, 0};
      node_hit hit = node_search(h, &k, n);
      // Result 0 means that this key and ref are already there; with 20 keys and 5 refs that
      // happens often, and the step then changes nothing.
      if (hit.result != 0) {
        ASSERT_EQ(1, insert_entry(h, &k, n, hit.index));
        fixup_insert(h->file, first, hit.index);
        leaf.insert(leaf.begin() + hit.index, e);
      }
    } else {
      int i = static_cast<int>(rng() % leaf.size());
      tree_entry gone = leaf[static_cast<size_t>(i)];
      remove_entry(n, i);
      // Runs after the removal, since it takes the count of entries left and so can tell whether
      // slot i still has a follower in this leaf.
      fixup_remove(h->file, first, i, node_count(n), node_next(n));
      leaf.erase(leaf.begin() + i);
      tree_entry follower = static_cast<size_t>(i) < leaf.size() ? leaf[static_cast<size_t>(i)] : after_leaf;
      for (auto& m : model)
        if (m && *m == gone) m = follower;
    }
    ASSERT_EQ(1, bt_release_changed(h, n, true, 0));
    for (size_t p = 0; p < ps.size(); ++p) {
      if (!model[p]) {
        ASSERT_EQ(-1, ps[p]->block) << "step " << step << " position " << p;
        continue;
      }
      ASSERT_EQ(1, ps[p]->state);
      std::vector<uint8_t> b = block_bytes(h, ps[p]->block);
      ASSERT_LT(ps[p]->index, node_count(b.data())) << "step " << step;
      tree_entry seen{std::string(reinterpret_cast<const char*>(slot_key(b.data(), ps[p]->index)),
                                  static_cast<size_t>(slot_key_length(b.data(), ps[p]->index))),
                      slot_ref(b.data(), ps[p]->index)};
      ASSERT_EQ(*model[p], seen) << "step " << step << " position " << p;
      // Holds for a position whose entry was removed from the end of the first leaf; it must now
      // name the second leaf.
      if (*model[p] == after_leaf) {
        ASSERT_EQ(second, ps[p]->block);
      }
    }
  }
  tree_check_result r = tree_check(h);
  EXPECT_TRUE(r.ok) << r.message;
}

}  // namespace
