// Keeping positions right while leaves change.
//
// Positions name leaf slots, not entries. Whenever an operation moves entries
// inside a leaf or between leaves it calls the matching rule below, which
// runs over every handle on the index file (the one doing the work included)
// and over `current` and the three `saved` slots of each, so that a position
// stays on the same entry wherever that entry still exists. A position is
// affected only when its block is the leaf the rule names; a position whose
// block is -1 (not on an entry, or an empty slot) never is. States change only
// where a rule says so.
#pragma once

#include "storage/btree/btree_internal.h"

// An entry was placed at slot i of leaf `block`: positions there with index
// >= i move up by one.
void fixup_insert(index_file* f, int32_t block, int i);

// The entry at slot i of leaf `block` was removed and the leaf still has
// entries (new_count of them; next is its next_node). Positions after i move
// down by one; a position on the removed entry stays at i, on the entry that
// followed it, or, when the removed entry was the leaf's last, moves to
// (next, 0), or to after-the-last (-3) when next is 0.
void fixup_remove(index_file* f, int32_t block, int i, int new_count, int32_t next);

// Leaf `block` lost its only entry and is being freed: every position there
// moves to (next, 0), or to after-the-last when next is 0. For saved slot 2
// the trace line "BBB\n" (moved on) or "AAA\n" (after the last) goes to the
// standard error stream.
void fixup_emptied(index_file* f, int32_t block, int32_t next);

// The entries of leaf a from slot n on moved to its new right neighbour b:
// positions on a with index >= n become (b, index - n).
void fixup_split(index_file* f, int32_t a, int n, int32_t b);

// The first m entries of leaf b were appended to its left neighbour a, which
// had c entries: positions on b with index < m become (a, index + c), the
// others move down by m.
void fixup_merge(index_file* f, int32_t a, int c, int32_t b, int m);
