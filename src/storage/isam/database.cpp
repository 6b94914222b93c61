// Databases: create, open, flush and close the pair of files.
//
// A failed create or open leaves no database registered and no file open;
// create deletes what it made when a later step fails. A database whose index
// file cannot be opened as B-trees opens in physical-only mode: one in-memory
// Physical Index, records readable in file order only, isamerr keeping the
// cause although the open succeeds.
#include <fcntl.h>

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

// Refused because another process holds the database: isamerr 3, with the
// process named when it can be found.
int held_by_another(int fd) {
  isam_in_use = 1;
  isam_in_use_pid = dos_lock_holder(fd);
  return isam_fail(ISAM_DB_OPEN);
}

// Takes the lock on the open data file without waiting: an open file
// description lock on the whole file (dos_try_lock), a write lock for a
// writer, a read lock for a reader. Both need the descriptor open for
// writing, so only a process that may write the database can hold it off: a
// reader that could open it for reading only takes no lock and only looks
// that no writer holds it. The kernel drops the lock when the descriptor is
// closed or the process ends. 1 write lock, 2 read lock, 3 no lock (a
// reader that cannot write), or -1 with isamerr 3 (isam_in_use set when
// another process holds it).
int lock_data_file(int fd, bool shared) {
  if (same_file_open(fd)) return isam_fail(ISAM_DB_OPEN);
  if ((fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
    const int writer = shared ? dos_write_locked(fd) : -1;
    if (writer == 0) return 3;
    return writer == 1 ? held_by_another(fd) : isam_fail(ISAM_DB_OPEN);
  }
  int r = dos_try_lock(fd, true);
  if (r == 1) return 1;
  if (r == 0 && shared) r = dos_try_lock(fd, false) == 1 ? 2 : 0;
  if (r == 2) return 2;
  return r == 0 ? held_by_another(fd) : isam_fail(ISAM_DB_OPEN);
}

// The lock of an open database and what it lets the opener do first: with
// the write lock a unit a killed writer left unfinished is rolled back;
// a reader then keeps a read lock only.
int lock_and_recover(isam_db* db, const std::string& data_name, const std::string& index_name) {
  int lock = lock_data_file(db->data_file, db->shared != 0);
  if (lock < 0) return -1;
  if (isam_recover(data_name, index_name, db->data_file, db->shared != 0, lock == 1) < 0) return -1;
  if (lock == 1 && db->shared && dos_try_lock(db->data_file, false) != 1) return isam_fail(ISAM_DB_OPEN);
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

// Creates the data file with its header, never over an existing file or a
// link of that name (isam_name_taken 1); error 7, the file deleted on a
// failure after it was made.
int create_data_file(const std::string& path, const char* const* field_names, unsigned mode) {
  dos_error = 0;
  int fd = dos_create_new(path.c_str(), mode);
  if (fd < 0) {
    if (dos_error == DOS_ERR_FILE_EXISTS) isam_name_taken = 1;
    return isam_fail_as(ISAM_IO, isam_name_taken == 0 && dos_host_errno != 0 ? ISAM_CAUSE_UNKNOWN : ISAM_CAUSE_NONE);
  }
  int ok = write_header(fd, field_names);
  if (dos_close(fd) < 0) ok = -1;
  if (ok < 0) {
    // A new file: what failed is the disk or the folder, never its bytes.
    const int cause = dos_host_errno != 0 ? ISAM_CAUSE_UNKNOWN : ISAM_CAUSE_DEVICE;
    dos_delete(path.c_str());
    return isam_fail_as(ISAM_IO, cause);
  }
  return 1;
}

// Creates the index file holding the Physical Index's directory entry.
// A name taken already (a file, a link) is isam_name_taken 2 and error 7.
int create_index_file(const std::string& path, int block_size, unsigned mode) {
  dos_error = 0;
  btree_handle* h = cbtcreate(path.c_str(), nullptr, block_size, static_cast<int>(mode));
  if (h == nullptr && dos_error == DOS_ERR_FILE_EXISTS) {
    isam_name_taken = 2;
    return isam_fail_as(ISAM_IO, ISAM_CAUSE_NONE);
  }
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
  if (t < 1 || n < 1 || n > t || size < 4 + t) return isam_fail_as(ISAM_IO, ISAM_CAUSE_DAMAGED);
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
  if (found != n || db->field_text[t - 1] != 0) return isam_fail_as(ISAM_IO, ISAM_CAUSE_DAMAGED);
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
  isam_in_use_pid = 0;
  isam_name_taken = 0;
  isam_file_refused = 0;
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

isam_db* isamcreate(const char* name, int block_size, const char* const* field_names, btree_compare compare,
                    int mode) {
  std::string data_name, index_name;
  if (!prepare_names(name, data_name, index_name)) return nullptr;
  const unsigned bits = mode < 0 ? dos_create_mode() : static_cast<unsigned>(mode) & 07777;
  // Both names must be free: a database is never made over files or links
  // that are there, and what a failed create made itself (only that) goes.
  if (create_data_file(data_name, field_names, bits) < 0) return nullptr;
  if (create_index_file(index_name, block_size, bits) < 0) {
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

// True when the index file is there but refused (another user's link, not a
// plain file): the database is then not opened at all, rather than in
// physical-only mode as for a missing or unreadable index file.
bool index_refused(const std::string& index_name) {
  const int fd = dos_open_own(index_name.c_str(), DOS_READ);
  if (fd >= 0) dos_close(fd);
  return fd == DOS_REFUSED;
}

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
  // Neither file through another user's link, nor a FIFO or a device (the
  // index file is opened the same way by the pool); a reader that may not
  // write the data file reads it without a lock.
  int fd = dos_open_own(data_name.c_str(), DOS_READ_WRITE);
  if (fd == -1 && shared && dos_error == DOS_ERR_ACCESS_DENIED) fd = dos_open_own(data_name.c_str(), DOS_READ);
  if (fd == DOS_REFUSED) isam_file_refused = 1;
  if (fd >= 0 && index_refused(index_name)) {
    dos_close(fd);
    fd = -1;
    isam_file_refused = 2;
  }
  if (fd < 0) {
    // A file there that the user may not open as asked is no missing file.
    const bool denied = fd == -1 && dos_error == DOS_ERR_ACCESS_DENIED;
    free_db(db);
    isam_fail_as(ISAM_NOT_FOUND, denied ? ISAM_CAUSE_NOT_WRITABLE : ISAM_CAUSE_NONE);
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
    db->index_cause = static_cast<int16_t>(isamcause(cause));
    db->index_site = isam_failed_site();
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

void isamlearnindex(isam_db* db) {
  isamerr = ISAM_OK;
  if (isam_valid_db(db) && !db->shared) isam_learn_index(db);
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
  // The journal goes while the lock is held: closing the data file drops
  // the lock, and the next writer may make its own journal at once.
  isam_journal_end(db);
  if (dos_close(db->data_file) < 0) {
    result = -1;
    code = ISAM_IO;
  }
  registry_unlink(isam_databases, db);
  free_db(db);
  isamerr = result < 0 ? code : ISAM_OK;
  return result;
}
