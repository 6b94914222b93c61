// Cursor of a handle: reading at the cursor.
#include "storage/btree/node.h"

int read_ref(btree_handle* h, int32_t* ref, int at) {
  if (h->current.state != 1) return h->current.state;
  uint8_t* n = bt_get(h, h->current.block, at);
  if (n == nullptr) return -1;
  int count = node_count(n);
  int max_count = (h->file->block_size - NODE_HEADER) / LEAF_SLOT;
  if (!node_is_leaf(n) || count > max_count) {
    bt_release(h, n, at);
    return btree_fail(BT_DAMAGED, at);
  }
  if (h->current.index < 0 || h->current.index >= count) {
    bt_release(h, n, at);
    return btree_fail(BT_INDEX_RANGE, at);
  }
  int32_t r = slot_ref(n, h->current.index);
  if (bt_release(h, n, at) < 0) return -1;
  *ref = r;
  return 1;
}
