// Block buffer pool. See pool.h for the rules it keeps.
#include "storage/pool/pool.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/files.h"
#include "platform/flat_table.h"
#include "storage/pool/pool_internal.h"
#include "storage/registry.h"

int poolerr = 0;

struct pool_index {
  flat_table<pool_buffer*> blocks;  // (file, block) -> its buffer (rule 1)
  flat_table<pool_buffer*> data;    // block data address -> its buffer
};

namespace {

uint64_t block_key(int16_t file, int32_t block) {
  return (static_cast<uint64_t>(static_cast<uint16_t>(file)) << 32) | static_cast<uint32_t>(block);
}

// Gives a free buffer its file and block.
void assign(buffer_pool* p, pool_buffer* b, int16_t file, int32_t block) {
  b->file = file;
  b->block = block;
  p->index->blocks.put(block_key(file, block), b);
}

buffer_pool* g_pools = nullptr;       // pool registry
pool_file* g_pool_files = nullptr;    // pool-file registry

pool_buffer* alloc_buffer(uint16_t block_size) {
  void* mem = std::malloc(sizeof(pool_buffer) + block_size);
  if (mem == nullptr) return nullptr;
  auto* b = static_cast<pool_buffer*>(mem);
  b->next = b->prev = nullptr;
  b->pin_count = 0;
  b->file = -1;
  b->block = -1;
  b->io_size = 0;
  b->dirty = 0;
  b->checked = 0;
  b->data = reinterpret_cast<uint8_t*>(b + 1);
  std::memset(b->data, 0, block_size);
  return b;
}

void list_unlink(buffer_pool* p, pool_buffer* b) {
  if (b->prev) b->prev->next = b->next; else p->lru = b->next;
  if (b->next) b->next->prev = b->prev; else p->mru = b->prev;
  b->next = b->prev = nullptr;
}

void list_push_lru(buffer_pool* p, pool_buffer* b) {
  b->prev = nullptr;
  b->next = p->lru;
  if (p->lru) p->lru->prev = b; else p->mru = b;
  p->lru = b;
}

void list_push_mru(buffer_pool* p, pool_buffer* b) {
  b->next = nullptr;
  b->prev = p->mru;
  if (p->mru) p->mru->next = b; else p->lru = b;
  p->mru = b;
}

void touch(buffer_pool* p, pool_buffer* b) {
  if (p->mru == b) return;
  list_unlink(p, b);
  list_push_mru(p, b);
}

// Sets a buffer's dirty mark, keeping the pool's count of dirty buffers.
void set_dirty(buffer_pool* p, pool_buffer* b, bool dirty) {
  if ((b->dirty != 0) == dirty) return;
  b->dirty = dirty ? 1 : 0;
  p->dirty_count += dirty ? 1 : -1;
}

void make_free(buffer_pool* p, pool_buffer* b) {
  if (b->file != -1) {
    const uint64_t key = block_key(b->file, b->block);
    pool_buffer** at = p->index->blocks.find(key);
    if (at != nullptr && *at == b) p->index->blocks.erase(key);
  }
  set_dirty(p, b, false);
  b->checked = 0;
  b->file = -1;
  b->block = -1;
}

// The least recently used unpinned buffer, written back first when dirty, made
// free. A buffer whose write-back fails stays dirty and assigned.
pool_buffer* choose_victim(buffer_pool* p) {
  for (pool_buffer* b = p->lru; b != nullptr; b = b->next) {
    if (b->pin_count > 0) continue;
    if (b->dirty) {
      if (pool_write_block(b->file, b->block, b->io_size, b->data) < 0) {
        poolerr = POOL_IO;
        continue;
      }
    }
    make_free(p, b);
    return b;
  }
  poolerr = POOL_ALL_PINNED;
  return nullptr;
}

bool valid_pool(const buffer_pool* p) {
  if (!registry_contains(g_pools, p)) {
    poolerr = POOL_NOT_REGISTERED;
    return false;
  }
  return true;
}

bool valid_file(const pool_file* f) {
  if (!registry_contains(g_pool_files, f)) {
    poolerr = POOL_FILE_NOT_REGISTERED;
    return false;
  }
  return valid_pool(f->pool);
}

// The pinned buffer of this file that owns a data reference.
pool_buffer* owned_pinned(pool_file* f, const uint8_t* data) {
  pool_buffer* b = pool_buffer_of(f->pool, data);
  if (b == nullptr || b->file != f->file || b->pin_count <= 0) {
    poolerr = POOL_FILE_NOT_REGISTERED;
    return nullptr;
  }
  return b;
}

// An index file's offsets are 32-bit: a block that would lie past 4 GB is
// refused (a failed transfer) instead of wrapping onto block 0's neighbours.
bool block_within_offsets(int32_t block, int size) {
  return block >= 0 && size > 0 &&
         static_cast<uint64_t>(block) * static_cast<uint64_t>(size) + static_cast<uint64_t>(size) <= (1ull << 32);
}

}  // namespace

int pool_read_block(int fd, int32_t block, int size, void* bytes) {
  assert(bytes != nullptr);
  if (!block_within_offsets(block, size)) return -1;
  int32_t offset = static_cast<int32_t>(static_cast<uint32_t>(block) * static_cast<uint32_t>(size));
  if (dos_seek(fd, static_cast<uint32_t>(offset), DOS_SEEK_SET) != static_cast<uint32_t>(offset)) return -1;
  return dos_read_exact(fd, bytes, static_cast<size_t>(size)) == 1 ? 1 : -1;
}

int pool_write_block(int fd, int32_t block, int size, const void* bytes) {
  assert(bytes != nullptr);
  if (!block_within_offsets(block, size)) return -1;
  int32_t offset = static_cast<int32_t>(static_cast<uint32_t>(block) * static_cast<uint32_t>(size));
  if (dos_seek(fd, static_cast<uint32_t>(offset), DOS_SEEK_SET) != static_cast<uint32_t>(offset)) return -1;
  return dos_write_exact(fd, bytes, static_cast<size_t>(size)) == 1 ? 1 : -1;
}

pool_buffer* pool_buffer_of(buffer_pool* pool, const uint8_t* data) {
  if (pool == nullptr || data == nullptr || pool->index == nullptr) return nullptr;
  pool_buffer** at = pool->index->data.find(reinterpret_cast<uintptr_t>(data));
  return at == nullptr ? nullptr : *at;
}

buffer_pool* pool_create(uint16_t block_size, int count) {
  poolerr = POOL_OK;
  auto* p = static_cast<buffer_pool*>(std::malloc(sizeof(buffer_pool)));
  if (p == nullptr) {
    poolerr = POOL_NO_MEMORY;
    return nullptr;
  }
  p->next = nullptr;
  p->lru = p->mru = nullptr;
  p->block_size = block_size;
  p->count = 0;
  p->dirty_count = 0;
  p->index = new (std::nothrow) pool_index;
  if (p->index == nullptr) {
    std::free(p);
    poolerr = POOL_NO_MEMORY;
    return nullptr;
  }
  registry_push(g_pools, p);
  int added = pool_add_buffers(p, count);
  if (added < count) {
    pool_remove_buffers(p, added);
    registry_unlink(g_pools, p);
    delete p->index;
    std::free(p);
    poolerr = POOL_NO_MEMORY;
    return nullptr;
  }
  return p;
}

int pool_add_buffers(buffer_pool* pool, int n) {
  if (!valid_pool(pool)) return 0;
  int added = 0;
  while (added < n) {
    pool_buffer* b = alloc_buffer(pool->block_size);
    if (b == nullptr) break;
    pool->index->data.put(reinterpret_cast<uintptr_t>(b->data), b);
    list_push_lru(pool, b);
    ++pool->count;
    ++added;
  }
  poolerr = POOL_OK;
  return added;
}

int pool_remove_buffers(buffer_pool* pool, int n) {
  if (!valid_pool(pool)) return 0;
  int removed = 0;
  while (removed < n) {
    pool_buffer* b = choose_victim(pool);
    if (b == nullptr) break;
    list_unlink(pool, b);
    pool->index->data.erase(reinterpret_cast<uintptr_t>(b->data));
    std::free(b);
    --pool->count;
    ++removed;
  }
  poolerr = POOL_OK;
  return removed;
}

int pool_destroy(buffer_pool* pool) {
  if (!valid_pool(pool)) return -1;
  int result = 1;
  pool_buffer* b = pool->lru;
  while (b != nullptr) {
    pool_buffer* next = b->next;
    if (b->dirty && pool_write_block(b->file, b->block, b->io_size, b->data) < 0) {
      poolerr = POOL_IO;
      result = -1;
    }
    std::free(b);
    b = next;
  }
  // Files still registered with this pool go with it: a stale entry would
  // otherwise point at freed memory, or at a later pool made at the same
  // address, and pass validation.
  for (pool_file** link = &g_pool_files; *link != nullptr;) {
    pool_file* f = *link;
    if (f->pool != pool) {
      link = &f->next;
      continue;
    }
    *link = f->next;
    dos_close(f->file);
    std::free(f);
  }
  registry_unlink(g_pools, pool);
  delete pool->index;
  std::free(pool);
  return result;
}

pool_file* pool_register_file(const char* path, buffer_pool* pool) {
  if (!valid_pool(pool)) return nullptr;
  auto* f = static_cast<pool_file*>(std::malloc(sizeof(pool_file)));
  if (f == nullptr) {
    poolerr = POOL_NO_MEMORY;
    return nullptr;
  }
  // Never through another user's link; read-only for a user who may only
  // read the file (a reader: its writes would fail).
  int fd = dos_open_own(path, DOS_READ_WRITE);
  if (fd == -1 && dos_error == DOS_ERR_ACCESS_DENIED) fd = dos_open_own(path, DOS_READ);
  if (fd < 0) {
    std::free(f);
    poolerr = POOL_IO;
    return nullptr;
  }
  uint8_t size_bytes[2];
  int err = POOL_OK;
  if (pool_read_block(fd, 0, 2, size_bytes) < 0) {
    err = POOL_IO;
  } else {
    auto size = static_cast<int16_t>(size_bytes[0] | (size_bytes[1] << 8));
    if (size <= 0) {
      // A block size that is no size at all: the first two bytes are unreadable
      // as one, so the file cannot be served.
      err = POOL_IO;
    } else if (pool->block_size < static_cast<uint16_t>(size)) {
      err = POOL_BLOCK_TOO_LARGE;
    } else {
      f->block_size = size;
    }
  }
  if (err != POOL_OK) {
    dos_close(fd);
    std::free(f);
    poolerr = err;
    return nullptr;
  }
  f->next = nullptr;
  f->file = static_cast<int16_t>(fd);
  f->pool = pool;
  registry_push(g_pool_files, f);
  poolerr = POOL_OK;
  return f;
}

int pool_descriptor(const pool_file* file) {
  return registry_contains(g_pool_files, file) ? file->file : -1;
}

int pool_flush_file(pool_file* file) {
  if (!valid_file(file)) return -1;
  buffer_pool* p = file->pool;
  // The file's dirty buffers, least recently used first as the recency list
  // holds them. Dirty buffers were used lately, so the list is walked from
  // its most recently used end and only until every dirty buffer of the pool
  // was seen: a flush costs what there is to write, not the pool's size.
  std::vector<pool_buffer*> dirty;
  int seen = 0;
  for (pool_buffer* b = p->mru; b != nullptr && seen < p->dirty_count; b = b->prev) {
    if (!b->dirty) continue;
    ++seen;
    if (b->file == file->file) dirty.push_back(b);
  }
  int result = 1;
  for (auto it = dirty.rbegin(); it != dirty.rend(); ++it) {
    pool_buffer* b = *it;
    if (pool_write_block(b->file, b->block, b->io_size, b->data) < 0) {
      poolerr = POOL_IO;
      result = -1;
    } else {
      set_dirty(p, b, false);
    }
  }
  if (result == 1) poolerr = POOL_OK;
  return result;
}

int pool_close_file(pool_file* file) {
  if (!valid_file(file)) return -1;
  int result = pool_flush_file(file);
  int err = result < 0 ? poolerr : POOL_OK;
  for (pool_buffer* b = file->pool->lru; b != nullptr; b = b->next) {
    if (b->file != file->file) continue;
    if (b->pin_count > 0) {
      // Left to us: a pinned buffer is detached all the same, so a later file
      // with the same descriptor never sees it; its holder must not release it.
      err = POOL_PINNED_AT_CLOSE;
      result = -1;
      b->pin_count = 0;
    }
    make_free(file->pool, b);
  }
  dos_close(file->file);
  registry_unlink(g_pool_files, file);
  std::free(file);
  poolerr = err;
  return result;
}

int pool_discard_file(pool_file* file) {
  if (!valid_file(file)) return -1;
  for (pool_buffer* b = file->pool->lru; b != nullptr; b = b->next)
    if (b->file == file->file && b->pin_count == 0) make_free(file->pool, b);
  poolerr = POOL_OK;
  return 1;
}

uint8_t* pool_get_block(pool_file* file, int32_t block) {
  if (!valid_file(file)) return nullptr;
  poolerr = POOL_OK;
  buffer_pool* p = file->pool;
  pool_buffer** found = p->index->blocks.find(block_key(file->file, block));
  pool_buffer* hit = found == nullptr ? nullptr : *found;
  if (hit == nullptr) {
    pool_buffer* v = choose_victim(p);
    if (v == nullptr) return nullptr;
    if (pool_read_block(file->file, block, file->block_size, v->data) < 0) {
      poolerr = POOL_IO;
      return nullptr;
    }
    assign(p, v, file->file, block);
    v->io_size = file->block_size;
    v->checked = 0;
    hit = v;
  }
  ++hit->pin_count;
  touch(p, hit);
  return hit->data;
}

uint8_t* pool_new_block(pool_file* file, int32_t block) {
  if (!valid_file(file)) return nullptr;
  poolerr = POOL_OK;
  buffer_pool* p = file->pool;
  pool_buffer* v = choose_victim(p);
  if (v == nullptr) return nullptr;
  ++v->pin_count;
  assign(p, v, file->file, block);
  v->io_size = file->block_size;
  v->checked = 0;
  std::memset(v->data, 0, p->block_size);
  touch(p, v);
  return v->data;
}

int pool_release(pool_file* file, uint8_t* data) {
  if (!valid_file(file)) return -1;
  pool_buffer* b = owned_pinned(file, data);
  if (b == nullptr) return -1;
  --b->pin_count;
  touch(file->pool, b);
  poolerr = POOL_OK;
  return 1;
}

int pool_release_changed(pool_file* file, uint8_t* data, bool write_now) {
  if (!valid_file(file)) return -1;
  pool_buffer* b = owned_pinned(file, data);
  if (b == nullptr) return -1;
  --b->pin_count;
  if (write_now) {
    if (pool_write_block(file->file, b->block, file->block_size, b->data) < 0) {
      poolerr = POOL_IO;
      return -1;
    }
    set_dirty(file->pool, b, false);
  } else {
    set_dirty(file->pool, b, true);
  }
  touch(file->pool, b);
  poolerr = POOL_OK;
  return 1;
}
