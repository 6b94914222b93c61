// Block buffer pool: a small cache of fixed-size blocks of the open index files.
//
// The B-tree engine asks for a block by file and block number and gets a pinned
// in-memory copy; it releases it unchanged, changed with the write deferred
// (the buffer turns dirty), or changed with an immediate write.
//
// Rules:
//  1. A (file, block number) pair is held by at most one buffer.
//  2. A free buffer has file -1, block number -1, dirty 0.
//  3. The recency list holds every buffer of the pool exactly once; get, new,
//     release and release changed move their buffer to its most recently used
//     end.
//  4. A pinned buffer is never reused or removed. The victim is the least
//     recently used unpinned buffer; a dirty one is written back first, and a
//     failed write-back keeps it dirty and assigned while the walk goes on.
//  5. Dirty blocks are written only when their buffer is reused, when their
//     file is flushed or closed, the pool destroyed, or on an immediate write.
//
// Every operation validates its pool file (poolerr 8) and that file's pool
// (poolerr 1) before anything else; pool operations validate the pool.
// Results: 1 success, -1 failure; references: none (nullptr) on failure.
#pragma once

#include <cstdint>

// poolerr values.
constexpr int POOL_OK = 0;
constexpr int POOL_NOT_REGISTERED = 1;
constexpr int POOL_NO_MEMORY = 2;
constexpr int POOL_ALL_PINNED = 3;
constexpr int POOL_IO = 4;
constexpr int POOL_PINNED_AT_CLOSE = 6;
constexpr int POOL_BLOCK_TOO_LARGE = 7;
constexpr int POOL_FILE_NOT_REGISTERED = 8;

extern int poolerr;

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

buffer_pool* pool_create(uint16_t block_size, int count);
// Writes back every dirty buffer and frees the pool; files still registered
// with it are closed and unregistered with it. -1 when a write failed.
int pool_destroy(buffer_pool* pool);
int pool_add_buffers(buffer_pool* pool, int n);
int pool_remove_buffers(buffer_pool* pool, int n);

// Opens the file at a DOS path for reading and writing and registers it.
pool_file* pool_register_file(const char* path, buffer_pool* pool);
// Flushes, detaches every buffer of the file and closes it; always done, -1
// when a write failed or a buffer was still pinned.
int pool_close_file(pool_file* file);

// The block's contents, pinned.
uint8_t* pool_get_block(pool_file* file, int32_t block);
// A zero-filled pinned buffer for a block that cannot be in the pool (just
// beyond the end of the file, or block 0 of a new file); nothing is read.
uint8_t* pool_new_block(pool_file* file, int32_t block);
int pool_release(pool_file* file, uint8_t* data);
int pool_release_changed(pool_file* file, uint8_t* data, bool write_now);
int pool_flush_file(pool_file* file);
// Forgets every unpinned buffer of the file, dirty ones included, without
// writing anything: after the file was put back to an earlier state, its
// blocks are read again.
int pool_discard_file(pool_file* file);

// Raw block I/O: block n lies at offset n x size (32-bit arithmetic).
int pool_read_block(int fd, int32_t block, int size, void* bytes);
int pool_write_block(int fd, int32_t block, int size, const void* bytes);

// For tests and diagnosis: the buffer that owns a data reference handed out by
// this pool, or nullptr.
pool_buffer* pool_buffer_of(buffer_pool* pool, const uint8_t* data);
// The buffer of a data reference that pool_get_block or pool_new_block handed
// out and that is still pinned, without a search (nothing is checked).
inline pool_buffer* pool_buffer_at(uint8_t* data) { return reinterpret_cast<pool_buffer*>(data) - 1; }
