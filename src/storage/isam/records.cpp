// Record operations: positioning an index, reading the record at its
// position, adding and deleting records, matching the current key.
//
// All indexes share one B-tree, so a cursor can stand on an entry that is not
// a key of its index; whenever an operation leaves a cursor on an entry the
// membership test decides, and a foreign entry counts as the end of the index
// (-3 after forward moves, -2 after backward moves).
#include <cassert>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "storage/isam/isam_internal.h"

namespace {

bool physical(const isam_index* ix) { return ix->handle == nullptr; }

// After the cursor moved onto an entry: the state the membership test gives.
int settle(isam_index* ix, int end) {
  int m = isam_member(ix);
  if (m < 0) return -1;
  ix->state = static_cast<int16_t>(m == 1 ? 1 : end);
  return ix->state;
}

// The result of a cbtnext / cbtprev, mapped onto the index.
int after_step(isam_index* ix, int r, int end) {
  if (r == 1) return settle(ix, end);
  if (r == -2 || r == -3) {
    ix->state = static_cast<int16_t>(r);
    return r;
  }
  return isam_fail(ISAM_CBT);
}

// Places the cursor after the index's keys: on the first entry of the next
// index number, or after the last entry of the tree.
int find_after(isam_index* ix) {
  auto byte = static_cast<uint8_t>(ix->number + 1);
  int32_t ref = 0;
  int r = cbtfind(ix->handle, &byte, 1, &ref);
  if (r == -1) return isam_fail(ISAM_CBT);
  return r;
}

int step_back(isam_index* ix) {
  int32_t ref = 0;
  return after_step(ix, cbtprev(ix->handle, &ref), -2);
}

// The current record's address: the Physical Index's own, else the cursor's.
// 1, or the state the cursor is in (-2, -3), or -1.
int current_address(isam_index* ix, int32_t* address) {
  if (physical(ix)) {
    *address = ix->current;
    return 1;
  }
  int r = cbtcurrent(ix->handle, address);
  if (r == -2 || r == -3) {
    ix->state = static_cast<int16_t>(r);
    return r;
  }
  if (r != 1) return isam_fail(ISAM_CBT);
  return 1;
}

uint8_t fold(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

// Compares the key at the cursor field by field with the texts: as prefixes
// (isammatch) or whole (isamequal).
int compare_fields(isam_db* db, isam_index* ix, const char* const* texts, bool whole) {
  if (!isam_valid_index(db, ix)) return -1;
  if (physical(ix)) return isam_fail(ISAM_NO_CURRENT);
  int r = cbtkey(ix->handle, isam_key, isam_key_size);
  if (r == -1) return isam_fail(ISAM_CBT);
  if (r != 1) return isam_fail(ISAM_NO_CURRENT);
  int len = 0;
  if (cbtkeylen(ix->handle, &len) != 1) return isam_fail(ISAM_CBT);
  int pos = 1;
  for (int i = 0; i < ix->key_count; ++i) {
    const char* t = texts[i] != nullptr ? texts[i] : "";
    int tl = static_cast<int>(std::strlen(t));
    int field = 0;
    while (pos + field < len && isam_key[pos + field] != 0) ++field;
    if (!whole && tl == 0) continue;  // an empty prefix matches in place
    if (whole ? tl != field : tl > field) return 0;
    for (int j = 0; j < tl; ++j)
      if (fold(isam_key[pos + j]) != fold(static_cast<uint8_t>(t[j]))) return 0;
    pos += field + 1;
  }
  return 1;
}

// 1 when the key at the index's cursor is the key the record's values give,
// else -1 with error 9: the key names another record or none.
int key_names_record(isam_index* ix, const char* const* values) {
  int len = 0;
  if (cbtkeylen(ix->handle, &len) != 1) return isam_fail(ISAM_CBT);
  std::vector<uint8_t> at_cursor(static_cast<size_t>(len) + 1);
  if (cbtkey(ix->handle, at_cursor.data(), len + 1) != 1) return isam_fail(ISAM_CBT);
  int built = isam_build_key(ix, values);
  if (built < 0) return -1;
  // Equal keys share their text in a node, so the bytes at the cursor may be
  // an equal key's: the index's comparison decides.
  if (ix->handle->compare(at_cursor.data(), static_cast<int16_t>(len), isam_key, static_cast<int16_t>(built)) != 0)
    return isam_fail(ISAM_CBT);
  return 1;
}

// The steps of isamadd after its checks, inside its unit.
int add_record(isam_db* db, isam_index* ix, const char* const* values) {
  int32_t a = 0;
  if (isam_write_record(db, values, &a) < 0) return -1;
  if (isam_insert_keys(db, values, a) < 0) return -1;
  if (ix != nullptr) {
    ix->state = 1;
    if (physical(ix)) {
      ix->current = a;
    } else {
      int len = isam_build_key(ix, values);
      if (len < 0) return -1;
      int32_t ref = a;
      if (cbtfindexact(ix->handle, isam_key, static_cast<int16_t>(len), &ref) != 2) return isam_fail(ISAM_CBT);
    }
  }
  return 1;
}

bool bad_slot_or_physical(isam_index* ix, int slot) { return physical(ix) || slot < 0 || slot > 2; }

}  // namespace

int isamfirst(isam_db* db, isam_index* ix) {
  isamerr = ISAM_OK;
  if (!isam_valid_index(db, ix)) return -1;
  if (physical(ix)) return isam_physical_first(db, ix);
  auto byte = static_cast<uint8_t>(ix->number);
  int32_t ref = 0;
  int r = cbtfind(ix->handle, &byte, 1, &ref);
  if (r == 2 || r == 3) {
    int m = isam_member(ix);
    if (m < 0) return -1;
    ix->state = static_cast<int16_t>(m == 1 ? 1 : -3);
    return ix->state;
  }
  if (r == -3) {
    ix->state = -3;
    return -3;
  }
  isamerr = ISAM_CBT;
  return r;
}

int isamnext(isam_db* db, isam_index* ix) {
  assert(isam_open_index(db, ix));
  isamerr = ISAM_OK;
  if (ix->state == -2) return isamfirst(db, ix);
  if (ix->state == -3) return -3;
  if (physical(ix)) return isam_physical_next(db, ix);
  int32_t ref = 0;
  return after_step(ix, cbtnext(ix->handle, &ref), -3);
}

int isamprev(isam_db* db, isam_index* ix) {
  assert(isam_open_index(db, ix));
  (void)db;
  isamerr = ISAM_OK;
  if (physical(ix)) return isam_fail(ISAM_NOT_ALLOWED);
  if (ix->state == -2) return -2;
  if (ix->state == -3) {
    int r = find_after(ix);
    if (r == -1) return -1;
    if (r == -2) {
      ix->state = -2;
      return -2;
    }
  }
  return step_back(ix);
}

int isamlast(isam_db* db, isam_index* ix) {
  isamerr = ISAM_OK;
  if (!isam_valid_index(db, ix)) return -1;
  if (physical(ix)) return isam_fail(ISAM_NOT_ALLOWED);
  if (find_after(ix) == -1) return -1;
  return step_back(ix);
}

int isamfind(isam_db* db, isam_index* ix, const char* const* key_values) {
  isamerr = ISAM_OK;
  if (!isam_valid_index(db, ix)) return -1;
  if (physical(ix)) return isam_fail(ISAM_NOT_ALLOWED);
  isam_key[0] = static_cast<uint8_t>(ix->number);
  int len = 1;
  for (int i = 0; i < ix->key_count; ++i)
    if ((len = isam_key_append(len, key_values[i] != nullptr ? key_values[i] : "")) < 0) return -1;
  isam_key_length = len;
  int32_t ref = 0;
  int r = cbtfind(ix->handle, isam_key, static_cast<int16_t>(len), &ref);
  if (r == 2) {
    ix->state = 1;
    return 2;
  }
  if (r == 3) {
    ix->state = static_cast<int16_t>(isam_member(ix) == 1 ? 1 : -3);
    isamerr = ISAM_OK;
    return 3;
  }
  if (r == -2 || r == -3) {
    ix->state = static_cast<int16_t>(r);
    return 3;
  }
  return isam_fail(ISAM_CBT);
}

int isammatch(isam_db* db, isam_index* ix, const char* const* prefix_values) {
  isamerr = ISAM_OK;
  return compare_fields(db, ix, prefix_values, false);
}

int isamequal(isam_db* db, isam_index* ix, const char* const* values) {
  isamerr = ISAM_OK;
  return compare_fields(db, ix, values, true);
}

int isamsetmark(isam_db* db, isam_index* ix, int slot) {
  isamerr = ISAM_OK;
  if (!isam_valid_index(db, ix)) return -1;
  if (bad_slot_or_physical(ix, slot)) return isam_fail(ISAM_NOT_ALLOWED);
  int r = cbtsetmark(ix->handle, slot);
  if (r == 1) ix->state = 1;
  else if (r == -1) isamerr = ISAM_CBT;
  return r;
}

int isamgomark(isam_db* db, isam_index* ix, int slot) {
  isamerr = ISAM_OK;
  if (!isam_valid_index(db, ix)) return -1;
  if (bad_slot_or_physical(ix, slot)) return isam_fail(ISAM_NOT_ALLOWED);
  int32_t ref = 0;
  cbtgomark(ix->handle, slot, &ref);
  int r = cbtcurrent(ix->handle, &ref);
  if (r == 1) {
    int m = isam_member(ix);
    if (m == 1) ix->state = 1;
    if (m == 0) {
      ix->state = -3;
      return -3;
    }
    return 1;
  }
  if (r == -2 || r == -3) {
    ix->state = static_cast<int16_t>(r);
    return 1;
  }
  return isam_fail(ISAM_CBT);
}

int isamreclen(isam_db* db, isam_index* ix, int* length) {
  assert(isam_open_index(db, ix) && length != nullptr);
  isamerr = ISAM_OK;
  *length = 0;
  if (ix->state != 1) return ix->state;
  int32_t a = 0;
  int r = current_address(ix, &a);
  if (r != 1) return r;
  ix->state = 1;
  int16_t w = 0;
  if (isam_read_length(db, a, &w) < 0) return -1;
  *length = w;
  return 1;
}

namespace {

// Bytes read with a length word in one read: most records fit (a note of up
// to 2 KB with its Title), the rest of a longer one takes a second read. A
// walk that reads every record makes one system call for most of them.
constexpr int READ_AHEAD = 2048;

// Reads the record at the index's current position: its length word, and
// min(length word, size(length word) - 1) bytes of it into buffer, split into
// values. size gives the buffer size the caller has for a record of that
// length. 1, or the index's state, or -1.
template <class Size>
int read_current(isam_db* db, isam_index* ix, char** values_out, char* buffer, Size size, int* length) {
  assert(isam_open_index(db, ix) && values_out != nullptr && buffer != nullptr);
  if (ix->state != 1) return ix->state;
  int32_t a = 0;
  int r = current_address(ix, &a);
  if (r != 1) return r;
  if (physical(ix) && a == 0) return isam_fail(ISAM_NO_CURRENT);
  ix->state = 1;
  uint8_t ahead[READ_AHEAD];
  if (dos_seek(db->data_file, a, DOS_SEEK_SET) != a) return isam_fail(ISAM_IO);
  const long got = dos_read(db->data_file, ahead, sizeof ahead);
  if (got < 2) return isam_fail(ISAM_IO);
  const auto w = static_cast<int16_t>(ahead[0] | (ahead[1] << 8));
  *length = w;
  const int buffer_size = size(w);
  // A length word that is no record length (a stale key onto freed space, a
  // damaged file) is a read error, never a read of a negative size.
  if (w < 0 || buffer_size < 1) return isam_fail(ISAM_IO);
  const int n = w < buffer_size ? w : buffer_size - 1;
  const int held = static_cast<int>(got) - 2 < n ? static_cast<int>(got) - 2 : n;
  std::memcpy(buffer, ahead + 2, static_cast<size_t>(held));
  if (held < n) {
    if (got < READ_AHEAD) return isam_fail(ISAM_IO);  // the file ends inside the record
    if (isam_read_at(db, a + 2 + held, buffer + held, n - held) < 0) return -1;
  }
  buffer[n] = 0;
  isam_split(db, buffer, n, values_out);
  return 1;
}

}  // namespace

int isamread(isam_db* db, isam_index* ix, char** values_out, char* buffer, int buffer_size) {
  isamerr = ISAM_OK;
  int length = 0;
  return read_current(db, ix, values_out, buffer, [buffer_size](int) { return buffer_size; }, &length);
}

int isamreadrecord(isam_db* db, isam_index* ix, char** values_out, char* buffer, int buffer_size, int* length) {
  isamerr = ISAM_OK;
  *length = 0;
  if (ix->state != 1) return ix->state;
  return read_current(db, ix, values_out, buffer, [buffer_size](int w) { return w < buffer_size ? w : buffer_size; },
                      length);
}

int isamadd(isam_db* db, isam_index* ix, const char* const* values) {
  isamerr = ISAM_OK;
  if (!isam_valid_db(db)) return -1;
  if (ix != nullptr && !isam_valid_index(db, ix)) return -1;
  // Every key must fit before anything is written: a record left in the data
  // file without its keys would be invisible and counted by nobody.
  int limit = cbt_key_limit(cbtblocksize());
  for (isam_index* i = db->indexes; i != nullptr; i = i->next) {
    if (i->handle == nullptr) continue;
    int len = isam_build_key(i, values);
    if (len < 0) return -1;
    if (len > limit) return isam_fail(ISAM_KEY_SIZE);
  }
  if (isam_unit_begin(db) < 0) return -1;
  return isam_unit_end(db, add_record(db, ix, values) == 1);
}

int isamdelete(isam_db* db, isam_index* ix, char* record_buffer) {
  isamerr = ISAM_OK;
  if (!isam_valid_index(db, ix)) return -1;
  if (ix->state != 1) return isam_fail(ISAM_NO_CURRENT);
  int32_t a = 0;
  int r = current_address(ix, &a);
  if (r != 1) return r;
  int16_t w = 0;
  if (isam_read_length(db, a, &w) < 0) return -1;
  // A key onto freed space or into the middle of a record names no record:
  // freeing there would let the free space cover live records.
  if (w <= 0) return isam_fail(ISAM_CBT);
  if (isam_read_at(db, a + 2, record_buffer, w) < 0) return -1;
  std::vector<char*> values(static_cast<size_t>(db->field_count) + 1);
  // The record's bytes end with a zero byte (or one or two bytes of no
  // meaning after it); a terminator at w - 1 keeps the split inside them.
  record_buffer[w - 1] = 0;
  isam_split(db, record_buffer, w, values.data());
  if (!physical(ix) && key_names_record(ix, values.data()) != 1) return -1;
  if (isam_unit_begin(db) < 0) return -1;
  bool ok = isam_free_record(db, a, w) == 1 && isam_remove_keys(db, values.data(), a) == 1;
  return isam_unit_end(db, ok);
}
