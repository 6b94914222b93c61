// Cursor and sequential access: searching sets the cursor, the moves walk the
// leaf chain, and the fix-up rules carry every handle's positions along when
// entries move between slots and leaves.
//
// Locations: 13 the reference at the cursor, 14 moving to the last entry,
// 16 moving to the next, 17 moving to the previous, 19 comparing the key at
// the cursor, 20 the descent of a search.
#include "storage/btree/cursor.h"

#include <cassert>
#include <cstdio>

#include "storage/btree/fixup.h"

namespace {

constexpr position BEFORE_FIRST{-2, -1, -1};
constexpr position AFTER_LAST{-3, -1, -1};

position on_entry(int32_t block, int index) { return position{1, block, static_cast<int16_t>(index)}; }

// The cursor's leaf, pinned, with the cursor index checked against it: class
// 20 when the block is no sound leaf, 16 when the index lies outside it.
uint8_t* cursor_leaf(btree_handle* h, int at) {
  uint8_t* n = node_get(h, h->current.block, NODE_LEAF, at);
  if (n == nullptr) return nullptr;
  if (h->current.index < 0 || h->current.index >= node_count(n)) {
    bt_release(h, n, at);
    btree_fail(BT_INDEX_RANGE, at);
    return nullptr;
  }
  return n;
}

// Search and read for cbtfind and cbtfindexact: -1, -3 (after the last
// entry), else the found entry's reference in *found and 1 when its key
// equals the search key, 0 when it does not.
int search_and_read(btree_handle* h, const uint8_t* key, int16_t length, int32_t ref, int32_t* found) {
  key_arg k{key, length, ref, 0, 0};
  int r = find_position(h, &k);
  if (r != 1) return r;
  if (read_ref(h, found, 13) < 0) return -1;
  return position_key_equals(h, key, length);
}

// Runs a rule over every position of every handle on the file. The rule gets
// the position and its slot (-1 for current, 0 to 2 for saved).
template <class Rule>
void for_each_position(index_file* f, int32_t block, Rule rule) {
  for (btree_handle* h = btree_handles; h != nullptr; h = h->next) {
    if (h->file != f) continue;
    if (h->current.block == block) rule(h->current, -1);
    for (int s = 0; s < 3; ++s)
      if (h->saved[s].block == block) rule(h->saved[s], s);
  }
}

// One step of a walk onto the neighbour leaf `to` of `from` in a direction.
// The link must name another block of the file, the neighbour must link back,
// and a walk in one direction cannot step onto more leaves than the file has
// blocks: anything else is a damaged chain (a cycle among them), class 20.
int step_onto(btree_handle* h, int32_t from, int32_t to, int direction, int at) {
  const index_file* f = h->file;
  if (to == from || !block_in_range(f, to)) return btree_fail(BT_DAMAGED, at);
  if (h->walk_direction != direction) {
    h->walk_direction = static_cast<int8_t>(direction);
    h->walk_steps = 0;
  }
  if (++h->walk_steps > f->last_block) return btree_fail(BT_DAMAGED, at);
  uint8_t* n = node_get(h, to, NODE_LEAF, at);
  if (n == nullptr) return -1;
  const bool back = (direction > 0 ? node_prev(n) : node_next(n)) == from;
  if (bt_release(h, n, at) < 0) return -1;
  return back ? 1 : btree_fail(BT_DAMAGED, at);
}

// A placed cursor begins a new walk.
void walk_restart(btree_handle* h) {
  h->walk_steps = 0;
  h->walk_direction = 0;
}

}  // namespace

// --- Reading at the cursor ---------------------------------------------------------

int read_ref(btree_handle* h, int32_t* ref, int at) {
  if (h->current.state != 1) return h->current.state;
  uint8_t* n = cursor_leaf(h, at);
  if (n == nullptr) return -1;
  int32_t r = slot_ref(n, h->current.index);
  if (bt_release(h, n, at) < 0) return -1;
  if (ref != nullptr) *ref = r;
  return 1;
}

int position_key_equals(btree_handle* h, const uint8_t* key, int16_t length) {
  if (h->current.state != 1) return 0;
  uint8_t* n = cursor_leaf(h, 19);
  if (n == nullptr) return -1;
  int i = h->current.index;
  int c = h->compare(key, length, slot_key(n, i), slot_key_length(n, i));
  if (bt_release(h, n, 19) < 0) return -1;
  return c == 0 ? 1 : 0;
}

// --- Search and moves --------------------------------------------------------------

int find_position(btree_handle* h, const key_arg* k) {
  walk_restart(h);
  if (h->file->root == 0) {
    h->current = AFTER_LAST;
    return -3;
  }
  leaf_spot s{};
  if (descend_to_leaf(h, k, &s, 20) < 0) return -1;
  if (s.hit.result != 1) {
    h->current = on_entry(s.leaf, s.hit.index);
  } else if (s.next == 0) {
    h->current = AFTER_LAST;
    return -3;
  } else {
    // Every entry of the leaf is smaller: the first of the next leaf.
    if (step_onto(h, s.leaf, s.next, 1, 20) < 0) return -1;
    h->current = on_entry(s.next, 0);
  }
  return 1;
}

int move_next(btree_handle* h) {
  const index_file* f = h->file;
  switch (h->current.state) {
    case -3:
      return -3;
    case -2:
      if (f->root == 0) {
        h->current = AFTER_LAST;
        return -3;
      }
      if (!block_in_range(f, f->first_leaf)) return btree_fail(BT_DAMAGED, 16);
      walk_restart(h);
      h->current = on_entry(f->first_leaf, 0);
      return 1;
    case 1:
      break;
    default:
      return btree_fail(BT_INDEX_RANGE, 16);
  }
  uint8_t* n = cursor_leaf(h, 16);
  if (n == nullptr) return -1;
  int32_t block = h->current.block;
  int index = h->current.index + 1;
  if (index == node_count(n)) {
    block = node_next(n);
    index = 0;
  }
  if (bt_release(h, n, 16) < 0) return -1;
  if (block == 0) {
    h->current = AFTER_LAST;
    return -3;
  }
  if (index == 0 && step_onto(h, h->current.block, block, 1, 16) < 0) return -1;
  h->current = on_entry(block, index);
  return 1;
}

int move_previous(btree_handle* h) {
  switch (h->current.state) {
    case -2:
      return -2;
    case -3:
      return move_last(h);
    case 1:
      break;
    default:
      return btree_fail(BT_INDEX_RANGE, 17);
  }
  uint8_t* n = cursor_leaf(h, 17);
  if (n == nullptr) return -1;
  int32_t block = h->current.block;
  int index = h->current.index - 1;
  const bool pending = index < 0;  // onto the last entry of the previous leaf
  if (pending) block = node_prev(n);
  if (bt_release(h, n, 17) < 0) return -1;
  if (block == 0) {
    h->current = BEFORE_FIRST;
    return -2;
  }
  if (pending) {
    // The cursor has not moved yet, so a failure here leaves it where it stood.
    if (step_onto(h, h->current.block, block, -1, 17) < 0) return -1;
    uint8_t* p = node_get(h, block, NODE_LEAF, 17);
    if (p == nullptr) return -1;
    index = node_count(p) - 1;
    if (index < 0) {  // a leaf of a tree is never empty
      bt_release(h, p, 17);
      return btree_fail(BT_DAMAGED, 17);
    }
    if (bt_release(h, p, 17) < 0) return -1;
  }
  h->current = on_entry(block, index);
  return 1;
}

int move_last(btree_handle* h) {
  const index_file* f = h->file;
  walk_restart(h);
  if (f->root == 0) {
    h->current = BEFORE_FIRST;
    return -2;
  }
  uint8_t* n = node_get(h, f->last_leaf, NODE_LEAF, 14);
  if (n == nullptr) return -1;
  int index = node_count(n) - 1;
  if (index < 0) {
    bt_release(h, n, 14);
    return btree_fail(BT_DAMAGED, 14);
  }
  if (bt_release(h, n, 14) < 0) return -1;
  h->current = on_entry(f->last_leaf, index);
  return 1;
}

// --- Entry points ------------------------------------------------------------------

int cbtfind(btree_handle* h, const uint8_t* key, int16_t length, int32_t* ref) {
  assert(key != nullptr || length == 0);
  btree_op = 17;
  if (!btree_valid(h)) return -1;
  int32_t found = 0;
  int r = search_and_read(h, key, length, 0, &found);
  if (r == -1 || r == -3) return r;
  if (ref != nullptr) *ref = found;
  return r == 1 ? 2 : 3;
}

int cbtfindexact(btree_handle* h, const uint8_t* key, int16_t length, int32_t* ref) {
  assert(key != nullptr || length == 0);
  btree_op = 18;
  if (!btree_valid(h)) return -1;
  const int32_t wanted = ref != nullptr ? *ref : 0;
  int32_t found = 0;
  int r = search_and_read(h, key, length, wanted, &found);
  if (r == -1 || r == -3) return r;
  if (ref != nullptr) *ref = found;
  return r == 1 && found == wanted ? 2 : 3;
}

int cbtlast(btree_handle* h, int32_t* ref) {
  btree_op = 8;
  if (!btree_valid(h)) return -1;
  int r = move_last(h);
  return r == 1 ? read_ref(h, ref, 13) : r;
}

int cbtnext(btree_handle* h, int32_t* ref) {
  btree_op = 9;
  if (!btree_valid(h)) return -1;
  int r = move_next(h);
  return r == 1 ? read_ref(h, ref, 13) : r;
}

int cbtprev(btree_handle* h, int32_t* ref) {
  btree_op = 10;
  if (!btree_valid(h)) return -1;
  int r = move_previous(h);
  return r == 1 ? read_ref(h, ref, 13) : r;
}

// --- Fix-up rules ------------------------------------------------------------------

void fixup_insert(index_file* f, int32_t block, int i) {
  for_each_position(f, block, [&](position& p, int) {
    if (p.index >= i) ++p.index;
  });
}

void fixup_remove(index_file* f, int32_t block, int i, int new_count, int32_t next) {
  for_each_position(f, block, [&](position& p, int) {
    if (p.index > i) --p.index;
    if (p.index == new_count) p = next != 0 ? on_entry(next, 0) : AFTER_LAST;
  });
}

void fixup_emptied(index_file* f, int32_t block, int32_t next) {
  for_each_position(f, block, [&](position& p, int slot) {
    p = next != 0 ? on_entry(next, 0) : AFTER_LAST;
    if (slot == 2) std::fputs(next != 0 ? "BBB\n" : "AAA\n", stderr);
  });
}

void fixup_split(index_file* f, int32_t a, int n, int32_t b) {
  for_each_position(f, a, [&](position& p, int) {
    if (p.index >= n) p = on_entry(b, p.index - n);
  });
}

void fixup_merge(index_file* f, int32_t a, int c, int32_t b, int m) {
  for_each_position(f, b, [&](position& p, int) {
    if (p.index < m) p = on_entry(a, p.index + c);
    else p.index = static_cast<int16_t>(p.index - m);
  });
}
