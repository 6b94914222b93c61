// B-tree engine: ordered (key, reference) entries in index files.
//
// An index file holds one B+-tree of byte-string keys, each entry carrying a
// 32-bit reference. Callers work through handles; a handle names an index
// file, carries the comparison function and a cursor (`current`) and three
// saved cursors (mark slots 0, 1, 2). Entries are ordered by key under the
// handle's comparison, then by reference as a signed 32-bit number; no two
// entries of a tree are equal in both.
//
// Results: 1 success, -1 failure (btree_error holds the class, btree_error_at
// the step that detected it); -2 before the first and -3 after the last entry
// are results, not failures; cbtfind and cbtfindexact give 2 (equal key) or 3
// (positioned on the next greater entry).
//
// Index file format (little-endian), block 0 = header:
//   0  2  block_size B          14 4  last_leaf
//   2  4  root (0 = empty)      18 4  free_head (0 = none)
//   6  4  last_block            22 2  height (0 while empty)
//  10  4  first_leaf            24 2  checksum: XOR of the twelve words 0..22
//  26  B-26 zero bytes
// Blocks 1 .. last_block are nodes or free blocks (node.h).
#pragma once

#include <cstdint>

// Comparison of two keys: exactly -1, 0 or 1.
using btree_compare = int (*)(const uint8_t* a, int16_t length_a, const uint8_t* b, int16_t length_b);

// ASCII letters folded to upper case, unsigned bytes, shorter key first.
int default_compare(const uint8_t* a, int16_t length_a, const uint8_t* b, int16_t length_b);
// The same without case folding.
int exact_compare(const uint8_t* a, int16_t length_a, const uint8_t* b, int16_t length_b);

struct position {
  int16_t state;  // 1 on an entry, -2 before the first, -3 after the last; -1 empty slot
  int32_t block;  // leaf block, -1 when not on an entry
  int16_t index;  // slot in that leaf, -1 when not on an entry
};

struct pool_file;

struct index_file {
  // The in-memory header; read at the first open, written by every flush.
  uint16_t block_size;
  int32_t root;
  int32_t last_block;
  int32_t first_leaf;
  int32_t last_leaf;
  int32_t free_head;
  int16_t height;

  index_file* next;      // file table link
  int16_t open_count;    // handles open on this file
  pool_file* pfile;      // registration with the buffer pool
  char* path;            // as passed to create or open; the table key
};

struct btree_handle {
  btree_handle* next;    // handle registry link, newest first
  index_file* file;
  btree_compare compare;
  position current;
  position saved[3];
  // The walk along the leaf chain in progress: leaves stepped onto in one
  // direction (1 forwards, -1 backwards) since the cursor was last placed.
  // A sound chain is never longer than the file's blocks.
  int32_t walk_steps;
  int8_t walk_direction;
};

// Error classes (btree_error).
enum : int {
  BT_OK = 0,
  BT_CREATE = 1,           // creating the index file failed
  BT_REGISTER = 2,         // registering it with the pool failed
  BT_NOT_INIT = 3,
  BT_INIT_STATE = 4,       // init when initialised; pool destruction failed
  BT_NO_MEMORY = 5,
  BT_READ = 6,
  BT_NEW_BLOCK = 7,
  BT_WRITE = 8,
  BT_RELEASE = 9,
  BT_FLUSH = 10,
  BT_CLOSE_FILE = 11,
  BT_CHECKSUM = 12,
  BT_BLOCK_SIZE = 13,      // file block size larger than the pool's
  BT_FILE_INVALID = 14,
  BT_HANDLE_INVALID = 15,
  BT_INDEX_RANGE = 16,     // cursor index outside its leaf
  BT_DUPLICATE_KEY = 17,
  BT_DUPLICATE_PAIR = 18,
  BT_EMPTY_TREE = 19,
  BT_DAMAGED = 20,         // a damaged node
  BT_NO_SUCH_PAIR = 21,
  BT_EMPTY_MARK = 22,
};

extern int btree_error;
extern int btree_error_at;
extern int btree_op;

int cbtinit(int buffers, int block_size);
int cbtexit();
// Makes a new index file, never over an existing file or a link of that name
// (dos_error DOS_ERR_FILE_EXISTS), with the permission bits mode (-1: those
// a plain create gives, 0666 less the umask).
btree_handle* cbtcreate(const char* path, btree_compare compare, int block_size, int mode = -1);
btree_handle* cbtopen(const char* path, btree_compare compare);
int cbtflush(btree_handle* h);
int cbtclose(btree_handle* h);

int cbtfind(btree_handle* h, const uint8_t* key, int16_t length, int32_t* ref);
int cbtfindexact(btree_handle* h, const uint8_t* key, int16_t length, int32_t* ref);
int cbtnext(btree_handle* h, int32_t* ref);
int cbtprev(btree_handle* h, int32_t* ref);
int cbtlast(btree_handle* h, int32_t* ref);
int cbtcurrent(btree_handle* h, int32_t* ref);
int cbtkey(btree_handle* h, uint8_t* buffer, int size);
int cbtkeylen(btree_handle* h, int* length);

int cbtinsert(btree_handle* h, const uint8_t* key, int16_t length, int32_t ref, int allow_dup);
int cbtdelete(btree_handle* h, const uint8_t* key, int16_t length, int32_t ref);
int cbtreplace(btree_handle* h, const uint8_t* old_key, int16_t old_length, int32_t old_ref,
               const uint8_t* new_key, int16_t new_length, int32_t new_ref, int allow_dup);

// Mark slots 0 to 2.
int cbtsetmark(btree_handle* h, int slot);
int cbtgomark(btree_handle* h, int slot, int32_t* ref);

int cbtbuffers();
int cbtblocksize();
int cbtaddbuffers(int n);
// Removes up to n buffers, never leaving fewer than 4.
int cbtdropbuffers(int n);
