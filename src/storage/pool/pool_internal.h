// The buffer pool's structs, for the engine's own layers (the B-tree engine
// marks a buffer checked) and for tests that probe the pool. Callers outside
// storage/ use pool.h alone.
#pragma once

#include <cstdint>

#include "storage/pool/pool.h"

struct pool_buffer {
  pool_buffer* next;  // towards the most recently used end
  pool_buffer* prev;  // towards the least recently used end
  int16_t pin_count;
  int16_t file;       // descriptor, -1 when free
  int32_t block;      // block number, -1 when free
  int16_t io_size;    // the owning file's block size
  int16_t dirty;
  // 0 whenever the block was read from the file or zeroed; its user may set
  // it once it has checked the contents (the B-tree engine: the node is
  // sound) and keeps it true while it changes them soundly.
  int16_t checked;
  uint8_t* data;      // the block; lies right behind this header, one allocation
};

// The pool's lookup tables (pool.cpp): the buffer of each (file, block)
// pair, and the pool's buffers by their block data, so that finding a block
// or the buffer of a block handed out costs the same in a pool of any size.
struct pool_index;

struct buffer_pool {
  buffer_pool* next;  // pool registry link
  pool_buffer* lru;   // least recently used end
  pool_buffer* mru;   // most recently used end
  uint16_t block_size;
  int count;          // buffers in the pool
  int dirty_count;    // of them dirty
  pool_index* index;
};

struct pool_file {
  pool_file* next;    // pool-file registry link
  int16_t file;
  buffer_pool* pool;
  int16_t block_size; // read from the file's first two bytes at registration
};

// For tests and diagnosis: the buffer that owns a data reference handed out by
// this pool, or nullptr.
pool_buffer* pool_buffer_of(buffer_pool* pool, const uint8_t* data);
// The buffer of a data reference that pool_get_block or pool_new_block handed
// out and that is still pinned, without a search (nothing is checked).
inline pool_buffer* pool_buffer_at(uint8_t* data) { return reinterpret_cast<pool_buffer*>(data) - 1; }
