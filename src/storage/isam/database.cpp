// Databases: create, open, flush and close the pair of files.
//
// A failed create or open leaves no database registered and no file open;
// create deletes what it made when a later step fails. A database whose index
// file cannot be opened as B-trees opens in physical-only mode: one in-memory
// Physical Index, records readable in file order only, isamerr keeping the
// cause although the open succeeds.
#include <sys/file.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file_id.h"
#include "platform/files.h"
#include "storage/btree/btree_internal.h"
#include "storage/isam/isam_internal.h"
#include "storage/pool/pool.h"
#include "storage/registry.h"

namespace {

const char PHYSICAL_KEY[] = "\0Physical Index";  // 16 bytes with the final zero
constexpr int PHYSICAL_KEY_LENGTH = 16;

bool already_open(const std::string& data_name) {
  for (isam_db* d = isam_databases; d != nullptr; d = d->next)
    if (std::strcmp(d->data_name, data_name.c_str()) == 0) return true;
  return false;
}

// True when another open database of this process is the same host file as
// the descriptor, under whatever name it was opened.
bool same_file_open(int fd) {
  host_file_id id = file_id_of_fd(fd);
  for (isam_db* d = isam_databases; d != nullptr; d = d->next)
    if (same_file(id, file_id_of_fd(d->data_file))) return true;
  return false;
}

// 1 when the lock was taken, 0 when another holds it, -1 on another error.
int try_lock(int fd, int how) {
  while (flock(fd, how | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? 0 : -1;
  }
  return 1;
}

// Takes the lock on the open data file without waiting: exclusive for a
// writer, shared for a reader. The kernel drops it when the descriptor is
// closed or the process ends. 1 exclusive, 2 shared, or -1 with isamerr 3
// (isam_in_use set when another process holds it).
int lock_data_file(int fd, bool shared) {
  if (same_file_open(fd)) return isam_fail(ISAM_DB_OPEN);
  int r = try_lock(fd, LOCK_EX);
  if (r == 1) return 1;
  if (r == 0 && shared) r = try_lock(fd, LOCK_SH) == 1 ? 2 : 0;
  if (r == 2) return 2;
  if (r == 0) isam_in_use = 1;
  return isam_fail(ISAM_DB_OPEN);
}

// The lock of an open database and what it lets the opener do first: with
// the exclusive lock a unit a killed writer left unfinished is rolled back;
// a reader then keeps a shared lock only.
int lock_and_recover(isam_db* db, const std::string& data_name, const std::string& index_name) {
  int lock = lock_data_file(db->data_file, db->shared != 0);
  if (lock < 0) return -1;
  if (isam_recover(data_name, index_name, db->data_file, db->shared != 0, lock == 1) < 0) return -1;
  if (lock == 1 && db->shared && try_lock(db->data_file, LOCK_SH) != 1) return isam_fail(ISAM_DB_OPEN);
  return 1;
}

int write_header(int fd, const char* const* field_names) {
  std::string names;
  int count = 0;
  for (; field_names[count] != nullptr; ++count) {
    names += field_names[count];
    names += '\0';
  }
  if (dos_seek(fd, 4, DOS_SEEK_SET) != 4) return -1;
  if (!names.empty() && dos_write_exact(fd, names.data(), names.size()) < 0) return -1;
  uint8_t head[4] = {static_cast<uint8_t>(names.size()), static_cast<uint8_t>(names.size() >> 8),
                     static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
  if (dos_seek(fd, 0, DOS_SEEK_SET) != 0) return -1;
  return dos_write_exact(fd, head, 4);
}

// Creating empties the files of an existing database of that name: never
// one that this or another process holds open. The lock is tried and dropped
// again; create opens the new files under the lock.
bool free_to_replace(const std::string& data_name) {
  if (!dos_file_exists(data_name.c_str())) return true;
  int fd = dos_open(data_name.c_str(), DOS_READ);
  if (fd < 0) return true;
  bool free = lock_data_file(fd, false) == 1;
  dos_close(fd);
  return free;
}

// Creates the data file with its header; error 7, the file deleted on failure.
int create_data_file(const std::string& path, const char* const* field_names) {
  int fd = dos_create(path.c_str());
  if (fd < 0) return isam_fail(ISAM_IO);
  dos_close(fd);
  fd = dos_open(path.c_str(), DOS_READ_WRITE);
  if (fd < 0) return isam_fail(ISAM_IO);
  int ok = write_header(fd, field_names);
  if (dos_close(fd) < 0) ok = -1;
  if (ok < 0) {
    dos_delete(path.c_str());
    return isam_fail(ISAM_IO);
  }
  return 1;
}

// Creates the index file holding the Physical Index's directory entry.
int create_index_file(const std::string& path, int block_size) {
  btree_handle* h = cbtcreate(path.c_str(), nullptr, block_size);
  if (h == nullptr) return isam_fail(btree_error == BT_BLOCK_SIZE ? ISAM_BLOCK_SIZE : ISAM_CBT);
  if (cbtinsert(h, reinterpret_cast<const uint8_t*>(PHYSICAL_KEY), PHYSICAL_KEY_LENGTH, 0, 0) != 1) {
    cbtclose(h);
    dos_delete(path.c_str());
    return isam_fail(ISAM_CBT);
  }
  if (cbtclose(h) < 0) {
    dos_delete(path.c_str());
    return isam_fail(ISAM_CBT);
  }
  return 1;
}

void free_db(isam_db* db) {
  isam_order_free(db->order);
  std::free(db->data_name);
  std::free(db->field_names);
  std::free(db->field_text);
  std::free(db->index_name);
  std::free(db);
}

// Reads and checks the data file header: the names must fill exactly T bytes
// with N zero-terminated names, inside the file.
int read_header(isam_db* db) {
  uint8_t head[4];
  if (isam_read_at(db, 0, head, 4) < 0) return -1;
  int t = static_cast<int16_t>(head[0] | (head[1] << 8));
  int n = static_cast<int16_t>(head[2] | (head[3] << 8));
  int64_t size = dos_file_length(db->data_file);
  if (t < 1 || n < 1 || n > t || size < 4 + t) return isam_fail(ISAM_IO);
  db->field_names = static_cast<char**>(std::calloc(static_cast<size_t>(n) + 1, sizeof(char*)));
  db->field_text = static_cast<char*>(std::malloc(static_cast<size_t>(t) + 1));
  if (db->field_names == nullptr || db->field_text == nullptr) return isam_fail(ISAM_NO_MEMORY);
  if (isam_read_at(db, 4, db->field_text, t) < 0) return -1;
  db->field_text[t] = 0;
  int found = 0;
  for (int pos = 0; pos < t && found < n; ++found) {
    db->field_names[found] = db->field_text + pos;
    pos += static_cast<int>(std::strlen(db->field_text + pos)) + 1;
  }
  if (found != n || db->field_text[t - 1] != 0) return isam_fail(ISAM_IO);
  db->field_count = static_cast<int16_t>(n);
  db->data_start = t + 4;
  return 1;
}

// The in-memory Physical Index of a physical-only database.
int make_physical_only(isam_db* db) {
  std::free(db->index_name);
  db->index_name = nullptr;
  auto* ix = static_cast<isam_index*>(std::calloc(1, sizeof(isam_index)));
  char* name = strdup("Physical Index");
  auto* fields = static_cast<int16_t*>(std::calloc(static_cast<size_t>(db->field_count), sizeof(int16_t)));
  if (ix == nullptr || name == nullptr || fields == nullptr) {
    std::free(ix);
    std::free(name);
    std::free(fields);
    return isam_fail(ISAM_NO_MEMORY);
  }
  ix->name = name;
  ix->key_fields = fields;
  ix->key_count = db->field_count;
  for (int i = 0; i < db->field_count; ++i) fields[i] = static_cast<int16_t>(i);
  ix->owner = db;
  ix->state = -2;
  registry_push(db->indexes, ix);
  db->index_count = 1;
  return 1;
}

// Closes the B-tree handles and frees every index; error 9 for a failed close.
int close_indexes(isam_db* db) {
  int result = 1;
  if (db->directory != nullptr && cbtclose(db->directory) < 0) result = isam_fail(ISAM_CBT);
  if (db->free_space != nullptr && cbtclose(db->free_space) < 0) result = isam_fail(ISAM_CBT);
  db->directory = db->free_space = nullptr;
  while (db->indexes != nullptr) {
    isam_index* ix = db->indexes;
    registry_unlink(db->indexes, ix);
    if (ix->handle != nullptr && cbtclose(ix->handle) < 0) result = isam_fail(ISAM_CBT);
    isam_free_index(ix);
  }
  db->index_count = 0;
  return result;
}

// The first steps of create and open: the engine initialised, both file
// names made (error 16), and no open database under the same data file name
// (error 3).
bool prepare_names(const char* name, std::string& data_name, std::string& index_name) {
  isamerr = ISAM_OK;
  isam_in_use = 0;
  isam_journal_problem = ISAM_JOURNAL_SOUND;
  if (isam_ensure_init() < 0) return false;
  if (!isam_data_file_name(name, data_name) || !isam_index_file_name(name, index_name)) return false;
  if (already_open(data_name)) {
    isamerr = ISAM_DB_OPEN;
    return false;
  }
  return true;
}

}  // namespace

void isam_free_index(isam_index* ix) {
  std::free(ix->name);
  std::free(ix->key_fields);
  std::free(ix);
}

isam_db* isamcreate(const char* name, int block_size, const char* const* field_names, btree_compare compare) {
  std::string data_name, index_name;
  if (!prepare_names(name, data_name, index_name)) return nullptr;
  if (!free_to_replace(data_name)) return nullptr;
  if (create_data_file(data_name, field_names) < 0) return nullptr;
  if (create_index_file(index_name, block_size) < 0) {
    dos_delete(data_name.c_str());
    return nullptr;
  }
  isam_db* db = isamopen(name, compare);
  // The new files and their names are on the disk before anything is
  // stored in them.
  if (db != nullptr) {
    const int result = isamerr;
    if (isam_force_files(db) == 1) dos_sync_folder_of(data_name.c_str());
    isamerr = result;
  }
  return db;
}

namespace {

isam_db* open_database(const char* name, btree_compare compare, bool shared) {
  std::string data_name, index_name;
  if (!prepare_names(name, data_name, index_name)) return nullptr;
  if (isam_key == nullptr) {
    isam_key_size = cbtblocksize();
    isam_key = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(isam_key_size)));
    if (isam_key == nullptr) {
      isam_key_size = 0;
      isamerr = ISAM_NO_MEMORY;
      return nullptr;
    }
    isam_key_length = 0;
  }
  auto* db = static_cast<isam_db*>(std::calloc(1, sizeof(isam_db)));
  if (db == nullptr || (db->data_name = strdup(data_name.c_str())) == nullptr) {
    std::free(db);
    isamerr = ISAM_NO_MEMORY;
    return nullptr;
  }
  db->data_file = -1;
  db->stamp = isam_new_stamp();
  db->order = isam_order_new(compare);
  int fd = dos_open(data_name.c_str(), DOS_READ_WRITE);
  if (fd < 0) {
    free_db(db);
    isamerr = ISAM_NOT_FOUND;
    return nullptr;
  }
  db->data_file = static_cast<int16_t>(fd);
  db->shared = shared ? 1 : 0;
  if (lock_and_recover(db, data_name, index_name) < 0 || read_header(db) < 0) {
    dos_close(fd);
    free_db(db);
    return nullptr;
  }
  db->index_name = strdup(index_name.c_str());
  if (db->index_name == nullptr || isam_open_index_part(db, compare) < 0) {
    int cause = db->index_name == nullptr ? ISAM_NO_MEMORY : isamerr;
    close_indexes(db);
    if (make_physical_only(db) < 0) {
      dos_close(fd);
      free_db(db);
      return nullptr;
    }
    isamerr = cause;
  }
  const int cause = isamerr;
  if (isam_journal_start(db) < 0) {
    isam_journal_end(db);
    close_indexes(db);
    dos_close(fd);
    free_db(db);
    return nullptr;
  }
  isamerr = cause;
  registry_push(isam_databases, db);
  return db;
}

}  // namespace

isam_db* isamopen(const char* name, btree_compare compare) { return open_database(name, compare, false); }

isam_db* isamopenread(const char* name, btree_compare compare) { return open_database(name, compare, true); }

void isamreadahead(isam_db* db) {
  isamerr = ISAM_OK;
  if (!isam_valid_db(db) || !db->shared) return;
  // Pieces of 64 KB: a record read is one or two lookups, and the few
  // bytes past the last whole piece are read from the file as before. A
  // data file larger than the bound is left alone: with only a part of it
  // in memory the walk would still make most of its reads, after reading
  // that part for nothing.
  const int64_t length = dos_file_length(db->data_file);
  if (length >= 0 && static_cast<uint64_t>(length) <= ISAM_READ_AHEAD_MAX) {
    dos_remember_blocks(db->data_file, 64u << 10, ISAM_READ_AHEAD_MAX);
    dos_learn_blocks(db->data_file);
  }
  // The index's blocks likewise, as a database open for writing knows them.
  isam_learn_index(db);
}

int isamflush(isam_db* db) {
  isamerr = ISAM_OK;
  if (!isam_valid_db(db)) return -1;
  // The end of a unit flushes the index blocks and commits what it wrote.
  if (isam_unit_begin(db) < 0) return -1;
  return isam_unit_end(db, true);
}

int isamclose(isam_db* db) {
  isamerr = ISAM_OK;
  if (!isam_valid_db(db)) return -1;
  isam_release_result_buffers();
  int result = isamflush(db);
  int code = isamerr;
  // Everything is on the files now (or rolled back): the handles' own
  // flushes at close rewrite what is there, and are kept from the files.
  dos_hold(db->data_file);
  if (db->directory != nullptr) dos_hold(db->directory->file->pfile->file);
  if (close_indexes(db) < 0) {
    result = -1;
    code = isamerr;
  }
  if (dos_close(db->data_file) < 0) {
    result = -1;
    code = ISAM_IO;
  }
  isam_journal_end(db);
  registry_unlink(isam_databases, db);
  free_db(db);
  isamerr = result < 0 ? code : ISAM_OK;
  return result;
}
