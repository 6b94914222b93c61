// Insertion of one (key, reference) entry into the tree of an index file.
//
// The entry goes down to its leaf and is placed there. A node that has no
// room first passes entries to its neighbours under the same parent (right
// neighbour first) and is split (split.h) only when that does not make room.
// The parent then does not get its separators patched one by one: the
// separators of every child whose first key changed are removed, and one walk
// along the children's level makes the missing ones again. The root grows by
// a new root above it, as often as needed.
//
// Step results, handed from each level to the one above:
//   1  the entry was placed; no node changed shape
//   2  a node was split: it has a new right neighbour without a separator in
//      the parent yet
//   4  entries were passed to a neighbour, then the entry was placed in the
//      node itself; the parent lost the separators of nodes whose first key
//      changed
//   5  the entry was placed while entries were passed (in the node or in the
//      neighbour); the parent lost separators as for 4
//  -1  failure, the error pair is set
// Results 2, 4 and 5 oblige the level above to repair its separators
// (repair_parent), or, at the root, to grow the tree (grow_root).
//
// Arguments: a parent block of 0 means the node is the root (its position is
// then not used); a position is -1 for a parent's left_child and i for the
// child of its entry i. Every operation releases every block it got; a whole
// insertion pins at most four blocks at once (a node, its parent, one
// neighbour and a leaf read to make a separator). Leaf changes carry every
// handle's positions along (fixup.h). A failure after nodes changed leaves
// those changes in place.
//
// Locations: 21 inserting into a node, 22 first insertion into an empty tree,
// 28 shifting to the right neighbour, 29 shifting to the left neighbour,
// 31 comparing with the first key below a leftmost child, 38 growing the
// root, 42 repairing a parent's separators.
#pragma once

#include "storage/btree/node.h"

enum : int {
  INSERT_PLACED = 1,
  INSERT_SPLIT = 2,
  INSERT_SHIFTED = 4,        // shifted, then placed in the node itself
  INSERT_SHIFT_PLACED = 5,   // placed in the course of the shift
};

// The key length limit of an insertion: the pool's (key_too_long), and for a
// file whose blocks are smaller than the pool's the same limit on its own
// block size, so that every key fits an empty branch node as a separator.
inline bool key_too_long_for(const index_file* f, int16_t length) {
  return key_too_long(length) || static_cast<uint16_t>(length) > cbt_key_limit(f->block_size);
}

// Inserts (key, ref); allow_dup nonzero lets it stand next to an entry with an
// equal key in its leaf. A key longer than the limit (key_too_long_for) fails
// without touching the error pair. 1 or -1 (class 17 forbidden duplicate,
// 18 pair already present, 20 damaged node, 6/7/8/9 pool failures).
int insert_key(btree_handle* h, const uint8_t* key, int16_t length, int32_t ref, int allow_dup);

// Inserts k into node `block` of any level: the duplicate rules, the overflow
// test, and placing the entry or resolving the overflow. In a branch, k.child
// is the child the new separator leads to.
int level_insert(btree_handle* h, const key_arg* k, int32_t block, int32_t parent, int pos);

// Node `block` (pinned by the caller as `node`) has no room for k at index i:
// shift to the right, then to the left, then place or split.
int resolve_overflow(btree_handle* h, const key_arg* k, int32_t block, uint8_t* node, int i, int32_t parent,
                     int pos);

// Passes entries from the end of the node to the front of its right neighbour
// under the same parent (shift_right) or from its front to the end of its left
// neighbour (shift_left), placing k as soon as it fits. 1 (nothing passed),
// 4, 5 or -1; on 4 and 5 the parent has lost the separator of the node whose
// first key changed.
int shift_right(btree_handle* h, const key_arg* k, int32_t block, uint8_t* node, int i, int32_t parent, int pos);
int shift_left(btree_handle* h, const key_arg* k, int32_t block, uint8_t* node, int i, int32_t parent, int pos);

// Branch `block` (in `parent` at `pos`) lost separators around its child at
// position q, or that child got a new right neighbour: walks the children's
// level from there and inserts a separator for every child that lacks one.
// Returns 1, or the shape result of inserting them (2, 4, 5), or -1.
int repair_parent(btree_handle* h, int32_t block, int q, int32_t parent, int pos);

// The root changed shape: puts new roots above it until one root holds the
// separators of the whole level below. 1 or -1.
int grow_root(btree_handle* h);

// Releases a node (changed or not) at the end of a step and hands on the
// step's result; a failed release turns a success into -1 (class 9 or 8 at
// `at`), while a failure already reported keeps its own error pair.
int release_node(btree_handle* h, uint8_t* n, bool changed, int at, int result);
