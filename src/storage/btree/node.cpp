// Nodes: soundness of untrusted blocks, the order of entries, the search in
// one node, the derived sizes, placing and removing one entry in place, the
// descent from the root, and the allocation and freeing of node blocks.
//
// Locations: 20 locate_leaf, 21 insert_entry, 23 allocate_node, 24 reading
// left_child, 30 child_for, 31 leftmost_leaf, 32 / 33 setting next_node /
// prev_node, 39 reading next_node, 41 reading entry_count.
#include "storage/btree/node.h"

#include <vector>

#include "storage/pool/pool.h"

namespace {

// Releases a node after a failure found in it and reports that failure, not
// one the release might add.
int release_and_fail(btree_handle* h, uint8_t* n, int cls, int at, std::source_location where = std::source_location::current()) {
  // The release runs first because btree_fail comes last, so its class and location are what the
  // caller finds in the error pair.
  bt_release(h, n, at);
  return btree_fail(cls, at, where);
}

// Places one entry at slot i >= 0; nothing changes when it does not fit.
int place_entry(btree_handle* h, const key_arg* k, uint8_t* n, int i) {
  const int bs = h->file->block_size;
  const int count = node_count(n);
  // A branch that still has entry_count -1 is refused here. insert_entry gives such a node its
  // first child without coming this way.
  if (count < 0 || i < 0 || i > count || k->key_length < 0) return btree_fail(BT_DAMAGED, 21);
  const int ss = node_slot_size(n);
  // Entries are ordered, so an equal key can stand only directly at or before slot i. Equality is
  // the handle's comparison, so the bytes kept may differ from k's.
  int share = -1;
  if (i < count && same_key(h, k, n, i)) share = i;
  else if (i > 0 && same_key(h, k, n, i - 1)) share = i - 1;

  const int top = node_key_top(n);
  const int text = share >= 0 ? 0 : k->key_length;
  // With 512-byte blocks and keys of 3, 4 and 5 bytes at 500, 503 and 507, a 2-byte key for slot 1
  // gets end = 503. Bytes 500..502 move down to 498..500, the new text fills 501..502, key_top
  // becomes 498 and entry 0's offset becomes 498.
  const int end = i == count ? bs : slot_key_offset(n, i);  // text of the new entry ends here
  // The slot array grows upward and the text grows downward, so the array with one more slot must
  // end at or below the lowered key_top. This test stands before the first write to the node.
  if (NODE_HEADER + (count + 1) * ss > top - text || end < top || end > bs) return btree_fail(BT_DAMAGED, 21);

  // A key taken from this very node would be overwritten by the moves below.
  std::vector<uint8_t> copy;
  const uint8_t* key = k->key;
  if (text > 0 && key >= n && key < n + bs) {
    copy.assign(key, key + text);
    key = copy.data();
  }

  // The offset and length are read before the slots move, because share is an index into the old
  // slot order.
  int off = share >= 0 ? slot_key_offset(n, share) : end - text;
  int len = share >= 0 ? slot_key_length(n, share) : text;
  uint8_t* s = node_slot(n, i);
  std::memmove(s + ss, s, static_cast<size_t>(count - i) * ss);
  put16(s, off);
  put16(s + 2, len);
  put32(s + 4, k->ref);
  if (ss == BRANCH_SLOT) put32(s + 8, k->child);
  set_count(n, count + 1);

  if (text > 0) {
    std::memmove(n + top - text, n + top, static_cast<size_t>(end - top));
    std::memcpy(n + end - text, key, static_cast<size_t>(text));
    set_key_top(n, top - text);
    // Only the text of entries before i moved down. Entries after i keep their offsets, and a
    // shared insertion moves no text at all.
    for (int j = 0; j < i; ++j) set_slot_key_offset(n, j, slot_key_offset(n, j) - text);
  }
  return 1;
}

using read_fn = int32_t (*)(const uint8_t*);

int read_field(btree_handle* h, int32_t block, read_fn field, int32_t* value, int at) {
  if (!block_in_range(h->file, block)) return btree_fail(BT_DAMAGED, at);
  uint8_t* n = bt_get(h, block, at);
  if (n == nullptr) return -1;
  int32_t v = field(n);
  // The value is handed out after the release has succeeded, so a failed read leaves the caller's
  // variable as it was.
  if (bt_release(h, n, at) < 0) return -1;
  *value = v;
  return 1;
}

using write_fn = void (*)(uint8_t*, int32_t);

int write_field(btree_handle* h, int32_t block, write_fn field, int32_t value, int at) {
  // A write goes through node_get, so the block must be a sound node. A free block is refused,
  // since its left_child 0 is neither the leaf mark nor a block in range.
  uint8_t* n = node_get(h, block, NODE_ANY, at);
  if (n == nullptr) return -1;
  field(n, value);
  return bt_release_changed(h, n, false, at);
}

}  // namespace

// --- Soundness -------------------------------------------------------------------

bool node_sound(const index_file* f, const uint8_t* n) {
  const int bs = f->block_size;
  const int32_t lc = node_left_child(n);
  const bool leaf = lc == LEAF_MARK;
  if (!leaf && !block_in_range(f, lc)) return false;
  if (!link_in_range(f, node_prev(n)) || !link_in_range(f, node_next(n))) return false;
  const int ss = leaf ? LEAF_SLOT : BRANCH_SLOT;
  const int count = node_count(n);
  // In a 512-byte block the slots have 496 bytes, which bounds a leaf at 62 entries and a branch
  // at 41. Bounding the count first keeps the slot reads below inside the block.
  if (count < (leaf ? 0 : -1) || count > (bs - NODE_HEADER) / ss) return false;
  const int used = count > 0 ? count : 0;
  const int top = node_key_top(n);
  if (top < NODE_HEADER + used * ss || top > bs) return false;
  int run = top;  // where the next unshared text must start
  for (int i = 0; i < used; ++i) {
    if (slot_key_length(n, i) < 0) return false;
    // An entry that shares with the one before it adds no text. Offsets 500, 500, 503 with lengths
    // 3, 3, 9 take run from 500 to 503 and then to 512, the block end.
    if (!(i > 0 && slots_share(n, i, i - 1))) {
      if (slot_key_offset(n, i) != run) return false;
      run += slot_key_length(n, i);
      if (run > bs) return false;
    }
    if (!leaf && !block_in_range(f, slot_child(n, i))) return false;
  }
  // With no entries run is still key_top, so an empty node must have key_top equal to the block
  // size.
  return run == bs;
}

uint8_t* node_get(btree_handle* h, int32_t block, node_kind kind, int at, std::source_location where) {
  if (!block_in_range(h->file, block)) {
    btree_fail(BT_DAMAGED, at, where);
    return nullptr;
  }
  uint8_t* n = bt_get(h, block, at, where);
  if (n == nullptr) return nullptr;
  // A node is checked once after it came from the file; the operations that
  // change a node in the pool keep it sound.
  pool_buffer* b = pool_buffer_at(n);
  // The soundness check is skipped for a buffer already marked, but the kind is tested on each
  // call, because the mark says nothing about leaf or branch.
  bool ok = (b->checked != 0 || node_sound(h->file, n)) &&
            (kind == NODE_ANY || (kind == NODE_LEAF) == node_is_leaf(n));
  if (!ok) {
    release_and_fail(h, n, BT_DAMAGED, at, where);
    return nullptr;
  }
  b->checked = 1;
  return n;
}

// --- Order and search ------------------------------------------------------------

int compare_entry(btree_handle* h, const uint8_t* key, int16_t length, int32_t ref, const uint8_t* n, int i) {
  int c = h->compare(key, length, slot_key(n, i), slot_key_length(n, i));
  if (c != 0) return c < 0 ? -1 : 1;
  // The refs are compared, not subtracted, since the difference of two distant 32-bit numbers can
  // overflow.
  int32_t r = slot_ref(n, i);
  return ref < r ? -1 : (ref > r ? 1 : 0);
}

node_hit node_search(btree_handle* h, const key_arg* k, const uint8_t* n) {
  const int count = node_count(n);
  // This covers an entry_count of -1 too. For a branch with count 0 the result {1, 0} leads
  // descent_child to position -1, the leftmost child.
  if (count <= 0) return {1, 0};
  int lo = 0, hi = count - 1, mid = 0, r = 0;
  while (lo <= hi) {
    mid = (lo + hi) / 2;
    r = compare_entry(h, k->key, k->key_length, k->ref, n, mid);
    if (r == 0) return {0, mid};
    if (r < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  // The last probe need not be the entry at the insertion point, so that one is compared again.
  // Among equal texts with refs 10, 20, 30, a search for 15 probes 20 and then 10, ending with r =
  // 1 and i = 1; comparing with 20 gives the result {-1, 1}. When i equals count, r is already 1.
  int i = r > 0 ? mid + 1 : mid;
  if (i < count) r = compare_entry(h, k->key, k->key_length, k->ref, n, i);
  return {r, i};
}

int same_key(btree_handle* h, const key_arg* k, const uint8_t* n, int i) {
  return h->compare(k->key, k->key_length, slot_key(n, i), slot_key_length(n, i)) == 0 ? 1 : 0;
}

int same_key_pair(btree_handle* h, const uint8_t* a, int i, const uint8_t* b, int j) {
  return h->compare(slot_key(a, i), slot_key_length(a, i), slot_key(b, j), slot_key_length(b, j)) == 0 ? 1 : 0;
}

// --- Sizes -----------------------------------------------------------------------

int span(const uint8_t* n, int first, int last) {
  if (first < 0) first = 0;
  if (first > last) return 0;
  // Packed text makes the range one contiguous stretch, so shared copies are counted once without
  // looking for them. Offsets 500, 500, 503 with lengths 3, 3, 9 in a leaf give 3 * 8 + 12 = 36. A
  // range that starts inside a shared group still counts that text in full.
  return (last - first + 1) * node_slot_size(n) +
         (slot_key_offset(n, last) + slot_key_length(n, last) - slot_key_offset(n, first));
}

int node_used(btree_handle* h, const uint8_t* n) {
  int count = node_count(n);
  if (count < 0) count = 0;
  return NODE_HEADER + count * node_slot_size(n) + (h->file->block_size - node_key_top(n));
}

int entry_fits(btree_handle* h, const key_arg* k, const uint8_t* n, int i, int first, int last) {
  // The node is treated as if it held just first..last, which lets a caller test a planned
  // division before moving anything. An empty range tests against an empty node.
  int available = h->file->block_size - NODE_HEADER - span(n, first, last);
  bool share = false;
  if (first <= last && i >= first && i <= last + 1)
    share = (i > first && same_key(h, k, n, i - 1)) || (i <= last && same_key(h, k, n, i));
  // With 16 bytes available in a leaf, an 8-byte key just fits and a 9-byte key does not, while a
  // key that shares needs 8 bytes whatever its length.
  int needed = node_slot_size(n) + (share ? 0 : k->key_length);
  return available >= needed ? 1 : 0;
}

// --- Editing ---------------------------------------------------------------------

int insert_entry(btree_handle* h, const key_arg* k, uint8_t* n, int i) {
  if (node_is_leaf(n) || i != -1) return place_entry(h, k, n, i);
  // The first child of an empty branch needs no separator, so k's key and ref are not stored.
  if (node_count(n) == -1) {
    set_left_child(n, k->child);
    set_count(n, 0);
    return 1;
  }
  // The old leftmost child becomes entry 0 and needs a separator: the first
  // entry of its leftmost leaf.
  const int32_t old = node_left_child(n);
  int32_t leaf_block = 0;
  if (leftmost_leaf(h, old, &leaf_block) < 0) return -1;
  uint8_t* leaf = node_get(h, leaf_block, NODE_LEAF, 21);
  if (leaf == nullptr) return -1;
  if (node_count(leaf) < 1) return release_and_fail(h, leaf, BT_DAMAGED, 21);
  // sep.key points into the pinned leaf, so the leaf must stay pinned until place_entry has copied
  // the text.
  key_arg sep{slot_key(leaf, 0), slot_key_length(leaf, 0), slot_ref(leaf, 0), k->allow_dup, old};
  int r = place_entry(h, &sep, n, 0);
  // left_child changes after the separator is in place. If place_entry fails, the old child is
  // still reachable through left_child.
  if (r == 1) set_left_child(n, k->child);
  if (bt_release(h, leaf, 21) < 0) return -1;
  return r;
}

void remove_entry(uint8_t* n, int i) {
  const int count = node_count(n);
  if (!node_is_leaf(n) && i == -1) {
    if (count <= 0) {
      if (count == 0) set_count(n, -1);  // the node has no child left
      return;
    }
    // The child is copied out before slot 0 is removed. With left_child 5 and entry 0 leading to
    // 8, the branch afterwards starts with 8, and the code below drops slot 0.
    set_left_child(n, slot_child(n, 0));  // entry 0's separator goes, its child stays
    i = 0;
  }
  if (i < 0 || i >= count) return;
  const int ss = node_slot_size(n);
  // Offset, length and sharing are taken before the slots close up, since afterwards slot i holds
  // the next entry.
  const int off = slot_key_offset(n, i), len = slot_key_length(n, i);
  const bool shared = (i > 0 && slots_share(n, i, i - 1)) || (i < count - 1 && slots_share(n, i, i + 1));
  uint8_t* s = node_slot(n, i);
  std::memmove(s, s + ss, static_cast<size_t>(count - 1 - i) * ss);
  std::memset(node_slot(n, count - 1), 0, ss);
  set_count(n, count - 1);
  const int top = node_key_top(n);
  if (shared || len <= 0 || off < top) return;
  // The text before the removed key moves up to close the gap. With keys of 3, 4 and 5 bytes at
  // 500, 503 and 507, removing entry 1 moves bytes 500..502 to 504..506, sets key_top to 504 and
  // zeroes 500..503. Entry 0's offset becomes 504, while the last entry keeps 507.
  std::memmove(n + top + len, n + top, static_cast<size_t>(off - top));
  std::memset(n + top, 0, static_cast<size_t>(len));
  set_key_top(n, top + len);
  for (int j = 0; j < i; ++j) set_slot_key_offset(n, j, slot_key_offset(n, j) + len);
}

void init_leaf(uint8_t* n, int32_t prev, int32_t next, int block_size) {
  set_left_child(n, LEAF_MARK);
  set_prev(n, prev);
  set_next(n, next);
  set_count(n, 0);
  set_key_top(n, block_size);
}

void init_branch(uint8_t* n, int32_t leftmost, int32_t prev, int32_t next, int block_size) {
  // leftmost must not be LEAF_MARK, or the node would read as a leaf with 8-byte slots. While the
  // count is -1, insert_entry at -1 overwrites this value and descent_child refuses the node.
  set_left_child(n, leftmost);
  set_prev(n, prev);
  set_next(n, next);
  set_count(n, -1);
  set_key_top(n, block_size);
}

// --- Descent ---------------------------------------------------------------------

int descent_child(const uint8_t* n, node_hit hit, int32_t* child, int* pos, int at) {
  if (node_count(n) < 0) return btree_fail(BT_DAMAGED, at);
  // With separators 10 and 20, a search for 15 hits {-1, 1} and descends at position 0, a search
  // for 5 hits {-1, 0} and takes left_child at -1, and an exact match on 20 descends at position
  // 1.
  int p = hit.result == 0 ? hit.index : hit.index - 1;
  *pos = p;
  *child = child_at(n, p);
  return 1;
}

int child_for(btree_handle* h, const key_arg* k, int32_t block, int32_t* child, int* pos) {
  uint8_t* n = node_get(h, block, NODE_BRANCH, 30);
  if (n == nullptr) return -1;
  int32_t c = 0;
  int p = 0;
  if (descent_child(n, node_search(h, k, n), &c, &p, 30) < 0) return release_and_fail(h, n, BT_DAMAGED, 30);
  if (bt_release(h, n, 30) < 0) return -1;
  *child = c;
  *pos = p;
  return 1;
}

int leftmost_leaf(btree_handle* h, int32_t block, int32_t* leaf) {
  int32_t b = block;
  // The bound also ends the walk when damaged links form a circle. Started at the root of a tree
  // of height 3, it reads at most three nodes.
  for (int level = 0; level < h->file->height; ++level) {
    uint8_t* n = node_get(h, b, NODE_ANY, 31);
    if (n == nullptr) return -1;
    int32_t lc = node_left_child(n);
    if (bt_release(h, n, 31) < 0) return -1;
    if (lc == LEAF_MARK) {
      *leaf = b;
      return 1;
    }
    b = lc;
  }
  return btree_fail(BT_DAMAGED, 31);  // deeper than the tree is high
}

int descend_to_leaf(btree_handle* h, const key_arg* k, leaf_spot* spot, int at) {
  const index_file* f = h->file;
  if (f->root == 0) return btree_fail(BT_EMPTY_TREE, at);
  int32_t b = f->root;
  for (int depth = 1;; ++depth) {
    uint8_t* n = node_get(h, b, NODE_ANY, at);
    if (n == nullptr) return -1;
    node_hit hit = node_search(h, k, n);
    if (node_is_leaf(n)) {
      // The results are copied out of the node while it is pinned, and reach the caller once the
      // release has succeeded.
      leaf_spot s{b, hit, node_count(n), node_next(n)};
      if (bt_release(h, n, at) < 0) return -1;
      *spot = s;
      return 1;
    }
    int32_t child = 0;
    int pos = 0;
    // depth counts the nodes read so far, this one included. In a tree of height 2 the second node
    // must be a leaf, so a branch there is damage and the loop cannot run on.
    if (depth >= f->height || descent_child(n, hit, &child, &pos, at) < 0)
      return release_and_fail(h, n, BT_DAMAGED, at);
    if (bt_release(h, n, at) < 0) return -1;
    b = child;
  }
}

int locate_leaf(btree_handle* h, const key_arg* k, int32_t* leaf, int* index, int* found) {
  leaf_spot s{};
  // When the entry is not found, index is the slot in this leaf where it would be inserted, which
  // may equal the leaf's entry count.
  if (descend_to_leaf(h, k, &s, 20) < 0) return -1;
  *leaf = s.leaf;
  *index = s.hit.index;
  *found = s.hit.result == 0 ? 1 : 0;
  return 1;
}

// --- Blocks ----------------------------------------------------------------------

int allocate_node(btree_handle* h, int32_t* block, uint8_t** node) {
  index_file* f = h->file;
  if (f->free_head != 0) {
    int32_t b = f->free_head;
    if (!block_in_range(f, b)) return btree_fail(BT_DAMAGED, 23);
    uint8_t* n = bt_get(h, b, 23);
    if (n == nullptr) return -1;
    // Handing out a live node or following a link out of the file would
    // damage the tree further.
    if (node_left_child(n) != 0 || !link_in_range(f, node_prev(n)) || node_prev(n) == b)
      return release_and_fail(h, n, BT_DAMAGED, 23);
    // The head moves on after the checks, so a refused block leaves the free chain unchanged. The
    // node still carries its old header when it is handed out.
    f->free_head = node_prev(n);
    *block = b;
    *node = n;
    return 1;
  }
  // The second test keeps last_block + 1 from overflowing.
  if (f->last_block < 0 || f->last_block == INT32_MAX) return btree_fail(BT_DAMAGED, 23);
  int32_t b = f->last_block + 1;
  uint8_t* n = bt_new(h, b, 23);
  if (n == nullptr) return -1;
  // The block is counted once the pool has delivered its buffer, so a failed bt_new leaves
  // last_block unchanged.
  ++f->last_block;
  if (bt_release_changed(h, n, true, 23) < 0) return -1;
  n = bt_get(h, b, 23);
  if (n == nullptr) return -1;
  *block = b;
  *node = n;
  return 1;
}

int free_node(btree_handle* h, int32_t block, uint8_t* n) {
  index_file* f = h->file;
  // Both links are read first because prev_node is reused below as the free chain's link.
  const int32_t prev = node_prev(n), next = node_next(n);
  // This must run before left_child is set to 0, after which the node no longer reads as a leaf.
  if (node_is_leaf(n)) {
    if (prev == 0) f->first_leaf = next;
    if (next == 0) f->last_leaf = prev;
  }
  // The neighbours are joined past the node: freeing 7 in the chain 4, 7, 9 makes 9 the next of 4
  // and 4 the prev of 9. A failure here returns before the block enters the free chain.
  if (prev != 0 && write_next_node(h, prev, next) < 0) return -1;
  if (next != 0 && write_prev_node(h, next, prev) < 0) return -1;
  set_prev(n, f->free_head);
  set_left_child(n, 0);
  pool_buffer_at(n)->checked = 0;  // a free block is no node: a later get checks it again
  f->free_head = block;
  return 1;
}

int read_left_child(btree_handle* h, int32_t block, int32_t* value) {
  return read_field(h, block, node_left_child, value, 24);
}

int read_next_node(btree_handle* h, int32_t block, int32_t* value) {
  return read_field(h, block, node_next, value, 39);
}

int read_prev_node(btree_handle* h, int32_t block, int32_t* value) {
  return read_field(h, block, node_prev, value, 39);
}

int read_entry_count(btree_handle* h, int32_t block, int* value) {
  int32_t v = 0;
  // The lambda widens the signed 16-bit count to the type read_field expects and keeps the sign,
  // so a branch without a child yields -1.
  if (read_field(h, block, [](const uint8_t* n) { return static_cast<int32_t>(node_count(n)); }, &v, 41) < 0)
    return -1;
  *value = v;
  return 1;
}

int write_next_node(btree_handle* h, int32_t block, int32_t value) {
  return write_field(h, block, set_next, value, 32);
}

int write_prev_node(btree_handle* h, int32_t block, int32_t value) {
  return write_field(h, block, set_prev, value, 33);
}
