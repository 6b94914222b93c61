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

// The pool's structs are the engine's own (pool_internal.h): callers hold
// references and pass them back.
struct buffer_pool;
struct pool_file;

// Returns a new pool of count buffers of block_size bytes, or nullptr
// (poolerr 2) when that memory cannot be had; nothing is left behind.
buffer_pool* pool_create(uint16_t block_size, int count);
// Writes back every dirty buffer and frees the pool; files still registered
// with it are closed and unregistered with it. Returns 1, or -1 when a write
// failed (poolerr 4: the pool is gone all the same) or the pool is unknown
// (poolerr 1).
int pool_destroy(buffer_pool* pool);
// Returns how many buffers were added (fewer than n when memory ran out) or
// removed (fewer when the rest are pinned, or a dirty one cannot be written
// back); 0 for an unknown pool (poolerr 1).
int pool_add_buffers(buffer_pool* pool, int n);
int pool_remove_buffers(buffer_pool* pool, int n);

// Opens the file at a DOS path for reading and writing (for reading only
// when the user may only read it), never through another user's link, and
// registers it. Returns the file, or nullptr: poolerr 4 when it cannot be
// opened or its first two bytes are no block size, 7 when its block size is
// larger than the pool's; nothing stays open.
pool_file* pool_register_file(const char* path, buffer_pool* pool);
// Flushes, detaches every buffer of the file and closes it; always done.
// Returns 1, or -1 when a write failed (poolerr 4) or a buffer was still
// pinned (poolerr 6: its holder must not release it).
int pool_close_file(pool_file* file);
// The host descriptor of a registered file (for a lock or to name the file
// it is), or -1 for a file the pool does not know. Sets nothing.
int pool_descriptor(const pool_file* file);

// Returns the block's contents, pinned (each get wants one release), or
// nullptr: poolerr 3 when every buffer is pinned, 4 when it cannot be read.
uint8_t* pool_get_block(pool_file* file, int32_t block);
// A zero-filled pinned buffer for a block that cannot be in the pool (just
// beyond the end of the file, or block 0 of a new file); nothing is read.
// nullptr (poolerr 3) when every buffer is pinned.
uint8_t* pool_new_block(pool_file* file, int32_t block);
// REQUIRES: data came from pool_get_block or pool_new_block of this file and
// is still pinned (else -1, poolerr 8, and nothing changes).
// Unpins it unchanged; or changed: dirty, or written at once with write_now
// (-1, poolerr 4, when that write fails: the buffer is unpinned all the
// same and not marked dirty by this call).
int pool_release(pool_file* file, uint8_t* data);
int pool_release_changed(pool_file* file, uint8_t* data, bool write_now);
// Writes every dirty block of the file, oldest first. Returns 1, or -1
// (poolerr 4) when a write failed: that block stays dirty, the rest are
// written.
int pool_flush_file(pool_file* file);
// Forgets every unpinned buffer of the file, dirty ones included, without
// writing anything: after the file was put back to an earlier state, its
// blocks are read again.
int pool_discard_file(pool_file* file);

// Raw block I/O: block n lies at offset n x size (32-bit arithmetic).
// REQUIRES: bytes holds size bytes (asserted: not null). Returns
// 1, or -1 when the transfer failed or the block lies past 4 GB (nothing is
// then transferred). Sets no poolerr.
int pool_read_block(int fd, int32_t block, int size, void* bytes);
int pool_write_block(int fd, int32_t block, int size, const void* bytes);
