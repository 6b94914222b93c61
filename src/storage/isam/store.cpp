// Record store: records and free chunks in the data file, and the free-space
// keys that describe the free chunks.
//
// Every free chunk has exactly one size key (0xFF, size big-endian; ref = its
// address; duplicates allowed) and one address key (0xFE, address big-endian;
// ref = its size). Being the greatest first bytes, they are the last entries of
// the tree, and the very last is the size key of the largest chunk. A new
// record takes the largest chunk when it fits (the front of it, or all of it
// when 0 to 2 bytes would be left) and is appended otherwise. A freed record
// merges with the chunks right before and after it while the result stays
// below 32767 bytes. Chunk (a, s) is followed immediately by b when
// a + s + 2 = b.
#include <cstring>

#include "platform/files.h"
#include "storage/isam/isam_internal.h"

namespace {

constexpr int SIZE_KEY = 3;
constexpr int ADDRESS_KEY = 5;

void size_key(uint8_t* k, uint32_t size) {
  k[0] = 0xFF;
  k[1] = static_cast<uint8_t>(size >> 8);
  k[2] = static_cast<uint8_t>(size);
}

void address_key(uint8_t* k, uint32_t address) {
  k[0] = 0xFE;
  k[1] = static_cast<uint8_t>(address >> 24);
  k[2] = static_cast<uint8_t>(address >> 16);
  k[3] = static_cast<uint8_t>(address >> 8);
  k[4] = static_cast<uint8_t>(address);
}

int write_word(isam_db* db, int32_t address, int16_t word) {
  uint8_t b[2] = {static_cast<uint8_t>(word), static_cast<uint8_t>(static_cast<uint16_t>(word) >> 8)};
  return isam_write_at(db, address, b, 2);
}

int cbt(int result) { return result < 0 ? isam_fail(ISAM_CBT) : result; }

// Changes the two keys of chunk (a, s) into those of chunk (na, ns).
int rekey(isam_db* db, int32_t a, uint32_t s, int32_t na, uint32_t ns) {
  uint8_t ok[ADDRESS_KEY], nk[ADDRESS_KEY];
  size_key(ok, s);
  size_key(nk, ns);
  if (cbt(cbtreplace(db->free_space, ok, SIZE_KEY, a, nk, SIZE_KEY, na, 1)) < 0) return -1;
  address_key(ok, static_cast<uint32_t>(a));
  address_key(nk, static_cast<uint32_t>(na));
  return cbt(cbtreplace(db->free_space, ok, ADDRESS_KEY, static_cast<int32_t>(s), nk, ADDRESS_KEY,
                        static_cast<int32_t>(ns), 1));
}

// Deletes both keys of chunk (a, s): the size key first, then the address key.
int unkey(isam_db* db, int32_t a, uint32_t s) {
  uint8_t k[ADDRESS_KEY];
  size_key(k, s);
  if (cbt(cbtdelete(db->free_space, k, SIZE_KEY, a)) < 0) return -1;
  address_key(k, static_cast<uint32_t>(a));
  return cbt(cbtdelete(db->free_space, k, ADDRESS_KEY, static_cast<int32_t>(s)));
}

// A free chunk named by the address key at the free-space cursor.
struct chunk {
  bool present = false;
  int32_t address = 0;
  uint32_t size = 0;
};

// Reads the key at the free-space cursor; an address key gives a chunk.
int chunk_at_cursor(isam_db* db, int32_t ref, chunk& c) {
  uint8_t k[ADDRESS_KEY + 1];
  int len = 0;
  int r = cbtkeylen(db->free_space, &len);
  if (r == -1) return isam_fail(ISAM_CBT);
  if (r != 1 || len != ADDRESS_KEY) return 1;
  if (cbtkey(db->free_space, k, ADDRESS_KEY) != 1) return isam_fail(ISAM_CBT);
  if (k[0] != 0xFE) return 1;
  c.present = true;
  c.address = static_cast<int32_t>((static_cast<uint32_t>(k[1]) << 24) | (static_cast<uint32_t>(k[2]) << 16) |
                                   (static_cast<uint32_t>(k[3]) << 8) | k[4]);
  c.size = static_cast<uint32_t>(ref);
  return 1;
}

// A place for a record of n bytes: its address and the length word to write.
int find_place(isam_db* db, int n, int32_t* address, int16_t* length) {
  int32_t ref = 0;
  int r = cbtlast(db->free_space, &ref);
  if (r == -1) return isam_fail(ISAM_CBT);
  if (r == 1) {
    uint8_t k[10];
    int len = 0;
    if (cbtkeylen(db->free_space, &len) != 1) return isam_fail(ISAM_CBT);
    if (cbtkey(db->free_space, k, sizeof k) != 1) return isam_fail(ISAM_CBT);
    if (len == SIZE_KEY && k[0] == 0xFF) {
      int s = (k[1] << 8) | k[2];
      int32_t a = ref;
      if (n <= s) {
        if (n + 2 < s) {
          int32_t rest = a + n + 2;
          auto rest_size = static_cast<uint32_t>(s - n - 2);
          if (write_word(db, rest, static_cast<int16_t>(-static_cast<int>(rest_size))) < 0) return -1;
          if (rekey(db, a, static_cast<uint32_t>(s), rest, rest_size) < 0) return -1;
          *length = static_cast<int16_t>(n);
        } else {
          if (unkey(db, a, static_cast<uint32_t>(s)) < 0) return -1;
          *length = static_cast<int16_t>(s);
        }
        *address = a;
        return 1;
      }
    }
  }
  int64_t end = dos_seek(db->data_file, 0, DOS_SEEK_END);
  if (end < 0 || end > INT32_MAX) return isam_fail_as(ISAM_IO, end < 0 ? ISAM_CAUSE_NONE : ISAM_CAUSE_FULL);
  *address = static_cast<int32_t>(end);
  *length = static_cast<int16_t>(n);
  return 1;
}

}  // namespace

int isam_read_at(isam_db* db, int32_t offset, void* buf, int n) {
  if (offset < 0 || n < 0) return isam_fail(ISAM_IO);
  if (dos_seek(db->data_file, offset, DOS_SEEK_SET) != offset) return isam_fail(ISAM_IO);
  if (n > 0 && dos_read_exact(db->data_file, buf, static_cast<size_t>(n)) < 0) return isam_fail(ISAM_IO);
  return 1;
}

int isam_write_at(isam_db* db, int32_t offset, const void* buf, int n) {
  db->stamp = isam_new_stamp();
  if (offset < 0 || n < 0) return isam_fail(ISAM_IO);
  if (dos_seek(db->data_file, offset, DOS_SEEK_SET) != offset) return isam_fail(ISAM_IO);
  if (n > 0 && dos_write_exact(db->data_file, buf, static_cast<size_t>(n)) < 0) return isam_fail(ISAM_IO);
  return 1;
}

int isam_read_length(isam_db* db, int32_t address, int16_t* word) {
  uint8_t b[2];
  if (isam_read_at(db, address, b, 2) < 0) return -1;
  *word = static_cast<int16_t>(b[0] | (b[1] << 8));
  return 1;
}

int isam_write_record(isam_db* db, const char* const* values, int32_t* address) {
  long n = 0;
  for (int i = 0; i < db->field_count; ++i) n += static_cast<long>(std::strlen(values[i] ? values[i] : "")) + 1;
  // A length word cannot hold more; such a record would read back as a free
  // chunk and damage the file.
  if (n > 32767) return isam_fail_as(ISAM_IO, ISAM_CAUSE_NONE);
  int32_t a = 0;
  int16_t length = 0;
  if (find_place(db, static_cast<int>(n), &a, &length) < 0) return -1;
  // One write for the length word and the values, zero bytes included.
  std::string bytes;
  bytes.reserve(static_cast<size_t>(n) + 2);
  bytes += static_cast<char>(length & 0xFF);
  bytes += static_cast<char>((length >> 8) & 0xFF);
  for (int i = 0; i < db->field_count; ++i) {
    bytes += values[i] ? values[i] : "";
    bytes += '\0';
  }
  if (isam_write_at(db, a, bytes.data(), static_cast<int>(bytes.size())) < 0) return -1;
  *address = a;
  return 1;
}

int isam_free_record(isam_db* db, int32_t address, int16_t length) {
  uint8_t k[ADDRESS_KEY];
  address_key(k, static_cast<uint32_t>(address));
  int32_t ref = 0;
  chunk next, prev;
  int r = cbtfind(db->free_space, k, ADDRESS_KEY, &ref);
  if (r == -1) return isam_fail(ISAM_CBT);
  if (r != -3 && chunk_at_cursor(db, ref, next) < 0) return -1;
  r = cbtprev(db->free_space, &ref);
  if (r == -1) return isam_fail(ISAM_CBT);
  if (r == 1 && chunk_at_cursor(db, ref, prev) < 0) return -1;

  auto L = static_cast<uint32_t>(static_cast<uint16_t>(length));
  auto A = static_cast<uint32_t>(address);
  bool prev_touches = prev.present && static_cast<uint32_t>(prev.address) + prev.size + 2 == A;
  bool next_touches = next.present && A + L + 2 == static_cast<uint32_t>(next.address);

  if (prev_touches && next_touches && prev.size + L + next.size + 4 < 32767) {
    uint32_t g = prev.size + L + next.size + 4;
    if (write_word(db, prev.address, static_cast<int16_t>(-static_cast<int>(g))) < 0) return -1;
    if (rekey(db, prev.address, prev.size, prev.address, g) < 0) return -1;
    return unkey(db, next.address, next.size) < 0 ? -1 : 1;
  }
  if (prev_touches && prev.size + L + 2 < 32767) {
    uint32_t g = prev.size + L + 2;
    if (write_word(db, prev.address, static_cast<int16_t>(-static_cast<int>(g))) < 0) return -1;
    return rekey(db, prev.address, prev.size, prev.address, g) < 0 ? -1 : 1;
  }
  if (next_touches && L + next.size + 2 < 32767) {
    uint32_t g = L + next.size + 2;
    if (write_word(db, address, static_cast<int16_t>(-static_cast<int>(g))) < 0) return -1;
    return rekey(db, next.address, next.size, address, g) < 0 ? -1 : 1;
  }
  if (write_word(db, address, static_cast<int16_t>(-static_cast<int>(L))) < 0) return -1;
  size_key(k, L);
  if (cbt(cbtinsert(db->free_space, k, SIZE_KEY, address, 1)) < 0) return -1;
  address_key(k, A);
  return cbt(cbtinsert(db->free_space, k, ADDRESS_KEY, static_cast<int32_t>(L), 0)) < 0 ? -1 : 1;
}

void isam_split(isam_db* db, char* buffer, int length, char** values) {
  int i = 0;
  int pos = 0;
  while (i < db->field_count && pos < length) {
    values[i++] = buffer + pos;
    pos += static_cast<int>(std::strlen(buffer + pos)) + 1;
  }
  while (i <= db->field_count) values[i++] = nullptr;
}

int isam_physical_first(isam_db* db, isam_index* ix) {
  int32_t a = db->data_start;
  for (;;) {
    int16_t w = 0;
    int saved = isamerr;
    if (isam_read_length(db, a, &w) < 0 || w == 0) {
      isamerr = saved;
      ix->state = -3;
      ix->current = 0;
      return -3;
    }
    if (w > 0) {
      ix->state = 1;
      ix->current = a;
      return 1;
    }
    a += -static_cast<int32_t>(w) + 2;
  }
}

int isam_physical_next(isam_db* db, isam_index* ix) {
  if (ix->state == -2) return isam_physical_first(db, ix);
  if (ix->state == -3) return -3;
  int16_t w = 0;
  if (isam_read_length(db, ix->current, &w) < 0) return -1;
  int32_t a = ix->current + (w < 0 ? -static_cast<int32_t>(w) : w) + 2;
  for (;;) {
    int saved = isamerr;
    if (isam_read_length(db, a, &w) < 0) {
      isamerr = saved;
      ix->state = -3;
      ix->current = 0;
      return -3;
    }
    if (w >= 0) {
      ix->state = 1;
      ix->current = a;
      return 1;
    }
    a += -static_cast<int32_t>(w) + 2;
  }
}
