// Facts of an open database and of its indexes, read by the application
// through functions so that the record manager's structs stay its own.
// Nothing here reads a file or changes isamerr, apart from isamholdskey (an
// operation: it clears isamerr on entry and checks its database and index).
#include <cassert>

#include "storage/isam/isam_internal.h"

int isamdatafile(const isam_db* db) {
  assert(isam_open_db(db));
  return db->data_file;
}

int isamindexfile(const isam_db* db) {
  assert(isam_open_db(db));
  return db->directory != nullptr ? cbtdescriptor(db->directory) : -1;
}

int32_t isamdatastart(const isam_db* db) {
  assert(isam_open_db(db));
  return db->data_start;
}

const char* isamdataname(const isam_db* db) {
  assert(isam_open_db(db));
  return db->data_name;
}

const char* isamindexname(const isam_db* db) {
  assert(isam_open_db(db));
  return db->index_name;
}

uint64_t isamstamp(const isam_db* db) {
  assert(isam_open_db(db));
  return db->stamp;
}

int isamfieldcount(const isam_db* db) {
  assert(isam_open_db(db));
  return db->field_count;
}

const char* isamfieldname(const isam_db* db, int i) {
  assert(isam_open_db(db) && i >= 0 && i < db->field_count);
  return db->field_names[i];
}

isam_index* isamnextindex(isam_db* db, const isam_index* after) {
  assert(isam_open_db(db) && (after == nullptr || isam_open_index(db, after)));
  return after == nullptr ? db->indexes : after->next;
}

int isamindexnumber(const isam_index* index) {
  assert(isam_open_index(nullptr, index));
  return index->number;
}

const char* isamindextitle(const isam_index* index) {
  assert(isam_open_index(nullptr, index));
  return index->name;
}

int isamkeycount(const isam_index* index) {
  assert(isam_open_index(nullptr, index));
  return index->key_count;
}

int isamkeyfield(const isam_index* index, int k) {
  assert(isam_open_index(nullptr, index) && k >= 0 && k < index->key_count);
  return index->key_fields[k];
}

int isamstate(const isam_index* index) {
  assert(isam_open_index(nullptr, index));
  return index->state;
}

btree_handle* isamhandle(const isam_index* index) {
  assert(isam_open_index(nullptr, index));
  return index->handle;
}

int isamholdskey(isam_db* db, isam_index* index, const char* const* values, int32_t address) {
  assert(values != nullptr);
  isamerr = ISAM_OK;
  if (!isam_valid_index(db, index)) return -1;
  if (index->handle == nullptr) return isam_fail(ISAM_NOT_ALLOWED);
  const int length = isam_build_key(index, values);
  if (length <= 0) return -1;
  int32_t ref = address;
  const int found = cbtfindexact(index->handle, isam_key, static_cast<int16_t>(length), &ref);
  if (found == -1) return isam_fail(ISAM_CBT);
  return found == 2 ? 1 : 0;
}
