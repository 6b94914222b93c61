// Helpers for tests of the B-tree engine: the engine session, trees built
// from sorted entries, raw block access (see tree_build.h).
#include "support/tree_build.h"

#include <algorithm>
#include <cstdio>

#include "storage/btree/node.h"
#include "storage/pool/pool.h"

// The drive member is built before this body runs and goes away after the destructor's body, so
// cbtinit and cbtexit both run while drive C: is mapped.
btree_session::btree_session(int buffers, int block_size) { cbtinit(buffers, block_size); }

btree_session::~btree_session() { cbtexit(); }

namespace {

// What a finished level hands to the one above. The entry pointers lead into the caller's sorted
// vector, which must not change while a build runs.
struct built {
  int32_t block;
  const tree_entry* first;  // first entry below it, its separator
};

key_arg arg_of(const tree_entry& e, int32_t child) {
  return key_arg{reinterpret_cast<const uint8_t*>(e.key.data()), static_cast<int16_t>(e.key.size()), e.ref, 1, child};
}

// Appends an entry at the end of a node.
int append(btree_handle* h, uint8_t* n, const key_arg& k) {
  int count = node_count(n);
  // An entry too large for the space left fails the build here, before the node is touched.
  if (!entry_fits(h, &k, n, count, 0, count - 1)) {
    btree_error = BT_DAMAGED;
    return -1;
  }
  return insert_entry(h, &k, n, count);
}

// One level of nodes over the nodes below: leaves when below is empty.
int build_level(btree_handle* h, const std::vector<tree_entry>& sorted, const std::vector<built>& below,
                int per_node, std::vector<built>& out) {
  const bool leaves = below.empty();
  const size_t total = leaves ? sorted.size() : below.size();
  const int bs = h->file->block_size;
  int32_t prev = 0;
  // With 7 items and per_node 3 the nodes start at items 0, 3 and 6, and the last holds one.
  // per_node must be above 0, or the loop would not advance.
  for (size_t start = 0; start < total; start += static_cast<size_t>(per_node)) {
    size_t end = std::min(total, start + static_cast<size_t>(per_node));
    int32_t block = 0;
    uint8_t* n = nullptr;
    if (allocate_node(h, &block, &n) < 0) return -1;
    if (leaves) {
      init_leaf(n, prev, 0, bs);
    } else {
      // The first child is held apart from the slots, so a branch over three children has two
      // entries, keyed by the first entry below the second and the third.
      init_branch(n, below[start].block, prev, 0, bs);
      set_count(n, 0);
    }
    int r = 1;
    for (size_t i = leaves ? start : start + 1; i < end && r == 1; ++i)
      r = leaves ? append(h, n, arg_of(sorted[i], 0)) : append(h, n, arg_of(*below[i].first, below[i].block));
    // The release comes before the test of r, so the node is given back even when an append
    // failed.
    if (bt_release_changed(h, n, false, 0) < 0 || r < 0) return -1;
    // A node's successor is known only once it is allocated, so nodes start with next 0 and are
    // linked afterwards; the last keeps the 0.
    if (prev != 0 && write_next_node(h, prev, block) < 0) return -1;
    out.push_back({block, leaves ? &sorted[start] : below[start].first});
    prev = block;
  }
  return 1;
}

}  // namespace

std::vector<tree_entry> numbered_entries(int count) {
  std::vector<tree_entry> out;
  char key[16];
  for (int i = 0; i < count; ++i) {
    std::snprintf(key, sizeof key, "k%02d", i);
    out.push_back({key, i});
  }
  return out;
}

int tree_build(btree_handle* h, const std::vector<tree_entry>& sorted, int per_leaf, int per_branch) {
  index_file* f = h->file;
  if (sorted.empty()) return 1;
  std::vector<built> level;
  if (build_level(h, sorted, {}, per_leaf, level) < 0) return -1;
  f->first_leaf = level.front().block;
  f->last_leaf = level.back().block;
  f->height = 1;
  // Ten entries with per_leaf 3 and per_branch 2 give 4 leaves, then 2 branches, then the root:
  // height 3. per_branch must be at least 2, or a level would never get shorter.
  while (level.size() > 1) {
    std::vector<built> up;
    if (build_level(h, sorted, level, per_branch, up) < 0) return -1;
    level = std::move(up);
    ++f->height;
  }
  f->root = level.front().block;
  return 1;
}

std::vector<uint8_t> block_bytes(btree_handle* h, int32_t block) {
  uint8_t* b = pool_get_block(h->file->pfile, block);
  if (b == nullptr) return {};
  std::vector<uint8_t> copy(b, b + h->file->block_size);
  pool_release(h->file->pfile, b);
  return copy;
}

int patch_block(btree_handle* h, int32_t block, const std::function<void(uint8_t*)>& edit) {
  uint8_t* b = pool_get_block(h->file->pfile, block);
  if (b == nullptr) return -1;
  edit(b);
  // The block stands for one read from a damaged file: the engine checks it
  // again at its next get.
  pool_buffer_at(b)->checked = 0;
  return pool_release_changed(h->file->pfile, b, false);
}

tree_parts tree_parts_of(btree_handle* h) {
  tree_parts p{};
  p.root = h->file->root;
  if (p.root == 0) return p;
  std::vector<uint8_t> root = block_bytes(h, p.root);
  // When the root is itself a leaf, the branch fields stay 0 and leaf0 is the root's block.
  if (!node_is_leaf(root.data())) {
    p.branch0 = node_left_child(root.data());
    p.branch1 = node_count(root.data()) > 0 ? slot_child(root.data(), 0) : 0;
  }
  p.leaf0 = h->file->first_leaf;
  p.leaf1 = node_next(block_bytes(h, p.leaf0).data());
  p.leaf2 = p.leaf1 != 0 ? node_next(block_bytes(h, p.leaf1).data()) : 0;
  return p;
}

int pool_pinned() {
  int pinned = 0;
  for (pool_buffer* b = btree_pool != nullptr ? btree_pool->lru : nullptr; b != nullptr; b = b->next)
    if (b->pin_count > 0) ++pinned;
  return pinned;
}

std::vector<tree_entry> cursor_entries(btree_handle* h) {
  std::vector<tree_entry> out;
  // Puts the cursor before the first entry, wherever it stood; it is not put back afterwards.
  h->current = position{-2, -1, -1};
  int32_t ref = 0;
  while (cbtnext(h, &ref) == 1) {
    int len = 0;
    cbtkeylen(h, &len);
    std::string key(static_cast<size_t>(len), '\0');
    cbtkey(h, reinterpret_cast<uint8_t*>(key.data()), len);
    out.push_back({key, ref});
  }
  return out;
}
