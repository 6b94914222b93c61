// Probes of trees for tests: fixed-width keys, the leaf chain, the entry at a
// position, snapshots of an index file, and positions and entries as text.
#include "support/tree_probe.h"

#include <algorithm>
#include <cstdio>

#include "storage/btree/node.h"
#include "support/tree_build.h"

// Nine digits padded with zeros make byte order follow number order for 0 to 999999999; a larger
// or negative number would break that.
std::string key10(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "K%09d", i);
  return buf;
}

std::vector<tree_entry> key10_entries(int first, int count) {
  std::vector<tree_entry> out;
  for (int i = first; i < first + count; ++i) out.push_back({key10(i), i});
  return out;
}

// The pointer leads into s and is only good while s lives unchanged; with a temporary that is
// until the end of the full expression.
const uint8_t* key_bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
int16_t key_length(const std::string& s) { return static_cast<int16_t>(s.size()); }

std::vector<int32_t> leaf_chain(btree_handle* h) {
  std::vector<int32_t> out;
  // The size test ends the walk on a chain that runs in a circle: with last_block 4 it stops at
  // five blocks, one more than the file has.
  for (int32_t b = h->file->first_leaf; b != 0 && out.size() <= static_cast<size_t>(h->file->last_block);) {
    out.push_back(b);
    std::vector<uint8_t> n = block_bytes(h, b);
    if (n.empty()) break;
    b = node_next(n.data());
  }
  return out;
}

std::vector<int> leaf_counts(btree_handle* h) {
  std::vector<int> out;
  for (int32_t b : leaf_chain(h)) out.push_back(node_count(block_bytes(h, b).data()));
  return out;
}

std::optional<tree_entry> entry_at(btree_handle* h, const position& p) {
  // The block number is checked against the file before the pool is asked for it, so a stale
  // position gives no entry.
  if (p.state != 1 || p.block < 1 || p.block > h->file->last_block) return std::nullopt;
  std::vector<uint8_t> n = block_bytes(h, p.block);
  if (n.empty() || !node_is_leaf(n.data()) || p.index < 0 || p.index >= node_count(n.data())) return std::nullopt;
  const uint8_t* key = slot_key(n.data(), p.index);
  return tree_entry{std::string(key, key + slot_key_length(n.data(), p.index)), slot_ref(n.data(), p.index)};
}

file_snapshot snapshot_of(btree_handle* h) {
  const index_file* f = h->file;
  file_snapshot s{f->root, f->last_block, f->first_leaf, f->last_leaf, f->free_head, f->height, {}};
  // Blocks count from 1, so blocks[0] is block 1. One that cannot be read goes in as an empty
  // vector.
  for (int32_t b = 1; b <= f->last_block; ++b) s.blocks.push_back(block_bytes(h, b));
  return s;
}

bool same_position(const position& a, const position& b) {
  return a.state == b.state && a.block == b.block && a.index == b.index;
}

std::string show_position(const position& p) {
  return "(" + std::to_string(p.state) + "," + std::to_string(p.block) + "," + std::to_string(p.index) + ")";
}

std::string show_entry(const tree_entry& e) {
  std::string key = e.key.size() > 20 ? e.key.substr(0, 20) + "..." : e.key;
  // Where char is signed, bytes from 0x80 are negative and meet the first test; where it is
  // unsigned, the second catches them.
  std::replace_if(key.begin(), key.end(), [](char c) { return c < 32 || c > 126; }, '?');
  return "\"" + key + "\" (" + std::to_string(e.key.size()) + " bytes, ref " + std::to_string(e.ref) + ")";
}
