// The header record of a note database; see note_header.h.
#include "notes/note_header.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "storage/btree/btree.h"

namespace {

constexpr size_t COUNT_LENGTH = 7;

bool seek(isam_db* db, int32_t at) {
  return at >= 0 && dos_seek(isamdatafile(db), at, DOS_SEEK_SET) == at;
}

}  // namespace

int note_header_find(isam_db* db, isam_index* title, int32_t& address) {
  address = 0;
  if (isamfieldcount(db) != 3) return 0;
  const int first = isamfirst(db, title);
  if (first == -1) return -1;
  if (first != 1) return 0;  // an empty index holds no header
  if (cbtcurrent(isamhandle(title), &address) != 1) return -1;
  // Enough of the record for its Item, its Title and the count: a longer
  // record is cut, which leaves those whole.
  char buffer[64];
  char* values[4] = {};
  if (isamreadat(db, address, values, buffer, sizeof buffer) != 1) return -1;
  const bool header = values[1] != nullptr && std::strcmp(values[1], "\x01") == 0 && values[2] != nullptr &&
                      std::strlen(values[2]) >= COUNT_LENGTH;
  return header ? 1 : 0;
}

char note_header_letter(isam_db* db, int32_t address) {
  char letter = 0;
  if (!seek(db, address + NOTE_LETTER_OFFSET) || dos_read_exact(isamdatafile(db), &letter, 1) < 0) return 0;
  return letter;
}

bool note_header_read_count(isam_db* db, int32_t address, long& count) {
  char text[COUNT_LENGTH + 1] = {};
  if (!seek(db, address + NOTE_COUNT_OFFSET) || dos_read_exact(isamdatafile(db), text, COUNT_LENGTH) < 0) return false;
  count = std::strtol(text, nullptr, 10);
  return true;
}

bool note_header_write_count(isam_db* db, int32_t address, long count) {
  char text[24];
  std::snprintf(text, sizeof text, "%7ld", count);
  return seek(db, address + NOTE_COUNT_OFFSET) && dos_write_exact(isamdatafile(db), text, COUNT_LENGTH) >= 0;
}
