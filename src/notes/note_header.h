// The header record of a note database, shared by the program and jevdb.
//
// A note database (fields Item, Title, Note, with an index "Title") keeps as
// its first record in Title order the header record: Title the single byte
// 0x01, which sorts before every title under both comparisons, and a Note
// that begins with the number of notes, 7 characters right-aligned ("%7ld"),
// followed by ",", the case letter (N or S), "," and the selected count. The
// count is read and written in place, 6 bytes after the header's address
// (the length word, Item and its zero byte, Title and its zero byte).
//
// The header is found one way only, as the program finds it: the first
// entry of the Title index. Every change of the count goes to that record,
// wherever it lies in the data file, and never to a record that is no header.
#pragma once

#include <cstdint>

#include "storage/isam/isam.h"

// From the header record's address to its count and to its case letter.
constexpr int32_t NOTE_COUNT_OFFSET = 6;
constexpr int32_t NOTE_LETTER_OFFSET = 14;
// The selected count follows the case letter and its comma, 7 characters.
constexpr int32_t NOTE_SELECTED_OFFSET = NOTE_LETTER_OFFSET + 2;
// A writer keeps the first record's first bytes in memory: the header's
// count, letter and selected count must lie inside them.
static_assert(NOTE_SELECTED_OFFSET + 7 <= ISAM_FIRST_RECORD_KEPT);

// Puts the Title index on its first entry and gives that record's address.
// 1 when the record is a header record (Title 0x01, a Note that holds the
// count), 0 when it is another record or the index is empty, -1 when the
// index or the record cannot be read (isamerr).
int note_header_find(isam_db* db, isam_index* title, int32_t& address);

// The case letter of the header record at address, or 0 when it cannot be
// read.
char note_header_letter(isam_db* db, int32_t address);
// The count of the header record at address. False when it cannot be read.
bool note_header_read_count(isam_db* db, int32_t address, long& count);
// Writes count ("%7ld", its first 7 characters) into the header record at
// address, in place. False when it cannot be written.
bool note_header_write_count(isam_db* db, int32_t address, long count);
