// Units and the rollback journal: every change to a database is made whole
// or not at all.
//
// While a unit is open the database's two files hold their writes in memory
// (dos_hold): the algorithms read back what they wrote, and nothing reaches
// the files. At the end of the outermost unit the index blocks are flushed
// into the held writes too, and the unit is committed:
//   1. the old contents of every byte range the unit overwrites, the two
//      files' old and new lengths and a check value of each range's new
//      contents are written to the journal (NAME.JNL beside the data file)
//      in one write, and forced to disk when units are forced;
//   2. the held writes go to the files, forced to disk when units are forced;
//   3. the journal is left as it is until the next write that reaches either
//      file outside a commit (a write guard, dos_set_write_guard): that write
//      first clears the journal's first bytes, making it void. The next
//      unit's journal replaces it without that; a journal of a unit that
//      arrived whole is harmless while the files are as the unit left them.
// A unit that fails on the way is rolled back at once: the files are put
// back from the old contents, the buffer pool forgets the index file's
// blocks, the in-memory header, cursors and index states are those of the
// unit's start, and an index made inside the unit is forgotten. When even
// that fails, the journal stays valid and the database refuses further
// units; the next open puts the files back.
//
// Opening a database with a valid journal (isam_recover) checks whether the
// unit's writes all arrived: if so the journal is just removed, else the
// files are put back first. A journal torn while it was being written is
// void, because no byte of its unit has been written yet.
//
// Journal format, little-endian: "JEVJNL02", range count (4), data file old
// and new length, index file old and new length (8 each, -1 for a file the
// unit left alone); then per range: file (1: 0 data, 1 index), offset (8),
// old length (4), new length (4), check value of the new bytes (8), the old
// bytes; last a check value of everything before it (8).
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "storage/btree/btree_internal.h"
#include "storage/isam/isam_internal.h"
#include "storage/pool/pool.h"
#include "storage/registry.h"

int isam_rolled_back = 0;

namespace {

// What is kept of the index file's blocks in memory (dos_remember_blocks).
constexpr size_t INDEX_KNOWN_MAX = 64u << 20;

const char MAGIC[8] = {'J', 'E', 'V', 'J', 'N', 'L', '0', '2'};
constexpr size_t HEADER_SIZE = 8 + 4 + 4 * 8;
constexpr size_t RANGE_HEAD = 1 + 8 + 4 + 4 + 8;

struct saved_handle {
  btree_handle* handle;
  position current;
  position saved[3];
  int32_t walk_steps;
  int8_t walk_direction;
};

// One range a unit changes: views into the held writes and into the
// journal image that holds the old bytes.
struct change {
  int file;
  int64_t offset;
  std::string_view fresh;  // the new bytes
  std::string_view old;    // the old bytes of the part inside the old length
};

struct saved_index {
  isam_index* index;
  int16_t state;
  int32_t current;
};

}  // namespace

struct isam_journal {
  int fd = -1;             // the journal file, open as long as the database
  std::string path;
  int depth = 0;           // units open, nested
  bool failed = false;     // an operation of the open unit failed
  int failed_code = 0;     // its isamerr
  bool pending = false;    // a unit could not be put back: the journal holds it
  bool forced = false;     // units are forced to disk
  bool folder_forced = false;
  // The state at the outermost unit's start.
  index_file header{};
  std::vector<saved_handle> handles;
  std::vector<saved_index> indexes;
  int guarded[2] = {-1, -1};  // the files whose next write voids the journal first
  // The commit's journal image and its ranges, kept for their memory.
  std::string image;
  std::vector<change> changes, same;
};

namespace {

// The check value of a byte range: eight bytes (little-endian) a step, each
// step a multiply and a shift, the last bytes one by one; it tells a torn or
// foreign range from the one written, and costs a small part of a commit even
// for units of many blocks.
uint64_t check_value(const void* data, size_t n, uint64_t h = 1469598103934665603ull) {
  const auto* p = static_cast<const uint8_t*>(data);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;  // the eight bytes as a little-endian number
    std::memcpy(&w, p + i, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  for (; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h ^ (h >> 32);
}

void put(std::string& out, uint64_t v, int bytes) {
  char b[8];
  for (int i = 0; i < bytes; ++i) b[i] = static_cast<char>(v >> (8 * i));
  out.append(b, static_cast<size_t>(bytes));
}

void put_at(std::string& out, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

uint64_t get(const std::string& in, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(in[at + static_cast<size_t>(i)]);
  return v;
}

index_file* index_of(isam_db* db) { return db->directory != nullptr ? db->directory->file : nullptr; }

int index_fd(isam_db* db) {
  index_file* f = index_of(db);
  return f != nullptr && f->pfile != nullptr ? f->pfile->file : -1;
}

// A parsed journal.
struct journal_image {
  int64_t old_length[2] = {-1, -1};
  int64_t new_length[2] = {-1, -1};
  std::vector<change> changes;  // fresh empty, old a view into the journal read; its check value and length below
  std::vector<uint64_t> fresh_check;
  std::vector<uint32_t> fresh_length;
};

// False for anything but a whole journal of a unit (void, torn, foreign).
bool decode(const std::string& in, journal_image& j) {
  if (in.size() < HEADER_SIZE + 8 || std::memcmp(in.data(), MAGIC, sizeof MAGIC) != 0) return false;
  const auto count = static_cast<size_t>(get(in, 8, 4));
  for (int f = 0; f < 2; ++f) {
    j.old_length[f] = static_cast<int64_t>(get(in, 12 + 16 * static_cast<size_t>(f), 8));
    j.new_length[f] = static_cast<int64_t>(get(in, 20 + 16 * static_cast<size_t>(f), 8));
  }
  size_t at = HEADER_SIZE;
  for (size_t i = 0; i < count; ++i) {
    if (at + RANGE_HEAD > in.size()) return false;
    change c;
    c.file = static_cast<int>(get(in, at, 1));
    c.offset = static_cast<int64_t>(get(in, at + 1, 8));
    const auto old_size = static_cast<size_t>(get(in, at + 9, 4));
    j.fresh_length.push_back(static_cast<uint32_t>(get(in, at + 13, 4)));
    j.fresh_check.push_back(get(in, at + 17, 8));
    at += RANGE_HEAD;
    if (c.file < 0 || c.file > 1 || c.offset < 0 || at + old_size > in.size()) return false;
    c.old = std::string_view(in).substr(at, old_size);
    at += old_size;
    j.changes.push_back(std::move(c));
  }
  if (at + 8 > in.size()) return false;
  return get(in, at, 8) == check_value(in.data(), at);
}

// Puts the files back from a journal: old bytes last range first, lengths
// cut back. 1 or -1.
int put_back(const int fds[2], const int64_t old_length[2], const int64_t new_length[2],
             const std::vector<change>& changes) {
  int result = 1;
  for (auto c = changes.rbegin(); c != changes.rend(); ++c)
    if (!c->old.empty() && dos_pwrite_exact(fds[c->file], c->offset, c->old.data(), c->old.size()) < 0) result = -1;
  for (int f = 0; f < 2; ++f)
    if (fds[f] >= 0 && old_length[f] >= 0 && new_length[f] != old_length[f] &&
        dos_truncate(fds[f], old_length[f]) < 0)
      result = -1;
  return result;
}

// Whether the files already hold everything a journal's unit wrote.
bool unit_arrived(const int fds[2], const journal_image& j) {
  for (int f = 0; f < 2; ++f)
    if (j.new_length[f] >= 0 && (fds[f] < 0 || dos_file_length(fds[f]) != j.new_length[f])) return false;
  for (size_t i = 0; i < j.changes.size(); ++i) {
    const change& c = j.changes[i];
    if (fds[c.file] < 0) return false;
    std::string now(j.fresh_length[i], '\0');
    if (!now.empty() && dos_pread_exact(fds[c.file], c.offset, now.data(), now.size()) < 0) return false;
    if (check_value(now.data(), now.size()) != j.fresh_check[i]) return false;
  }
  return true;
}

const char VOID_MARK[8] = {};

void unguard_files(isam_journal* j) {
  for (int& fd : j->guarded) {
    if (fd >= 0) dos_clear_write_guard(fd);
    fd = -1;
  }
}

// Voids the journal: true when that reached the file. When units are forced
// the void mark is forced too: a later change to the files must never reach
// the disk before it, or an open after a power loss would find a valid
// journal, take the later change for a torn unit and put the unit back.
bool void_journal(isam_journal* j) {
  unguard_files(j);
  return dos_pwrite_exact(j->fd, 0, VOID_MARK, sizeof VOID_MARK) == 1 && (!j->forced || dos_data_sync(j->fd) == 1);
}

// The write guard: voids the journal before a write outside a commit. When
// that fails, the write fails and the guard stays for the next one.
bool void_before_write(void* journal) {
  auto* j = static_cast<isam_journal*>(journal);
  const int fds[2] = {j->guarded[0], j->guarded[1]};
  if (void_journal(j)) return true;
  for (int f = 0; f < 2; ++f) {
    j->guarded[f] = fds[f];
    if (fds[f] >= 0) dos_set_write_guard(fds[f], void_before_write, j);
  }
  return false;
}

// A journal that may still be valid on the disk (its unit arrived whole, or
// it was written for a unit that then failed before any of its writes) is
// harmless while the files stay as they are: an open after a crash finds
// the unit arrived, or puts back bytes that are already there. It is voided
// before the first write that reaches either file outside a unit's commit,
// so that no later change can ever be taken for a part of its unit; the
// next unit's journal simply replaces it. This saves a write a unit.
void guard_files(isam_db* db) {
  isam_journal* j = db->journal;
  const int fds[2] = {db->data_file, index_fd(db)};
  for (int f = 0; f < 2; ++f) {
    j->guarded[f] = fds[f];
    if (fds[f] >= 0) dos_set_write_guard(fds[f], void_before_write, j);
  }
}

// The state every failure goes back to.
void remember_start(isam_db* db) {
  isam_journal* j = db->journal;
  j->handles.clear();
  j->indexes.clear();
  for (isam_index* ix = db->indexes; ix != nullptr; ix = ix->next) j->indexes.push_back({ix, ix->state, ix->current});
  index_file* f = index_of(db);
  if (f == nullptr) return;
  j->header = *f;
  for (btree_handle* h = btree_handles; h != nullptr; h = h->next)
    if (h->file == f)
      j->handles.push_back({h, h->current, {h->saved[0], h->saved[1], h->saved[2]}, h->walk_steps, h->walk_direction});
}

// An index made inside the unit (its directory entry and keys are gone with
// the unit) leaves the database's index list, and its handle goes without a
// write.
void forget_new_indexes(isam_db* db) {
  isam_journal* j = db->journal;
  for (isam_index* ix = db->indexes; ix != nullptr;) {
    isam_index* next = ix->next;
    if (std::none_of(j->indexes.begin(), j->indexes.end(), [ix](const saved_index& s) { return s.index == ix; })) {
      registry_unlink(db->indexes, ix);
      --db->index_count;
      if (ix->handle != nullptr) btree_forget_handle(ix->handle);
      isam_free_index(ix);
    }
    ix = next;
  }
}

void restore_start(isam_db* db) {
  isam_journal* j = db->journal;
  for (const saved_index& s : j->indexes) {
    s.index->state = s.state;
    s.index->current = s.current;
  }
  index_file* f = index_of(db);
  if (f == nullptr) return;
  pool_discard_file(f->pfile);
  forget_new_indexes(db);
  f->root = j->header.root;
  f->last_block = j->header.last_block;
  f->first_leaf = j->header.first_leaf;
  f->last_leaf = j->header.last_leaf;
  f->free_head = j->header.free_head;
  f->height = j->header.height;
  for (const saved_handle& s : j->handles) {
    s.handle->current = s.current;
    for (int i = 0; i < 3; ++i) s.handle->saved[i] = s.saved[i];
    s.handle->walk_steps = s.walk_steps;
    s.handle->walk_direction = s.walk_direction;
  }
}

void unhold(isam_db* db) {
  dos_unhold(db->data_file);
  if (index_fd(db) >= 0) dos_unhold(index_fd(db));
}

// The unit failed before or while its writes went out: files put back as far
// as anything reached them, memory back to the unit's start.
int roll_back(isam_db* db, const int fds[2], const int64_t old_length[2], const int64_t new_length[2],
              const std::vector<change>& changes, bool written, int code) {
  isam_journal* j = db->journal;
  unhold(db);
  if (written) {
    // If even voiding fails, the guard tries again before the next write.
    if (put_back(fds, old_length, new_length, changes) < 0) j->pending = true;
    else if (!void_journal(j)) guard_files(db);
  }
  restore_start(db);
  return isam_fail(code);
}

int flush_indexes(isam_db* db) {
  int result = 1;
  for (isam_index* ix = db->indexes; ix != nullptr; ix = ix->next)
    if (ix->handle != nullptr && cbtflush(ix->handle) < 0) result = isam_fail(ISAM_CBT);
  return result;
}

int commit(isam_db* db) {
  isam_journal* j = db->journal;
  const int fds[2] = {db->data_file, index_fd(db)};
  int64_t old_length[2] = {-1, -1}, new_length[2] = {-1, -1};
  // The image is built in one buffer kept from unit to unit, sized first so
  // that it never moves: the old bytes are read straight into it, and the
  // changes point at them there.
  // The part of a range inside its file's old length: what it overwrites.
  const auto old_part = [&](int f, int64_t offset, const std::string& bytes) -> size_t {
    return offset < old_length[f] ? std::min<size_t>(bytes.size(), static_cast<size_t>(old_length[f] - offset)) : 0;
  };
  size_t size = HEADER_SIZE + 8;
  for (int f = 0; f < 2; ++f) {
    if (fds[f] < 0 || !dos_holding(fds[f])) continue;
    old_length[f] = dos_held_base(fds[f]);
    new_length[f] = dos_file_length(fds[f]);
    for (const auto& [offset, bytes] : dos_held(fds[f])) size += RANGE_HEAD + old_part(f, offset, bytes);
  }
  std::string& image = j->image;
  image.clear();
  image.reserve(size);
  image.append(MAGIC, sizeof MAGIC);
  put(image, 0, 4);  // the range count, set below
  for (int f = 0; f < 2; ++f) {
    put(image, static_cast<uint64_t>(old_length[f]), 8);
    put(image, static_cast<uint64_t>(new_length[f]), 8);
  }
  std::vector<change>& changes = j->changes;
  std::vector<change>& same = j->same;
  changes.clear();
  same.clear();
  for (int f = 0; f < 2; ++f) {
    if (old_length[f] < 0) continue;
    for (const auto& [offset, bytes] : dos_held(fds[f])) {
      const size_t head = image.size();
      const size_t old_size = old_part(f, offset, bytes);
      image.resize(head + RANGE_HEAD + old_size);
      char* old = image.data() + head + RANGE_HEAD;
      if (old_size > 0 && dos_pread_exact(fds[f], offset, old, old_size) < 0)
        return roll_back(db, fds, old_length, new_length, changes, false, f == 0 ? ISAM_IO : ISAM_CBT);
      // A range rewritten as it was needs no old contents in the journal;
      // it is written only to give an otherwise unchanged file its new time.
      if (old_size == bytes.size() && std::memcmp(old, bytes.data(), old_size) == 0) {
        image.resize(head);
        same.push_back({f, offset, bytes, {}});
        continue;
      }
      put_at(image, head, static_cast<uint64_t>(f), 1);
      put_at(image, head + 1, static_cast<uint64_t>(offset), 8);
      put_at(image, head + 9, old_size, 4);
      put_at(image, head + 13, bytes.size(), 4);
      put_at(image, head + 17, check_value(bytes.data(), bytes.size()), 8);
      changes.push_back({f, offset, bytes, std::string_view(old, old_size)});
    }
  }
  // A file the unit really changes gets its new time from those writes; its
  // ranges rewritten as they were are left out.
  bool changed[2] = {old_length[0] != new_length[0], old_length[1] != new_length[1]};
  for (const change& c : changes) changed[c.file] = true;
  for (const change& c : same)
    if (!changed[c.file] && dos_pwrite_exact(fds[c.file], c.offset, c.fresh.data(), c.fresh.size()) < 0)
      return roll_back(db, fds, old_length, new_length, changes, false, c.file == 0 ? ISAM_IO : ISAM_CBT);
  if (changes.empty() && old_length[0] == new_length[0] && old_length[1] == new_length[1]) {
    unhold(db);
    return 1;
  }
  put_at(image, sizeof MAGIC, changes.size(), 4);
  put(image, check_value(image.data(), image.size()), 8);
  // From here the journal may be valid: should the unit fail before its
  // writes, the next write outside a unit voids it first.
  guard_files(db);
  if (dos_pwrite_exact(j->fd, 0, image.data(), image.size()) < 0 ||
      (j->forced && ((!j->folder_forced && dos_sync_folder_of(j->path.c_str()) < 0) || dos_data_sync(j->fd) < 0)))
    return roll_back(db, fds, old_length, new_length, changes, false, ISAM_IO);
  j->folder_forced = j->folder_forced || j->forced;
  unguard_files(j);  // the unit's own writes
  for (const change& c : changes)
    if (dos_pwrite_exact(fds[c.file], c.offset, c.fresh.data(), c.fresh.size()) < 0)
      return roll_back(db, fds, old_length, new_length, changes, true, c.file == 0 ? ISAM_IO : ISAM_CBT);
  if (j->forced)
    for (int f = 0; f < 2; ++f)
      if (old_length[f] >= 0 && dos_data_sync(fds[f]) < 0)
        return roll_back(db, fds, old_length, new_length, changes, true, f == 0 ? ISAM_IO : ISAM_CBT);
  guard_files(db);  // instead of voiding the journal now
  unhold(db);
  return 1;
}

std::string journal_name(const std::string& data_name) {
  std::string name = data_name;
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && name.find_first_of("\\/", dot) == std::string::npos) name.resize(dot);
  return name + ".JNL";
}

}  // namespace

int isam_recover(const std::string& data_name, const std::string& index_name, int data_fd) {
  isam_rolled_back = 0;
  const std::string path = journal_name(data_name);
  if (!dos_file_exists(path.c_str())) return 1;
  int jfd = dos_open(path.c_str(), DOS_READ);
  if (jfd < 0) return isam_fail(ISAM_IO);
  std::string image(static_cast<size_t>(std::max<int64_t>(dos_file_length(jfd), 0)), '\0');
  bool read = image.empty() || dos_pread_exact(jfd, 0, image.data(), image.size()) == 1;
  dos_close(jfd);
  if (!read) return isam_fail(ISAM_IO);
  journal_image j;
  if (decode(image, j)) {
    int fds[2] = {data_fd, -1};
    bool needs_index = j.new_length[1] >= 0;
    for (const change& c : j.changes) needs_index = needs_index || c.file == 1;
    if (needs_index && (fds[1] = dos_open(index_name.c_str(), DOS_READ_WRITE)) < 0) return isam_fail(ISAM_IO);
    int result = 1;
    if (!unit_arrived(fds, j)) {
      if (put_back(fds, j.old_length, j.new_length, j.changes) < 0 || dos_data_sync(fds[0]) < 0 ||
          (fds[1] >= 0 && dos_data_sync(fds[1]) < 0))
        result = -1;
      else
        isam_rolled_back = 1;
    }
    if (fds[1] >= 0) dos_close(fds[1]);
    if (result < 0) return isam_fail(ISAM_IO);
  }
  if (dos_delete(path.c_str()) < 0) return isam_fail(ISAM_IO);
  dos_sync_folder_of(path.c_str());
  return 1;
}

void isam_learn_index(isam_db* db) {
  const int fd = index_fd(db);
  if (fd < 0) return;
  dos_remember_blocks(fd, static_cast<size_t>(index_of(db)->pfile->block_size), INDEX_KNOWN_MAX);
  dos_learn_blocks(fd);
}

int isam_journal_start(isam_db* db) {
  auto* j = new (std::nothrow) isam_journal;
  if (j == nullptr) return isam_fail(ISAM_NO_MEMORY);
  db->journal = j;
  if (db->shared) {
    // A reader's writes (a flush at close) stay in memory and are dropped.
    dos_hold(db->data_file);
    if (index_fd(db) >= 0) dos_hold(index_fd(db));
    return 1;
  }
  j->path = journal_name(db->data_name);
  j->fd = dos_create(j->path.c_str());
  if (j->fd < 0) return isam_fail(ISAM_IO);
  // The journal holds the old contents of the database: as private as it.
  dos_copy_mode(db->data_file, j->fd);
  // Under the lock nobody else writes the files: the blocks read from the
  // index file and written to it are what it holds, so the old contents a
  // commit puts in the journal and the blocks the buffer pool reads again
  // are known without a transfer (up to INDEX_KNOWN_MAX of them: the whole
  // index of a million notes). They are learned at once here, in a few
  // large reads (about 25 ms for a million notes), instead of one read a
  // block later. The pool can stay small and hot in the processor's caches;
  // a miss costs a copy, not a system call. Of the data
  // file only its header and the first record's first bytes are kept (a
  // note database's count, rewritten by every unit); its records are read
  // once each and always from the file.
  isam_learn_index(db);
  dos_remember(db->data_file, db->data_start + 42);
  return 1;
}

void isam_journal_end(isam_db* db) {
  isam_journal* j = db->journal;
  if (j == nullptr) return;
  unguard_files(j);
  if (j->fd >= 0) {
    dos_close(j->fd);
    if (!j->pending) dos_delete(j->path.c_str());
  }
  delete j;
  db->journal = nullptr;
}

int isam_unit_begin(isam_db* db) {
  isam_journal* j = db->journal;
  if (j == nullptr || db->shared) return 1;
  if (j->pending) return isam_fail(ISAM_IO);
  if (j->depth++ > 0) return 1;
  j->failed = false;
  remember_start(db);
  dos_hold(db->data_file);
  if (index_fd(db) >= 0) dos_hold(index_fd(db));
  return 1;
}

int isam_unit_end(isam_db* db, bool ok) {
  isam_journal* j = db->journal;
  if (j == nullptr || db->shared || j->depth == 0) return ok ? 1 : -1;
  if (!ok && !j->failed) {
    j->failed = true;
    j->failed_code = isamerr != ISAM_OK ? isamerr : ISAM_IO;
  }
  if (--j->depth > 0) return j->failed ? isam_fail(j->failed_code) : 1;
  if (!j->failed && flush_indexes(db) < 0) {
    j->failed = true;
    j->failed_code = isamerr;
  }
  if (j->failed) {
    unhold(db);
    restore_start(db);
    return isam_fail(j->failed_code);
  }
  return commit(db);
}

void isam_unit_abandon(isam_db* db) {
  isam_journal* j = db->journal;
  if (j == nullptr || j->depth == 0 || j->failed) return;
  j->failed = true;
  j->failed_code = ISAM_IO;
}

void isam_units_forced(isam_db* db, bool forced) {
  if (db->journal != nullptr) db->journal->forced = forced;
}

int isam_force_files(isam_db* db) {
  isam_journal* j = db->journal;
  if (j == nullptr || db->shared || j->depth > 0) return 1;
  if (dos_data_sync(db->data_file) < 0) return isam_fail(ISAM_IO);
  if (index_fd(db) >= 0 && dos_data_sync(index_fd(db)) < 0) return isam_fail(ISAM_CBT);
  return 1;
}

int isambegin(isam_db* db) {
  isamerr = ISAM_OK;
  if (!isam_valid_db(db)) return -1;
  return isam_unit_begin(db);
}

int isamend(isam_db* db) {
  isamerr = ISAM_OK;
  if (!isam_valid_db(db)) return -1;
  return isam_unit_end(db, true);
}

void isamabort(isam_db* db) {
  if (registry_contains(isam_databases, db)) isam_unit_abandon(db);
}

int isamforce(isam_db* db, int forced) {
  isamerr = ISAM_OK;
  if (!isam_valid_db(db)) return -1;
  isam_units_forced(db, forced != 0);
  return isam_force_files(db);
}
