// Tree checker; see tree_check.h for what it checks and in which order.
#include "storage/verify/tree_check.h"

#include <algorithm>
#include <optional>

#include "platform/files.h"
#include "storage/btree/btree_internal.h"

#include "storage/btree/node.h"
#include "storage/pool/pool.h"

namespace {

// An entry as a bound of a subtree.
struct entry_value {
  // An own copy of the text, so a bound stays valid after the node it came from is gone.
  std::string key;
  int32_t ref;
};

// Copies by length, so zero bytes within a key are kept. The slot must already have passed the
// bounds checks of layout.
entry_value entry_at(const uint8_t* n, int i) {
  const char* text = reinterpret_cast<const char*>(slot_key(n, i));
  return {std::string(text, static_cast<size_t>(slot_key_length(n, i))), slot_ref(n, i)};
}

// The order of entries: the handle's comparison, then the refs as signed numbers.
int compare_values(btree_compare cmp, const entry_value& a, const entry_value& b) {
  int c = cmp(reinterpret_cast<const uint8_t*>(a.key.data()), static_cast<int16_t>(a.key.size()),
                     reinterpret_cast<const uint8_t*>(b.key.data()), static_cast<int16_t>(b.key.size()));
  // Reduces the result to -1 or 1, as the comparison may return other values.
  if (c != 0) return c < 0 ? -1 : 1;
  // Compared rather than subtracted, since the difference of two refs can overflow. Equal keys
  // with refs 5 and 9 give -1.
  return a.ref < b.ref ? -1 : (a.ref > b.ref ? 1 : 0);
}

// Leaves the refs out: whether two slots must share their text depends on the key alone.
int compare_texts(btree_compare cmp, const uint8_t* n, int i, int j) {
  return cmp(slot_key(n, i), slot_key_length(n, i), slot_key(n, j), slot_key_length(n, j));
}

// What the chain checks need of a node once the walk has passed it.
struct node_info {
  int32_t prev, next;
};

struct checker {
  btree_handle* h;
  index_file* f;
  tree_check_options opt;
  tree_check_result res;
  btree_compare cmp;
  std::vector<uint8_t> owner;                  // per block: 0 unseen, 1 tree, 2 free
  std::vector<std::vector<int32_t>> levels;    // nodes of each level in order, root level first
  std::vector<node_info> info;                // per block of the tree, as owner

  // Returns false so that a check can record its violation and leave in one statement. Block 7
  // with slot 2 gives "block 7 slot 2: ...", and slot -1 leaves the slot out.
  bool fail(int32_t block, int slot, const std::string& what) {
    res.ok = false;
    res.block = block;
    res.slot = slot;
    res.message = "block " + std::to_string(block) + (slot >= 0 ? " slot " + std::to_string(slot) : "") + ": " + what;
    return false;
  }

  // Within the table of blocks: one the file or the pool can hold.
  bool readable(int32_t block) const { return block >= 0 && static_cast<size_t>(block) < owner.size(); }

  // A copy of a block, read through the pool; empty when it cannot be read.
  std::vector<uint8_t> load(int32_t block) {
    if (block != 0 && !readable(block)) return {};
    uint8_t* b = pool_get_block(f->pfile, block);
    if (b == nullptr) return {};
    std::vector<uint8_t> copy(b, b + f->block_size);
    pool_release(f->pfile, b);
    return copy;
  }

  bool header() {
    int bs = f->block_size;
    if (bs < 33 || bs != f->pfile->block_size || bs > btree_pool_block_size)
      return fail(0, -1, "block size " + std::to_string(bs) + " does not fit the file or the pool");
    std::vector<uint8_t> b0 = load(0);
    if (b0.empty()) return fail(0, -1, "header block cannot be read");
    if (header_checksum(b0.data()) != static_cast<uint16_t>(get16(b0.data() + HEADER_CHECKSUM_OFFSET)))
      return fail(0, -1, "header checksum mismatch");
    if (static_cast<uint16_t>(get16(b0.data())) != f->block_size) return fail(0, -1, "header block size differs");
    if (opt.header_written) {
      std::vector<uint8_t> mine(b0.size(), 0);
      header_encode(f, mine.data());
      if (std::memcmp(mine.data(), b0.data(), 26) != 0) return fail(0, -1, "header block differs from the header in memory");
    }
    if (f->last_block < 0) return fail(0, -1, "last_block below 0");
    if (!link_in_range(f, f->root) || !link_in_range(f, f->first_leaf) || !link_in_range(f, f->last_leaf) ||
        !link_in_range(f, f->free_head))
      return fail(0, -1, "a header link lies beyond last_block");
    if (f->height < 0) return fail(0, -1, "height below 0");
    bool empty = f->root == 0;
    if (empty != (f->height == 0) || empty != (f->first_leaf == 0) || empty != (f->last_leaf == 0))
      return fail(0, -1, "root, height, first_leaf and last_leaf disagree about an empty tree");
    // The table of blocks is sized by what the file can hold, not by the
    // header alone: a block is in the file, or in the pool not written yet
    // (at most one a buffer). One beyond that cannot be read, as a block past
    // the end of the file never can.
    const int64_t length = dos_file_length(f->pfile->file);
    const int64_t can_hold = (length > 0 ? length / bs : 0) + (btree_pool_buffers > 0 ? btree_pool_buffers : 0) + 1;
    owner.assign(static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(f->last_block) + 1, can_hold)), 0);
    info.assign(owner.size(), node_info{0, 0});
    return true;
  }

  // Checks one node from its bytes, the handle's block size and last_block, without touching owner
  // or levels, so node_check can use it alone. Each value is checked before it is used to reach
  // further into the block.
  bool layout(int32_t block, const uint8_t* n) {
    const int bs = f->block_size;
    // This field tells the node type: 0 is a free block, LEAF_MARK a leaf, anything else the first
    // child of a branch.
    const int32_t lc = node_left_child(n);
    if (lc == 0) return fail(block, -1, "a free block (left_child 0) where a node belongs");
    const bool leaf = lc == LEAF_MARK;
    if (!leaf && !block_in_range(f, lc)) return fail(block, -1, "left_child beyond last_block");
    if (!link_in_range(f, node_prev(n)) || !link_in_range(f, node_next(n)))
      return fail(block, -1, "a neighbour link beyond last_block");
    const int ss = leaf ? LEAF_SLOT : BRANCH_SLOT;
    const int count = node_count(n);
    // The upper limit keeps the slot array within the block. A leaf with 0 entries and a branch
    // with -1 pass here; visit refuses both.
    if (count < (leaf ? 0 : -1) || count > (bs - NODE_HEADER) / ss)
      return fail(block, -1, "entry_count " + std::to_string(count) + " does not fit");
    const int used = count > 0 ? count : 0;
    const int top = node_key_top(n);
    // The text may start no earlier than the end of the slots and no later than the block end,
    // where it is empty.
    if (top < NODE_HEADER + used * ss || top > bs)
      return fail(block, -1, "key_top " + std::to_string(top) + " outside the free space and text");
    // Offset where the next text that is not shared must begin. In a block of 512 with key_top
    // 500, texts of 5 and 7 bytes must lie at 500 and 505 and bring run to 512; a slot sharing its
    // neighbour's text adds nothing.
    int run = top;
    for (int i = 0; i < used; ++i) {
      int off = slot_key_offset(n, i), len = slot_key_length(n, i);
      // Comes before the comparisons below, which read the text of this slot and the one before
      // it.
      if (len < 0 || off < top || off + len > bs) return fail(block, i, "key text outside the text area");
      // A shared text is the same bytes, so only the neighbour before can
      // share it; anywhere else the slot would break the packing below.
      if (!(i > 0 && slots_share(n, i, i - 1))) {
        if (off != run) return fail(block, i, "key text not packed in entry order");
        // Two empty keys are exempt, as they have no bytes to share.
        if (opt.equal_keys_share && i > 0 && (len > 0 || slot_key_length(n, i - 1) > 0) &&
            compare_texts(cmp, n, i, i - 1) == 0)
          return fail(block, i, "equal key does not share the text of its neighbour");
        run += len;
      }
      if (!leaf && !block_in_range(f, slot_child(n, i))) return fail(block, i, "child beyond last_block");
      // The order is strict: equal keys need ascending refs, and the same key with the same ref
      // twice is a violation.
      if (i > 0 && compare_values(cmp, entry_at(n, i - 1), entry_at(n, i)) >= 0)
        return fail(block, i, "entries out of order");
    }
    // Falling short of the end means that there are bytes no slot accounts for.
    if (run != bs) return fail(block, -1, "key text does not end at the block end");
    return true;
  }

  // Entries lo <= e < hi (a bound not set does not limit).
  bool within(int32_t block, int slot, const entry_value& e, const std::optional<entry_value>& lo,
              const std::optional<entry_value>& hi) {
    // The lower bound is inclusive: an entry equal to a separator belongs to the subtree on its
    // right, and the upper bound is exclusive to match.
    if (lo && compare_values(cmp, e, *lo) < 0) return fail(block, slot, "entry below the separator of its subtree");
    if (hi && compare_values(cmp, e, *hi) >= 0) return fail(block, slot, "entry not below the next separator");
    return true;
  }

  bool visit(int32_t block, int depth, const std::optional<entry_value>& lo, const std::optional<entry_value>& hi) {
    if (!block_in_range(f, block)) return fail(block, -1, "child or root beyond last_block");
    if (readable(block) && owner[block] != 0) return fail(block, -1, "block reached twice");
    if (readable(block)) owner[block] = 1;
    if (depth > f->height) return fail(block, -1, "node deeper than height");
    std::vector<uint8_t> copy = load(block);
    if (copy.empty()) return fail(block, -1, "block cannot be read");
    const uint8_t* n = copy.data();
    if (!layout(block, n)) return false;
    ++res.nodes;
    const bool leaf = node_is_leaf(n);
    const int count = node_count(n);
    if (leaf && depth != f->height) return fail(block, -1, "leaf above the lowest level");
    if (leaf && count < 1) return fail(block, -1, "empty leaf");
    if (!leaf && depth == f->height) return fail(block, -1, "branch on the lowest level");
    if (!leaf && count < 0) return fail(block, -1, "branch without a child");
    if (static_cast<int>(levels.size()) < depth) levels.resize(static_cast<size_t>(depth));
    levels[static_cast<size_t>(depth - 1)].push_back(block);
    info[block] = node_info{node_prev(n), node_next(n)};
    for (int i = 0; i < count; ++i) {
      entry_value e = entry_at(n, i);
      if (!within(block, i, e, lo, hi)) return false;
      if (!leaf) continue;
      ++res.entry_count;
      if (opt.each_entry != nullptr)
        opt.each_entry(opt.context, reinterpret_cast<const uint8_t*>(e.key.data()), static_cast<int16_t>(e.key.size()),
                       e.ref);
      else
        res.entries.push_back({e.key, e.ref});
    }
    if (leaf) return true;
    // Children in order: left_child below entry 0, entry i's child from entry i on.
    for (int pos = -1; pos < count; ++pos) {
      std::optional<entry_value> clo = pos < 0 ? lo : std::optional<entry_value>(entry_at(n, pos));
      std::optional<entry_value> chi = pos + 1 < count ? std::optional<entry_value>(entry_at(n, pos + 1)) : hi;
      if (!visit(child_at(n, pos), depth + 1, clo, chi)) return false;
    }
    return true;
  }

  bool chains() {
    for (size_t d = 0; d < levels.size(); ++d) {
      const std::vector<int32_t>& lv = levels[d];
      for (size_t k = 0; k < lv.size(); ++k) {
        const node_info& ni = info[lv[k]];
        // For a level of blocks 4, 9, 6, block 9 must have prev 4 and next 6, while 4 has prev 0
        // and 6 has next 0.
        int32_t want_prev = k == 0 ? 0 : lv[k - 1];
        int32_t want_next = k + 1 == lv.size() ? 0 : lv[k + 1];
        if (ni.prev != want_prev) return fail(lv[k], -1, "prev_node is not the left neighbour on its level");
        if (ni.next != want_next) return fail(lv[k], -1, "next_node is not the right neighbour on its level");
      }
    }
    // An empty tree has no levels; header has already made sure that first_leaf and last_leaf are
    // 0.
    if (levels.empty()) return true;
    // The last level holds the leaves, as visit accepts them at depth height only.
    const std::vector<int32_t>& leaves = levels.back();
    if (f->first_leaf != leaves.front()) return fail(0, -1, "first_leaf is not the leftmost leaf");
    if (f->last_leaf != leaves.back()) return fail(0, -1, "last_leaf is not the rightmost leaf");
    return true;
  }

  bool free_chain() {
    int32_t b = f->free_head;
    for (int32_t steps = 0; b != 0; ++steps) {
      if (steps > f->last_block || !block_in_range(f, b)) return fail(b, -1, "free chain leaves the file");
      if (!readable(b)) return fail(b, -1, "block cannot be read");
      if (owner[b] != 0) return fail(b, -1, owner[b] == 1 ? "free block is a node of the tree" : "free chain runs in a circle");
      owner[b] = 2;
      std::vector<uint8_t> copy = load(b);
      if (copy.empty()) return fail(b, -1, "block cannot be read");
      if (node_left_child(copy.data()) != 0) return fail(b, -1, "block on the free chain is not free");
      ++res.free_blocks;
      b = node_prev(copy.data());
    }
    return true;
  }

  bool coverage() {
    // Blocks past the table are in neither (the walks met none of them).
    for (int32_t b = 1; b <= f->last_block; ++b)
      if (!readable(b) || owner[b] == 0) return fail(b, -1, "block neither in the tree nor on the free chain");
    return true;
  }
};

}  // namespace

// An order given in the options replaces the handle's comparison for all checks.
tree_check_result tree_check(btree_handle* h, const tree_check_options& options) {
  checker c{h, h->file, options, {}, options.compare ? options.compare : h->compare, {}, {}, {}};
  if (!c.header()) return c.res;
  // With root 0 there is nothing to walk, but the free chain and the coverage are still checked.
  if (h->file->root != 0) {
    if (!c.visit(h->file->root, 1, std::nullopt, std::nullopt)) return c.res;
    const node_info& root = c.info[h->file->root];
    if (root.prev != 0 || root.next != 0) {
      c.fail(h->file->root, -1, "root has neighbours");
      return c.res;
    }
    if (static_cast<int>(c.levels.size()) != h->file->height) {
      c.fail(0, -1, "height differs from the number of levels");
      return c.res;
    }
  }
  // Each stage runs only if the one before it passed, so the result keeps the first violation.
  if (c.chains() && c.free_chain()) c.coverage();
  return c.res;
}

// Skips header, so block_size and last_block are taken from the handle as they are. The node must
// provide block_size bytes.
tree_check_result node_check(btree_handle* h, int32_t block, const uint8_t* node, const tree_check_options& options) {
  checker c{h, h->file, options, {}, options.compare ? options.compare : h->compare, {}, {}, {}};
  // The return value is not needed, as fail has already recorded the violation in the result.
  c.layout(block, node);
  return c.res;
}

int tree_find(btree_handle* h, btree_compare cmp, const uint8_t* key, int16_t length, int32_t ref, std::string* found) {
  index_file* f = h->file;
  int32_t block = f->root;
  if (block == 0) return 0;
  for (int depth = 1; depth <= f->height; ++depth) {
    if (!block_in_range(f, block)) return -1;
    uint8_t* n = pool_get_block(f->pfile, block);
    if (n == nullptr) return -1;
    const int count = std::max<int>(node_count(n), 0);
    // Entry i against (key, ref): its key under cmp, then the refs as signed numbers.
    auto order = [&](int i) {
      const int c = cmp(slot_key(n, i), slot_key_length(n, i), key, length);
      if (c != 0) return c;
      return slot_ref(n, i) < ref ? -1 : (slot_ref(n, i) > ref ? 1 : 0);
    };
    // The first entry above (key, ref); the one before it, when there is
    // one, is the last not above it, and a branch's child from there on
    // holds the entry if the tree does.
    int lo = 0, hi = count;
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (order(mid) <= 0) lo = mid + 1;
      else hi = mid;
    }
    const int at = lo - 1;
    if (node_is_leaf(n)) {
      const bool hit = at >= 0 && order(at) == 0;
      if (hit && found != nullptr)
        found->assign(reinterpret_cast<const char*>(slot_key(n, at)), static_cast<size_t>(slot_key_length(n, at)));
      pool_release(f->pfile, n);
      return hit ? 1 : 0;
    }
    block = child_at(n, at);
    pool_release(f->pfile, n);
  }
  return -1;
}
