// Helpers for tests of the B-tree engine: an engine session on a temporary
// drive, trees built directly from sorted entries with the node operations,
// and raw access to blocks for inspecting and damaging them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/btree/btree.h"
#include "storage/verify/tree_check.h"
#include "support/temp_dir.h"

// The engine initialised on a temporary drive C: for the lifetime of the object.
struct btree_session {
  temp_drive drive;
  explicit btree_session(int buffers = 5, int block_size = 512);
  ~btree_session();
  btree_session(const btree_session&) = delete;
  btree_session& operator=(const btree_session&) = delete;
};

// count entries "k00", "k01", ... with refs 0, 1, ... (three-byte keys up to 100).
std::vector<tree_entry> numbered_entries(int count);

// Builds a tree in the empty index file of h from entries in ascending order:
// leaves of up to per_leaf entries, branch nodes of up to per_branch children,
// every level chained, the header fields set. 1, or -1 (the error pair set;
// class 20 when an entry does not fit its node).
int tree_build(btree_handle* h, const std::vector<tree_entry>& sorted, int per_leaf, int per_branch);

// Blocks of a tree by role: the root, the first two nodes of the level below
// it, the first three leaves (0 where there is none).
struct tree_parts {
  int32_t root, branch0, branch1, leaf0, leaf1, leaf2;
};
tree_parts tree_parts_of(btree_handle* h);

// A copy of a block as the pool has it (empty when it cannot be read).
std::vector<uint8_t> block_bytes(btree_handle* h, int32_t block);
// Changes a block in the pool (get, edit, release changed) as damage in the
// file would: the engine checks the node again when it next gets it; 1 or -1.
int patch_block(btree_handle* h, int32_t block, const std::function<void(uint8_t*)>& edit);

// The number of pinned buffers in the engine's pool (0 between operations).
int pool_pinned();

// Every entry of the tree read with the cursor from the first to the last.
std::vector<tree_entry> cursor_entries(btree_handle* h);
