// B-tree engine frame: initialisation and shutdown, the handle registry and
// the file table, creating, opening, flushing and closing index files with
// their checksummed header block, the error report, the comparisons, and the
// small entry points (reading at the cursor, marks, buffer counts).
//
// Locations of this unit: 1 file create, 2 open and pool registration, 3 exit
// without pool, 4 init and buffer counts, 5 pool destruction, 6 file entry
// allocation, 7 header read, 8 header write, 9 block-size check and header
// creation, 10 validation, 11 handle allocation, 13 current reference,
// 15 key and key length, 18 closing the pool registration, 49 flushing,
// 50 empty mark slot.
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "storage/btree/node.h"
#include "storage/pool/pool.h"
#include "storage/registry.h"

int btree_error = 0;
int btree_error_at = 0;
btree_site btree_error_site = {"", 0};

std::string btree_site_text(const btree_site& site) {
  if (site.line == 0) return "";
  const char* file = site.file;
  for (const char* at = std::strstr(file, "/src/"); at != nullptr; at = std::strstr(at + 1, "/src/")) file = at + 1;
  return std::string(file) + ":" + std::to_string(site.line);
}
// Number of the entry point that ran last. A nested call overwrites it, so cbtexit sets it again
// after its cbtclose calls.
int btree_op = 0;

// One entry per open path, shared by all handles on that path. open_count in the entry decides
// when it is freed.
index_file* btree_files = nullptr;
btree_handle* btree_handles = nullptr;
buffer_pool* btree_pool = nullptr;
int btree_pool_block_size = 0;
int btree_pool_buffers = 0;

namespace {

constexpr int MIN_FILE_BLOCK = 33;

// btree_error_site keeps its old value, so it has a meaning only while btree_error is not 0.
void clear_error() {
  btree_error = 0;
  btree_error_at = 0;
}

index_file* find_file(const char* path) {
  for (index_file* f = btree_files; f != nullptr; f = f->next)
    if (std::strcmp(f->path, path) == 0) return f;
  return nullptr;
}

// The entry owns its copy of the path. calloc leaves open_count at 0 and pfile null, and the entry
// joins the list only once it is complete, so a failure leaves nothing to unlink.
index_file* new_file_entry(const char* path) {
  auto* f = static_cast<index_file*>(std::calloc(1, sizeof(index_file)));
  if (f == nullptr) return nullptr;
  f->path = strdup(path);
  if (f->path == nullptr) {
    std::free(f);
    return nullptr;
  }
  registry_push(btree_files, f);
  return f;
}

// Does not close the pool registration: callers that have one must close it first, because pfile
// is lost with the entry.
void free_file_entry(index_file* f) {
  registry_unlink(btree_files, f);
  std::free(f->path);
  std::free(f);
}

// Does not raise open_count; the caller does that as its last step, so a failed open or create can
// drop the handle without correcting the count. The compare function is not part of the header, so
// whoever opens the file must pass the order it was built with.
btree_handle* new_handle(index_file* f, btree_compare compare) {
  auto* h = static_cast<btree_handle*>(std::calloc(1, sizeof(btree_handle)));
  if (h == nullptr) return nullptr;
  h->file = f;
  h->compare = compare != nullptr ? compare : default_compare;
  h->current = position{-2, -1, -1};
  // cbtgomark takes state -1 for an empty slot.
  for (auto& s : h->saved) s = position{-1, -1, -1};
  registry_push(btree_handles, h);
  return h;
}

void free_handle(btree_handle* h) {
  registry_unlink(btree_handles, h);
  std::free(h);
}

// The offsets must match header_encode: a 16-bit size, five 32-bit block numbers from 2 to 21,
// then the height at 22. The checksum is not tested here, so the caller must do that before
// decoding.
void header_decode(index_file* f, const uint8_t* b) {
  f->block_size = static_cast<uint16_t>(get16(b));
  f->root = get32(b + 2);
  f->last_block = get32(b + 6);
  f->first_leaf = get32(b + 10);
  f->last_leaf = get32(b + 14);
  f->free_head = get32(b + 18);
  f->height = get16(b + 22);
}

// Writes back the file's blocks and its header; the first failure is kept.
int flush_file(btree_handle* h) {
  int cls = 0, at = 0;
  if (pool_flush_file(h->file->pfile) < 0) {
    cls = BT_FLUSH;
    at = 49;
  }
  // The header is attempted even when flushing the blocks failed; cls then still holds the earlier
  // failure.
  uint8_t* b = pool_get_block(h->file->pfile, 0);
  if (b == nullptr) {
    if (cls == 0) cls = BT_READ, at = 8;
  } else {
    // insert_key and grow_root change root and height in the index_file alone; here the current
    // values are copied into block 0.
    header_encode(h->file, b);
    if (pool_release_changed(h->file->pfile, b, true) < 0 && cls == 0) {
      cls = BT_WRITE;
      at = 8;
    }
  }
  if (cls != 0) return btree_fail(cls, at);
  return 1;
}

// A length of 0 or less counts as an empty key, which sorts before all others. Bytes compare
// unsigned, and a key that is a prefix of the other comes first: "ab" before "abc". Folding maps
// a-z to capitals, which also changes the order against the characters between them: "_" (95)
// sorts before "a" (97) unfolded, but after it folded, when "a" counts as 65.
int compare_bytes(const uint8_t* a, int16_t la, const uint8_t* b, int16_t lb, bool fold) {
  if (la <= 0) return lb <= 0 ? 0 : -1;
  if (lb <= 0) return 1;
  int n = la < lb ? la : lb;
  for (int i = 0; i < n; ++i) {
    unsigned x = a[i], y = b[i];
    if (fold) {
      if (x >= 'a' && x <= 'z') x -= 32;
      if (y >= 'a' && y <= 'z') y -= 32;
    }
    if (x != y) return x < y ? -1 : 1;
  }
  if (la == lb) return 0;
  return la < lb ? -1 : 1;
}

}  // namespace

int default_compare(const uint8_t* a, int16_t la, const uint8_t* b, int16_t lb) {
  return compare_bytes(a, la, b, lb, true);
}

int exact_compare(const uint8_t* a, int16_t la, const uint8_t* b, int16_t lb) {
  return compare_bytes(a, la, b, lb, false);
}

// XOR of the leading 16-bit words: a first word of 512 followed by zeros gives 512. Because XOR
// ignores order, two swapped words give the same sum.
uint16_t header_checksum(const uint8_t* block) {
  uint16_t x = 0;
  for (int i = 0; i < HEADER_WORDS; ++i) x ^= static_cast<uint16_t>(get16(block + 2 * i));
  return x;
}

void header_encode(const index_file* f, uint8_t* b) {
  put16(b, f->block_size);
  put32(b + 2, f->root);
  put32(b + 6, f->last_block);
  put32(b + 10, f->first_leaf);
  put32(b + 14, f->last_leaf);
  put32(b + 18, f->free_head);
  put16(b + 22, f->height);
  // Must come last, since the sum is taken from the bytes just stored in the block.
  put16(b + HEADER_CHECKSUM_OFFSET, header_checksum(b));
}

// The handle is looked up by address before h->file is read, so a pointer that is not in the list
// is not followed.
bool btree_valid(btree_handle* h) {
  if (!registry_contains(btree_handles, h)) {
    btree_fail(BT_HANDLE_INVALID, 10);
    return false;
  }
  if (!registry_contains(btree_files, h->file)) {
    btree_fail(BT_FILE_INVALID, 10);
    return false;
  }
  return true;
}

// A block obtained here must be given back through bt_release or bt_release_changed. On failure
// the error carries the caller's location number and source position, and null is returned.
uint8_t* bt_get(btree_handle* h, int32_t block, int at, std::source_location where) {
  uint8_t* b = pool_get_block(h->file->pfile, block);
  if (b == nullptr) btree_fail(BT_READ, at, where);
  return b;
}

uint8_t* bt_new(btree_handle* h, int32_t block, int at, std::source_location where) {
  uint8_t* b = pool_new_block(h->file->pfile, block);
  if (b == nullptr) btree_fail(BT_NEW_BLOCK, at, where);
  return b;
}

int bt_release(btree_handle* h, uint8_t* node, int at, std::source_location where) {
  if (pool_release(h->file->pfile, node) < 0) return btree_fail(BT_RELEASE, at, where);
  return 1;
}

int bt_release_changed(btree_handle* h, uint8_t* node, bool write_now, int at, std::source_location where) {
  if (pool_release_changed(h->file->pfile, node, write_now) < 0) return btree_fail(BT_WRITE, at, where);
  return 1;
}

// Zero selects the defaults, 5 buffers of 512 bytes. Fewer than 4 buffers become 4, while a block
// size outside 26 to 32767 is replaced by 512, not by the nearest limit: cbtinit(2, 20) makes 4
// buffers of 512 bytes.
int cbtinit(int buffers, int block_size) {
  btree_op = 1;
  if (btree_pool != nullptr) return btree_fail(BT_INIT_STATE, 4);
  if (buffers == 0) buffers = 5;
  if (block_size == 0) block_size = 512;
  if (buffers < 4) buffers = 4;
  if (block_size < 26 || block_size > 0x7FFF) block_size = 512;
  btree_pool = pool_create(static_cast<uint16_t>(block_size), buffers);
  if (btree_pool == nullptr) return btree_fail(BT_NO_MEMORY, 4);
  btree_pool_block_size = block_size;
  btree_pool_buffers = buffers;
  return 1;
}

int cbtexit() {
  btree_op = 2;
  clear_error();
  if (btree_pool == nullptr) return btree_fail(BT_NOT_INIT, 3);
  int cls = 0, at = 0;
  btree_site site = btree_error_site;
  while (btree_handles != nullptr) {
    // cbtclose removes a valid handle even if its flush fails, so the list head moves on. Each
    // call also resets the error, hence the local copy of the first failure.
    if (cbtclose(btree_handles) < 0 && cls == 0) {
      cls = btree_error;
      at = btree_error_at;
      site = btree_error_site;
    }
  }
  btree_op = 2;
  if (pool_destroy(btree_pool) < 0 && cls == 0) {
    cls = BT_INIT_STATE;
    at = 5;
    site = btree_here();
  }
  // The pool state is cleared even after a failure, so cbtinit can be called again.
  btree_pool = nullptr;
  btree_pool_block_size = 0;
  btree_pool_buffers = 0;
  btree_error = cls;
  if (cls != 0) {
    btree_error_at = at;
    btree_error_site = site;
    return -1;
  }
  return 1;
}

btree_handle* cbtcreate(const char* path, btree_compare compare, int block_size, int mode) {
  btree_op = 4;
  clear_error();
  if (block_size == 0) block_size = 512;
  if (block_size < MIN_FILE_BLOCK) block_size = MIN_FILE_BLOCK;
  // Without a pool btree_pool_block_size is 0, so creation stops here with BT_BLOCK_SIZE and
  // pool_register_file is not reached with a null pool.
  if (btree_pool_block_size < block_size) {
    btree_fail(BT_BLOCK_SIZE, 9);
    return nullptr;
  }
  index_file* f = find_file(path);
  // Creating a file that handles still use would empty it under them.
  if (f != nullptr && f->open_count > 0) {
    btree_fail(BT_CREATE, 1);
    return nullptr;
  }
  bool made_entry = f == nullptr;
  if (made_entry && (f = new_file_entry(path)) == nullptr) {
    btree_fail(BT_NO_MEMORY, 6);
    return nullptr;
  }
  btree_handle* h = new_handle(f, compare);
  bool made_file = false;
  // Reverts what this call has made so far, as told by h, made_entry and made_file. It does not
  // close the pool registration; the later failure paths do that before calling it.
  auto undo = [&](int cls, int at) -> btree_handle* {
    if (h != nullptr) free_handle(h);
    if (made_entry) free_file_entry(f);
    // The file this call made goes again; a file that was there is never
    // touched (the create refused it).
    if (made_file) dos_delete(path);
    btree_fail(cls, at);
    return nullptr;
  };
  if (h == nullptr) return undo(BT_NO_MEMORY, 11);

  int fd = dos_create_new(path, mode < 0 ? dos_create_mode() : static_cast<unsigned>(mode));
  if (fd < 0) return undo(BT_CREATE, 1);
  made_file = true;
  // The pool is given just the path when the file is registered, so the block size is put in the
  // file first, at offset 0 where header_encode also stores it.
  uint8_t size_bytes[2];
  put16(size_bytes, block_size);
  int wrote = dos_write_exact(fd, size_bytes, 2);
  dos_close(fd);
  if (wrote < 0) return undo(BT_WRITE, 1);

  f->pfile = pool_register_file(path, btree_pool);
  if (f->pfile == nullptr) return undo(BT_REGISTER, 2);

  f->block_size = static_cast<uint16_t>(block_size);
  // Block 0 is the header, so 0 can stand for "no node"; insert_key makes the first leaf when it
  // finds root 0.
  f->root = f->last_block = f->first_leaf = f->last_leaf = f->free_head = 0;
  f->height = 0;
  uint8_t* b = pool_new_block(f->pfile, 0);
  if (b == nullptr) {
    pool_close_file(f->pfile);
    return undo(BT_NEW_BLOCK, 9);
  }
  header_encode(f, b);
  if (pool_release_changed(f->pfile, b, true) < 0) {
    pool_close_file(f->pfile);
    return undo(BT_WRITE, 9);
  }
  ++f->open_count;
  return h;
}

btree_handle* cbtopen(const char* path, btree_compare compare) {
  btree_op = 6;
  clear_error();
  if (btree_pool == nullptr) {
    btree_fail(BT_NOT_INIT, 2);
    return nullptr;
  }
  index_file* f = find_file(path);
  bool made_entry = f == nullptr;
  if (made_entry && (f = new_file_entry(path)) == nullptr) {
    btree_fail(BT_NO_MEMORY, 6);
    return nullptr;
  }
  btree_handle* h = new_handle(f, compare);
  bool registered = false;
  // The entry stays if other handles still use it, for instance when only the allocation of a
  // second handle failed.
  auto undo = [&](int cls, int at) -> btree_handle* {
    if (h != nullptr) free_handle(h);
    if (registered) {
      pool_close_file(f->pfile);
      f->pfile = nullptr;
    }
    if (made_entry || f->open_count == 0) free_file_entry(f);
    btree_fail(cls, at);
    return nullptr;
  };
  if (h == nullptr) return undo(BT_NO_MEMORY, 11);

  // Only the first open reads the header. For a later one the shared index_file may already be
  // newer than block 0, and decoding again would bring back an old root.
  if (f->open_count == 0) {
    f->pfile = pool_register_file(path, btree_pool);
    if (f->pfile == nullptr) return undo(poolerr == POOL_BLOCK_TOO_LARGE ? BT_BLOCK_SIZE : BT_REGISTER, 2);
    registered = true;
    uint8_t* b = pool_get_block(f->pfile, 0);
    if (b == nullptr) return undo(BT_READ, 7);
    // A block too small to hold the header cannot come from this engine,
    // which never makes blocks below 33 bytes: the header is damaged.
    if (header_checksum(b) != static_cast<uint16_t>(get16(b + HEADER_CHECKSUM_OFFSET)) ||
        f->pfile->block_size < MIN_FILE_BLOCK) {
      pool_release(f->pfile, b);
      return undo(BT_CHECKSUM, 7);
    }
    header_decode(f, b);
    if (pool_release(f->pfile, b) < 0) return undo(BT_RELEASE, 7);
  }
  ++f->open_count;
  return h;
}

// Writes the whole file, including changes made through other handles on it.
int cbtflush(btree_handle* h) {
  btree_op = 5;
  clear_error();
  if (!btree_valid(h)) return -1;
  return flush_file(h);
}

// The handle is gone even when -1 is returned for a failed flush or close, so the call must not be
// repeated with it. The file is flushed on each close, but its registration and entry go with the
// last handle.
int cbtclose(btree_handle* h) {
  btree_op = 3;
  clear_error();
  if (!btree_valid(h)) return -1;
  int cls = 0, at = 0;
  btree_site site = btree_error_site;
  if (flush_file(h) < 0) {
    cls = btree_error;
    at = btree_error_at;
    site = btree_error_site;
  }
  index_file* f = h->file;
  free_handle(h);
  if (--f->open_count <= 0) {
    if (pool_close_file(f->pfile) < 0 && cls == 0) {
      cls = BT_CLOSE_FILE;
      at = 18;
      site = btree_here();
    }
    free_file_entry(f);
  }
  if (cls != 0) {
    btree_fail(cls, at);
    // Set after btree_fail, so that the report names the place of the first failure instead of
    // this one.
    btree_error_site = site;
    return -1;
  }
  btree_error = 0;
  btree_error_at = 0;
  return 1;
}

// Drops a handle without flush_file, so neither blocks nor header are written from here. The
// file's blocks are discarded only when this was the last handle, and before the registration is
// closed.
void btree_forget_handle(btree_handle* h) {
  if (!btree_valid(h)) return;
  index_file* f = h->file;
  free_handle(h);
  if (--f->open_count <= 0) {
    pool_discard_file(f->pfile);
    pool_close_file(f->pfile);
    free_file_entry(f);
  }
}

int cbtdescriptor(const btree_handle* h) {
  if (!registry_contains(btree_handles, h) || h->file == nullptr) return -1;
  return pool_descriptor(h->file->pfile);
}

// Looks in the registry directly instead of calling btree_valid, so btree_error and btree_op stay
// as they were. Either output may be null.
int cbtwhere(const btree_handle* h, int32_t* block, int16_t* slot) {
  if (!registry_contains(btree_handles, h)) return -1;
  if (block != nullptr) *block = h->current.block;
  if (slot != nullptr) *slot = h->current.index;
  return h->current.state;
}

int cbtcurrent(btree_handle* h, int32_t* ref) {
  btree_op = 11;
  if (!btree_valid(h)) return -1;
  return read_ref(h, ref, 13);
}

namespace {

// The key at the cursor: length in *length, text copied to buffer up to size.
int key_at_cursor(btree_handle* h, uint8_t* buffer, int size, int* length) {
  // A cursor that is not on an entry returns its state as the result, and buffer and *length stay
  // untouched.
  if (h->current.state != 1) return h->current.state;
  uint8_t* n = node_get(h, h->current.block, NODE_LEAF, 15);
  if (n == nullptr) return -1;
  if (h->current.index < 0 || h->current.index >= node_count(n)) {
    bt_release(h, n, 15);
    return btree_fail(BT_INDEX_RANGE, 15);
  }
  int len = slot_key_length(n, h->current.index);
  if (buffer != nullptr) {
    int copy = len < size ? len : size;
    if (copy > 0) std::memcpy(buffer, n + slot_key_offset(n, h->current.index), copy);
    // The terminating zero is added only if there is room: with size 4, "abc" is terminated but
    // "abcd" fills the buffer without one. *length gets the full length even when the text was
    // cut.
    if (len < size) buffer[len] = 0;
  }
  if (length != nullptr) *length = len;
  return bt_release(h, n, 15);
}

}  // namespace

int cbtkey(btree_handle* h, uint8_t* buffer, int size) {
  btree_op = 12;
  if (!btree_valid(h)) return -1;
  if (size < 0) size = 0;
  return key_at_cursor(h, buffer, size, nullptr);
}

int cbtkeylen(btree_handle* h, int* length) {
  btree_op = 13;
  if (!btree_valid(h)) return -1;
  return key_at_cursor(h, nullptr, 0, length);
}

int cbtsetmark(btree_handle* h, int slot) {
  btree_op = 19;
  if (!btree_valid(h)) return -1;
  if (slot < 0 || slot > 2) return btree_fail(BT_EMPTY_MARK, 50);
  // Copies the position in whatever state it is, so a mark need not be on an entry.
  h->saved[slot] = h->current;
  return 1;
}

int cbtgomark(btree_handle* h, int slot, int32_t* ref) {
  btree_op = 20;
  if (!btree_valid(h)) return -1;
  if (slot < 0 || slot > 2 || h->saved[slot].state == -1) return btree_fail(BT_EMPTY_MARK, 50);
  position before = h->current;
  // The cursor moves first because read_ref is given no position of its own. If the read fails the
  // old cursor returns, though the walk counters remain at 0.
  h->current = h->saved[slot];
  h->walk_steps = 0;  // a new walk from the mark
  h->walk_direction = 0;
  if (h->current.state != 1) return h->current.state;
  int32_t r = 0;
  if (read_ref(h, &r, 13) < 0) {
    h->current = before;
    return -1;
  }
  if (ref != nullptr) *ref = r;
  return 1;
}

int cbtbuffers() {
  btree_op = 21;
  return btree_pool_buffers;
}

int cbtblocksize() {
  btree_op = 22;
  return btree_pool_block_size;
}

int cbtaddbuffers(int n) {
  btree_op = 23;
  if (btree_pool == nullptr || n <= 0) return 0;
  int added = pool_add_buffers(btree_pool, n);
  // The pool may add fewer than asked, so the count follows its answer.
  btree_pool_buffers += added;
  return added;
}

int cbtdropbuffers(int n) {
  btree_op = 24;
  if (btree_pool == nullptr || n <= 0) return 0;
  // Four buffers, the minimum set by cbtinit, must remain: with 6 buffers a request to drop 5 is
  // cut to 2, and with 4 nothing is dropped.
  int spare = btree_pool_buffers - 4;
  if (n > spare) n = spare;
  if (n <= 0) return 0;
  int removed = pool_remove_buffers(btree_pool, n);
  btree_pool_buffers -= removed;
  return removed;
}
