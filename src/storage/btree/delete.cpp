// Deletion, underflow and replacement: removing one entry, merging underfull
// neighbours, dropping the separators of freed nodes, shrinking the root, and
// replacing one entry by another (delete.h tells the rules).
//
// Pins: a deletion holds at most four blocks at once (the node, its parent,
// one neighbour, and a leaf read for a separator or a neighbour's link); a
// replacement lets go of its leaf before it deletes or inserts, so it needs
// no more, and works in the smallest pool of four buffers.
//
// Locations: 20 / 21 replacing, 25 deleting from an empty tree, 26 at the
// root, 27 below the root and in the leaf, 35 appending to the left
// neighbour, 45 measuring a merge, 46 rebalancing and dropping separators,
// 47 merging, 48 shrinking the root.
#include "storage/btree/delete.h"

#include <cassert>
#include <vector>

#include "storage/btree/fixup.h"
#include "storage/btree/insert.h"

namespace {

// Releases a block at the end of a step whose result is `result`. A release
// that fails turns a success into -1 with its own error; after a failure the
// first error is the one that stays reported.
int release_after(btree_handle* h, uint8_t* n, bool changed, int result, int at) {
  const int cls = btree_error, where = btree_error_at;
  int r = changed ? bt_release_changed(h, n, false, at) : bt_release(h, n, at);
  if (result < 0) {
    btree_error = cls;
    btree_error_at = where;
    return -1;
  }
  return r < 0 ? -1 : result;
}

// Fails with a class after releasing a block, keeping that class reported.
int release_and_fail(btree_handle* h, uint8_t* n, int cls, int at, std::source_location where = std::source_location::current()) {
  bt_release(h, n, at);
  return btree_fail(cls, at, where);
}

// Whether the child at a branch position has been freed (its left_child reads
// 0): 1 or 0, -1 when it cannot be read.
int child_freed(btree_handle* h, const uint8_t* n, int pos) {
  int32_t lc = 0;
  if (read_left_child(h, child_at(n, pos), &lc) < 0) return -1;
  return lc == 0 ? 1 : 0;
}

// The key of the first entry below a branch's leftmost child, the separator
// that child gets when it becomes a keyed entry. The leaf stays pinned in
// *leaf until the caller releases it.
int first_key_below(btree_handle* h, const uint8_t* branch, uint8_t** leaf, key_arg* k, int at) {
  int32_t block = 0;
  if (leftmost_leaf(h, node_left_child(branch), &block) < 0) return -1;
  uint8_t* n = node_get(h, block, NODE_LEAF, at);
  if (n == nullptr) return -1;
  if (node_count(n) < 1) return release_and_fail(h, n, BT_DAMAGED, at);
  *k = key_arg{slot_key(n, 0), slot_key_length(n, 0), slot_ref(n, 0), 1, node_left_child(branch)};
  *leaf = n;
  return 1;
}

// Two nodes that are to merge: of one kind, and neighbours on their level.
bool neighbours(const uint8_t* a, int32_t left, const uint8_t* b, int32_t right) {
  return node_is_leaf(a) == node_is_leaf(b) && node_next(a) == right && node_prev(b) == left;
}

// The bytes a merge of b into a adds at the junction (see try_merge).
int junction(btree_handle* h, const uint8_t* a, const uint8_t* b, int* result) {
  const int ca = node_count(a), cb = node_count(b);
  if (node_is_leaf(a)) {
    *result = ca > 0 && cb > 0 && same_key_pair(h, a, ca - 1, b, 0) ? -slot_key_length(b, 0) : 0;
    return 1;
  }
  uint8_t* leaf = nullptr;
  key_arg f{};
  if (first_key_below(h, b, &leaf, &f, 45) < 0) return -1;
  const bool e1 = ca > 0 && same_key(h, &f, a, ca - 1);
  const bool e2 = cb > 0 && same_key(h, &f, b, 0);
  *result = BRANCH_SLOT + (e1 && e2 ? -f.key_length : (!e1 && !e2 ? f.key_length : 0));
  return bt_release(h, leaf, 45);
}

}  // namespace

// --- Deleting ------------------------------------------------------------------------

int delete_key(btree_handle* h, const uint8_t* key, int16_t length, int32_t ref) {
  const key_arg k{key, length, ref, 0, 0};
  index_file* f = h->file;
  if (f->root == 0) return btree_fail(BT_EMPTY_TREE, 25);
  int32_t lc = 0;
  if (read_left_child(h, f->root, &lc) < 0) return -1;
  int r;
  if (lc == LEAF_MARK) r = leaf_delete(h, &k, f->root, 0, 0);
  else if (lc == 0) return btree_fail(BT_DAMAGED, 26);
  else r = descend_delete(h, &k, f->root, 0, 0);
  return r == NODE_FREED ? shrink_root(h) : r;
}

int descend_delete(btree_handle* h, const key_arg* k, int32_t block, int32_t parent, int pos) {
  // The branches passed on the way down, each with the position taken in it;
  // the way back up drops separators as long as nodes below were freed. The
  // path is bounded by the height, so a damaged tree cannot lead round a
  // cycle.
  struct step {
    int32_t block, parent;
    int pos, child_pos;
  };
  std::vector<step> path;
  int32_t b = block;
  int r = 0;
  for (;;) {
    if (static_cast<int>(path.size()) + 1 >= h->file->height) return btree_fail(BT_DAMAGED, 27);
    int32_t child = 0;
    int q = 0;
    if (child_for(h, k, b, &child, &q) < 0) return -1;
    path.push_back({b, parent, pos, q});
    int32_t lc = 0;
    if (read_left_child(h, child, &lc) < 0) return -1;
    if (lc == 0) return btree_fail(BT_DAMAGED, 27);
    if (lc == LEAF_MARK) {
      r = leaf_delete(h, k, child, b, q);
      break;
    }
    parent = b;
    pos = q;
    b = child;
  }
  for (auto s = path.rbegin(); s != path.rend() && r == NODE_FREED; ++s)
    r = remove_dead_children(h, s->block, s->child_pos, s->parent, s->pos);
  return r;
}

int leaf_delete(btree_handle* h, const key_arg* k, int32_t leaf, int32_t parent, int pos) {
  index_file* f = h->file;
  uint8_t* n = node_get(h, leaf, NODE_LEAF, 27);
  if (n == nullptr) return -1;
  const node_hit hit = node_search(h, k, n);
  if (hit.result != 0) return release_and_fail(h, n, BT_NO_SUCH_PAIR, 27);
  const int count = node_count(n);
  int result = 1;
  if (count > 1) {
    remove_entry(n, hit.index);
    fixup_remove(f, leaf, hit.index, count - 1, node_next(n));
    if (node_used(h, n) < underflow_limit(f)) result = rebalance(h, parent, pos);
  } else {
    // The entry stays in the freed block; positions move on first, while
    // the leaf still tells its next_node.
    fixup_emptied(f, leaf, node_next(n));
    result = free_node(h, leaf, n) < 0 ? -1 : NODE_FREED;
  }
  return release_after(h, n, true, result, 27);
}

// --- Merging -------------------------------------------------------------------------

int rebalance(btree_handle* h, int32_t parent, int pos) {
  if (parent == 0) return 1;
  uint8_t* p = node_get(h, parent, NODE_BRANCH, 46);
  if (p == nullptr) return -1;
  const int count = node_count(p);
  if (pos < -1 || pos >= count) return release_and_fail(h, p, BT_DAMAGED, 46);
  int r1 = 1, r2 = 1;
  int32_t a = child_at(p, pos);
  if (pos > -1) {
    const int32_t left = child_at(p, pos - 1);
    const int freed = child_freed(h, p, pos);
    if (freed < 0) return release_after(h, p, false, -1, 46);
    if (!freed) {
      r1 = try_merge(h, left, a);
      if (r1 < 0) return release_after(h, p, false, -1, 46);
      // A node that cannot join its left neighbour stays as it is.
      if (r1 == 1) return release_after(h, p, false, 1, 46);
    }
    a = left;
  }
  if (pos < count - 1) {
    const int freed = child_freed(h, p, pos > -1 ? pos - 1 : pos);
    if (freed < 0) return release_after(h, p, false, -1, 46);
    if (!freed) r2 = try_merge(h, a, child_at(p, pos + 1));
  }
  const int result = r1 < 0 || r2 < 0 ? -1 : (r1 == NODE_FREED || r2 == NODE_FREED ? NODE_FREED : 1);
  return release_after(h, p, false, result, 46);
}

int try_merge(btree_handle* h, int32_t left, int32_t right) {
  uint8_t* a = node_get(h, left, NODE_ANY, 45);
  if (a == nullptr) return -1;
  uint8_t* b = node_get(h, right, NODE_ANY, 45);
  if (b == nullptr) return release_after(h, a, false, -1, 45);
  const int ca = node_count(a), cb = node_count(b);
  int result = 1;
  if (!neighbours(a, left, b, right) || (!node_is_leaf(a) && (ca < 0 || cb < 0))) {
    btree_fail(BT_DAMAGED, 45);
    result = -1;
  } else if (!node_is_leaf(a) && ca == 0 && cb == 0) {
    result = NODE_FREED;  // two lone leftmost children always merge
  } else {
    int extra = 0;
    if (junction(h, a, b, &extra) < 0) {
      result = -1;
    } else {
      const int merged = span(a, 0, ca - 1) + span(b, 0, cb - 1) + extra + NODE_HEADER;
      if (static_cast<unsigned>(merged) < static_cast<unsigned>(underflow_limit(h->file))) result = NODE_FREED;
    }
  }
  result = release_after(h, b, false, result, 45);
  result = release_after(h, a, false, result, 45);
  if (result != NODE_FREED) return result;
  return merge_into_left(h, right) < 0 ? -1 : NODE_FREED;
}

int merge_into_left(btree_handle* h, int32_t right) {
  uint8_t* b = node_get(h, right, NODE_ANY, 47);
  if (b == nullptr) return -1;
  const int n = node_count(b) + (node_is_leaf(b) ? 0 : 1);
  int r = append_to_left(h, right, n);
  if (r == 1) r = free_node(h, right, b);
  return release_after(h, b, true, r, 47);
}

int append_to_left(btree_handle* h, int32_t right, int n) {
  if (n == 0) return 1;
  index_file* f = h->file;
  uint8_t* b = node_get(h, right, NODE_ANY, 35);
  if (b == nullptr) return -1;
  const int32_t left = node_prev(b);
  uint8_t* a = left != 0 ? node_get(h, left, NODE_ANY, 35) : nullptr;
  if (a == nullptr) {
    if (left == 0) btree_fail(BT_DAMAGED, 35);
    return release_after(h, b, false, -1, 35);
  }
  const bool leaf = node_is_leaf(b);
  const int cb = node_count(b);
  const int c = node_count(a);
  const int moved = leaf ? n : n - 1;  // keyed slots of b that move
  auto fail = [&](int cls) {
    btree_fail(cls, 35);
    release_after(h, a, true, -1, 35);
    return release_after(h, b, true, -1, 35);
  };
  if (!neighbours(a, left, b, right) || c < 0 || moved != cb) return fail(BT_DAMAGED);

  if (!leaf) {
    // b's leftmost child becomes a keyed entry at the end of a.
    uint8_t* lf = nullptr;
    key_arg sep{};
    if (first_key_below(h, b, &lf, &sep, 35) < 0) {
      release_after(h, a, false, -1, 35);
      return release_after(h, b, false, -1, 35);
    }
    int r = entry_fits(h, &sep, a, c, 0, c - 1) ? insert_entry(h, &sep, a, c) : btree_fail(BT_DAMAGED, 35);
    r = release_after(h, lf, false, r, 35);
    if (r < 0) {
      release_after(h, a, true, -1, 35);
      return release_after(h, b, true, -1, 35);
    }
  }

  const int bs = f->block_size;
  const int ss = node_slot_size(b);
  if (moved > 0) {
    const int ac = node_count(a);  // a's entries before the appended slots
    const bool share = ac > 0 && same_key_pair(h, a, ac - 1, b, 0);
    const int from = slot_key_offset(b, 0) + (share ? slot_key_length(b, 0) : 0);
    const int d = bs - from;  // b's text that a takes
    const int top = node_key_top(a);
    if (top - NODE_HEADER - ac * ss < moved * ss + d) return fail(BT_DAMAGED);

    // a's text moves down by d and b's text fills the d bytes at the end.
    std::memmove(a + top - d, a + top, static_cast<size_t>(bs - top));
    for (int j = 0; j < ac; ++j) set_slot_key_offset(a, j, slot_key_offset(a, j) - d);
    std::memcpy(a + bs - d, b + from, static_cast<size_t>(d));
    set_key_top(a, top - d);

    // The appended slots: shared runs of b stay shared (equal offset and
    // length), a run equal to a's last key takes that key's text, every
    // other text keeps its distance from the start of the copied text.
    const int shift = (bs - d) - from;
    for (int j = 0; j < moved; ++j) {
      uint8_t* s = node_slot(a, ac + j);
      std::memcpy(s, node_slot(b, j), static_cast<size_t>(ss));
      if (j > 0 && slots_share(b, j, j - 1)) {
        put16(s, slot_key_offset(a, ac + j - 1));
        put16(s + 2, slot_key_length(a, ac + j - 1));
      } else if (j == 0 && share) {
        put16(s, slot_key_offset(a, ac - 1));
        put16(s + 2, slot_key_length(a, ac - 1));
      } else {
        put16(s, slot_key_offset(b, j) + shift);
      }
    }
    set_count(a, ac + moved);
  }

  // b is freed right after; its entries live on in a.
  if (cb > 0) {
    std::memset(b + NODE_HEADER, 0, static_cast<size_t>(cb * ss));
    std::memset(b + node_key_top(b), 0, static_cast<size_t>(bs - node_key_top(b)));
  }
  if (leaf) fixup_merge(f, left, c, right, n);

  if (bt_release_changed(h, a, false, 35) < 0) return release_after(h, b, true, -1, 35);
  return release_after(h, b, true, 1, 35);
}

// --- Dropping separators -------------------------------------------------------------

int remove_dead_children(btree_handle* h, int32_t block, int q, int32_t parent, int pos) {
  uint8_t* n = node_get(h, block, NODE_BRANCH, 46);
  if (n == nullptr) return -1;
  const int count = node_count(n);
  if (q < -1 || q >= count) return release_and_fail(h, n, BT_DAMAGED, 46);

  // The first freed position: the child before q, q itself, or the one after
  // it (a merge of q's left neighbour with q's right one).
  int s = q - 1 < -1 ? -1 : q - 1;
  int freed = child_freed(h, n, s);
  if (freed == 0) {
    ++s;
    freed = s < count ? child_freed(h, n, s) : 0;
    if (freed == 0) ++s;
  }
  if (freed < 0) return release_after(h, n, false, -1, 46);

  // The first live node after the freed ones ends the run.
  int32_t end = 0;
  if (s == -1) {
    if (count > 0) end = slot_child(n, 0);
    else if (node_next(n) != 0 && read_left_child(h, node_next(n), &end) < 0)
      return release_after(h, n, false, -1, 46);
  } else if (read_next_node(h, child_at(n, s - 1), &end) < 0) {
    return release_after(h, n, false, -1, 46);
  }
  while (s < node_count(n) && child_at(n, s) != end) remove_entry(n, s);

  int result = 1;
  const int left = node_count(n);
  if (parent == 0) {
    // A root with only its leftmost child gives way to it; one left with no
    // child at all is freed, and the tree becomes empty.
    if (left == -1 && free_node(h, block, n) < 0) result = -1;
    else if (left <= 0) result = NODE_FREED;
  } else if (left == -1) {
    result = free_node(h, block, n) < 0 ? -1 : NODE_FREED;
  }
  result = release_after(h, n, true, result, 46);
  if (parent != 0 && result == 1) return rebalance(h, parent, pos);
  return result;
}

int shrink_root(btree_handle* h) {
  index_file* f = h->file;
  const int32_t old = f->root;
  if (!block_in_range(f, old)) return btree_fail(BT_DAMAGED, 48);
  uint8_t* n = bt_get(h, old, 48);
  if (n == nullptr) return -1;
  const int32_t lc = node_left_child(n);
  int r = 1;
  if (lc == 0) {
    // The root itself was freed: the tree is empty.
    f->root = 0;
    f->height = 0;
  } else if (lc == LEAF_MARK || !block_in_range(f, lc) || node_count(n) != 0) {
    r = btree_fail(BT_DAMAGED, 48);
  } else {
    f->root = lc;
    --f->height;
    r = free_node(h, old, n);
  }
  return release_after(h, n, true, r, 48);
}

int cbtdelete(btree_handle* h, const uint8_t* key, int16_t length, int32_t ref) {
  assert(key != nullptr || length == 0);
  btree_op = 15;
  if (!btree_valid(h)) return -1;
  return delete_key(h, key, length, ref);
}

// --- Replacing -----------------------------------------------------------------------

int replace_key(btree_handle* h, const uint8_t* old_key, int16_t old_length, int32_t old_ref,
                const uint8_t* new_key, int16_t new_length, int32_t new_ref, int allow_dup) {
  // The limit of insertion: a new key it would refuse must not cost the old
  // entry its place.
  if (key_too_long_for(h->file, new_length)) return -1;
  if (h->compare(old_key, old_length, new_key, new_length) == 0 && old_ref == new_ref) return 1;
  index_file* f = h->file;

  // The new entry must not exist yet.
  const key_arg nk{new_key, new_length, new_ref, static_cast<int16_t>(allow_dup), 0};
  int32_t nb = 0;
  int ni = 0, found = 0;
  if (locate_leaf(h, &nk, &nb, &ni, &found) < 0 || found) return btree_fail(BT_DUPLICATE_PAIR, 21);
  uint8_t* n = node_get(h, nb, NODE_LEAF, 21);
  if (n == nullptr) return -1;
  const int count = node_count(n);
  if (ni < 0 || ni > count) return release_and_fail(h, n, BT_DAMAGED, 21);
  if (allow_dup == 0 && ((ni < count && same_key(h, &nk, n, ni)) || (ni > 0 && same_key(h, &nk, n, ni - 1))))
    return release_and_fail(h, n, BT_DUPLICATE_KEY, 21);

  const key_arg ok{old_key, old_length, old_ref, 0, 0};
  int32_t ob = 0;
  int oi = 0;
  if (locate_leaf(h, &ok, &ob, &oi, &found) < 0) return release_after(h, n, false, -1, 21);
  if (!found) return release_and_fail(h, n, BT_NO_SUCH_PAIR, 20);

  // The leaf is released before a deletion or insertion runs, so that these
  // find the pool's buffers they need (four) in the smallest pool too.
  if (ob != nb) {
    if (bt_release(h, n, 21) < 0) return -1;
    if (delete_key(h, old_key, old_length, old_ref) < 0) return -1;
    return insert_key(h, new_key, new_length, new_ref, allow_dup) < 0 ? -1 : 1;
  }
  // Within the leaf; a position on the old entry moves on to the entry after
  // it and stays there. The leaf is not rebalanced, even when it was empty
  // for a moment.
  remove_entry(n, oi);
  fixup_remove(f, nb, oi, count - 1, node_next(n));
  if (oi < ni) --ni;
  if (entry_fits(h, &nk, n, ni, 0, node_count(n) - 1)) {
    int r = insert_entry(h, &nk, n, ni);
    if (r == 1) fixup_insert(f, nb, ni);
    return release_after(h, n, true, r, 21);
  }
  // No room: the insertion finds the leaf with the entry removed.
  if (bt_release_changed(h, n, false, 21) < 0) return -1;
  return insert_key(h, new_key, new_length, new_ref, allow_dup) < 0 ? -1 : 1;
}

int cbtreplace(btree_handle* h, const uint8_t* old_key, int16_t old_length, int32_t old_ref,
               const uint8_t* new_key, int16_t new_length, int32_t new_ref, int allow_dup) {
  btree_op = 16;
  if (!btree_valid(h)) return -1;
  return replace_key(h, old_key, old_length, old_ref, new_key, new_length, new_ref, allow_dup);
}
