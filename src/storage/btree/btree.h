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
#include <string>

// Comparison of two keys: exactly -1, 0 or 1.
using btree_compare = int (*)(const uint8_t* a, int16_t length_a, const uint8_t* b, int16_t length_b);

// ASCII letters folded to upper case, unsigned bytes, shorter key first.
int default_compare(const uint8_t* a, int16_t length_a, const uint8_t* b, int16_t length_b);
// The same without case folding.
int exact_compare(const uint8_t* a, int16_t length_a, const uint8_t* b, int16_t length_b);

// Handles are the engine's own (btree_internal.h): callers hold them and
// pass them back.
struct btree_handle;

// The longest key cbtinsert and cbtreplace take is the pool's block size
// less this many bytes (a key must fit a node beside its header and slot).
constexpr int CBT_KEY_OVERHEAD = 28;
constexpr int cbt_key_limit(int block_size) { return block_size - CBT_KEY_OVERHEAD; }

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
// Where the engine's code found the last failure: its source file and line
// (set with btree_error, never cleared; for diagnosis only).
struct btree_site {
  const char* file;
  int line;
};
extern btree_site btree_error_site;
// A site as "src/storage/...:line" (the file from the source tree's top),
// empty for none.
std::string btree_site_text(const btree_site& site);

// The functions below set btree_op to their own number and, on failure,
// btree_error and btree_error_at (cbtdescriptor and cbtwhere set nothing); a
// handle argument that is no open handle fails (class 15) and changes
// nothing.

// Makes the engine's pool: buffers (0: 5, at least 4) blocks of block_size
// bytes (0 or outside 26..32767: 512). Returns 1, or -1 (class 4 when the
// engine runs already, 5 when memory is short).
int cbtinit(int buffers, int block_size);
// Closes every handle, writes back and frees the pool. Returns 1, or -1 with
// the first failure (class 3 when not initialised); the engine is down
// either way.
int cbtexit();
// Makes a new index file, never over an existing file or a link of that name
// (dos_error DOS_ERR_FILE_EXISTS), with the permission bits mode (-1: those
// a plain create gives, 0666 less the umask).
// REQUIRES: cbtinit. Returns an open handle, or nullptr (class 1, 2, 5 or
// 13); a file it made is removed again.
btree_handle* cbtcreate(const char* path, btree_compare compare, int block_size, int mode = -1);
// Opens an index file; a second handle on an open file shares it. Returns
// the handle with its cursor before the first entry, or nullptr (class 3, 5,
// 2 when it cannot be opened, 12 for a header whose checksum fails, 13 for
// a block size the pool cannot hold).
btree_handle* cbtopen(const char* path, btree_compare compare);
// Writes the file's changed blocks and its header. Returns 1 or -1 (class 10
// or 8); what was not written stays changed in the pool.
int cbtflush(btree_handle* h);
// Flushes and frees the handle; the file closes with its last handle. The
// handle is gone even when it returns -1 (a failed write).
int cbtclose(btree_handle* h);
// The host descriptor of the handle's index file (for a lock, or to know the
// file), or -1 for no open handle. Sets nothing.
int cbtdescriptor(const btree_handle* h);

// REQUIRES, for every function taking a key: key holds length bytes
// (asserted: not null unless length is 0).

// Cursor moves. Each returns 1 with the entry's reference in *ref (ref may
// be null), -2 before the first or -3 after the last entry (no entry: *ref
// unchanged), or -1 on failure (a read, or class 20 for a damaged node), the
// cursor then where it was. cbtfind places the cursor on the first entry of
// key or after it: 2 (that key) or 3 (the next greater entry, or -3 when
// none). cbtfindexact looks for (key, *ref): 2 when that very entry is
// there, else 3 as cbtfind, *ref then the entry's.
int cbtfind(btree_handle* h, const uint8_t* key, int16_t length, int32_t* ref);
int cbtfindexact(btree_handle* h, const uint8_t* key, int16_t length, int32_t* ref);
int cbtnext(btree_handle* h, int32_t* ref);
int cbtprev(btree_handle* h, int32_t* ref);
int cbtlast(btree_handle* h, int32_t* ref);
// The cursor's entry, not moving it: results as the moves.
int cbtcurrent(btree_handle* h, int32_t* ref);
// The cursor's key: cbtkey copies up to size bytes of it into buffer,
// cbtkeylen gives its length; 1, the cursor state when it is on no entry, or
// -1.
int cbtkey(btree_handle* h, uint8_t* buffer, int size);
int cbtkeylen(btree_handle* h, int* length);
// The cursor's place (leaf block and slot; -1 and -1 when on no entry),
// nothing read: the same place while the tree is unchanged is the same
// entry. Returns the cursor state, or -1 for no open handle.
int cbtwhere(const btree_handle* h, int32_t* block, int16_t* slot);

// Changes. A new key longer than cbt_key_limit of the pool's or the file's
// block size is refused (-1, btree_error unset). cbtinsert refuses an entry
// equal in key and ref (class 18) and, without allow_dup, a key already in
// the leaf it goes to (class 17); cbtdelete wants the very entry (class 19
// in an empty tree, 21 when it is not there); cbtreplace is a delete and an
// insert in one, refused (the old entry kept) when the new entry could not
// be inserted. Returns 1 or -1; a failure after the first block changed
// leaves the caller's unit to put the file back.
int cbtinsert(btree_handle* h, const uint8_t* key, int16_t length, int32_t ref, int allow_dup);
int cbtdelete(btree_handle* h, const uint8_t* key, int16_t length, int32_t ref);
int cbtreplace(btree_handle* h, const uint8_t* old_key, int16_t old_length, int32_t old_ref,
               const uint8_t* new_key, int16_t new_length, int32_t new_ref, int allow_dup);

// Mark slots 0 to 2 (another slot, or going to an empty one: class 22).
// cbtsetmark keeps the cursor's place; cbtgomark puts the cursor back there,
// with cbtcurrent's results.
int cbtsetmark(btree_handle* h, int slot);
int cbtgomark(btree_handle* h, int slot, int32_t* ref);

// The pool's size in buffers and its block size (0 when not initialised).
int cbtbuffers();
int cbtblocksize();
// Adds up to n buffers: how many were added (0 when not initialised).
int cbtaddbuffers(int n);
// Removes up to n buffers, never leaving fewer than 4: how many went.
int cbtdropbuffers(int n);
