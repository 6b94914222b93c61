// Insertion: the entry point cbtinsert, the descent to the leaf, the level
// insertion with its duplicate rules and overflow test, passing entries to
// the neighbours under the same parent, the repair walk that re-makes the
// separators a parent lost, and the growth of the tree at the root.
//
// Separators. A branch entry's key and ref are those of the first entry of
// the leftmost leaf below its child at the time it is made. When entries pass
// between two children, the separator of the child whose first key changed
// is removed from the parent (the entry whose child it is; a walk that already
// removed it removes nothing) and the repair walk of the parent makes it
// again. A separator is copied out of its leaf before it is inserted, so the
// insertion below it never has that leaf pinned as well.
#include "storage/btree/insert.h"

#include <cassert>
#include <vector>

#include "storage/btree/fixup.h"
#include "storage/btree/split.h"

namespace {

constexpr int MAX_HEIGHT = 40;

bool reshaped(int r) { return r == INSERT_SPLIT || r == INSERT_SHIFTED || r == INSERT_SHIFT_PLACED; }

// The leftmost leaf below `block`, pinned, with at least one entry.
uint8_t* first_leaf_below(btree_handle* h, int32_t block, int at) {
  int32_t leaf = 0;
  if (leftmost_leaf(h, block, &leaf) < 0) return nullptr;
  uint8_t* n = node_get(h, leaf, NODE_LEAF, at);
  if (n != nullptr && node_count(n) < 1) {
    release_node(h, n, false, at, btree_fail(BT_DAMAGED, at));
    return nullptr;
  }
  return n;
}

// A separator: the first entry below a child, copied, leading to `child`.
struct separator {
  std::vector<uint8_t> text;
  key_arg arg{};
};

int separator_of(btree_handle* h, int32_t below, int32_t child, separator* s, int at) {
  uint8_t* leaf = first_leaf_below(h, below, at);
  if (leaf == nullptr) return -1;
  const uint8_t* key = slot_key(leaf, 0);
  s->text.assign(key, key + slot_key_length(leaf, 0));
  s->arg = key_arg{s->text.data(), slot_key_length(leaf, 0), slot_ref(leaf, 0), 1, child};
  return release_node(h, leaf, false, at, 1);
}

// The order of k against the first entry below the branch's leftmost child
// (-1 when the branch has no child at all) into *order; 1 or -1.
int order_at_left(btree_handle* h, const key_arg* k, const uint8_t* n, int* order) {
  if (node_count(n) == -1) {
    *order = -1;
    return 1;
  }
  uint8_t* leaf = first_leaf_below(h, node_left_child(n), 31);
  if (leaf == nullptr) return -1;
  *order = compare_entry(h, k->key, k->key_length, k->ref, leaf, 0);
  return release_node(h, leaf, false, 31, 1);
}

// The slot k takes in node n: the search index, or -1 in a branch when k
// comes before the first entry below the leftmost child (it then becomes the
// new leftmost child). Class 18 when k equals an entry or that first entry.
int slot_for(btree_handle* h, const key_arg* k, const uint8_t* n, int* slot) {
  node_hit hit = node_search(h, k, n);
  if (hit.result == 0) return btree_fail(BT_DUPLICATE_PAIR, 21);
  int i = hit.index;
  if (!node_is_leaf(n) && i == 0) {
    int order = 0;
    if (order_at_left(h, k, n, &order) < 0) return -1;
    if (order == 0) return btree_fail(BT_DUPLICATE_PAIR, 21);
    if (order < 0) i = -1;
  }
  *slot = i;
  return 1;
}

// Whether k does not fit node n at slot i: 1 (overflow), 0, or -1. An empty
// leaf or a branch without a child takes anything; at slot -1 of a branch the
// entry really added is the separator of the old leftmost child, at slot 0.
int overflows(btree_handle* h, const key_arg* k, const uint8_t* n, int i) {
  const int count = node_count(n);
  if (node_is_leaf(n) ? count == 0 : count == -1) return 0;
  if (node_is_leaf(n) || i >= 0) return entry_fits(h, k, n, i, 0, count - 1) ? 0 : 1;
  uint8_t* leaf = first_leaf_below(h, node_left_child(n), 21);
  if (leaf == nullptr) return -1;
  key_arg sep{slot_key(leaf, 0), slot_key_length(leaf, 0), slot_ref(leaf, 0), 1, 0};
  int fits = entry_fits(h, &sep, n, 0, 0, count - 1);
  return release_node(h, leaf, false, 21, fits ? 0 : 1);
}

// Places k at slot i of node `block` and, in a leaf, moves the positions.
int place(btree_handle* h, const key_arg* k, int32_t block, uint8_t* n, int i) {
  if (insert_entry(h, k, n, i) < 0) return -1;
  if (node_is_leaf(n)) fixup_insert(h->file, block, i);
  return 1;
}

// Places k at slot i when it fits there: 1 placed, 0 not, -1.
int place_if_fits(btree_handle* h, const key_arg* k, int32_t block, uint8_t* n, int i) {
  int over = overflows(h, k, n, i);
  if (over != 0) return over < 0 ? -1 : 0;
  return place(h, k, block, n, i);
}

// Removes the entry at slot i of node `block` and, in a leaf, moves the
// positions (a position on it goes on to the entry after it).
void take_out(btree_handle* h, int32_t block, uint8_t* n, int i) {
  remove_entry(n, i);
  if (node_is_leaf(n)) fixup_remove(h->file, block, i, node_count(n), node_next(n));
}

// Removes from `parent` the separator whose child is `child`, if it has one.
int drop_separator(btree_handle* h, int32_t parent, int32_t child, int at) {
  uint8_t* p = node_get(h, parent, NODE_BRANCH, at);
  if (p == nullptr) return -1;
  for (int j = 0; j < node_count(p); ++j) {
    if (slot_child(p, j) == child) {
      remove_entry(p, j);
      return release_node(h, p, true, at, 1);
    }
  }
  return release_node(h, p, false, at, 1);
}

// The entry count of the parent, for the shift conditions.
int parent_count(btree_handle* h, int32_t parent, int* count, int at) {
  uint8_t* p = node_get(h, parent, NODE_BRANCH, at);
  if (p == nullptr) return -1;
  *count = node_count(p);
  return release_node(h, p, false, at, 1);
}

// --- Passing entries to a neighbour ----------------------------------------------

// The lowest slot of a node: 0 in a leaf, -1 (the leftmost child) in a branch.
int lowest_slot(const uint8_t* n) { return node_is_leaf(n) ? 0 : -1; }

// N's last entries go to the front of its right neighbour R, from the end
// down to k's slot, until k fits in N. In a branch each moved entry's child
// becomes R's leftmost child, and R's old leftmost child gets its separator.
// When every entry from k's slot on has gone, k itself may go to R's front.
int pass_right(btree_handle* h, const key_arg* k, int32_t nb, uint8_t* n, int i, int32_t rb, uint8_t* r) {
  const int front = lowest_slot(n);
  const bool leaf = front == 0;
  int result = INSERT_PLACED;
  for (int j = node_count(n) - 1; j >= (i > 0 ? i : 0); --j) {
    key_arg e{slot_key(n, j), slot_key_length(n, j), slot_ref(n, j), 1, leaf ? 0 : slot_child(n, j)};
    int moved = place_if_fits(h, &e, rb, r, front);
    if (moved < 0) return -1;
    if (moved == 0) break;
    take_out(h, nb, n, j);
    result = INSERT_SHIFTED;
    int placed = place_if_fits(h, k, nb, n, i);
    if (placed != 0) return placed < 0 ? -1 : INSERT_SHIFT_PLACED;
  }
  if (node_count(n) == i) {
    int placed = place_if_fits(h, k, rb, r, front);
    if (placed != 0) return placed < 0 ? -1 : INSERT_SHIFT_PLACED;
  }
  return result;
}

// N's first entries go to the end of its left neighbour L while k's slot is
// above N's lowest, until k fits in N; in a branch the entry passed is the
// leftmost child with the separator made from its first entry. When k's slot
// has come down to the lowest, k itself may go to L's end.
int pass_left(btree_handle* h, const key_arg* k, int32_t nb, uint8_t* n, int i, int32_t lb, uint8_t* l) {
  const int front = lowest_slot(n);
  if (node_count(l) < 0) return btree_fail(BT_DAMAGED, 29);  // a branch without a child to append after
  int result = INSERT_PLACED;
  while (i > front) {
    separator e;
    if (front == 0) e.arg = key_arg{slot_key(n, 0), slot_key_length(n, 0), slot_ref(n, 0), 1, 0};
    else if (separator_of(h, node_left_child(n), node_left_child(n), &e, 29) < 0) return -1;
    int moved = place_if_fits(h, &e.arg, lb, l, node_count(l));
    if (moved < 0) return -1;
    if (moved == 0) break;
    take_out(h, nb, n, front);
    result = INSERT_SHIFTED;
    --i;
    int placed = place_if_fits(h, k, nb, n, i);
    if (placed != 0) return placed < 0 ? -1 : INSERT_SHIFT_PLACED;
  }
  if (i == front) {
    int placed = place_if_fits(h, k, lb, l, node_count(l));
    if (placed != 0) return placed < 0 ? -1 : INSERT_SHIFT_PLACED;
  }
  return result;
}

// Gets the neighbour, passes entries to it and, when entries went, removes
// from the parent the separator of the child whose first key changed (the
// entry whose child it is: earlier shifts of the same walk may have moved or
// removed entries, so a position in the parent no longer names it). 1, 4, 5
// or -1.
using pass_fn = int (*)(btree_handle*, const key_arg*, int32_t, uint8_t*, int, int32_t, uint8_t*);

int pass_to(btree_handle* h, const key_arg* k, int32_t block, uint8_t* node, int i, int32_t parent, int32_t neighbour,
            int32_t changed_child, pass_fn pass, int at) {
  const bool leaf = node_is_leaf(node);
  if (neighbour == block) return btree_fail(BT_DAMAGED, at);
  uint8_t* other = node_get(h, neighbour, leaf ? NODE_LEAF : NODE_BRANCH, at);
  if (other == nullptr) return -1;
  // Entries go only to a neighbour whose link names this node back.
  const bool right = neighbour == node_next(node);
  if ((right ? node_prev(other) : node_next(other)) != block) {
    release_node(h, other, false, at, 1);
    return btree_fail(BT_DAMAGED, at);
  }
  int result = pass(h, k, block, node, i, neighbour, other);
  if ((result == INSERT_SHIFTED || result == INSERT_SHIFT_PLACED) && drop_separator(h, parent, changed_child, at) < 0)
    result = -1;
  return release_node(h, other, result != INSERT_PLACED, at, result);
}

// --- Separators along a level --------------------------------------------------------

// Inserts the separators of the children from cur up to (not including) end
// into branch *block (pinned as *node, in `parent` at `pos`). When one goes to
// the branch's right neighbour, the walk goes on there: *block and *node then
// name that neighbour. *result takes the shape result of the last insertion
// that changed a shape. 1 or -1.
int insert_separators(btree_handle* h, int32_t* block, uint8_t** node, int32_t cur, int32_t end, int32_t parent,
                      int pos, int* result, int at) {
  for (int32_t steps = 0; cur != end; ++steps) {
    if (steps > h->file->last_block) return btree_fail(BT_DAMAGED, at);  // a level never holds more nodes
    separator s;
    if (separator_of(h, cur, cur, &s, at) < 0) return -1;
    int r = level_insert(h, &s.arg, *block, parent, pos);
    if (r < 0) return -1;
    if (reshaped(r)) {
      if (node_count(*node) <= node_search(h, &s.arg, *node).index) {
        const int32_t next = node_next(*node);
        const int released = release_node(h, *node, false, at, 1);
        *node = released < 0 ? nullptr : node_get(h, next, NODE_BRANCH, at);
        if (*node == nullptr) return -1;
        *block = next;
      }
      *result = r;
    }
    if (read_next_node(h, cur, &cur) < 0) return -1;
  }
  return 1;
}

// Descent below branch `block`, with at most `levels` levels of branches
// left above the leaves (a damaged file cannot make it go round).
int descend(btree_handle* h, const key_arg* k, int32_t block, int32_t parent, int pos, int levels) {
  if (levels < 1) return btree_fail(BT_DAMAGED, 21);
  int32_t child = 0;
  int q = 0;
  if (child_for(h, k, block, &child, &q) < 0) return -1;
  int32_t left = 0;
  if (read_left_child(h, child, &left) < 0) return -1;
  int r;
  if (left == LEAF_MARK) r = level_insert(h, k, child, block, q);
  else if (left == 0) return btree_fail(BT_DAMAGED, 21);
  else r = descend(h, k, child, block, q, levels - 1);
  if (reshaped(r)) return repair_parent(h, block, q, parent, pos);
  return r;
}

}  // namespace

int release_node(btree_handle* h, uint8_t* n, bool changed, int at, int result) {
  const int cls = btree_error, where = btree_error_at;
  int r = changed ? bt_release_changed(h, n, false, at) : bt_release(h, n, at);
  if (result < 0) {
    btree_error = cls;
    btree_error_at = where;
    return result;
  }
  return r < 0 ? -1 : result;
}

// --- Entry ---------------------------------------------------------------------------

int cbtinsert(btree_handle* h, const uint8_t* key, int16_t length, int32_t ref, int allow_dup) {
  assert(key != nullptr || length == 0);
  btree_op = 14;
  if (!btree_valid(h)) return -1;
  return insert_key(h, key, length, ref, allow_dup);
}

int insert_key(btree_handle* h, const uint8_t* key, int16_t length, int32_t ref, int allow_dup) {
  if (key_too_long_for(h->file, length)) return -1;
  key_arg k{key, length, ref, static_cast<int16_t>(allow_dup != 0), 0};
  index_file* f = h->file;
  if (f->root == 0) {
    int32_t block = 0;
    uint8_t* n = nullptr;
    if (allocate_node(h, &block, &n) < 0) return -1;
    init_leaf(n, 0, 0, f->block_size);
    if (bt_release_changed(h, n, false, 22) < 0) return -1;
    f->root = f->first_leaf = f->last_leaf = block;
    f->height = 1;
    return level_insert(h, &k, block, 0, 0) < 0 ? -1 : 1;
  }
  int32_t left = 0;
  if (read_left_child(h, f->root, &left) < 0) return -1;
  int r;
  if (left == LEAF_MARK) r = level_insert(h, &k, f->root, 0, 0);
  else if (left == 0) return btree_fail(BT_DAMAGED, 21);
  else r = descend(h, &k, f->root, 0, 0, f->height - 1);
  if (r < 0) return -1;
  if (reshaped(r) && grow_root(h) < 0) return -1;
  return 1;
}

// --- One level -------------------------------------------------------------------------

int level_insert(btree_handle* h, const key_arg* k, int32_t block, int32_t parent, int pos) {
  uint8_t* n = node_get(h, block, NODE_ANY, 21);
  if (n == nullptr) return -1;
  int i = 0;
  int result = slot_for(h, k, n, &i);
  if (result > 0 && node_is_leaf(n) && k->allow_dup == 0) {
    const int count = node_count(n);
    // Only the two neighbours inside this leaf are looked at.
    if ((i < count && same_key(h, k, n, i)) || (i > 0 && same_key(h, k, n, i - 1)))
      result = btree_fail(BT_DUPLICATE_KEY, 21);
  }
  if (result > 0) {
    int over = overflows(h, k, n, i);
    if (over < 0) result = -1;
    else if (over == 0) result = place(h, k, block, n, i);
    else result = resolve_overflow(h, k, block, n, i, parent, pos);
  }
  return release_node(h, n, true, 21, result);
}

int resolve_overflow(btree_handle* h, const key_arg* k, int32_t block, uint8_t* node, int i, int32_t parent,
                     int pos) {
  int r1 = shift_right(h, k, block, node, i, parent, pos);
  if (r1 < 0 || r1 == INSERT_SHIFT_PLACED) return r1;
  int r2 = shift_left(h, k, block, node, i, parent, pos);
  if (r2 < 0 || r2 == INSERT_SHIFT_PLACED) return r2;
  // Entries before the old index may have left the node.
  int slot = 0;
  if (slot_for(h, k, node, &slot) < 0) return -1;
  int over = overflows(h, k, node, slot);
  if (over < 0) return -1;
  if (over == 0) {
    if (place(h, k, block, node, slot) < 0) return -1;
    return r1 == INSERT_SHIFTED || r2 == INSERT_SHIFTED ? INSERT_SHIFTED : INSERT_PLACED;
  }
  // A new leftmost child must stay in front of the node's own children: only
  // a split that keeps the key in this node keeps the level in order.
  if (slot == -1) return split_toward_left(h, k, block, node, 0, parent, pos);
  return split_node(h, k, block, node, slot, parent, pos);
}

int shift_right(btree_handle* h, const key_arg* k, int32_t block, uint8_t* node, int i, int32_t parent, int pos) {
  if (parent == 0) return INSERT_PLACED;
  int pcount = 0;
  if (parent_count(h, parent, &pcount, 28) < 0) return -1;
  if (!(pos < pcount - 1)) return INSERT_PLACED;
  // R's first key changes: its separator goes.
  const int32_t right = node_next(node);
  return pass_to(h, k, block, node, i, parent, right, right, pass_right, 28);
}

int shift_left(btree_handle* h, const key_arg* k, int32_t block, uint8_t* node, int i, int32_t parent, int pos) {
  if (parent == 0 || !(pos > -1)) return INSERT_PLACED;
  // N's first key changes: its separator goes.
  return pass_to(h, k, block, node, i, parent, node_prev(node), block, pass_left, 29);
}

// --- Repairing the level above ----------------------------------------------------------

int repair_parent(btree_handle* h, int32_t block, int q, int32_t parent, int pos) {
  uint8_t* b = node_get(h, block, NODE_BRANCH, 42);
  if (b == nullptr) return -1;
  const int count = node_count(b);
  int s = q - 1 < -1 ? -1 : q - 1;
  if (s >= count) return release_node(h, b, false, 42, btree_fail(BT_DAMAGED, 42));
  // The walk starts after the child before the changed one, and after the
  // changed one too when it kept its separator.
  int32_t cur = 0;
  if (read_next_node(h, child_at(b, s), &cur) < 0) return release_node(h, b, false, 42, -1);
  ++s;
  if (s < count && cur == slot_child(b, s)) {
    if (read_next_node(h, cur, &cur) < 0) return release_node(h, b, false, 42, -1);
    ++s;
  }
  // It ends at the next child that still has its separator.
  int32_t end = 0;
  if (s < count) end = slot_child(b, s);
  else if (node_next(b) != 0 && read_left_child(h, node_next(b), &end) < 0) return release_node(h, b, false, 42, -1);
  int result = INSERT_PLACED;
  int r = insert_separators(h, &block, &b, cur, end, parent, pos, &result, 42);
  if (b == nullptr) return -1;
  return release_node(h, b, false, 42, r < 0 ? -1 : result);
}

int grow_root(btree_handle* h) {
  index_file* f = h->file;
  for (;;) {
    // Block numbers run out long before a tree gets this tall: a root that
    // keeps splitting is a damaged tree.
    if (f->height >= MAX_HEIGHT) return btree_fail(BT_DAMAGED, 38);
    const int32_t old = f->root;
    int32_t top = 0;
    uint8_t* n = nullptr;
    if (allocate_node(h, &top, &n) < 0) return -1;
    init_branch(n, old, 0, 0, f->block_size);
    set_count(n, 0);
    if (bt_release_changed(h, n, false, 38) < 0) return -1;
    f->root = top;
    ++f->height;

    int32_t b = top;
    uint8_t* bn = node_get(h, b, NODE_BRANCH, 38);
    if (bn == nullptr) return -1;
    int32_t cur = 0;
    if (read_next_node(h, old, &cur) < 0) return release_node(h, bn, false, 38, -1);
    int result = INSERT_PLACED;
    int r = insert_separators(h, &b, &bn, cur, 0, 0, 0, &result, 38);
    if (bn == nullptr) return -1;
    if (release_node(h, bn, false, 38, r) < 0) return -1;
    // A root that split in its turn needs a root above it.
    int32_t next = 0;
    if (read_next_node(h, f->root, &next) < 0) return -1;
    if (next == 0) return 1;
  }
}
