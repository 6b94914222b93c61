// The tree checker passes sound trees of every shape and names the block and
// slot of the first violation in a damaged one.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "storage/btree/node.h"
#include "storage/verify/tree_check.h"
#include "support/tree_build.h"

namespace {

// Builds small B-trees in 512-byte blocks and holds the checker's result against what was put in:
// entries, node and free block counts, or the block, slot and message of a violation. Sound trees
// come first, then option-dependent checks, then a table of damages, each applied to a newly built
// tree that has just passed. Damage goes either through patched blocks or straight into the header
// fields in memory, and the check runs on the same open handle.
constexpr const char* PATH = "C:\\CHECK.IDX";

TEST(BtreeTreeCheck, PassesSoundTreesOfEveryShape) {
  // per_branch counts children: 30 entries at 2 per leaf give 15 leaves, and pairing them up as
  // 15, 8, 4, 2, 1 gives height 5. An empty tree has height 0, a lone leaf height 1.
  struct { int count, per_leaf, per_branch, height; } shapes[] = {
      {0, 4, 3, 0}, {1, 4, 3, 1}, {4, 4, 3, 1}, {5, 4, 3, 2}, {30, 4, 3, 3}, {30, 2, 2, 5},
  };
  for (auto& s : shapes) {
    btree_session session;
    btree_handle* h = cbtcreate(PATH, nullptr, 512);
    ASSERT_NE(nullptr, h);
    std::vector<tree_entry> entries = numbered_entries(s.count);
    ASSERT_EQ(1, tree_build(h, entries, s.per_leaf, s.per_branch));
    EXPECT_EQ(s.height, h->file->height);
    tree_check_result r = tree_check(h);
    EXPECT_TRUE(r.ok) << s.count << "/" << s.per_leaf << "/" << s.per_branch << ": " << r.message;
    EXPECT_EQ(entries, r.entries);
    // Block 0 is the header, so with nothing free the number of the last block equals the number
    // of nodes: 5 entries at 4 per leaf take two leaves and a root, blocks 1 to 3.
    EXPECT_EQ(h->file->last_block, r.nodes);
  }
}

TEST(BtreeTreeCheck, PassesLongKeysSharedRunsAndFreeBlocks) {
  btree_session session;
  btree_handle* h = cbtcreate(PATH, nullptr, 512);
  ASSERT_NE(nullptr, h);
  // Keys of 0 to 60 bytes, runs of equal keys with negative and positive refs.
  std::mt19937 rng(5);
  // The set drops repeated pairs and sorts by key, then by signed ref, which is the order
  // tree_build is given. Equal keys come mostly from the very short ones; the empty key can occur
  // with up to nine refs, -4 to 4.
  std::set<std::pair<std::string, int32_t>> pairs;
  while (pairs.size() < 600) {
    std::string key(rng() % 61, 'a');
    for (char& c : key) c = static_cast<char>('A' + rng() % 4);  // upper case: folding keeps the order of bytes
    pairs.insert({key, static_cast<int32_t>(rng() % 9) - 4});
  }
  std::vector<tree_entry> entries;
  for (auto& p : pairs) entries.push_back({p.first, p.second});
  ASSERT_EQ(1, tree_build(h, entries, 6, 5));
  // Two spare blocks on the free chain.
  int32_t spare[2] = {0, 0};
  uint8_t* n[2] = {nullptr, nullptr};
  // Both blocks are taken before either is freed, so the second allocation cannot hand back the
  // first.
  for (int i = 0; i < 2; ++i) ASSERT_EQ(1, allocate_node(h, &spare[i], &n[i]));
  for (int i = 0; i < 2; ++i) {
    // A left child of 0 marks the block as free, and prev links it to the former head. The second
    // spare therefore ends up in front of the first.
    set_left_child(n[i], 0);
    set_prev(n[i], h->file->free_head);
    h->file->free_head = spare[i];
    ASSERT_EQ(1, bt_release_changed(h, n[i], false, 0));
  }
  tree_check_result r = tree_check(h);
  EXPECT_TRUE(r.ok) << r.message;
  EXPECT_EQ(entries, r.entries);
  EXPECT_EQ(2, r.free_blocks);
  EXPECT_EQ(entries, cursor_entries(h));
}

TEST(BtreeTreeCheck, ComparesTheHeaderBlockAfterAFlush) {
  btree_session session;
  btree_handle* h = cbtcreate(PATH, nullptr, 512);
  ASSERT_NE(nullptr, h);
  ASSERT_EQ(1, tree_build(h, numbered_entries(10), 4, 3));
  // With header_written set, block 0 itself must match the header in memory. After the build it
  // still lags behind, so the check names block 0 until cbtflush has written it.
  tree_check_options written;
  written.header_written = true;
  tree_check_result r = tree_check(h, written);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(0, r.block);
  ASSERT_EQ(1, cbtflush(h));
  r = tree_check(h, written);
  EXPECT_TRUE(r.ok) << r.message;
}

TEST(BtreeTreeCheck, EqualKeysThatDoNotShareAreNamedUnlessAllowed) {
  btree_session session;
  btree_handle* exact = cbtcreate(PATH, exact_compare, 512);
  // A second handle on the same file, with the default folding comparison: "ABC" and "abc" are two
  // ascending keys through the first handle but equal keys through this one.
  btree_handle* folding = cbtopen(PATH, nullptr);
  ASSERT_TRUE(exact && folding);
  ASSERT_EQ(1, tree_build(exact, {{"ABC", 5}, {"abc", 1}}, 4, 3));  // in exact order, not shared
  EXPECT_TRUE(tree_check(exact).ok);
  tree_check_options lax;
  // Turning off the sharing rule lets the check get past it to the order of the refs, which is
  // broken at the same slot.
  lax.equal_keys_share = false;
  tree_check_result r = tree_check(folding);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(1, r.slot);
  EXPECT_NE(std::string::npos, r.message.find("share")) << r.message;
  // Seen through the folding comparison the refs then decide: 5 before 1.
  r = tree_check(folding, lax);
  EXPECT_EQ(1, r.slot);
  EXPECT_NE(std::string::npos, r.message.find("order")) << r.message;
}

struct violation_case {
  const char* what;
  // Changes the tree (through the pool or in the header in memory); returns
  // the block and slot the checker must name.
  std::function<std::pair<int32_t, int>(btree_handle*, const tree_parts&)> damage;
  const char* message;  // a part of the checker's message
};

// A void function, as ASSERT_EQ requires; a failed patch marks the test failed but returns only
// from here, so the damage function still goes on.
void patch(btree_handle* h, int32_t block, const std::function<void(uint8_t*)>& edit) {
  ASSERT_EQ(1, patch_block(h, block, edit));
}

// A spare block in the file: allocated and made a leaf, on no chain.
int32_t spare_block(btree_handle* h) {
  int32_t b = 0;
  uint8_t* n = nullptr;
  EXPECT_EQ(1, allocate_node(h, &b, &n));
  init_leaf(n, 0, 0, 512);
  EXPECT_EQ(1, bt_release_changed(h, n, false, 0));
  return b;
}

// Each row breaks the 30-entry tree so that the intended rule is the first one violated. Leaf0
// holds k00 to k03, leaf1 k04 to k07, and branch0 reaches leaf0 by its left child, leaf1 by slot 0
// and leaf2 by slot 1. Slot -1 stands for the block as a whole, and block 0 for the header.
const violation_case VIOLATIONS[] = {
    {"header checksum", [](btree_handle* h, auto&) { patch(h, 0, [](uint8_t* b) { b[3] ^= 1; }); return std::pair{0, -1}; },
     "checksum"},
    {"empty tree with a height", [](btree_handle* h, auto&) { h->file->root = 0; return std::pair{0, -1}; }, "empty"},
    {"header link beyond the file", [](btree_handle* h, auto&) { h->file->free_head = 99; return std::pair{0, -1}; },
     "beyond"},
    {"entry_count too large", [](btree_handle* h, auto& p) { patch(h, p.leaf0, [](uint8_t* n) { set_count(n, 70); }); return std::pair{p.leaf0, -1}; },
     "entry_count"},
    {"key_top over the slots", [](btree_handle* h, auto& p) { patch(h, p.leaf0, [](uint8_t* n) { set_key_top(n, 40); }); return std::pair{p.leaf0, -1}; },
     "key_top"},
    {"key text outside", [](btree_handle* h, auto& p) { patch(h, p.leaf1, [](uint8_t* n) { put16(node_slot(n, 2) + 2, 600); }); return std::pair{p.leaf1, 2}; },
     "outside"},
    {"a gap in the key text", [](btree_handle* h, auto& p) { patch(h, p.leaf1, [](uint8_t* n) { set_slot_key_offset(n, 1, slot_key_offset(n, 1) + 1); }); return std::pair{p.leaf1, 1}; },
     "packed"},
    {"entries out of order", [](btree_handle* h, auto& p) {
       // Swapping the last digits makes the leaf read k00, k02, k01, k03. Slot 1 still rises, so
       // slot 2 is the first out of order.
       patch(h, p.leaf0, [](uint8_t* n) { std::swap(n[slot_key_offset(n, 1) + 2], n[slot_key_offset(n, 2) + 2]); });
       return std::pair{p.leaf0, 2}; }, "order"},
    {"an entry at or above the next separator", [](btree_handle* h, auto& p) {
       // k05 still follows k02, so the leaf stays in order by itself and only the bound set by
       // leaf1, which starts at k04, is crossed.
       patch(h, p.leaf0, [](uint8_t* n) { n[slot_key_offset(n, 3) + 2] = '5'; });  // k03 becomes k05
       return std::pair{p.leaf0, 3}; }, "next separator"},
    {"an entry below its separator", [](btree_handle* h, auto& p) {
       patch(h, p.leaf1, [](uint8_t* n) { n[slot_key_offset(n, 0) + 2] = '3'; });  // k04 becomes k03
       return std::pair{p.leaf1, 0}; }, "below the separator"},
    {"child beyond the file", [](btree_handle* h, auto& p) { patch(h, p.branch0, [](uint8_t* n) { put32(node_slot(n, 1) + 8, 99); }); return std::pair{p.branch0, 1}; },
     "child"},
    {"a child reached twice", [](btree_handle* h, auto& p) {
       // Slot 1 now leads to leaf1 as slot 0 does. The block named is the child met again, not the
       // branch holding the link.
       patch(h, p.branch0, [](uint8_t* n) { put32(node_slot(n, 1) + 8, slot_child(n, 0)); });
       return std::pair{p.leaf1, -1}; }, "twice"},
    {"a leaf chain that skips a leaf", [](btree_handle* h, auto& p) { patch(h, p.leaf0, [&](uint8_t* n) { set_next(n, p.leaf2); }); return std::pair{p.leaf0, -1}; },
     "next_node"},
    {"a branch level chain broken", [](btree_handle* h, auto& p) { patch(h, p.branch1, [](uint8_t* n) { set_prev(n, 0); }); return std::pair{p.branch1, -1}; },
     "prev_node"},
    {"a root with a neighbour", [](btree_handle* h, auto& p) { patch(h, p.root, [&](uint8_t* n) { set_next(n, p.branch0); }); return std::pair{p.root, -1}; },
     "root"},
    {"first_leaf not the first", [](btree_handle* h, auto& p) { h->file->first_leaf = p.leaf1; return std::pair{0, -1}; }, "first_leaf"},
    {"last_leaf not the last", [](btree_handle* h, auto& p) { h->file->last_leaf = p.leaf1; return std::pair{0, -1}; }, "last_leaf"},
    {"height above the tree", [](btree_handle* h, auto& p) { h->file->height = 4; return std::pair{p.leaf0, -1}; }, "lowest level"},
    {"height below the tree", [](btree_handle* h, auto& p) { h->file->height = 2; return std::pair{p.branch0, -1}; }, "lowest level"},
    {"an empty leaf", [](btree_handle* h, auto& p) {
       // The key text start moves to the block's end together with the count, so the two agree and
       // the emptiness itself is what gets named.
       patch(h, p.leaf1, [](uint8_t* n) { set_count(n, 0); set_key_top(n, 512); });
       return std::pair{p.leaf1, -1}; }, "empty leaf"},
    {"a free block in the tree", [](btree_handle* h, auto& p) { patch(h, p.leaf2, [](uint8_t* n) { set_left_child(n, 0); }); return std::pair{p.leaf2, -1}; },
     "free block"},
    {"a block on no chain", [](btree_handle* h, auto&) { int32_t b = spare_block(h); return std::pair{b, -1}; }, "neither"},
    {"a free chain through a node", [](btree_handle* h, auto& p) { h->file->free_head = p.leaf1; return std::pair{p.leaf1, -1}; },
     "node of the tree"},
    {"a free block that is not free", [](btree_handle* h, auto&) {
       // The spare block is initialised as a leaf, so its left child is not the 0 that a free
       // block carries.
       int32_t b = spare_block(h);
       h->file->free_head = b;
       return std::pair{b, -1}; }, "not free"},
    {"a free chain in a circle", [](btree_handle* h, auto&) {
       int32_t b = spare_block(h);
       // The block is first marked free, or it would be named as not free; its prev then points to
       // itself, so the second step along the chain returns to it.
       patch(h, b, [&](uint8_t* n) { set_left_child(n, 0); set_prev(n, b); });
       h->file->free_head = b;
       return std::pair{b, -1}; }, "circle"},
};

TEST(BtreeTreeCheck, NamesTheBlockAndSlotOfTheFirstViolation) {
  for (const violation_case& c : VIOLATIONS) {
    btree_session session;
    btree_handle* h = cbtcreate(PATH, nullptr, 512);
    ASSERT_NE(nullptr, h);
    ASSERT_EQ(1, tree_build(h, numbered_entries(30), 4, 3));
    // Passing here ties the later failure to the damage alone. The block numbers are also
    // collected before the damage, while the links are whole.
    ASSERT_TRUE(tree_check(h).ok);
    tree_parts p = tree_parts_of(h);
    auto [block, slot] = c.damage(h, p);
    tree_check_result r = tree_check(h);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(block, r.block) << c.what << ": " << r.message;
    EXPECT_EQ(slot, r.slot) << c.what << ": " << r.message;
    EXPECT_NE(std::string::npos, r.message.find(c.message)) << c.what << ": " << r.message;
    // The checker must give back its pinned blocks even when it stops at a violation.
    EXPECT_EQ(0, pool_pinned()) << c.what;
  }
}

}  // namespace
