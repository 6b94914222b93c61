// Node layout of the B-tree engine and the node-level operations that the
// cursor, insertion, deletion and split are built on.
//
// Node header, 16 bytes at the start of every node block (little-endian):
//   0  4  left_child   branch: leftmost child; leaf: -1; free block: 0
//   4  4  prev_node    left neighbour on the level, 0 = none (free: next free)
//   8  4  next_node    right neighbour on the level, 0 = none
//  12  2  entry_count  slots in use (signed; -1 in a branch: no child at all)
//  14  2  key_top      lowest byte of key text; the block size when none
// Slots from offset 16, in entry order:
//   leaf   (8 bytes):  0 key_offset, 2 key_length, 4 ref
//   branch (12 bytes): 0 key_offset, 2 key_length, 4 ref, 8 child
//
// Invariants of every node in a tree:
//  1. Key text lies from key_top to the end of the block, packed in entry
//     order without gaps: entry 0's text lowest, the last entry's text ending
//     at the block end. Text carries no terminator.
//  2. Adjacent entries whose keys compare equal share one copy of the text
//     (same key_offset and key_length: the bytes of the entry placed first);
//     no other entries share.
//  3. Entries ascend by key under the handle's comparison, then by ref as a
//     signed 32-bit number; along a level every entry of a node precedes every
//     entry of its next_node.
//  4. Branch entry i separates: every entry below its child compares >= entry
//     i, every entry below the child to its left (entry i-1's, or left_child
//     for i = 0) compares < entry i. A branch has entry_count + 1 children.
//  5. Leaves are never empty; all leaves form one chain through prev_node and
//     next_node (the header's first_leaf and last_leaf name its ends), branch
//     levels are chained likewise, the root has no neighbours.
//  6. Free blocks have left_child 0 and chain through prev_node from the
//     header's free_head. Block 0 is the header: 0 names no block in a link.
//
// A node read from the file is untrusted: node_get checks a block number
// against last_block and the node against invariant 1 and the bounds of its
// fields before anything else reads it; a failure is class 20 (damaged).
// Editing operations work in place on pinned pool buffers.
#pragma once

#include "storage/btree/btree_internal.h"

constexpr int NODE_HEADER = 16;
constexpr int LEAF_SLOT = 8;
constexpr int BRANCH_SLOT = 12;
constexpr int32_t LEAF_MARK = -1;

inline int32_t node_left_child(const uint8_t* n) { return get32(n); }
inline int32_t node_prev(const uint8_t* n) { return get32(n + 4); }
inline int32_t node_next(const uint8_t* n) { return get32(n + 8); }
inline int16_t node_count(const uint8_t* n) { return get16(n + 12); }
inline int16_t node_key_top(const uint8_t* n) { return get16(n + 14); }
inline bool node_is_leaf(const uint8_t* n) { return node_left_child(n) == LEAF_MARK; }
inline int node_slot_size(const uint8_t* n) { return node_is_leaf(n) ? LEAF_SLOT : BRANCH_SLOT; }
inline uint8_t* node_slot(uint8_t* n, int i) { return n + NODE_HEADER + i * node_slot_size(n); }
inline const uint8_t* node_slot(const uint8_t* n, int i) { return n + NODE_HEADER + i * node_slot_size(n); }
inline int16_t slot_key_offset(const uint8_t* n, int i) { return get16(node_slot(n, i)); }
inline int16_t slot_key_length(const uint8_t* n, int i) { return get16(node_slot(n, i) + 2); }
inline int32_t slot_ref(const uint8_t* n, int i) { return get32(node_slot(n, i) + 4); }
inline int32_t slot_child(const uint8_t* n, int i) { return get32(node_slot(n, i) + 8); }
inline const uint8_t* slot_key(const uint8_t* n, int i) { return n + slot_key_offset(n, i); }

inline void set_left_child(uint8_t* n, int32_t v) { put32(n, v); }
inline void set_prev(uint8_t* n, int32_t v) { put32(n + 4, v); }
inline void set_next(uint8_t* n, int32_t v) { put32(n + 8, v); }
inline void set_count(uint8_t* n, int v) { put16(n + 12, v); }
inline void set_key_top(uint8_t* n, int v) { put16(n + 14, v); }
inline void set_slot_key_offset(uint8_t* n, int i, int v) { put16(node_slot(n, i), v); }

// The child at a branch position: left_child for -1, entry i's child for i.
inline int32_t child_at(const uint8_t* n, int pos) { return pos < 0 ? node_left_child(n) : slot_child(n, pos); }

// Entries i and j of one node share one copy of their text. Equal offsets
// alone do not tell: an empty key starts where the next text starts.
inline bool slots_share(const uint8_t* n, int i, int j) {
  return slot_key_offset(n, i) == slot_key_offset(n, j) && slot_key_length(n, i) == slot_key_length(n, j);
}

// The record by which a key is handed to the engine's operations.
struct key_arg {
  const uint8_t* key;   // text, not terminated
  int16_t key_length;   // 0 allowed
  int32_t ref;
  int16_t allow_dup;    // nonzero: may stand next to an equal key
  int32_t child;        // separator into a branch: the child it leads to
};

// What a node search found: result 0 (an entry equal to (key, ref) at index),
// -1 (none; index is the first greater entry) or 1 (every entry smaller, or
// no entries; index = entry_count).
struct node_hit {
  int result;
  int index;
};

// --- Block numbers and untrusted nodes ---------------------------------------

// 1..last_block.
inline bool block_in_range(const index_file* f, int32_t block) { return block >= 1 && block <= f->last_block; }
// 0 (no block) or 1..last_block.
inline bool link_in_range(const index_file* f, int32_t block) { return block == 0 || block_in_range(f, block); }

enum node_kind { NODE_ANY, NODE_LEAF, NODE_BRANCH };

// Whether a node is sound enough for every operation here: a leaf or branch
// left_child, links within the file, an entry_count whose slots fit, key_top
// between the slots and the block end, key text packed (invariant 1) and
// children within the file. Order and separators are not checked.
bool node_sound(const index_file* f, const uint8_t* n);

// Gets a node: class 20 at `at` when the block number is outside 1..last_block,
// the node is not sound or not of the kind asked for (released again); class 6
// when the pool does not deliver it.
uint8_t* node_get(btree_handle* h, int32_t block, node_kind kind, int at, std::source_location where = std::source_location::current());

// --- Order and search ----------------------------------------------------------

// The order of entries: the handle's comparison on the texts, then the refs
// as signed numbers. -1, 0 or 1 (a comparison's sign is taken, so a function
// that breaks the -1/0/1 contract cannot stall a search).
int compare_entry(btree_handle* h, const uint8_t* key, int16_t length, int32_t ref, const uint8_t* n, int i);
// Binary search in a leaf or branch node (see node_hit).
node_hit node_search(btree_handle* h, const key_arg* k, const uint8_t* n);
// The key_arg's text compares equal to entry i's (refs play no part): 1 or 0.
int same_key(btree_handle* h, const key_arg* k, const uint8_t* n, int i);
// The texts of entry i of a and entry j of b compare equal: 1 or 0.
int same_key_pair(btree_handle* h, const uint8_t* a, int i, const uint8_t* b, int j);

// --- Sizes ---------------------------------------------------------------------

// Room that entries first..last take: their slots plus their text, shared text
// counted once; first below 0 counts as 0; 0 when first > last.
int span(const uint8_t* n, int first, int last);
// 16 + slots + text.
int node_used(btree_handle* h, const uint8_t* n);
// Whether an entry for k at slot i fits beside entries first..last (i may
// share text with entry i-1 or i when they lie within first..last): 1 or 0.
int entry_fits(btree_handle* h, const key_arg* k, const uint8_t* n, int i, int first, int last);

// --- Editing -------------------------------------------------------------------

// Places one entry at slot i (the caller has checked entry_fits). In a branch,
// i = -1 makes k.child the new leftmost child; the old leftmost child then gets
// a separator at slot 0 made from the first entry of its leftmost leaf (read
// through the pool, so this can fail). A shared entry takes the offset and
// length of the equal neighbour's text (entry i first, else entry i-1).
// 1 or -1 (location 21).
int insert_entry(btree_handle* h, const key_arg* k, uint8_t* n, int i);
// Removes the entry at slot i; i = -1 in a branch removes the leftmost child
// (entry 0's child takes its place, or the branch is left with no child when
// it had no entries). Text still shared with a neighbour stays; freed slot and
// text bytes are zeroed.
void remove_entry(uint8_t* n, int i);

void init_leaf(uint8_t* n, int32_t prev, int32_t next, int block_size);
// entry_count -1: not even the leftmost child is in use yet.
void init_branch(uint8_t* n, int32_t leftmost, int32_t prev, int32_t next, int block_size);

// --- Descent -------------------------------------------------------------------

// The child a search descends into: the found entry's child on result 0, else
// the child before the insertion point (left_child for position -1). The
// position (-1 .. entry_count-1) goes to *pos. Class 20 at `at` for a branch
// with no child.
int descent_child(const uint8_t* n, node_hit hit, int32_t* child, int* pos, int at);
// child_for: get block, search, descent rule, release (location 30).
int child_for(btree_handle* h, const key_arg* k, int32_t block, int32_t* child, int* pos);
// Follows left_child down to a leaf (location 31); at most `height` levels.
int leftmost_leaf(btree_handle* h, int32_t block, int32_t* leaf);

// Where a descent from the root ends: the leaf, the search there and that
// leaf's entry_count and next_node.
struct leaf_spot {
  int32_t leaf;
  node_hit hit;
  int count;
  int32_t next;
};
// Descent from the root to the leaf where k belongs, bounded by `height`
// levels. Class 19 on an empty tree; failures at location `at`.
int descend_to_leaf(btree_handle* h, const key_arg* k, leaf_spot* spot, int at);
// The same with the engine's results: leaf, index and whether the entry was
// found (location 20).
int locate_leaf(btree_handle* h, const key_arg* k, int32_t* leaf, int* index, int* found);

// --- Blocks --------------------------------------------------------------------

// A block for a new node, pinned (location 23): the first free block, else a
// new block at last_block + 1, written at once so the file grows on disk. The
// caller writes a fresh header over it.
int allocate_node(btree_handle* h, int32_t* block, uint8_t** node);
// Unlinks a node from its level (and from first_leaf / last_leaf) and pushes
// it on the free chain; the caller releases it changed afterwards.
int free_node(btree_handle* h, int32_t block, uint8_t* n);

// Accessors: get, read, release unchanged (locations 24, 39, 41) or get,
// write, release changed (32, 33). Only the block number is checked, so a
// freed child's left_child reads 0.
int read_left_child(btree_handle* h, int32_t block, int32_t* value);
int read_next_node(btree_handle* h, int32_t block, int32_t* value);
int read_prev_node(btree_handle* h, int32_t block, int32_t* value);
int read_entry_count(btree_handle* h, int32_t block, int* value);
int write_next_node(btree_handle* h, int32_t block, int32_t value);
int write_prev_node(btree_handle* h, int32_t block, int32_t value);
