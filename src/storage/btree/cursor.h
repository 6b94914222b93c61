// Cursor operations of the B-tree engine: setting the cursor by a search,
// moving it, and reading or comparing at it. The entry points cbtfind,
// cbtfindexact, cbtnext, cbtprev and cbtlast are built from them; read_ref
// (btree_internal.h) reads the reference at the cursor.
//
// Cursor states: 1 on the entry (block, index); -2 before the first entry;
// -3 after the last entry (block and index -1 when not on an entry). The ends
// are results, not failures, and set no error. A failed operation leaves the
// cursor where it was.
#pragma once

#include "storage/btree/node.h"

// Puts the cursor on the first entry not below (key, ref): 1; after the last
// entry when there is none (or the tree is empty): -3; -1 (location 20).
int find_position(btree_handle* h, const key_arg* k);
// The key at the cursor compares equal to (key, length) under the handle's
// comparison: 1, else 0 (also when the cursor is on no entry); -1 on failure
// (location 19).
int position_key_equals(btree_handle* h, const uint8_t* key, int16_t length);
// 1, or -3 at the end (location 16).
int move_next(btree_handle* h);
// 1, or -2 at the start (location 17).
int move_previous(btree_handle* h);
// The last entry: 1, or -2 on an empty tree (location 14).
int move_last(btree_handle* h);
