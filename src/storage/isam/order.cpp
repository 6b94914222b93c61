// The order of a database's index file, by kind of key.
//
// One tree holds keys of several kinds, each ordered by its own comparison:
// directory entries (0x00) by the default comparison, the record keys of an
// index by that index's comparison, free-space keys (0xFE, 0xFF) by the exact
// one. An operation through one handle can touch keys of every kind: passing
// entries to a neighbour and re-making the parent's separators moves whatever
// entries lie there, and places them by the handle's comparison. A handle
// whose comparison knew only its own kind would misplace separators of other
// kinds (an exact comparison puts "aC" after "CA", the default one before), and
// later searches would miss entries. So every handle of a database compares
// by kind: keys of one kind by that kind's comparison, keys of different kinds
// by their first byte. For keys of a handle's own kind this is the comparison
// the handle stands for, so where that alone is sound the tree is the same.
#include <cstring>

#include "storage/isam/isam_internal.h"

namespace {

constexpr int SLOTS = 16;

struct order_slot {
  bool used = false;
  btree_compare by_kind[256];
};
order_slot g_slots[SLOTS];

int order_in(const order_slot& s, const uint8_t* a, int16_t la, const uint8_t* b, int16_t lb) {
  if (la > 0 && lb > 0 && a[0] == b[0]) return s.by_kind[a[0]](a, la, b, lb);
  return exact_compare(a, la > 0 ? 1 : 0, b, lb > 0 ? 1 : 0);
}

template <int N>
int order(const uint8_t* a, int16_t la, const uint8_t* b, int16_t lb) {
  return order_in(g_slots[N], a, la, b, lb);
}

const btree_compare g_orders[SLOTS] = {order<0>,  order<1>,  order<2>,  order<3>, order<4>,  order<5>,
                                       order<6>,  order<7>,  order<8>,  order<9>, order<10>, order<11>,
                                       order<12>, order<13>, order<14>, order<15>};

int slot_of(btree_compare order_fn) {
  for (int i = 0; i < SLOTS; ++i)
    if (g_orders[i] == order_fn && g_slots[i].used) return i;
  return -1;
}

}  // namespace

btree_compare isam_order_new(btree_compare index_compare) {
  btree_compare records = index_compare != nullptr ? index_compare : default_compare;
  for (int i = 0; i < SLOTS; ++i) {
    if (g_slots[i].used) continue;
    g_slots[i].used = true;
    for (auto& c : g_slots[i].by_kind) c = records;
    g_slots[i].by_kind[0x00] = default_compare;
    g_slots[i].by_kind[0xFE] = exact_compare;
    g_slots[i].by_kind[0xFF] = exact_compare;
    return g_orders[i];
  }
  return nullptr;
}

void isam_order_set(btree_compare order_fn, int kind, btree_compare compare) {
  int i = slot_of(order_fn);
  if (i >= 0 && kind > 0x00 && kind < 0xFE) g_slots[i].by_kind[kind] = compare != nullptr ? compare : default_compare;
}

void isam_order_free(btree_compare order_fn) {
  int i = slot_of(order_fn);
  if (i >= 0) g_slots[i].used = false;
}
