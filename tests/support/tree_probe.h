// Probes for tests that change trees: the leaf chain, the entry a position
// names, a snapshot of a whole index file to show that nothing changed, and
// fixed-width keys for trees whose node sizes a test computes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/btree/btree_internal.h"  // cursor positions and the file header, probed
#include "storage/verify/tree_check.h"

// "K000000042" for 42: distinct ten-byte keys in numeric order.
std::string key10(int i);
// Entries key10(first) .. key10(first + count - 1) with refs equal to i.
std::vector<tree_entry> key10_entries(int first, int count);

const uint8_t* key_bytes(const std::string& s);
int16_t key_length(const std::string& s);

// The leaf blocks from first_leaf along next_node.
std::vector<int32_t> leaf_chain(btree_handle* h);
// The entry counts of those leaves.
std::vector<int> leaf_counts(btree_handle* h);

// The entry a position stands on; none when it is not on an entry or names a
// slot outside its leaf.
std::optional<tree_entry> entry_at(btree_handle* h, const position& p);

// The in-memory header and every block 1..last_block as the pool has them.
struct file_snapshot {
  int32_t root, last_block, first_leaf, last_leaf, free_head;
  int16_t height;
  std::vector<std::vector<uint8_t>> blocks;
  bool operator==(const file_snapshot&) const = default;
};
file_snapshot snapshot_of(btree_handle* h);

// The entry for a message: its key (cut at 20 bytes, unprintable bytes as
// '?'), length and ref.
std::string show_entry(const tree_entry& e);

bool same_position(const position& a, const position& b);
std::string show_position(const position& p);
