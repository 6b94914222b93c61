// Node split: a node that overflows and could not pass entries to its
// neighbours gets a new right neighbour B, a tail of its entries moves there,
// and the pending key goes into the half chosen for it by the level insertion
// (insert.h). The split point balances the two halves by the room they take
// (slots plus key text, shared text counted once), starting from the
// insertion point and the side that receives the new key. The parent gets B's
// separator afterwards from the repair walk of the level above, which the
// result 2 triggers.
//
// For the node N being split: count = its entry_count, i = the insertion
// index of the pending key (0 .. count), slot = 8 for a leaf and 12 for a
// branch, cap = block size - 16. In a branch the first entry that moves to B
// loses its key: its child becomes B's left_child. The balancing sums are
// signed 16-bit numbers like the node fields they come from; on blocks near
// 32 KB they can wrap, and the split point then differs from one counted
// wide (the half that gets too much is split again).
//
// Locations: 23 allocating B, 33 linking N's old right neighbour to B,
// 34 moving entries into B.
#pragma once

#include "storage/btree/node.h"

// Chooses the side and splits node `block` (pinned by the caller as `node`)
// for k at index i; `parent` and `pos` name N's place above. 2 or -1.
int split_node(btree_handle* h, const key_arg* k, int32_t block, uint8_t* node, int i, int32_t parent, int pos);

// The new key goes into B (toward the right) or stays in N (toward the left).
// 2 or -1.
int split_toward_right(btree_handle* h, const key_arg* k, int32_t block, uint8_t* node, int i, int32_t parent,
                       int pos);
int split_toward_left(btree_handle* h, const key_arg* k, int32_t block, uint8_t* node, int i, int32_t parent,
                      int pos);

// The room the right part gains when entry n - 1 joins it (cost_right), or
// the left part when entry n joins it (cost_left), for k pending at index i.
int16_t cost_right(btree_handle* h, const key_arg* k, const uint8_t* node, int i, int n);
int16_t cost_left(btree_handle* h, const key_arg* k, const uint8_t* node, int i, int n);

// Links a fresh, empty node B in as N's right neighbour (and as last_leaf when
// N was the last leaf); B's block goes to *right. 1 or -1.
int make_right_neighbour(btree_handle* h, int32_t block, uint8_t* node, int32_t* right);

// Moves N's last m entries into its right neighbour, the new empty node:
// their text keeps its offsets, a run of equal keys straddling the split
// point keeps a copy in both nodes, N's remaining text is compacted to the
// block end, and positions on moved leaf entries follow them. 1 or -1.
int move_to_right(btree_handle* h, int32_t block, int m);
