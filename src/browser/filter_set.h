// The notes that hold every word of a filter text, in Title order.
//
// A filter set numbers the notes of a database by their place in the Title
// index (0 = the first note; the header record has no place) and keeps one
// bit per place: set when the note's Title or Note holds every word of the
// text last applied. Words are separated by blanks; a word matches only
// where a character starts, and letter case counts, as in find word. A text
// without words holds every note.
//
// Memory: 8 bytes and one bit per note (the address of each place, and the
// places in address order, which turn an address met in the data file into
// its place), and one more bit per note for each character of the text
// before its last (the hits kept for BS: at most 32, 4 MB at a million
// notes). Nothing is written to the database.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct note_db;

struct filter_set {
  std::vector<int32_t> order;       // place -> record address
  std::vector<int32_t> by_address;  // places by ascending address
  std::vector<uint64_t> hits;       // bit p set: the note at place p holds the words
  int32_t matches = 0;              // bits set
  std::string text;                 // the text the hits are for
  bool narrowable = false;          // hits are exact for `text` (a later text may narrow them)
  // The hits of the texts `text` narrowed from, shortest first, each a
  // prefix of the next: taking characters back (BS) gives them back
  // without examining a note.
  struct kept_hits {
    std::string text;
    std::vector<uint64_t> hits;
    int32_t matches;
  };
  std::vector<kept_hits> kept;
  // Fewer candidates than this are read one by one at their addresses; more
  // are examined by one scan of the data file.
  int32_t one_by_one_below = 4096;
  // The scan of the data file: one thread for each segment_bytes_at_least of
  // it, up to 8 and the machine's cores; scan_threads > 0 sets the number.
  int scan_threads = 0;
  std::vector<uint32_t> byte_counts;  // of each byte value in a sample of the data file, taken at the first scan
  int64_t segment_bytes_at_least = int64_t{32} << 20;
};

// Numbers the notes of the open database from its Title index; the index
// comes back to where it stood. Every note holds (the empty text). 1, or -1
// when the record manager failed (isamerr tells why; the set is then empty).
int filter_build(filter_set* set, note_db* db);

// The hits for a new text. A text that only adds to the end of the last one
// narrows its hits; one the last was narrowed from (the text with its last
// characters taken back) gets its kept hits back; any other text examines
// every note. 1, or -1 when the
// data file could not be read (isamerr; no note holds then).
int filter_apply(filter_set* set, note_db* db, const char* text);

int32_t filter_notes_count(const filter_set* set);
// The first hit after place p (p = -1: the first hit), -1 when none.
int32_t filter_next(const filter_set* set, int32_t p);
// The last hit before place p (p = the note count: the last hit), -1 when none.
int32_t filter_prev(const filter_set* set, int32_t p);
int32_t filter_address(const filter_set* set, int32_t p);

