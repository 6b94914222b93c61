// State and helpers shared by the units of the B-tree engine (frame, node,
// cursor, insert, split, delete). Not for callers outside the engine.
#pragma once

#include <cstdint>
#include <cstring>
#include <source_location>

#include "storage/btree/btree.h"
#include "storage/pool/pool_internal.h"

struct position {
  int16_t state;  // 1 on an entry, -2 before the first, -3 after the last; -1 empty slot
  int32_t block;  // leaf block, -1 when not on an entry
  int16_t index;  // slot in that leaf, -1 when not on an entry
};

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


// Engine-wide state.
extern index_file* btree_files;      // file table
extern btree_handle* btree_handles;  // handle registry, newest first
extern buffer_pool* btree_pool;
extern int btree_pool_block_size;    // 0 = not initialised
extern int btree_pool_buffers;

// The caller's source file and line, as a failure's site.
inline btree_site btree_here(std::source_location where = std::source_location::current()) {
  return {where.file_name(), static_cast<int>(where.line())};
}

// Sets the error pair and returns -1; the caller's source line becomes the
// failure's site (btree_error_site).
inline int btree_fail(int cls, int at, std::source_location where = std::source_location::current()) {
  btree_error = cls;
  btree_error_at = at;
  btree_error_site = btree_here(where);
  return -1;
}

// Validates a handle and its file: class 15 / 14, location 10.
bool btree_valid(btree_handle* h);

// Frees a handle without writing anything; its file stays open while other
// handles use it. For a handle made inside a unit that was rolled back: the
// pool has already forgotten the unit's blocks, and a flush would write the
// file outside any unit.
void btree_forget_handle(btree_handle* h);

// Little-endian field access in a block.
inline int16_t get16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
inline int32_t get32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
inline void put16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(uint8_t* p, int32_t v) {
  auto u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}

// Header block: the twelve words and their checksum.
constexpr int HEADER_WORDS = 12;
constexpr int HEADER_CHECKSUM_OFFSET = 24;
void header_encode(const index_file* f, uint8_t* block);
uint16_t header_checksum(const uint8_t* block);

// Pool access for a handle's file: get (class 6), new (class 7), release
// (class 9), release changed (class 8), each with the caller's location.
// The wrappers set the error pair on failure, with the caller's source line
// as the site, and return nullptr / -1.
uint8_t* bt_get(btree_handle* h, int32_t block, int at, std::source_location where = std::source_location::current());
uint8_t* bt_new(btree_handle* h, int32_t block, int at, std::source_location where = std::source_location::current());
int bt_release(btree_handle* h, uint8_t* node, int at, std::source_location where = std::source_location::current());
int bt_release_changed(btree_handle* h, uint8_t* node, bool write_now, int at, std::source_location where = std::source_location::current());

// Cursor: the reference at the cursor (1), or the cursor state when it is not
// on an entry; -1 on failure (class 16 / 6 / 9 at location `at`).
int read_ref(btree_handle* h, int32_t* ref, int at);

// The key length limit of cbtinsert and cbtreplace: a length, taken as an
// unsigned number, above cbt_key_limit of the pool's block size is refused
// (without setting btree_error).
inline bool key_too_long(int16_t length) {
  return static_cast<uint16_t>(length) > cbt_key_limit(btree_pool_block_size);
}
