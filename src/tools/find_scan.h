// Find word without the walk: the record a search through the Title index
// would reach, decided from one scan of the data file.
//
// The search examines records in Title order from a starting record and stops
// at the first that holds the word; the header record is never examined and
// an upward search ends where the header stands. The same record is found by
// reading the data file in file order (isamscan), testing every record, and
// taking among the matches the one nearest the starting record in Title order
// (key under the index's comparison, then record address).
//
// The word matches a field where its bytes occur starting at a character of
// the field (never on the trail byte of a double-byte character); letter case
// counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct note_db;

// The word's test on a record's bytes as stored: Item, Title and Note, each
// followed by a zero byte. True when the Title or, unless titles_only, the
// Note holds the word.
bool find_in_record(const char* bytes, int length, const char* word, size_t n, bool titles_only);

// A record's place in Title order: its key in the Title index and address.
struct find_spot {
  std::string key;
  int32_t address = 0;
};

// Called at every block the scan reads once it has run for find_tick_after
// seconds (0.15 unless changed): the progress marks of a long search.
using find_tick = void (*)(void* context);
extern double find_tick_after;

// The seconds of a monotonic clock: when the progress marks start.
double find_clock();

// The records a search examines along the Title index before it leaves the
// rest to the scan: enough to meet a word that one note in a few thousand
// holds, few enough that a search for a word no note holds costs little more
// than the scan.
extern long find_walk_records;

// True when what the last scan learned answers a search for this word and
// these fields in the database as it is now: find_scan then reads nothing.
bool find_scan_knows(note_db* db, const char* word, bool titles_only);

// The matching record nearest after `from` (down) or before it (up) in Title
// order, the header record and everything up to it excluded; with from null
// (a new search), the first match after the header. 1 with *hit set, 0 when
// no record matches there, -1 when the data file cannot be scanned (isamerr).
// The indexes' positions are not changed. What a scan learned serves later
// searches for the same word while the database stays unchanged.
int find_scan(note_db* db, const char* word, bool titles_only, bool down, const find_spot* from, find_spot* hit,
              find_tick tick, void* tick_context);

// Forgets what earlier scans learned.
void find_scan_forget();
// Forgets one match of the last scan: a record that the Title index does not
// hold (a damaged index), which the walk never meets.
void find_scan_drop(int32_t address);
