// Node layout of the B-tree engine.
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
// Key text is packed at the end of the block in entry order; adjacent entries
// with equal keys share one copy of the text.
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

// 1 when slot i of a node read from the file names key text inside a block of
// block_size bytes; a node read from a file is untrusted.
inline bool slot_text_valid(const uint8_t* n, int i, int block_size) {
  int off = slot_key_offset(n, i), len = slot_key_length(n, i);
  return off >= NODE_HEADER && len >= 0 && off + len <= block_size;
}
