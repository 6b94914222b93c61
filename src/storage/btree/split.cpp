// Node split: the side decision, the two balancing loops, linking in the new
// right neighbour and moving the tail of the node's entries into it.
//
// The balancing loops move the split point one entry at a time from the
// insertion point toward the side that does not receive the new key, as long
// as that brings the room of the two halves closer and the growing half stays
// below cap. L and R are the room of the left and right half as the loops
// count it; all their sums and comparisons are signed 16-bit.
#include "storage/btree/split.h"

#include "storage/btree/fixup.h"
#include "storage/btree/insert.h"

namespace {

int16_t s16(int v) { return static_cast<int16_t>(v); }
int16_t abs16(int16_t v) { return s16(v < 0 ? -v : v); }

int slot_size(const uint8_t* n) { return node_slot_size(n); }
int16_t cap_of(btree_handle* h) { return s16(h->file->block_size - NODE_HEADER); }

// The room of the right half from entry first on: in a branch the first
// entry that moves loses its key, so it counts from the entry after it.
int right_room(const uint8_t* n, int first) {
  return span(n, node_is_leaf(n) ? first : first + 1, node_count(n) - 1);
}

// k's own room beside entry i - 1 (none of its text when it shares it).
int key_room_after(btree_handle* h, const key_arg* k, const uint8_t* n, int i, int slot) {
  return slot + ((i > 0 && same_key(h, k, n, i - 1)) ? 0 : k->key_length);
}

// Makes B, moves the entries from n on into it and inserts k into B (into
// the right half) or into N. 2 or -1.
int finish_split(btree_handle* h, const key_arg* k, int32_t block, uint8_t* node, int n, bool into_right,
                 int32_t parent, int pos) {
  int32_t right = 0;
  if (make_right_neighbour(h, block, node, &right) < 0) return -1;
  if (move_to_right(h, block, node_count(node) - n) < 0) return -1;
  if (level_insert(h, k, into_right ? right : block, parent, pos) < 0) return -1;
  return INSERT_SPLIT;
}

}  // namespace

int split_node(btree_handle* h, const key_arg* k, int32_t block, uint8_t* node, int i, int32_t parent, int pos) {
  const int left = span(node, 0, i - 1);
  if (left > right_room(node, i)) return split_toward_right(h, k, block, node, i, parent, pos);
  const int with_key = left + key_room_after(h, k, node, i, slot_size(node));
  if (static_cast<uint16_t>(cap_of(h)) > static_cast<uint16_t>(with_key))
    return split_toward_left(h, k, block, node, i, parent, pos);
  return split_toward_right(h, k, block, node, i, parent, pos);
}

int16_t cost_right(btree_handle* h, const key_arg* k, const uint8_t* node, int i, int n) {
  if (node_is_leaf(node)) {
    // Entry n - 1 joins the right half: it shares text with what follows it
    // there, the new key (n = i) or entry n.
    bool shares = n == i ? same_key(h, k, node, n - 1) != 0 : slots_share(node, n - 1, n);
    return s16(LEAF_SLOT + (shares ? 0 : slot_key_length(node, n - 1)));
  }
  // Entry n - 1 becomes the entry whose key is dropped; entry n (or the new
  // key when it stands at the boundary) keeps its key in the right half.
  if (n == i) {
    if (n == node_count(node)) return s16(BRANCH_SLOT + k->key_length);
    return s16(BRANCH_SLOT + (same_key(h, k, node, n) ? 0 : k->key_length));
  }
  if (n + 1 == i) return s16(BRANCH_SLOT + (same_key(h, k, node, n) ? 0 : slot_key_length(node, n)));
  return s16(BRANCH_SLOT + (slots_share(node, n, n + 1) ? 0 : slot_key_length(node, n)));
}

int16_t cost_left(btree_handle* h, const key_arg* k, const uint8_t* node, int i, int n) {
  bool shares = n == i ? same_key(h, k, node, n) != 0 : slots_share(node, n, n - 1);
  return s16(slot_size(node) + (shares ? 0 : slot_key_length(node, n)));
}

int split_toward_right(btree_handle* h, const key_arg* k, int32_t block, uint8_t* node, int i, int32_t parent,
                       int pos) {
  const int count = node_count(node);
  const int16_t cap = cap_of(h);
  int n = i;
  int extra = 0;
  if (node_is_leaf(node)) extra = (i < count && same_key(h, k, node, i)) ? LEAF_SLOT : k->key_length + LEAF_SLOT;
  int16_t left = s16(span(node, 0, n - 1));
  int16_t right = s16(span(node, i, count - 1) + extra);
  while (left > right && n > 1) {
    const int16_t grown = s16(right + cost_right(h, k, node, i, n));
    if (grown >= cap) break;
    if (abs16(s16(left - right)) <= abs16(s16(left - grown))) break;
    --n;
    right = grown;
    left = s16(span(node, 0, n - 1));
  }
  return finish_split(h, k, block, node, n, true, parent, pos);
}

int split_toward_left(btree_handle* h, const key_arg* k, int32_t block, uint8_t* node, int i, int32_t parent,
                      int pos) {
  const int count = node_count(node);
  const int16_t cap = cap_of(h);
  int n = i;
  int16_t left = s16(span(node, 0, i - 1) + key_room_after(h, k, node, i, LEAF_SLOT));
  int16_t right = s16(right_room(node, i));
  while (left < right && n < count) {
    const int16_t grown = s16(left + cost_left(h, k, node, i, n));
    if (grown >= cap) break;
    if (abs16(s16(right - left)) <= abs16(s16(right - grown))) break;
    ++n;
    left = grown;
    right = s16(right_room(node, n));
  }
  return finish_split(h, k, block, node, n, false, parent, pos);
}

int make_right_neighbour(btree_handle* h, int32_t block, uint8_t* node, int32_t* right) {
  index_file* f = h->file;
  const int32_t next = node_next(node);
  // The new node takes over the link: it must name another block of the file
  // whose back link names this one, or the chain would be damaged further.
  if (next != 0) {
    int32_t back = 0;
    if (next == block || !block_in_range(f, next)) return btree_fail(BT_DAMAGED, 23);
    if (read_prev_node(h, next, &back) < 0) return -1;
    if (back != block) return btree_fail(BT_DAMAGED, 23);
  }
  int32_t b = 0;
  uint8_t* n = nullptr;
  if (allocate_node(h, &b, &n) < 0) return -1;
  if (node_is_leaf(node)) init_leaf(n, block, next, f->block_size);
  else init_branch(n, node_left_child(node), block, next, f->block_size);  // left_child for the time being
  if (bt_release_changed(h, n, false, 23) < 0) return -1;
  if (next == 0) {
    if (node_is_leaf(node)) f->last_leaf = b;
  } else if (write_prev_node(h, next, b) < 0) {
    return -1;
  }
  set_next(node, b);
  *right = b;
  return 1;
}

int move_to_right(btree_handle* h, int32_t block, int m) {
  if (m == 0) return 1;
  const int bs = h->file->block_size;
  uint8_t* n = node_get(h, block, NODE_ANY, 34);
  if (n == nullptr) return -1;
  const bool leaf = node_is_leaf(n);
  const int32_t rb = node_next(n);
  uint8_t* b = node_get(h, rb, leaf ? NODE_LEAF : NODE_BRANCH, 34);
  if (b == nullptr) return release_node(h, n, false, 34, -1);
  const int count = node_count(n);
  if (m < 0 || m > count || node_count(b) != (leaf ? 0 : -1)) {
    release_node(h, b, false, 34, 1);
    return release_node(h, n, false, 34, btree_fail(BT_DAMAGED, 34));
  }
  const int ss = slot_size(n);
  const int stay = count - m;
  const int first = leaf ? stay : stay + 1;  // first moved entry that keeps its key
  const int moved = count - first;

  // Slots, and the text of the moved keys: the top of N's text area, copied
  // to the same offsets in B.
  if (!leaf) set_left_child(b, slot_child(n, stay));
  if (moved > 0) {
    std::memcpy(node_slot(b, 0), node_slot(n, first), static_cast<size_t>(moved) * ss);
    const int from = slot_key_offset(n, first);
    std::memcpy(b + from, n + from, static_cast<size_t>(bs - from));
    set_key_top(b, node_key_top(b) - (bs - from));
    int run = node_key_top(b);
    for (int j = 0; j < moved; ++j) {
      const bool shares_next = j + 1 < moved && slots_share(b, j, j + 1);
      set_slot_key_offset(b, j, run);
      if (!shares_next) run += slot_key_length(b, j);
    }
  }
  set_count(b, moved);

  // Compact N: the text that stays moves up to the block end.
  const int top = node_key_top(n);
  const int lo = stay > 0 ? slot_key_offset(n, 0) : bs;
  const int hi = stay > 0 ? slot_key_offset(n, stay - 1) + slot_key_length(n, stay - 1) : bs;
  const int new_top = bs - (hi - lo);
  std::memmove(n + new_top, n + lo, static_cast<size_t>(hi - lo));
  std::memset(n + top, 0, static_cast<size_t>(new_top - top));
  for (int j = 0; j < stay; ++j) set_slot_key_offset(n, j, slot_key_offset(n, j) + (new_top - lo));
  set_key_top(n, new_top);
  std::memset(node_slot(n, stay), 0, static_cast<size_t>(m) * ss);
  set_count(n, stay);
  if (leaf) fixup_split(h->file, block, stay, rb);

  if (bt_release_changed(h, b, false, 34) < 0) {
    bt_release_changed(h, n, true, 34);
    return btree_fail(BT_WRITE, 34);
  }
  return bt_release_changed(h, n, false, 34);
}
