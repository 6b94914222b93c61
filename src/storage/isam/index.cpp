// Indexes: the directory, opening the index part of a database, creating an
// index, building record keys and keeping every index in step with the data
// file.
//
// All keys of a database live in the one tree of its index file, told apart by
// their first byte: 0x00 for directory entries, the low byte of the index
// number for an index's record keys, 0xFE / 0xFF for free-space keys. A record
// key is that byte, then each key field value followed by a zero byte, so a
// value sorts before any longer value that starts with it.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "storage/isam/isam_internal.h"
#include "storage/registry.h"

namespace {

char** g_keyfields_result = nullptr;
char** g_indexnames_result = nullptr;

int field_number(isam_db* db, const char* name) {
  for (int i = 0; i < db->field_count; ++i)
    if (isam_iequal(db->field_names[i], name)) return i;
  return -1;
}

// Makes an index from a directory key (key bytes 1 .. length - 1 hold the
// name, then the key field names, each zero-terminated) and its number, and
// puts it at the front of the database's index list.
int make_index(isam_db* db, const uint8_t* key, int length, int number, btree_compare compare) {
  std::vector<std::string> parts;
  int pos = 1;
  while (pos < length) {
    const void* end = std::memchr(key + pos, 0, static_cast<size_t>(length - pos));
    if (end == nullptr) return isam_fail(ISAM_INDEX_BROKEN);
    int len = static_cast<int>(static_cast<const uint8_t*>(end) - (key + pos));
    parts.emplace_back(reinterpret_cast<const char*>(key + pos), static_cast<size_t>(len));
    pos += len + 1;
  }
  if (parts.empty()) return isam_fail(ISAM_INDEX_BROKEN);

  auto* ix = static_cast<isam_index*>(std::calloc(1, sizeof(isam_index)));
  if (ix == nullptr) return isam_fail(ISAM_NO_MEMORY);
  ix->owner = db;
  ix->number = static_cast<int16_t>(number);
  ix->state = -2;
  ix->name = strdup(parts[0].c_str());
  int count = number == 0 ? db->field_count : static_cast<int>(parts.size()) - 1;
  ix->key_fields = static_cast<int16_t*>(std::calloc(static_cast<size_t>(count) + 1, sizeof(int16_t)));
  if (ix->name == nullptr || ix->key_fields == nullptr) {
    isam_free_index(ix);
    return isam_fail(ISAM_NO_MEMORY);
  }
  ix->key_count = static_cast<int16_t>(count);
  for (int i = 0; i < count; ++i) {
    int f = number == 0 ? i : field_number(db, parts[static_cast<size_t>(i) + 1].c_str());
    if (f < 0) {
      isam_free_index(ix);
      return isam_fail(ISAM_INDEX_BROKEN);
    }
    ix->key_fields[i] = static_cast<int16_t>(f);
  }
  if (number != 0) {
    isam_order_set(db->order, static_cast<uint8_t>(number), compare);
    ix->handle = cbtopen(db->index_name, db->order != nullptr ? db->order : compare);
    if (ix->handle == nullptr) {
      isam_free_index(ix);
      return isam_fail(ISAM_CBT);
    }
  }
  registry_push(db->indexes, ix);
  ++db->index_count;
  return 1;
}

// A null-terminated array of copies of names in one allocation, kept in *slot.
char** make_result(char**& slot, const std::vector<const char*>& names) {
  std::free(slot);
  slot = nullptr;
  size_t bytes = (names.size() + 1) * sizeof(char*);
  for (const char* n : names) bytes += std::strlen(n) + 1;
  auto* block = static_cast<char**>(std::malloc(bytes));
  if (block == nullptr) {
    isamerr = ISAM_NO_MEMORY;
    return nullptr;
  }
  char* text = reinterpret_cast<char*>(block + names.size() + 1);
  for (size_t i = 0; i < names.size(); ++i) {
    block[i] = text;
    size_t len = std::strlen(names[i]) + 1;
    std::memcpy(text, names[i], len);
    text += len;
  }
  block[names.size()] = nullptr;
  slot = block;
  return block;
}

// The Physical Index's walk ends where a length word cannot be read: at the
// end of the data file, or at a read error, which must not pass for the end.
// 1 when only free chunks lie between from (the end of the last record
// walked, or the data start when there was none) and the end of the file;
// else -1 with error 7.
int walked_to_end(isam_db* db, int32_t from, bool from_start) {
  const int64_t length = dos_file_length(db->data_file);
  for (int64_t a = from; a + 2 <= length;) {
    int16_t w = 0;
    if (isam_read_length(db, static_cast<int32_t>(a), &w) < 0) return -1;
    if (w == 0 && from_start) return 1;  // where the walk from the start stops too
    if (w >= 0) return isam_fail(ISAM_IO);  // a record the walk did not reach
    a += -static_cast<int64_t>(w) + 2;
  }
  return 1;
}

// The index of the directory key with its number: the entry, the index in
// memory, and a key for every record, in file order. 1, or -1 with isamerr
// set: a record that cannot be read or keyed fails the build, yet the walk
// goes on, and isamerr tells of the last such record.
int build_index(isam_db* db, const std::string& key, int number, char* record_buffer, btree_compare compare) {
  const auto* k = reinterpret_cast<const uint8_t*>(key.data());
  if (cbtinsert(db->directory, k, static_cast<int16_t>(key.size()), number, 0) != 1) return isam_fail(ISAM_CBT);
  if (make_index(db, k, static_cast<int>(key.size()), number, compare) < 0) return -1;
  isam_index* ix = db->indexes;

  // Keys of the records already stored, in file order.
  isam_index* phys = isamindex(db, "Physical Index");
  if (phys == nullptr) return -1;
  int result = 1;
  int code = ISAM_OK;
  std::vector<char*> values(static_cast<size_t>(db->field_count) + 1);
  int32_t end = db->data_start;  // of the last record walked
  bool none = true;
  int r;
  for (r = isamfirst(db, phys); r == 1; r = isamnext(db, phys)) {
    int16_t w = 0;
    if (isam_read_length(db, phys->current, &w) < 0 || w <= 0 || isam_read_at(db, phys->current + 2, record_buffer, w) < 0) {
      result = -1;
      code = ISAM_IO;
      continue;
    }
    end = phys->current + w + 2;
    none = false;
    record_buffer[w] = 0;
    isam_split(db, record_buffer, w, values.data());
    int len = isam_build_key(ix, values.data());
    if (len < 0) {
      result = -1;
      code = isamerr;
      continue;
    }
    if (cbtinsert(ix->handle, isam_key, static_cast<int16_t>(len), phys->current, 1) != 1) {
      result = -1;
      code = ISAM_CBT;
    }
  }
  if (r == -1) return -1;
  if (result == 1 && (walked_to_end(db, end, none) < 0 || isamfirst(db, ix) == -1)) return -1;
  isamerr = code;
  return result;
}

}  // namespace

void isam_release_result_buffers() {
  std::free(g_keyfields_result);
  std::free(g_indexnames_result);
  g_keyfields_result = g_indexnames_result = nullptr;
}

int isam_open_index_part(isam_db* db, btree_compare compare) {
  db->directory = cbtopen(db->index_name, db->order);
  if (db->directory == nullptr) return isam_fail(ISAM_INDEX_BROKEN);
  db->free_space = cbtopen(db->index_name, db->order != nullptr ? db->order : exact_compare);
  if (db->free_space == nullptr) return isam_fail(ISAM_INDEX_BROKEN);
  for (;;) {
    int32_t ref = 0;
    int r = cbtnext(db->directory, &ref);
    if (r == -3) break;
    if (r != 1) return isam_fail(ISAM_CBT);
    int len = 0;
    if (cbtkeylen(db->directory, &len) != 1 || len > isam_key_size) return isam_fail(ISAM_CBT);
    if (cbtkey(db->directory, isam_key, isam_key_size) != 1) return isam_fail(ISAM_CBT);
    if (len < 1 || isam_key[0] != 0x00) break;
    if (make_index(db, isam_key, len, static_cast<int16_t>(ref & 0xFFFF), compare) < 0) return -1;
  }
  return 1;
}

int isam_key_append(int length, const char* value) {
  int vl = static_cast<int>(std::strlen(value));
  if (length + vl + 1 > isam_key_size) return isam_fail(ISAM_KEY_SIZE);
  std::memcpy(isam_key + length, value, static_cast<size_t>(vl));
  length += vl;
  isam_key[length++] = 0;
  return length;
}

int isam_build_key(isam_index* ix, const char* const* values) {
  isam_key[0] = static_cast<uint8_t>(ix->number);
  int len = 1;
  for (int i = 0; i < ix->key_count; ++i) {
    const char* v = values[ix->key_fields[i]];
    if (v == nullptr) break;
    if (v == ISAM_NOT_A_KEY) return isam_fail(ISAM_NOT_A_KEY_FIELD);
    if ((len = isam_key_append(len, v)) < 0) return -1;
  }
  isam_key_length = len;
  return len;
}

int isam_member(isam_index* ix) {
  uint8_t first = 0;
  if (cbtkey(ix->handle, &first, 1) != 1) return isam_fail(ISAM_NO_CURRENT);
  return first == ix->number ? 1 : 0;
}

int isam_insert_keys(isam_db* db, const char* const* values, int32_t address) {
  int result = 1;
  for (isam_index* ix = db->indexes; ix != nullptr; ix = ix->next) {
    if (ix->handle == nullptr) continue;
    int len = isam_build_key(ix, values);
    if (len < 0) {
      result = -1;
      continue;
    }
    if (cbtinsert(ix->handle, isam_key, static_cast<int16_t>(len), address, 1) != 1) result = isam_fail(ISAM_CBT);
  }
  return result;
}

int isam_remove_keys(isam_db* db, const char* const* values, int32_t address) {
  int result = 1;
  for (isam_index* ix = db->indexes; ix != nullptr; ix = ix->next) {
    if (ix->handle == nullptr) {
      // File order: a Physical Index that stood on the record moves on to the
      // record after it. One standing elsewhere keeps its place.
      if (ix->state == 1 && ix->current == address && isam_physical_next(db, ix) < 0) result = -1;
      continue;
    }
    int len = isam_build_key(ix, values);
    if (len < 0) {
      result = -1;
      continue;
    }
    if (cbtdelete(ix->handle, isam_key, static_cast<int16_t>(len), address) != 1) {
      result = isam_fail(ISAM_CBT);
      continue;
    }
    int32_t ref = 0;
    int r = cbtcurrent(ix->handle, &ref);
    if (r == 1) {
      int m = isam_member(ix);
      if (m == 1) ix->state = 1;
      else if (m == 0) ix->state = -3;
      else result = -1;
    } else if (r == -2 || r == -3) {
      ix->state = static_cast<int16_t>(r);
    } else {
      result = isam_fail(ISAM_CBT);
    }
  }
  return result;
}

int isamcreateindex(isam_db* db, const char* name, const char* const* key_field_names, char* record_buffer,
                    btree_compare compare) {
  isamerr = ISAM_OK;
  if (!isam_valid_db(db)) return -1;
  for (isam_index* ix = db->indexes; ix != nullptr; ix = ix->next)
    if (isam_iequal(ix->name, name)) return isam_fail(ISAM_INDEX_EXISTS);
  for (int i = 0; key_field_names[i] != nullptr; ++i)
    if (field_number(db, key_field_names[i]) < 0) return isam_fail(ISAM_NO_SUCH_FIELD);
  if (db->directory == nullptr) return isam_fail(ISAM_INDEX_BROKEN);

  // Directory key: 0x00, the name, 0x00, each key field name and 0x00.
  std::string key(1, '\0');
  key += name;
  key += '\0';
  for (int i = 0; key_field_names[i] != nullptr; ++i) {
    key += key_field_names[i];
    key += '\0';
  }
  if (static_cast<int>(key.size()) > isam_key_size) return isam_fail(ISAM_KEY_SIZE);

  int number = 0;
  for (;; ++number) {
    if (number >= 32767) return isam_fail(ISAM_TOO_MANY_INDEXES);
    bool used = false;
    for (isam_index* ix = db->indexes; ix != nullptr; ix = ix->next) used = used || ix->number == number;
    if (!used) break;
  }
  // The directory entry and every key go in as one unit: a build that fails
  // or is cut short leaves neither in the index file, and the index in
  // memory goes with the unit (whose end also writes the index's blocks).
  if (isam_unit_begin(db) < 0) return -1;
  if (build_index(db, key, number, record_buffer, compare) < 0) {
    isam_unit_end(db, false);
    return -1;
  }
  if (isam_unit_end(db, true) < 0) return -1;
  isamerr = ISAM_OK;
  return 1;
}

isam_index* isamindex(isam_db* db, const char* name) {
  isamerr = ISAM_OK;
  if (!isam_valid_db(db)) return nullptr;
  for (isam_index* ix = db->indexes; ix != nullptr; ix = ix->next)
    if (isam_iequal(ix->name, name)) return ix;
  if (db->index_name == nullptr)
    isam_fail_again(ISAM_INDEX_BROKEN, db->index_cause, db->index_site);
  else
    isamerr = ISAM_NO_SUCH_INDEX;
  return nullptr;
}

char** isamkeyfields(isam_db* db, isam_index* index) {
  isamerr = ISAM_OK;
  if (db == ISAM_RELEASE) {
    std::free(g_keyfields_result);
    g_keyfields_result = nullptr;
    return nullptr;
  }
  if (!isam_valid_index(db, index)) return nullptr;
  std::vector<const char*> names;
  for (int i = 0; i < index->key_count; ++i) names.push_back(db->field_names[index->key_fields[i]]);
  return make_result(g_keyfields_result, names);
}

char** isamindexnames(isam_db* db) {
  isamerr = ISAM_OK;
  if (db == ISAM_RELEASE) {
    std::free(g_indexnames_result);
    g_indexnames_result = nullptr;
    return nullptr;
  }
  if (!isam_valid_db(db)) return nullptr;
  std::vector<const char*> names;
  for (isam_index* ix = db->indexes; ix != nullptr; ix = ix->next) names.push_back(ix->name);
  return make_result(g_indexnames_result, names);
}
