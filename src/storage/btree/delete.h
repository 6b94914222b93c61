// Deletion of one entry, merging of underfull nodes, and replacement of one
// entry by another.
//
// Deletion never borrows entries from a neighbour. A leaf that loses its only
// entry is freed at once; a leaf whose used bytes fall below the underflow
// limit T = 3 * (block size - 16) / 4 tries to merge with a neighbour under
// the same parent (left neighbour first; a parent's leftmost child tries only
// its right neighbour), the right node of the pair being appended to the left
// one and freed. A parent drops the separators of its freed children and may
// in turn merge; a root left with a single child is replaced by that child,
// and a tree whose last entry goes becomes empty (root, height, first_leaf and
// last_leaf all 0, every block on the free chain).
//
// Results between the steps: 1 done and no node below the caller vanished,
// NODE_FREED a node below the caller was freed (the caller drops separators),
// -1 failure with the error pair set. A deletion that fails part way leaves
// the steps already done in place; every block taken from the pool is
// released on every path.
#pragma once

#include "storage/btree/node.h"

constexpr int NODE_FREED = 3;

// The underflow limit of a file: 372 for 512-byte blocks.
inline int underflow_limit(const index_file* f) { return 3 * (f->block_size - NODE_HEADER) / 4; }

// Removes the entry (key, ref): 1, or -1 (class 19 empty tree, 21 no such
// entry, 20 damaged node, pool classes). Locations 25 to 27.
int delete_key(btree_handle* h, const uint8_t* key, int16_t length, int32_t ref);

// Below the branch `block` (whose parent is `parent`, at position `pos`
// there; parent 0 for the root): descends to the leaf of k, deletes there and
// drops the separators of the nodes freed on the way back up.
int descend_delete(btree_handle* h, const key_arg* k, int32_t block, int32_t parent, int pos);

// Deletes k from `leaf` and rebalances it when it fell below the limit.
int leaf_delete(btree_handle* h, const key_arg* k, int32_t leaf, int32_t parent, int pos);

// The child at `pos` of `parent` has shrunk: tries to merge it into its left
// neighbour (when that does not happen, nothing more is tried), then the node
// left of the pair with its right neighbour. Parent 0 (a root): 1.
int rebalance(btree_handle* h, int32_t parent, int pos);

// Neighbours under one parent: merges right into left when the merged node
// stays below the limit (two branches that both hold only their leftmost
// child always merge). 1 left alone, NODE_FREED merged, -1 (location 45).
int try_merge(btree_handle* h, int32_t left, int32_t right);

// Appends every entry of `right` to its left neighbour and frees it
// (location 47).
int merge_into_left(btree_handle* h, int32_t right);

// Appends the n entries of `right` (all of them; for a branch its leftmost
// child counts as the first, keyed by the first entry of its leftmost leaf)
// behind the entries of its prev_node, sharing equal text across the
// junction, and carries the positions on a leaf along. Location 35.
int append_to_left(btree_handle* h, int32_t right, int n);

// Some children of `block` at or next to position q have been freed: removes
// their entries, frees `block` when no child is left (and it is not the
// root), and lets `block` merge with a neighbour otherwise. NODE_FREED when
// `block` was freed or, as the root, is left with only its leftmost child
// (or none). Location 46.
int remove_dead_children(btree_handle* h, int32_t block, int q, int32_t parent, int pos);

// The root has lost its last entry: replaces it by its only child, or empties
// the tree when it was freed itself. Location 48.
int shrink_root(btree_handle* h);

// Replaces the entry (old key, old ref) by (new key, new ref): in place when
// both belong in one leaf, else by a deletion and an insertion. A new key over
// the length limit gives -1 with the error pair untouched; an equal pair gives
// 1 and changes nothing. Classes 18 (the new entry exists), 17 (a forbidden
// duplicate), 21 (the old entry is missing). Locations 20, 21.
int replace_key(btree_handle* h, const uint8_t* old_key, int16_t old_length, int32_t old_ref,
                const uint8_t* new_key, int16_t new_length, int32_t new_ref, int allow_dup);
