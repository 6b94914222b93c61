// Reading one record by its address, without an index: the filter of the
// browser draws the records it found this way.
#include "storage/isam/isam_internal.h"

int isamreadat(isam_db* db, int32_t address, char** values_out, char* buffer, int buffer_size) {
  isamerr = ISAM_OK;
  if (!isam_valid_db(db)) return -1;
  if (address < db->data_start || buffer_size < 1) return isam_fail(ISAM_IO);
  int16_t w = 0;
  if (isam_read_length(db, address, &w) < 0) return -1;
  // A free chunk or a zero word is no record; a record running past the end
  // of the file fails as a short read.
  if (w <= 0) return isam_fail(ISAM_IO);
  const int length = w < buffer_size ? w : buffer_size - 1;
  if (isam_read_at(db, address + 2, buffer, length) < 0) return -1;
  buffer[length] = 0;
  isam_split(db, buffer, length, values_out);
  return 1;
}
