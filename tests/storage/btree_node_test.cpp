// Node layout and node-level operations: search, order, sharing of equal
// keys, placing and removing entries, sizes, descent, allocation and freeing.
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "platform/files.h"
#include "storage/btree/node.h"
#include "storage/verify/tree_check.h"
#include "support/tree_build.h"

namespace {

// SetUp creates the index under this path and the sharing test opens a second handle on it; on the
// session's drive it is found under the key NODE.IDX.
constexpr const char* PATH = "C:\\NODE.IDX";

const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The result points into key's own bytes, so the string must outlive every use of the key_arg.
// That is why the tests keep their keys in named strings instead of passing literals.
key_arg arg_of(const std::string& key, int32_t ref, int32_t child = 0) {
  return key_arg{bytes_of(key), static_cast<int16_t>(key.size()), ref, 1, child};
}

// One node entry in a form that can be compared. The defaulted equality lets whole vectors of
// entries be checked in one EXPECT_EQ.
struct stored_entry {
  std::string text;  // the bytes the node holds for the entry
  int32_t ref;
  int32_t child;
  bool operator==(const stored_entry&) const = default;
};

// Reads the entries back in slot order. Leaf slots have no child field, so a leaf's entries get
// child 0 and only a branch is asked for slot_child.
std::vector<stored_entry> contents(const uint8_t* n) {
  std::vector<stored_entry> out;
  for (int i = 0; i < node_count(n); ++i)
    out.push_back({std::string(reinterpret_cast<const char*>(slot_key(n, i)), static_cast<size_t>(slot_key_length(n, i))),
                   slot_ref(n, i), node_is_leaf(n) ? 0 : slot_child(n, i)});
  return out;
}

// One slot as it lies in the block: key offset and length in 16 bits each, then the 32-bit ref, 8
// bytes in all.
struct slot_image {
  int offset, length;
  int32_t ref;
};

// The bytes of a 512-byte leaf with no neighbours: its slots and the text
// from key_top to the end; every other byte zero.
std::vector<uint8_t> leaf_image(const std::vector<slot_image>& slots, int key_top, const std::string& text) {
  std::vector<uint8_t> b(512, 0);
  // A leaf is marked by -1 in the left child field, where a branch holds the block number of its
  // leftmost child.
  put32(&b[0], -1);
  put16(&b[12], static_cast<int>(slots.size()));
  put16(&b[14], key_top);
  for (size_t i = 0; i < slots.size(); ++i) {
    put16(&b[16 + 8 * i], slots[i].offset);
    put16(&b[18 + 8 * i], slots[i].length);
    put32(&b[20 + 8 * i], slots[i].ref);
  }
  // The text has to run exactly from key_top to the block's end: 5 bytes at 507 fill 507 to 511.
  std::memcpy(&b[static_cast<size_t>(key_top)], text.data(), text.size());
  return b;
}

// Gives each test a new index file with 512-byte blocks and helpers that work on a single node
// held in memory. A node obtained here stays held until the test gives it back with bt_release or
// bt_release_changed.
class NodeTest : public ::testing::Test {
 protected:
  btree_session session;
  btree_handle* h = nullptr;

  void SetUp() override {
    // With no comparison function given, the handle uses the default one, which ignores case; many
    // expected values below depend on that.
    h = cbtcreate(PATH, nullptr, 512);
    ASSERT_NE(nullptr, h);
  }

  uint8_t* fresh_leaf(int32_t* block) {
    uint8_t* n = nullptr;
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void.
    EXPECT_EQ(1, allocate_node(h, block, &n));
    init_leaf(n, 0, 0, h->file->block_size);
    return n;
  }

  // Places an entry where the node search puts it; returns the slot.
  int place(uint8_t* n, const std::string& key, int32_t ref, int32_t child = 0) {
    key_arg k = arg_of(key, ref, child);
    // The search yields both the slot and whether the same key and ref are already there; a pair
    // may occur only once, while equal keys with different refs are allowed.
    node_hit hit = node_search(h, &k, n);
    EXPECT_NE(0, hit.result) << key << " " << ref << " is already there";
    // The window covers all present entries, so this asks whether the whole node has room for one
    // more. It must come before the insertion: place never splits a node.
    EXPECT_EQ(1, entry_fits(h, &k, n, hit.index, 0, node_count(n) - 1));
    EXPECT_EQ(1, insert_entry(h, &k, n, hit.index));
    return hit.index;
  }

  // Builds the leaf of the worked example: (abc 7), (de 3), (abc 9) in this order.
  uint8_t* example_leaf(int32_t* block) {
    uint8_t* n = fresh_leaf(block);
    place(n, "abc", 7);
    place(n, "de", 3);
    place(n, "abc", 9);
    return n;
  }

  void expect_sound(int32_t block, const uint8_t* n) {
    tree_check_result r = node_check(h, block, n);
    EXPECT_TRUE(r.ok) << r.message;
  }
};

using BtreeNode = NodeTest;

// Slots are ordered by key, then ref, and the text lies in the same order, so "abc" takes 507 to
// 509 and "de" 510 to 511 although (abc 9) was placed last. Used bytes: 16 for the header, 3 x 8
// for slots and 5 for text make 45.
TEST_F(BtreeNode, ExampleLeafMatchesTheLayoutByteForByte) {
  int32_t b = 0;
  uint8_t* n = example_leaf(&b);
  std::vector<uint8_t> want = leaf_image({{507, 3, 7}, {507, 3, 9}, {510, 2, 3}}, 507, "abcde");
  EXPECT_EQ(want, std::vector<uint8_t>(n, n + 512));
  EXPECT_EQ(45, node_used(h, n));
  EXPECT_EQ(1, bt_release_changed(h, n, false, 0));
}

TEST_F(BtreeNode, SpanCountsSlotsAndSharedTextOnce) {
  int32_t b = 0;
  uint8_t* n = example_leaf(&b);
  // Shared text counts once within the range, even if its run began before it: 1..2 holds (abc 9)
  // and (de 3) and still pays for "abc", 16 + 5 = 21. Index -1 adds nothing, and a range whose
  // last lies before its first is 0.
  struct { int first, last, bytes; } cases[] = {
      {0, 2, 3 * 8 + 5}, {0, 1, 2 * 8 + 3}, {1, 2, 2 * 8 + 5}, {2, 2, 8 + 2},
      {-1, 0, 8 + 3},    {2, 1, 0},         {0, -1, 0},
  };
  for (auto& c : cases) EXPECT_EQ(c.bytes, span(n, c.first, c.last)) << c.first << ".." << c.last;
  bt_release(h, n, 0);
}

// The result is 0 for an equal entry, -1 when index names the first greater entry, and 1 when
// every entry is smaller and index equals the count. An empty node therefore gives 1 at index 0.
TEST_F(BtreeNode, NodeSearchReportsEqualSmallerAndGreater) {
  int32_t b = 0;
  uint8_t* empty = fresh_leaf(&b);
  std::string any = "abc";
  key_arg k = arg_of(any, 7);
  node_hit hit = node_search(h, &k, empty);
  EXPECT_EQ(1, hit.result);
  EXPECT_EQ(0, hit.index);
  bt_release_changed(h, empty, false, 0);

  uint8_t* n = example_leaf(&b);  // (abc 7) (abc 9) (de 3)
  // The key decides first and the ref only among equal keys: ("ab", 100) precedes (abc 7) despite
  // its larger ref, and ("abc", 8) falls between refs 7 and 9 at slot 1. "ABC" and "DE" find the
  // lower-case entries.
  struct { const char* key; int32_t ref; int result, index; } cases[] = {
      {"", 0, -1, 0},     {"ab", 100, -1, 0}, {"abc", -5, -1, 0}, {"abc", 7, 0, 0},  {"ABC", 9, 0, 1},
      {"abc", 8, -1, 1},  {"abc", 10, -1, 2}, {"abd", 0, -1, 2},  {"de", 3, 0, 2},   {"DE", 2, -1, 2},
      {"de", 4, 1, 3},    {"z", 0, 1, 3},
  };
  for (auto& c : cases) {
    std::string key = c.key;
    key_arg q = arg_of(key, c.ref);
    node_hit r = node_search(h, &q, n);
    EXPECT_EQ(c.result, r.result) << c.key << " " << c.ref;
    EXPECT_EQ(c.index, r.index) << c.key << " " << c.ref;
  }
  bt_release(h, n, 0);
}

TEST_F(BtreeNode, BranchNodesAreSearchedWithTheirOwnSlotSize) {
  int32_t b = 0;
  uint8_t* n = nullptr;
  ASSERT_EQ(1, allocate_node(h, &b, &n));
  init_branch(n, b, 0, 0, 512);
  // Count 0 means a leftmost child and no separators. A branch as init_branch leaves it counts -1,
  // no child at all, so the first ordinary insertion needs this step.
  set_count(n, 0);
  // The node's own block serves as every child number, since it is the only block allocated;
  // nothing here descends into it.
  for (const char* key : {"d", "b", "f", "h"}) place(n, key, 0, b);
  expect_sound(b, n);
  struct { const char* key; int result, index; } cases[] = {
      {"a", -1, 0}, {"b", 0, 0}, {"c", -1, 1}, {"f", 0, 2}, {"g", -1, 3}, {"h", 0, 3}, {"i", 1, 4},
  };
  for (auto& c : cases) {
    std::string key = c.key;
    key_arg q = arg_of(key, 0);
    node_hit r = node_search(h, &q, n);
    EXPECT_EQ(c.result, r.result) << c.key;
    EXPECT_EQ(c.index, r.index) << c.key;
  }
  bt_release_changed(h, n, false, 0);
}

TEST_F(BtreeNode, RefsOrderAsSignedNumbersAndEmptyKeysComeFirst) {
  int32_t b = 0;
  uint8_t* n = fresh_leaf(&b);
  // Placed out of order and with both extremes. An unsigned comparison would put -1 after 5, and
  // one that subtracts refs would overflow between INT32_MIN and INT32_MAX.
  for (int32_t ref : {0, -1, 5, INT32_MIN, INT32_MAX}) place(n, "k", ref);
  place(n, "", 2);
  place(n, "", -2);
  place(n, "a", 0);
  std::vector<stored_entry> want = {{"", -2, 0},        {"", 2, 0}, {"a", 0, 0}, {"k", INT32_MIN, 0}, {"k", -1, 0},
                                    {"k", 0, 0},        {"k", 5, 0}, {"k", INT32_MAX, 0}};
  EXPECT_EQ(want, contents(n));
  expect_sound(b, n);
  std::string k = "k";
  EXPECT_EQ(-1, compare_entry(h, bytes_of(k), 1, -1, n, 5));        // (k -1) before (k 0)
  EXPECT_EQ(1, compare_entry(h, bytes_of(k), 1, INT32_MAX, n, 3));  // (k max) after (k min)
  // The length passed is 0, so the byte behind the pointer must not count. The huge ref does not
  // matter either, because the keys already differ.
  EXPECT_EQ(-1, compare_entry(h, bytes_of(k), 0, INT32_MAX, n, 2)); // empty key before "a"
  bt_release_changed(h, n, false, 0);
}

TEST_F(BtreeNode, EqualKeysShareTheTextOfTheEntryPlacedFirst) {
  int32_t b = 0;
  uint8_t* n = fresh_leaf(&b);
  place(n, "abc", 1);
  place(n, "ABC", 2);
  place(n, "aBc", 0);
  // Only 3 bytes of text are stored for three entries: 512 - 3 = 509. The entry with ref 0 goes
  // into the first slot yet takes over the existing "abc" instead of its own "aBc", so a node does
  // not keep each entry's spelling.
  EXPECT_EQ(509, node_key_top(n));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(509, slot_key_offset(n, i));
  std::vector<stored_entry> want = {{"abc", 0, 0}, {"abc", 1, 0}, {"abc", 2, 0}};
  EXPECT_EQ(want, contents(n));
  bt_release_changed(h, n, false, 0);
}

TEST_F(BtreeNode, AKeyEqualToBothNeighboursSharesTheTextAfterIt) {
  // Entries placed through a handle with exact comparison do not share; seen
  // through the folding comparison both neighbours equal the new key.
  btree_handle* exact = cbtopen(PATH, exact_compare);
  ASSERT_NE(nullptr, exact);
  int32_t b = 0;
  uint8_t* n = fresh_leaf(&b);
  std::string upper = "ABC", lower = "abc", mixed = "aBc";
  key_arg k1 = arg_of(upper, 1), k2 = arg_of(lower, 9);
  // Exact comparison sees two different keys and stores both texts. "ABC" first lies at 509 and
  // moves down to 506 when "abc" is put after it.
  ASSERT_EQ(1, insert_entry(exact, &k1, n, 0));
  ASSERT_EQ(1, insert_entry(exact, &k2, n, 1));
  ASSERT_EQ(506, slot_key_offset(n, 0));
  ASSERT_EQ(509, slot_key_offset(n, 1));
  // Ref 5 falls between 1 and 9, so the new entry lands in slot 1 with an equal key on each side.
  // It takes offset 509 from the entry after it, and key_top stays at 506 because no text is
  // added.
  EXPECT_EQ(1, place(n, mixed, 5));
  EXPECT_EQ(509, slot_key_offset(n, 1));
  EXPECT_EQ(506, node_key_top(n));
  std::vector<stored_entry> want = {{"ABC", 1, 0}, {"abc", 5, 0}, {"abc", 9, 0}};
  EXPECT_EQ(want, contents(n));
  bt_release_changed(h, n, false, 0);
}

TEST_F(BtreeNode, RemovingFromASharedRunKeepsTheTextUntilTheLastGoes) {
  int32_t b = 0;
  uint8_t* n = fresh_leaf(&b);
  for (int32_t ref : {1, 2, 3}) place(n, "abc", ref);
  place(n, "de", 4);
  ASSERT_EQ(507, node_key_top(n));
  // Text may go only when no neighbouring slot still uses it, whichever end of the run the removed
  // entry was at.
  remove_entry(n, 1);  // the middle of the run
  EXPECT_EQ(507, node_key_top(n));
  expect_sound(b, n);
  remove_entry(n, 0);  // the first of the run
  EXPECT_EQ(507, node_key_top(n));
  EXPECT_EQ((std::vector<stored_entry>{{"abc", 3, 0}, {"de", 4, 0}}), contents(n));
  remove_entry(n, 0);  // the last of the run frees its text
  // Comparing the whole block also shows that the freed slot and text bytes were set to zero. "de"
  // already lay at the end of the block and keeps offset 510.
  EXPECT_EQ(leaf_image({{510, 2, 4}}, 510, "de"), std::vector<uint8_t>(n, n + 512));
  bt_release_changed(h, n, false, 0);
}

TEST_F(BtreeNode, RemovingAKeyThatStartsWhereAnEmptyKeyLiesFreesItsText) {
  // An empty key has the offset of the text after it; that is no sharing.
  int32_t b = 0;
  uint8_t* n = fresh_leaf(&b);
  place(n, "a", 2);
  place(n, "", 1);
  ASSERT_EQ(slot_key_offset(n, 0), slot_key_offset(n, 1));
  // Both slots have offset 511. Judging by offsets alone, the removal would take "a" for shared
  // text and leave its byte behind; an entry of length 0 holds no text and cannot keep any alive.
  remove_entry(n, 1);
  EXPECT_EQ(512, node_key_top(n));
  EXPECT_EQ(0, n[511]);
  expect_sound(b, n);
  bt_release_changed(h, n, false, 0);
}

TEST_F(BtreeNode, EntryFitsCountsTheLastFreeByteAndSharedText) {
  int32_t b = 0;
  uint8_t* n = fresh_leaf(&b);
  char key[] = "key-000000";
  for (int i = 0; i < 27; ++i) {  // 27 x (8 + 10) = 486 of 496 bytes
    std::snprintf(key, sizeof key, "key-%06d", i);
    // The keys ascend, so each goes to the end and no two share text.
    place(n, key, 0);
  }
  // Index of the last entry, 26. entry_fits changes nothing in the node, so all the questions
  // below refer to the same 10 free bytes.
  const int last = node_count(n) - 1;
  std::string two = "zz", three = "zzz", same = "key-000026";
  key_arg k2 = arg_of(two, 0), k3 = arg_of(three, 0), ks = arg_of(same, 1);
  EXPECT_EQ(1, entry_fits(h, &k2, n, 27, 0, last));  // 10 bytes needed, 10 free
  EXPECT_EQ(0, entry_fits(h, &k3, n, 27, 0, last));
  EXPECT_EQ(1, entry_fits(h, &ks, n, 27, 0, last));  // shares with entry 26: a slot only
  EXPECT_EQ(0, entry_fits(h, &ks, n, 28, 0, last));  // beyond the window's end: no sharing
  // Leaving entry 0 out of the window gives back its 18 bytes: 26 x 18 + 11 = 479, within 496.
  EXPECT_EQ(1, entry_fits(h, &k3, n, 27, 1, last));  // without entry 0 in the window
  bt_release_changed(h, n, false, 0);
}

// Random series of insertions and removals on one node, checked against a
// model that knows which bytes a shared entry keeps.
void random_series(btree_handle* h, uint8_t* n, int32_t block, bool leaf, unsigned seed) {
  // A fixed seed repeats the same series on the next run, so a step number in a failure message
  // can be reached again.
  std::mt19937 rng(seed);
  // The list holds the empty key and pairs that differ only in case, to make sharing frequent.
  // Runs of one letter, 1 to 40 bytes long, are mixed in below to vary the sizes.
  const std::vector<std::string> keys = {"", "a", "A", "ab", "AB", "b", "abc", "ABC", "zz", "q"};
  std::vector<stored_entry> model;
  auto equal = [&](const std::string& a, const std::string& b) {
    return default_compare(bytes_of(a), static_cast<int16_t>(a.size()), bytes_of(b), static_cast<int16_t>(b.size())) == 0;
  };
  // Leaf and branch slots differ in size, and every byte count below depends on it.
  const int ss = leaf ? LEAF_SLOT : BRANCH_SLOT;
  int inserted = 0, refused = 0, removed = 0;
  for (int step = 0; step < 4000; ++step) {
    // Phases of 300 steps alternate: about three insertions in four, then one in four. The node
    // fills up and drains several times. An empty model always inserts, as there is nothing to
    // remove.
    bool grow = (step / 300) % 2 == 0 ? rng() % 4 != 0 : rng() % 4 == 0;
    if (grow || model.empty()) {
      std::string key = rng() % 5 == 0 ? std::string(1 + rng() % 40, static_cast<char>('c' + rng() % 20)) : keys[rng() % keys.size()];
      // Refs run from -3 to 3. The cast comes before the subtraction, which would otherwise wrap
      // around in unsigned arithmetic. So small a range also makes repeated pairs likely, and
      // those are skipped.
      int32_t ref = static_cast<int32_t>(rng() % 7) - 3;
      key_arg k = arg_of(key, ref, block);
      node_hit hit = node_search(h, &k, n);
      if (hit.result == 0) continue;
      size_t i = static_cast<size_t>(hit.index);
      // Equal keys lie next to each other, so looking at the entries on both sides of the
      // insertion point is enough to know whether the text is already there.
      bool share = (i < model.size() && equal(key, model[i].text)) || (i > 0 && equal(key, model[i - 1].text));
      // The free space is the gap between the end of the slot array and the start of the text.
      int free_bytes = node_key_top(n) - NODE_HEADER - node_count(n) * ss;
      int fits = entry_fits(h, &k, n, hit.index, 0, node_count(n) - 1);
      // The answer must be exact in both directions: refusing an entry that just fits is as wrong
      // as accepting one that is a byte too long.
      ASSERT_EQ(free_bytes >= ss + (share ? 0 : static_cast<int>(key.size())), fits == 1);
      if (!fits) {
        ++refused;
        continue;
      }
      ASSERT_EQ(1, insert_entry(h, &k, n, hit.index));
      // The model keeps the spelling the node keeps: that of the equal entry after the new one,
      // else of the one before, else the key's own. Inserting ("A", 2) after ("a", 0) therefore
      // records "a".
      std::string text = i < model.size() && equal(key, model[i].text) ? model[i].text
                         : share                                        ? model[i - 1].text
                                                                        : key;
      model.insert(model.begin() + static_cast<long>(i), {text, ref, leaf ? 0 : block});
      ++inserted;
    } else {
      int i = static_cast<int>(rng() % model.size());
      remove_entry(n, i);
      model.erase(model.begin() + i);
      ++removed;
    }
    tree_check_result r = node_check(h, block, n);
    ASSERT_TRUE(r.ok) << "step " << step << ": " << r.message;
    ASSERT_EQ(model, contents(n)) << "step " << step;
    // The text of a run is counted at its first entry only. Header, slots and this sum must equal
    // node_used, so text stored twice or left behind shows at the very step that caused it.
    int text_bytes = 0;
    for (size_t i = 0; i < model.size(); ++i)
      if (i == 0 || !equal(model[i].text, model[i - 1].text)) text_bytes += static_cast<int>(model[i].text.size());
    ASSERT_EQ(NODE_HEADER + static_cast<int>(model.size()) * ss + text_bytes, node_used(h, n)) << "step " << step;
    // The gap must hold only zeros, so neither moved text nor a dropped slot may leave bytes
    // behind.
    for (int j = NODE_HEADER + node_count(n) * ss; j < node_key_top(n); ++j)
      ASSERT_EQ(0, n[j]) << "free byte " << j << " not zero at step " << step;
  }
  // Guards the test itself: a series that hardly inserted, refused or removed anything would pass
  // without proving much.
  EXPECT_GT(inserted, 500);
  EXPECT_GT(refused, 10);  // the node did fill up
  EXPECT_GT(removed, 500);
}

TEST_F(BtreeNode, KeyTextStaysPackedThroughRandomSeriesInALeaf) {
  int32_t b = 0;
  uint8_t* n = fresh_leaf(&b);
  random_series(h, n, b, true, 7);
  bt_release_changed(h, n, false, 0);
}

TEST_F(BtreeNode, KeyTextStaysPackedThroughRandomSeriesInABranch) {
  int32_t b = 0;
  uint8_t* n = nullptr;
  ASSERT_EQ(1, allocate_node(h, &b, &n));
  init_branch(n, b, 0, 0, 512);
  // Makes the leftmost child count as present, so that the series starts from a branch with no
  // separators.
  set_count(n, 0);
  random_series(h, n, b, false, 11);
  bt_release_changed(h, n, false, 0);
}

// A tree of single-letter keys a..r, three per leaf, three children per
// branch: six leaves, two branches, a root.
class BuiltTreeTest : public NodeTest {
 protected:
  // Expected contents in key order, (a 0) to (r 17). They are both the input of the build and the
  // measure for checking it.
  std::vector<tree_entry> entries;
  void SetUp() override {
    // The base SetUp must run first, since it creates the handle the tree is built through.
    NodeTest::SetUp();
    for (char c = 'a'; c <= 'r'; ++c) entries.push_back({std::string(1, c), c - 'a'});
    ASSERT_EQ(1, tree_build(h, entries, 3, 3));
    ASSERT_EQ(3, h->file->height);
    tree_check_result r = tree_check(h);
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(entries, r.entries);
  }
};

using BtreeBuiltTree = BuiltTreeTest;

TEST_F(BtreeBuiltTree, LocateLeafFindsEveryEntryAndEveryGap) {
  for (const tree_entry& e : entries) {
    // Each letter occurs with one ref only, so a ref one lower or higher always falls into a gap.
    // The gap before a leaf's first entry belongs to the leaf on its left: (d 2) is below
    // separator (d 3) and ends in the leaf of a, b, c at index 3.
    for (int32_t delta : {0, -1, 1}) {
      key_arg k = arg_of(e.key, e.ref + delta);
      int32_t leaf = 0;
      int index = 0, found = 0;
      ASSERT_EQ(1, locate_leaf(h, &k, &leaf, &index, &found));
      std::vector<uint8_t> n = block_bytes(h, leaf);
      ASSERT_TRUE(node_is_leaf(n.data()));
      EXPECT_EQ(delta == 0, found == 1) << e.key << delta;
      // index is the insertion point in that leaf: smaller entries before it,
      // the equal or next greater one at it.
      for (int i = 0; i < node_count(n.data()); ++i)
        EXPECT_EQ(i < index ? 1 : (i == index && delta == 0 ? 0 : -1),
                  compare_entry(h, k.key, k.key_length, k.ref, n.data(), i))
            << e.key << delta << " slot " << i;
    }
  }
}

TEST_F(BtreeBuiltTree, DescentTakesTheSeparatorsChildOnEqualAndTheLeftOneBelow) {
  std::vector<uint8_t> root = block_bytes(h, h->file->root);
  ASSERT_EQ(1, node_count(root.data()));  // separator j leads to the second branch
  std::string j = "j";
  // Position -1 stands for the leftmost child, 0 for the child of the first separator. The
  // separator is the full pair (j 9), so (j 8) goes left although its key is equal.
  struct { int32_t ref; int pos; } cases[] = {{9, 0}, {8, -1}, {10, 0}};
  for (auto& c : cases) {
    key_arg k = arg_of(j, c.ref);
    int32_t child = 0;
    int pos = 0;
    ASSERT_EQ(1, child_for(h, &k, h->file->root, &child, &pos));
    EXPECT_EQ(c.pos, pos) << c.ref;
    EXPECT_EQ(child_at(root.data(), c.pos), child);
  }
  int32_t leaf = 0;
  ASSERT_EQ(1, leftmost_leaf(h, h->file->root, &leaf));
  EXPECT_EQ(h->file->first_leaf, leaf);
  // Starting at a leaf gives that leaf itself.
  ASSERT_EQ(1, leftmost_leaf(h, h->file->first_leaf, &leaf));
  EXPECT_EQ(h->file->first_leaf, leaf);
}

TEST_F(BtreeBuiltTree, BranchLeftmostChildComesAndGoesWithASeparator) {
  std::vector<uint8_t> root = block_bytes(h, h->file->root);
  std::vector<uint8_t> lower = block_bytes(h, node_left_child(root.data()));
  // The first three leaves, starting with a, d and g. Real leaves are needed because the branch
  // takes its separators from them.
  const int32_t l0 = node_left_child(lower.data()), l1 = slot_child(lower.data(), 0), l2 = slot_child(lower.data(), 1);
  int32_t b = 0;
  uint8_t* n = nullptr;
  ASSERT_EQ(1, allocate_node(h, &b, &n));
  init_branch(n, 0, 0, 0, 512);
  std::string unused = "x";
  // Index -1 puts a child in front of all others. The former leftmost child then needs a
  // separator, and gets the first entry below it: once l1 arrives, l2 moves to slot 0 with (g 6).
  // The key passed in, "x", appears nowhere.
  for (int32_t child : {l2, l1, l0}) {
    key_arg k = arg_of(unused, 0, child);
    ASSERT_EQ(1, insert_entry(h, &k, n, -1));
    expect_sound(b, n);
  }
  EXPECT_EQ(l0, node_left_child(n));
  EXPECT_EQ((std::vector<stored_entry>{{"d", 3, l1}, {"g", 6, l2}}), contents(n));
  // Removing at -1 drops the leftmost child. The child of slot 0 takes its place and the separator
  // goes, since a leftmost child has none.
  remove_entry(n, -1);
  EXPECT_EQ(l1, node_left_child(n));
  EXPECT_EQ((std::vector<stored_entry>{{"g", 6, l2}}), contents(n));
  remove_entry(n, -1);
  EXPECT_EQ(l2, node_left_child(n));
  EXPECT_EQ(0, node_count(n));
  EXPECT_EQ(512, node_key_top(n));
  remove_entry(n, -1);
  // -1 tells a branch without any child from one that still has its leftmost child but no
  // separators, which counts 0.
  EXPECT_EQ(-1, node_count(n));
  bt_release_changed(h, n, false, 0);
}

TEST_F(BtreeBuiltTree, AccessorsReadAndWriteHeaderFields) {
  const int32_t first = h->file->first_leaf;
  int32_t v = 0;
  int count = 0;
  ASSERT_EQ(1, read_left_child(h, first, &v));
  EXPECT_EQ(-1, v);
  ASSERT_EQ(1, read_entry_count(h, first, &count));
  EXPECT_EQ(3, count);
  ASSERT_EQ(1, read_next_node(h, first, &v));
  // Kept apart because v is reused, and read before the next write cuts the link to this leaf.
  const int32_t second = v;
  ASSERT_EQ(1, write_next_node(h, first, 0));
  ASSERT_EQ(1, write_prev_node(h, second, 0));
  EXPECT_EQ(0, node_next(block_bytes(h, first).data()));
  EXPECT_EQ(0, node_prev(block_bytes(h, second).data()));
  // A block number beyond the end of the file is reported as damage instead of being read.
  EXPECT_EQ(-1, read_left_child(h, h->file->last_block + 1, &v));
  EXPECT_EQ(BT_DAMAGED, btree_error);
  EXPECT_EQ(24, btree_error_at);
}

TEST_F(BtreeNode, EmptyTreeHasNoLeafToLocate) {
  std::string k = "a";
  key_arg q = arg_of(k, 0);
  int32_t leaf = 0;
  int index = 0, found = 0;
  // A tree without a root is an error with its own code, not a search that ends with found at 0.
  EXPECT_EQ(-1, locate_leaf(h, &q, &leaf, &index, &found));
  EXPECT_EQ(BT_EMPTY_TREE, btree_error);
  EXPECT_EQ(20, btree_error_at);
}

TEST_F(BtreeNode, AllocateGrowsTheFileAtOnceAndReusesFreedBlocksFirst) {
  const std::string host = session.drive.at("NODE.IDX");
  int32_t b1 = 0, b2 = 0, b3 = 0;
  uint8_t *n1 = nullptr, *n2 = nullptr, *n3 = nullptr;
  ASSERT_EQ(1, allocate_node(h, &b1, &n1));
  EXPECT_EQ(1, b1);
  // Block 0 belongs to the file itself, so nodes start at 1 and the first makes 2 x 512 = 1024
  // bytes. The size is taken from the host file while the node is still held, so the growth does
  // not wait for its release.
  EXPECT_EQ(1024u, read_host_file(host).size());
  ASSERT_EQ(1, allocate_node(h, &b2, &n2));
  EXPECT_EQ(2, b2);
  EXPECT_EQ(2, h->file->last_block);
  EXPECT_EQ(1536u, read_host_file(host).size());
  init_leaf(n1, 0, b2, 512);
  init_leaf(n2, b1, 0, 512);
  // The two leaves are linked by hand, so the chain's ends must be named too; free_node is
  // expected to move them.
  h->file->first_leaf = b1;
  h->file->last_leaf = b2;
  ASSERT_EQ(1, bt_release_changed(h, n2, false, 0));

  // Freeing the first leaf of a chain of two: the second becomes first.
  ASSERT_EQ(1, free_node(h, b1, n1));
  ASSERT_EQ(1, bt_release_changed(h, n1, false, 0));
  EXPECT_EQ(b1, h->file->free_head);
  EXPECT_EQ(b2, h->file->first_leaf);
  EXPECT_EQ(0, node_prev(block_bytes(h, b2).data()));
  // A freed block has 0 as its left child, unlike a leaf with -1 or a branch with a block number.
  EXPECT_EQ(0, node_left_child(block_bytes(h, b1).data()));

  // The earlier n2 was given back, so the block has to be fetched again before it is freed.
  n2 = node_get(h, b2, NODE_LEAF, 0);
  ASSERT_NE(nullptr, n2);
  ASSERT_EQ(1, free_node(h, b2, n2));
  ASSERT_EQ(1, bt_release_changed(h, n2, false, 0));
  EXPECT_EQ(b2, h->file->free_head);  // the chain is last freed, first reused
  // Free blocks are chained through the field that holds the previous node while a node is in use.
  EXPECT_EQ(b1, node_prev(block_bytes(h, b2).data()));
  EXPECT_EQ(0, h->file->first_leaf);
  EXPECT_EQ(0, h->file->last_leaf);

  ASSERT_EQ(1, allocate_node(h, &b3, &n3));
  EXPECT_EQ(b2, b3);
  EXPECT_EQ(b1, h->file->free_head);
  // A reused block leaves last_block alone; only the third allocation, with the free chain empty,
  // adds block 3 and brings the file to 4 x 512 = 2048 bytes.
  EXPECT_EQ(2, h->file->last_block);
  init_leaf(n3, 0, 0, 512);
  ASSERT_EQ(1, bt_release_changed(h, n3, false, 0));
  ASSERT_EQ(1, allocate_node(h, &b3, &n3));
  EXPECT_EQ(b1, b3);
  EXPECT_EQ(0, h->file->free_head);
  init_leaf(n3, 0, 0, 512);
  ASSERT_EQ(1, bt_release_changed(h, n3, false, 0));
  ASSERT_EQ(1, allocate_node(h, &b3, &n3));
  EXPECT_EQ(3, b3);
  EXPECT_EQ(2048u, read_host_file(host).size());
  bt_release(h, n3, 0);
}

TEST_F(BtreeBuiltTree, FreeingAMiddleNodeLinksItsNeighbours) {
  int32_t first = h->file->first_leaf, v = 0;
  ASSERT_EQ(1, read_next_node(h, first, &v));
  const int32_t middle = v;
  ASSERT_EQ(1, read_next_node(h, middle, &v));
  const int32_t third = v;
  uint8_t* n = node_get(h, middle, NODE_LEAF, 0);
  ASSERT_NE(nullptr, n);
  ASSERT_EQ(1, free_node(h, middle, n));
  ASSERT_EQ(1, bt_release_changed(h, n, false, 0));
  EXPECT_EQ(third, node_next(block_bytes(h, first).data()));
  EXPECT_EQ(first, node_prev(block_bytes(h, third).data()));
  // Neither end of the chain changes when a middle leaf goes; only the links of its two neighbours
  // do.
  EXPECT_EQ(first, h->file->first_leaf);
  EXPECT_EQ(middle, h->file->free_head);
}

TEST_F(BtreeNode, AllocationFromADamagedFreeChainIsRefused) {
  int32_t b = 0;
  uint8_t* n = fresh_leaf(&b);
  ASSERT_EQ(1, bt_release_changed(h, n, false, 0));
  // The block's left child is -1, not the 0 of a freed block. Handing it out would overwrite
  // entries still in use.
  h->file->free_head = b;  // names a live leaf
  uint8_t* got = nullptr;
  EXPECT_EQ(-1, allocate_node(h, &b, &got));
  EXPECT_EQ(BT_DAMAGED, btree_error);
  EXPECT_EQ(23, btree_error_at);
  h->file->free_head = 7;  // beyond last_block
  EXPECT_EQ(-1, allocate_node(h, &b, &got));
  EXPECT_EQ(BT_DAMAGED, btree_error);
}

TEST_F(BtreeNode, AllocationReportsAFailedWrite) {
  dos_fault_set(DOS_FAULT_WRITE, 1);
  int32_t b = 0;
  uint8_t* n = nullptr;
  // The file grows during the allocation, so the failed write appears in this call's result and
  // not later at a release.
  EXPECT_EQ(-1, allocate_node(h, &b, &n));
  EXPECT_EQ(BT_WRITE, btree_error);
  EXPECT_EQ(23, btree_error_at);
  // The fault is set without reference to a handle or session, so it is cleared here, before the
  // fixture is taken down.
  dos_fault_clear();
}

}  // namespace
