// Tree checker: walks a whole index file through a handle and checks every
// structural invariant of the B-tree, reporting the first violation with its
// block and slot. Free of any test framework, so model tests can call it after
// every step and a command-line verifier can use it as it is.
//
// What it checks, in this order:
//  1. Header: block size (33 or more, the pool file's, no larger than the
//     pool's), block 0's checksum and block size (with header_written: every
//     field equal to the in-memory header), links within 0..last_block, and
//     root, height, first_leaf, last_leaf all 0 together or all set.
//  2. Every node reached from the root, depth first: its layout (slot bounds,
//     key_top, key text packed in entry order without gaps and ending at the
//     block end, shared text only between neighbours and, with
//     equal_keys_share, always between neighbours with equal keys), ascending
//     entries (key under the handle's comparison, then ref as signed 32-bit),
//     the separator bounds of the branches above it, leaves non-empty and all
//     at depth `height`, branches with at least one child, no block reached
//     twice.
//  3. The chain of every level in key order, its ends 0, the root without
//     neighbours, first_leaf and last_leaf at the leaf chain's ends.
//  4. The free chain from free_head: free blocks (left_child 0) within the
//     file, none reached twice.
//  5. Every block 1..last_block in the tree or on the free chain.
// The checker reads blocks through the pool (seeing changes not yet written)
// and pins one block at a time; it never trusts a byte it reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/btree/btree.h"

struct tree_entry {
  std::string key;
  int32_t ref;
  bool operator==(const tree_entry&) const = default;
};

struct tree_check_options {
  bool header_written = false;   // block 0 must hold the in-memory header (after a flush)
  bool equal_keys_share = true;  // adjacent equal keys of a node must share their text
  // The order to check entries by; none: the handle's comparison. A tree that
  // holds keys of several kinds, each with its own order, needs one that
  // chooses by kind.
  btree_compare compare = nullptr;
  // When set, each entry of the leaves is handed to it in order instead of
  // being kept in the result: a walk whose memory does not grow with the
  // tree's entries.
  void (*each_entry)(void* context, const uint8_t* key, int16_t length, int32_t ref) = nullptr;
  void* context = nullptr;
};

struct tree_check_result {
  bool ok = true;
  int32_t block = -1;   // where the first violation is (0 = header); -1 when none
  int slot = -1;        // its slot, -1 when it concerns the whole block
  std::string message;  // "block B slot S: what" or "block B: what"; empty when ok
  // Filled as the walk goes: the entries of the leaves in order (unless
  // each_entry takes them), and counts.
  std::vector<tree_entry> entries;
  int64_t entry_count = 0;
  int32_t nodes = 0;
  int32_t free_blocks = 0;
};

tree_check_result tree_check(btree_handle* h, const tree_check_options& options = {});

// The layout and order checks of step 2 for one node given as bytes (block is
// used for the message and the link bounds only).
tree_check_result node_check(btree_handle* h, int32_t block, const uint8_t* node,
                             const tree_check_options& options = {});

// Whether a tree that tree_check found sound holds the entry (key, ref): a
// descent from the root in the order cmp (the one it was checked by), one
// block pinned at a time. 1 when it does (the key as stored, equal to key
// under cmp, in *found when found is not null), 0 when not, -1 when a block
// on the way cannot be read or is not what a sound tree has there.
int tree_find(btree_handle* h, btree_compare cmp, const uint8_t* key, int16_t length, int32_t ref,
              std::string* found = nullptr);
