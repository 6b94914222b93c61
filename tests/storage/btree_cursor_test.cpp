// The cursor: searches, moves at both ends and across leaves, reading at the
// cursor, and failed reads that leave the cursor where it was.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "storage/btree/cursor.h"
#include "support/tree_build.h"

namespace {

constexpr const char* PATH = "C:\\CURSOR.IDX";

// The pointer goes into the string's own buffer, so the string must outlive the call that uses it.
// The length travels separately, which is how the empty key can be passed.
const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
int16_t length_of(const std::string& s) { return static_cast<int16_t>(s.size()); }

// Block and index count as well as state: a cursor that has run off an end but still names a block
// is not equal to BEFORE_FIRST or AFTER_LAST.
bool same(const position& a, const position& b) {
  return a.state == b.state && a.block == b.block && a.index == b.index;
}

// The state of a cursor off an end is the code the move returned: -2 from cbtprev, -3 from
// cbtnext. State 1 means the cursor is on an entry, and then block and index say which.
constexpr position BEFORE_FIRST{-2, -1, -1};
constexpr position AFTER_LAST{-3, -1, -1};

TEST(BtreeCursorOnEmptyTree, MovesAndSearchesEndAtTheEnds) {
  btree_session session;
  btree_handle* h = cbtcreate(PATH, nullptr, 512);
  ASSERT_NE(nullptr, h);
  // A marker value: no call below finds an entry, so none may write the reference, and it must
  // still be 77 at the end.
  int32_t ref = 77;
  EXPECT_EQ(-3, cbtnext(h, &ref));  // from before the first straight to after the last
  EXPECT_TRUE(same(AFTER_LAST, h->current));
  EXPECT_EQ(-3, cbtnext(h, &ref));
  EXPECT_EQ(-2, cbtprev(h, &ref));  // through the move to the last entry
  EXPECT_TRUE(same(BEFORE_FIRST, h->current));
  EXPECT_EQ(-2, cbtprev(h, &ref));
  EXPECT_EQ(-2, cbtlast(h, &ref));
  std::string k = "abc";
  EXPECT_EQ(-3, cbtfind(h, bytes_of(k), length_of(k), &ref));
  EXPECT_TRUE(same(AFTER_LAST, h->current));
  // The failed cbtfind already left the cursor after the last entry. Putting it back at the start
  // makes the next check prove that cbtfindexact moves it too.
  h->current = BEFORE_FIRST;
  EXPECT_EQ(-3, cbtfindexact(h, bytes_of(k), length_of(k), &ref));
  EXPECT_TRUE(same(AFTER_LAST, h->current));
  EXPECT_EQ(77, ref);
  EXPECT_EQ(0, btree_error);
}

// Seventeen entries, three to a leaf, two children to a branch: six leaves
// and four levels.
class CursorTest : public ::testing::Test {
 protected:
  btree_session session;
  btree_handle* h = nullptr;
  // Sorted by folded key, then by signed reference. The references are all different, so a
  // reference alone tells which entry a call reached. The "abc" entries run over a leaf boundary:
  // -7 and 3 end the first leaf, 8 starts the second.
  std::vector<tree_entry> entries = {
      {"", 4},       {"abc", -7},  {"abc", 3},   {"abc", 8},   {"b", 0},      {"banana", 2},
      {"cherry", 5}, {"date", 6},  {"fig", 7},   {"grape", 9}, {"kiwi", 10},  {"lemon", 11},
      {"mango", 12}, {"melon", 13}, {"peach", 14}, {"pear", 15}, {"plum", 16},
  };
  std::vector<int32_t> leaves;  // in chain order

  void SetUp() override {
    h = cbtcreate(PATH, nullptr, 512);
    ASSERT_NE(nullptr, h);
    // 17 entries at three to a leaf give 6 leaves, the last holding two; at two children to a
    // branch these need 3, then 2, then 1 branches, hence height 4. The leaf positions and read
    // counts in the tests rest on this shape.
    ASSERT_EQ(1, tree_build(h, entries, 3, 2));
    ASSERT_EQ(4, h->file->height);
    tree_check_result r = tree_check(h);
    ASSERT_TRUE(r.ok) << r.message;
    // The leaf chain ends at block number 0. Block numbers are taken from the file, so the tests
    // can name a leaf by its place in the chain.
    for (int32_t b = h->file->first_leaf; b != 0; b = node_next(block_bytes(h, b).data())) leaves.push_back(b);
    ASSERT_EQ(6u, leaves.size());
  }

  // Closes every handle and opens the file again, so nothing is cached.
  void reopen() {
    ASSERT_EQ(1, cbtclose(h));
    h = cbtopen(PATH, nullptr);
    ASSERT_NE(nullptr, h);
  }
};

using BtreeCursor = CursorTest;

TEST_F(BtreeCursor, FindLandsOnTheFirstEntryNotBelowTheKey) {
  struct {
    const char* key;
    // 2 when the entry landed on has the key searched for, 3 when it is the next higher one.
    int result;
    int32_t ref;  // of the entry landed on
  } cases[] = {
      {"abc", 2, 3},      // a negative reference sorts before 0 and is passed over
      {"ABC", 2, 3},      // folded comparison
      {"ab", 3, -7},      // a proper prefix lands on the stored key
      {"", 2, 4},         // the empty key
      {"ba", 3, 2},       // inside a leaf
      {"c", 3, 5},        // after a leaf's last entry: the next leaf's first
      {"h", 3, 10},
      {"pear", 2, 15},
      {"plum", 2, 16},
  };
  for (auto& c : cases) {
    std::string key = c.key;
    int32_t ref = -999;
    EXPECT_EQ(c.result, cbtfind(h, bytes_of(key), length_of(key), &ref)) << key;
    EXPECT_EQ(c.ref, ref) << key;
    EXPECT_EQ(1, h->current.state);
    // Each entry point tested leaves its own number in btree_op: 17 for cbtfind, 18 for
    // cbtfindexact, 8 for cbtlast, 9 for cbtnext and 10 for cbtprev.
    EXPECT_EQ(17, btree_op);
  }
  std::string c = "c";
  int32_t ref = 0;
  ASSERT_EQ(3, cbtfind(h, bytes_of(c), 1, &ref));
  // "c" sorts after "banana", the last entry of leaves[1]. The cursor must name "cherry" as index
  // 0 of leaves[2], not as index 3 of the leaf before.
  EXPECT_TRUE(same(position{1, leaves[2], 0}, h->current));
  std::string z = "zzz";
  ref = -999;
  EXPECT_EQ(-3, cbtfind(h, bytes_of(z), 3, &ref));
  EXPECT_TRUE(same(AFTER_LAST, h->current));
  EXPECT_EQ(-999, ref);
}

TEST_F(BtreeCursor, FindExactNeedsTheKeyAndTheReference) {
  struct {
    const char* key;
    // The reference is part of the search and is overwritten with that of the entry landed on:
    // ("abc", 4) falls between 3 and 8 and gives 3 with 8, while ("abc", 9) passes the last "abc"
    // and gives "b" with 0.
    int32_t ref_in;
    int result;
    int32_t ref_out;
  } cases[] = {
      {"abc", -7, 2, -7}, {"abc", 8, 2, 8},  {"ABC", 3, 2, 3},  {"abc", 4, 3, 8},
      {"abc", 9, 3, 0},   {"abc", -8, 3, -7}, {"b", 1, 3, 2},    {"plum", 16, 2, 16},
  };
  for (auto& c : cases) {
    std::string key = c.key;
    int32_t ref = c.ref_in;
    EXPECT_EQ(c.result, cbtfindexact(h, bytes_of(key), length_of(key), &ref)) << key << " " << c.ref_in;
    EXPECT_EQ(c.ref_out, ref) << key << " " << c.ref_in;
    EXPECT_EQ(18, btree_op);
  }
  std::string plum = "plum";
  // One above the reference stored with "plum", so the pair sorts after every entry and the
  // reference passed in stays as it was.
  int32_t ref = 17;
  EXPECT_EQ(-3, cbtfindexact(h, bytes_of(plum), 4, &ref));
  EXPECT_EQ(17, ref);
}

TEST_F(BtreeCursor, WalksTheWholeTreeBothWays) {
  EXPECT_EQ(entries, cursor_entries(h));
  std::vector<int32_t> back;
  int32_t ref = 0;
  // The loop ends on the cbtprev that steps off the first entry, which is why the cursor is before
  // the first afterwards.
  for (int r = cbtlast(h, &ref); r == 1; r = cbtprev(h, &ref)) back.push_back(ref);
  std::vector<int32_t> want;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) want.push_back(it->ref);
  EXPECT_EQ(want, back);
  EXPECT_TRUE(same(BEFORE_FIRST, h->current));
}

TEST_F(BtreeCursor, TheLastEntryLeadsOffTheEndAndBack) {
  int32_t ref = 0;
  ASSERT_EQ(1, cbtlast(h, &ref));
  EXPECT_EQ(16, ref);
  EXPECT_EQ(8, btree_op);
  EXPECT_TRUE(same(position{1, leaves[5], 1}, h->current));
  EXPECT_EQ(-3, cbtnext(h, &ref));
  EXPECT_TRUE(same(AFTER_LAST, h->current));
  EXPECT_EQ(-3, cbtnext(h, &ref));
  // Cleared so that the 16 below can only come from cbtprev.
  ref = 0;
  EXPECT_EQ(1, cbtprev(h, &ref));
  EXPECT_EQ(16, ref);
  EXPECT_EQ(10, btree_op);
}

TEST_F(BtreeCursor, TheFirstEntryLeadsOffTheStartAndBack) {
  int32_t ref = 0;
  ASSERT_EQ(1, cbtnext(h, &ref));
  EXPECT_EQ(4, ref);
  EXPECT_EQ(9, btree_op);
  EXPECT_EQ(-2, cbtprev(h, &ref));
  EXPECT_TRUE(same(BEFORE_FIRST, h->current));
  EXPECT_EQ(-2, cbtprev(h, &ref));
  EXPECT_EQ(1, cbtnext(h, &ref));
  EXPECT_EQ(4, ref);
  EXPECT_TRUE(same(position{1, leaves[0], 0}, h->current));
}

TEST_F(BtreeCursor, MovesCrossLeavesAtTheirEnds) {
  // Set by hand on "banana", the last entry of its leaf, so that a single step has to follow the
  // chain.
  h->current = position{1, leaves[1], 2};
  int32_t ref = 0;
  ASSERT_EQ(1, cbtnext(h, &ref));
  EXPECT_TRUE(same(position{1, leaves[2], 0}, h->current));
  EXPECT_EQ(5, ref);
  ASSERT_EQ(1, cbtprev(h, &ref));
  EXPECT_TRUE(same(position{1, leaves[1], 2}, h->current));
  EXPECT_EQ(2, ref);
}

TEST_F(BtreeCursor, TheKeyAtTheCursorIsTheStoredText) {
  std::string upper = "ABC";
  int32_t ref = 0;
  ASSERT_EQ(2, cbtfind(h, bytes_of(upper), 3, &ref));
  uint8_t buf[8];
  // Filled with a byte other than zero, so the four-byte comparison also proves that cbtkey wrote
  // the terminator.
  std::memset(buf, 0xEE, sizeof buf);
  EXPECT_EQ(1, cbtkey(h, buf, sizeof buf));
  EXPECT_EQ(0, std::memcmp(buf, "abc\0", 4));
  EXPECT_EQ(1, position_key_equals(h, bytes_of(upper), 3));
  std::string other = "abd";
  EXPECT_EQ(0, position_key_equals(h, bytes_of(other), 3));
  // Off the entries there is no key to compare, and the answer is a plain 0, not an error.
  h->current = AFTER_LAST;
  EXPECT_EQ(0, position_key_equals(h, bytes_of(upper), 3));
}

TEST_F(BtreeCursor, HandlesOnOneFileHaveTheirOwnCursors) {
  btree_handle* other = cbtopen(PATH, nullptr);
  ASSERT_NE(nullptr, other);
  int32_t ref = 0;
  std::string k = "kiwi";
  ASSERT_EQ(2, cbtfind(h, bytes_of(k), 4, &ref));
  EXPECT_TRUE(same(BEFORE_FIRST, other->current));
  ASSERT_EQ(1, cbtnext(other, &ref));
  EXPECT_EQ(4, ref);
  ASSERT_EQ(1, cbtnext(h, &ref));
  EXPECT_EQ(11, ref);
}

TEST_F(BtreeCursor, EntryPointsRefuseAnUnknownHandle) {
  // The copy has the same contents as a valid handle and is still refused: what counts is which
  // object is passed, not what its fields hold.
  btree_handle fake = *h;
  int32_t ref = 0;
  std::string k = "a";
  EXPECT_EQ(-1, cbtfind(&fake, bytes_of(k), 1, &ref));
  EXPECT_EQ(BT_HANDLE_INVALID, btree_error);
  EXPECT_EQ(-1, cbtnext(nullptr, &ref));
  EXPECT_EQ(BT_HANDLE_INVALID, btree_error);
  EXPECT_EQ(10, btree_error_at);
}

TEST_F(BtreeCursor, AFailedReadLeavesTheCursorWhereItWas) {
  reopen();
  struct {
    const char* what;
    position start;
    long failing_read;  // counted from the call on
    int (*move)(btree_handle*, int32_t*);
    int at;
  } cases[] = {
      {"next", position{1, 0, 1}, 1, cbtnext, 16},
      {"previous onto the previous leaf", position{1, 0, 0}, 2, cbtprev, 17},
      {"last", BEFORE_FIRST, 1, cbtlast, 14},
  };
  for (auto& c : cases) {
    // Each case needs an empty cache, since a block already in memory would not be read and the
    // fault would hit a later read or none. The fault is set only after the reopen, so the reads
    // of opening are not counted.
    reopen();
    position start = c.start;
    // The table's block 0 only holds the place. Stepping back from index 0 reads leaves[1] first
    // and the leaf before it second, so that case fails the second read.
    if (start.state == 1) start.block = leaves[1];
    h->current = start;
    dos_fault_set(DOS_FAULT_READ, c.failing_read);
    int32_t ref = 0;
    EXPECT_EQ(-1, c.move(h, &ref)) << c.what;
    dos_fault_clear();
    EXPECT_EQ(BT_READ, btree_error) << c.what;
    EXPECT_EQ(c.at, btree_error_at) << c.what;
    EXPECT_TRUE(same(start, h->current)) << c.what;
    // The failing path must also release the blocks it had pinned.
    EXPECT_EQ(0, pool_pinned()) << c.what;
  }
  reopen();
  h->current = position{1, leaves[3], 1};
  dos_fault_set(DOS_FAULT_READ, 2);  // the root reads, the branch below it does not
  std::string k = "mango";
  int32_t ref = 0;
  EXPECT_EQ(-1, cbtfind(h, bytes_of(k), 5, &ref));
  dos_fault_clear();
  EXPECT_EQ(BT_READ, btree_error);
  EXPECT_EQ(20, btree_error_at);
  EXPECT_TRUE(same(position{1, leaves[3], 1}, h->current));
  EXPECT_EQ(0, pool_pinned());
}

TEST_F(BtreeCursor, AStaleIndexIsOutsideItsLeaf) {
  // The leaf holds indexes 0 to 2, so 3 is one past its end. cbtnext must report this instead of
  // taking it for a step to the next leaf, and leave the cursor alone.
  h->current = position{1, leaves[0], 3};
  int32_t ref = 0;
  EXPECT_EQ(-1, cbtcurrent(h, &ref));
  EXPECT_EQ(BT_INDEX_RANGE, btree_error);
  EXPECT_EQ(13, btree_error_at);
  EXPECT_EQ(-1, cbtnext(h, &ref));
  EXPECT_EQ(BT_INDEX_RANGE, btree_error);
  EXPECT_EQ(16, btree_error_at);
  EXPECT_TRUE(same(position{1, leaves[0], 3}, h->current));
}

}  // namespace
