// Damaged nodes: every field that points outside its block or its file, and
// every descent deeper than the tree is high, gives class 20 and releases
// every block, never an access outside a block or an endless walk.
#include <gtest/gtest.h>

#include <functional>

#include "storage/btree/cursor.h"
#include "support/tree_build.h"

namespace {

// Builds the same small tree for each row of a table, breaks one field, runs one search, walk or
// insertion, and expects -1, class BT_DAMAGED and no pinned block. A row names the block to patch,
// the change and the operation, and the first test carries them out in that order. The second test
// damages a closed file on the host and opens it again, so the bad node comes from disk and the
// error places are checked too.
constexpr const char* PATH = "C:\\DAMAGE.IDX";

int find(btree_handle* h, const char* key) {
  int32_t ref = 0;
  return cbtfind(h, reinterpret_cast<const uint8_t*>(key), static_cast<int16_t>(std::strlen(key)), &ref);
}

// Walks until a move does not give 1; at most a bound of steps.
int walk(btree_handle* h, bool forward) {
  int32_t ref = 0;
  int r = forward ? (h->current = position{-2, -1, -1}, cbtnext(h, &ref)) : cbtlast(h, &ref);
  // A walk over thirty intact entries ends well within 100 steps. A chain that loops leaves r at 1
  // after the bound, which fails the expected -1 instead of hanging the test.
  for (int steps = 0; r == 1 && steps < 100; ++steps) r = forward ? cbtnext(h, &ref) : cbtprev(h, &ref);
  return r;
}

// The tree of every case: thirty entries, four to a leaf, three children to
// a branch: eight leaves, three branches and the root.
struct damage_case {
  const char* what;
  std::function<int32_t(const tree_parts&)> block;   // 0: the change is to the header in memory
  // Gets the node's bytes for a patched block, but a null pointer when block gave 0, so such a
  // change may touch only the header.
  std::function<void(uint8_t*, const tree_parts&, index_file*)> change;
  std::function<int(btree_handle*)> operation;
};

void set_slot16(uint8_t* n, int slot, int field, int v) { put16(n + NODE_HEADER + slot * LEAF_SLOT + field, v); }

// With four entries to a leaf, k01 lies in the first leaf and k05 in the second, which the first
// branch reaches through its slot 0, not its left child; hence the cases on slot 0 search for k05.
// Some values stay inside the block and break another rule: key_top 20 falls among the slots, and
// key offset 501 only breaks the packing of the text.
const damage_case CASES[] = {
    {"entry_count beyond the block", [](auto& p) { return p.leaf0; }, [](uint8_t* n, auto&, auto) { set_count(n, 0x7FFF); },
     [](btree_handle* h) { return find(h, "k01"); }},
    {"entry_count negative in a leaf", [](auto& p) { return p.leaf0; }, [](uint8_t* n, auto&, auto) { set_count(n, -3); },
     [](btree_handle* h) { return find(h, "k01"); }},
    {"key_top beyond the block", [](auto& p) { return p.leaf0; }, [](uint8_t* n, auto&, auto) { set_key_top(n, 600); },
     [](btree_handle* h) { return find(h, "k01"); }},
    {"key_top over the slots", [](auto& p) { return p.leaf0; }, [](uint8_t* n, auto&, auto) { set_key_top(n, 20); },
     [](btree_handle* h) { return find(h, "k01"); }},
    {"key_offset beyond the block", [](auto& p) { return p.leaf0; }, [](uint8_t* n, auto&, auto) { set_slot16(n, 1, 0, 1000); },
     [](btree_handle* h) { return find(h, "k01"); }},
    {"key_length beyond the block", [](auto& p) { return p.leaf0; }, [](uint8_t* n, auto&, auto) { set_slot16(n, 1, 2, 600); },
     [](btree_handle* h) { return find(h, "k01"); }},
    {"key_length negative", [](auto& p) { return p.leaf0; }, [](uint8_t* n, auto&, auto) { set_slot16(n, 3, 2, -4); },
     [](btree_handle* h) { return find(h, "k01"); }},
    {"key text not packed", [](auto& p) { return p.leaf0; }, [](uint8_t* n, auto&, auto) { set_slot16(n, 0, 0, 501); },
     [](btree_handle* h) { return find(h, "k01"); }},
    {"child beyond last_block", [](auto& p) { return p.branch0; }, [](uint8_t* n, auto&, auto) { put32(node_slot(n, 0) + 8, 9999); },
     [](btree_handle* h) { return find(h, "k05"); }},
    {"root is a free block", [](auto& p) { return p.root; }, [](uint8_t* n, auto&, auto) { set_left_child(n, 0); },
     [](btree_handle* h) { return find(h, "k05"); }},
    {"a branch that is its own child", [](auto& p) { return p.branch0; },
     [](uint8_t* n, auto& p, auto) { put32(node_slot(n, 0) + 8, p.branch0); }, [](btree_handle* h) { return find(h, "k05"); }},
    {"height lower than the tree", [](auto&) { return 0; }, [](uint8_t*, auto&, index_file* f) { f->height = 2; },
     [](btree_handle* h) { return find(h, "k05"); }},
    {"next_node beyond last_block", [](auto& p) { return p.leaf0; }, [](uint8_t* n, auto&, auto) { set_next(n, 9999); },
     [](btree_handle* h) { return walk(h, true); }},
    {"next_node names a branch", [](auto& p) { return p.leaf1; }, [](uint8_t* n, auto& p, auto) { set_next(n, p.branch0); },
     [](btree_handle* h) { return walk(h, true); }},
    {"prev_node beyond last_block", [](auto& p) { return p.leaf1; }, [](uint8_t* n, auto&, auto) { set_prev(n, 9999); },
     [](btree_handle* h) { return walk(h, false); }},
    {"an empty leaf in the chain", [](auto& p) { return p.leaf1; },
     [](uint8_t* n, auto&, auto) { std::memset(n + 12, 0, 500), set_key_top(n, 512); },
     [](btree_handle* h) { return walk(h, false); }},
    {"last_leaf names a branch", [](auto&) { return 0; }, [](uint8_t*, auto& p, index_file* f) { f->last_leaf = p.root; },
     [](btree_handle* h) { return walk(h, false); }},
    {"first_leaf missing", [](auto&) { return 0; }, [](uint8_t*, auto&, index_file* f) { f->first_leaf = 0; },
     [](btree_handle* h) { return walk(h, true); }},
    {"leftmost path that loops", [](auto& p) { return p.branch0; },
     [](uint8_t* n, auto& p, auto) { set_left_child(n, p.branch0); }, [](btree_handle* h) {
       int32_t leaf = 0;
       return leftmost_leaf(h, h->file->root, &leaf);
     }},
    {"separator made from a damaged leaf", [](auto& p) { return p.leaf2; }, [](uint8_t* n, auto&, auto) { set_count(n, 99); },
     [](btree_handle* h) {
       // A new branch whose leftmost child is the damaged leaf gets another
       // leftmost child in front of it, so the damaged leaf must give a separator.
       int32_t damaged = 0, b = 0;
       read_next_node(h, h->file->first_leaf, &damaged);
       read_next_node(h, damaged, &damaged);
       uint8_t* n = nullptr;
       // 0 is not the -1 the test expects, so a failed allocation shows as a failed case and not
       // as damage found.
       if (allocate_node(h, &b, &n) < 0) return 0;
       init_branch(n, damaged, 0, 0, 512);
       set_count(n, 0);
       key_arg k{nullptr, 0, 0, 1, h->file->first_leaf};
       int r = insert_entry(h, &k, n, -1);
       // The result is taken first, because the new block has to be released whether or not the
       // insertion worked; the test wants no pinned block afterwards.
       bt_release_changed(h, n, false, 0);
       return r;
     }},
};

TEST(BtreeDamagedNodes, GiveClass20AndReleaseEveryBlock) {
  for (const damage_case& c : CASES) {
    btree_session session;
    btree_handle* h = cbtcreate(PATH, nullptr, 512);
    ASSERT_NE(nullptr, h);
    ASSERT_EQ(1, tree_build(h, numbered_entries(30), 4, 3));
    // The case that sets the height to 2 is damage only if the real height is 3.
    ASSERT_EQ(3, h->file->height);
    tree_parts p = tree_parts_of(h);
    int32_t block = c.block(p);
    if (block == 0) c.change(nullptr, p, h->file);
    else ASSERT_EQ(1, patch_block(h, block, [&](uint8_t* n) { c.change(n, p, h->file); }));
    // Cleared so that the class checked below comes from the operation and not from building or
    // patching the tree.
    btree_error = 0;
    EXPECT_EQ(-1, c.operation(h)) << c.what;
    EXPECT_EQ(BT_DAMAGED, btree_error) << c.what;
    EXPECT_EQ(0, pool_pinned()) << c.what;
  }
}

TEST(BtreeDamagedNodes, AreFoundInAFileReadFromDisk) {
  btree_session session;
  btree_handle* h = cbtcreate(PATH, nullptr, 512);
  ASSERT_NE(nullptr, h);
  ASSERT_EQ(1, tree_build(h, numbered_entries(30), 4, 3));
  const int32_t leaf = h->file->last_leaf;
  ASSERT_EQ(1, cbtclose(h));
  std::string host = session.drive.at("DAMAGE.IDX");
  std::string bytes = read_host_file(host);
  // Eight leaves, three branches, the root and the header block make 13. Block b starts at b x
  // 512, which the next line relies on.
  ASSERT_EQ(13u * 512, bytes.size());
  bytes[static_cast<size_t>(leaf) * 512 + 15] = 0x7F;  // key_top far beyond the block
  write_host_file(host, bytes);
  h = cbtopen(PATH, nullptr);
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(-1, find(h, "k29"));
  EXPECT_EQ(BT_DAMAGED, btree_error);
  EXPECT_EQ(20, btree_error_at);
  EXPECT_EQ(2, find(h, "k00"));  // the rest of the tree still reads
  int32_t ref = 0;
  // Reaches the same leaf without a key, by way of last_leaf; the place number tells this failure,
  // 14, from that of the search, 20.
  EXPECT_EQ(-1, cbtlast(h, &ref));
  EXPECT_EQ(BT_DAMAGED, btree_error);
  EXPECT_EQ(14, btree_error_at);
  EXPECT_EQ(0, pool_pinned());
}

}  // namespace
