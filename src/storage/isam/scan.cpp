// The scan of a data file in file order, and the Title-order comparison of
// records met on the way (see isam.h).
//
// The scan reads the data file through a window of large blocks: each record
// whose bytes lie inside the window is handed over from there, and the window
// moves to a record's address when the record does not fit the rest of it.
// The file length is taken once at the start; every length word is checked
// against it before anything of the record is used, so a damaged file ends
// the scan with an error after finitely many steps (each step moves at least
// 3 bytes forward).
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "storage/isam/isam_internal.h"

namespace {

// Bytes read at a time. A record is at most 32767 bytes plus its length word,
// so one window always holds a whole record.
constexpr int SCAN_BLOCK = 256 * 1024;

}  // namespace

int isamscanfiltered(isam_db* db, isam_visit visit, isam_window_filter filter, void* context) {
  isamerr = ISAM_OK;
  if (!isam_valid_db(db)) return -1;
  const int64_t end = dos_file_length(db->data_file);
  if (end < 0) return isam_fail(ISAM_IO);
  std::vector<char> window(SCAN_BLOCK);
  int64_t base = 0;    // file offset of window[0]
  int64_t have = 0;    // bytes of the file in the window
  bool pass = false;   // the filter refused the window: its whole records are not visited
  // Moves the window to offset a: 1, or -1 when the file cannot be read.
  auto load = [&](int64_t a) {
    base = a;
    have = end - a < SCAN_BLOCK ? end - a : SCAN_BLOCK;
    if (dos_seek(db->data_file, base, DOS_SEEK_SET) != base) return isam_fail(ISAM_IO);
    if (dos_read_exact(db->data_file, window.data(), static_cast<size_t>(have)) < 0) return isam_fail(ISAM_IO);
    pass = filter != nullptr && filter(context, static_cast<int32_t>(base), window.data(), static_cast<int>(have)) == 0;
    return 1;
  };
  int64_t a = db->data_start;
  while (a < end) {
    if (a + 2 > end) return isam_fail(ISAM_IO);  // half a length word at the end
    // The length word and, for a record, its bytes must lie in the window.
    if ((a < base || a + 2 > base + have) && load(a) < 0) return -1;
    const auto* w = reinterpret_cast<const uint8_t*>(window.data() + (a - base));
    const auto word = static_cast<int16_t>(w[0] | (w[1] << 8));
    if (word == 0) return isam_fail(ISAM_IO);  // neither a record nor a free chunk
    const int n = word < 0 ? -static_cast<int>(word) : word;
    if (a + 2 + n > end) return isam_fail(ISAM_IO);  // runs past the end of the file
    if (word > 0) {
      if (a + 2 + n > base + have && load(a) < 0) return -1;
      if (!pass && visit(context, static_cast<int32_t>(a), window.data() + (a - base) + 2, n) == 0) return 0;
    }
    a += n + 2;
  }
  return 1;
}

int isamscan(isam_db* db, isam_visit visit, void* context) { return isamscanfiltered(db, visit, nullptr, context); }

int isamrecordkey(isam_db* db, isam_index* ix, const char* bytes, int length, uint8_t* key, int size) {
  isamerr = ISAM_OK;
  if (size < 1) return isam_fail(ISAM_KEY_SIZE);
  key[0] = static_cast<uint8_t>(ix->number);
  int len = 1;
  for (int k = 0; k < ix->key_count; ++k) {
    // Field f's value: from the start of the f-th zero-terminated piece to its
    // zero byte, or to the end of the record bytes when it has none.
    const int f = ix->key_fields[k];
    int pos = 0;
    for (int i = 0; i < f && pos < length; ++i) {
      const void* z = std::memchr(bytes + pos, 0, static_cast<size_t>(length - pos));
      pos = z == nullptr ? length : static_cast<int>(static_cast<const char*>(z) - bytes) + 1;
    }
    if (pos >= length || f >= db->field_count) break;  // the record has no such value
    const void* z = std::memchr(bytes + pos, 0, static_cast<size_t>(length - pos));
    const int vl = (z == nullptr ? length : static_cast<int>(static_cast<const char*>(z) - bytes)) - pos;
    if (len + vl + 1 > size) return isam_fail(ISAM_KEY_SIZE);
    std::memcpy(key + len, bytes + pos, static_cast<size_t>(vl));
    len += vl;
    key[len++] = 0;
  }
  return len;
}

int isamkeyorder(isam_index* ix, const uint8_t* key_a, int length_a, int32_t address_a, const uint8_t* key_b,
                 int length_b, int32_t address_b) {
  const int c = ix->handle->compare(key_a, static_cast<int16_t>(length_a), key_b, static_cast<int16_t>(length_b));
  if (c != 0) return c;
  return address_a < address_b ? -1 : address_a > address_b ? 1 : 0;
}

int isamcurrentkey(isam_db* db, isam_index* ix, uint8_t* key, int size, int* length, int32_t* address) {
  isamerr = ISAM_OK;
  if (!isam_valid_index(db, ix)) return -1;
  if (ix->handle == nullptr) return isam_fail(ISAM_NOT_ALLOWED);
  if (ix->state != 1) return isam_fail(ISAM_NO_CURRENT);
  if (cbtcurrent(ix->handle, address) != 1) return isam_fail(ISAM_NO_CURRENT);
  if (cbtkeylen(ix->handle, length) != 1) return isam_fail(ISAM_CBT);
  if (*length > size) return isam_fail(ISAM_KEY_SIZE);
  if (cbtkey(ix->handle, key, size) != 1) return isam_fail(ISAM_CBT);
  return 1;
}

int isamgoto(isam_db* db, isam_index* ix, const uint8_t* key, int length, int32_t address) {
  isamerr = ISAM_OK;
  if (!isam_valid_index(db, ix)) return -1;
  if (ix->handle == nullptr) return isam_fail(ISAM_NOT_ALLOWED);
  if (length < 1 || key[0] != static_cast<uint8_t>(ix->number)) return isam_fail(ISAM_NOT_FOUND);
  int32_t ref = address;
  const int r = cbtfindexact(ix->handle, key, static_cast<int16_t>(length), &ref);
  if (r == -1) return isam_fail(ISAM_CBT);
  // Not there: the cursor stands next to where it would be; the index takes
  // that place as after any other positioning.
  if (r != 2) {
    const int m = r == 3 ? isam_member(ix) : 0;
    ix->state = static_cast<int16_t>(m == 1 ? 1 : -3);
    return isam_fail(ISAM_NOT_FOUND);
  }
  ix->state = 1;
  return 1;
}
