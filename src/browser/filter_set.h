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
  // The numbering walk between filter_build_begin and its end: the tree's
  // cursor stands on the next entry (walk_step: cbtcurrent's or cbtnext's
  // result for it, at walk_address).
  bool walking = false;
  int walk_step = 0;
  int32_t walk_address = 0;
  int walk_error = 0;
  int32_t walk_ahead = 256;  // notes filter_first_hits numbers at a time
  // A scan of the data file for `text` in pieces (filter_apply_more): the
  // next place in address order (into by_address) it examines, and whether
  // `text` narrows the hits kept last.
  bool scanning = false;
  bool scan_narrows = false;
  size_t scan_next = 0;
};

// Numbers the notes of the open database from its Title index; the index
// comes back to where it stood. Every note holds (the empty text). 1, or -1
// when the record manager failed (isamerr tells why; the set is then empty).
int filter_build(filter_set* set, note_db* db);
// The same numbering in pieces, for a caller that shows the first notes
// before the walk ends. filter_build_begin marks the index and puts the
// walk on the first note: 1, or -1 when the record manager failed (isamerr;
// filter_build_more then fails with it). filter_build_more numbers up to n
// more notes (order grows): 0 when more remain, 1 when the walk has ended
// (the set as filter_build leaves it, the index back where it stood), -1 on
// a failure (isamerr; the set empty, the index back). Nothing may move the
// Title index between the pieces. filter_build_stop puts the index back
// when the walk is given up before its end.
// With learn_index, the Title index is first read whole (large reads, one
// at a time for none of its blocks): for a walk done at once. A walk done in
// pieces between keys leaves it out, since that read alone would hold a key
// up for longer than a piece.
int filter_build_begin(filter_set* set, note_db* db, bool learn_index = true);
int filter_build_more(filter_set* set, note_db* db, int32_t n);
void filter_build_stop(filter_set* set, note_db* db);
// Whether filter_apply of this text reads no note: the numbering is done,
// and the text has no words, or is the last one, or one it was narrowed
// from.
bool filter_knows(const filter_set* set, const char* text);

// The hits for a new text. A text that only adds to the end of the last one
// narrows its hits; one the last was narrowed from (the text with its last
// characters taken back) gets its kept hits back; any other text examines
// every note. 1, or -1 when the
// data file could not be read (isamerr; no note holds then).
int filter_apply(filter_set* set, note_db* db, const char* text);

// The first `want` notes in Title order that hold the text's words, found
// by reading and testing the notes one at a time (the hits of the last text
// when it is exact and this one extends it, else every note, numbering more
// as the walk needs): the places into out, as filter_apply would give them
// first. 1 when `want` were found; 0 when the candidates ended first or
// `tests` notes were read (out is then not all); -1 when a note could not be
// read, -2 when the numbering failed (isamerr for both; the caller learns
// the whole answer, and its error, from filter_build and filter_apply).
int filter_first_hits(filter_set* set, note_db* db, const char* text, int want, int32_t tests,
                      std::vector<int32_t>* out);

// filter_apply in pieces, for a caller that does the scan of the data file
// between keys. filter_apply_begin does all that needs no scan: 1 or -1 as
// filter_apply, or 0 when a scan remains; filter_apply_more then examines
// the notes of about `bytes` more of the file: 0 while more remains, then 1
// or -1 as filter_apply (the hits are whole only then). filter_apply_stop
// gives up a scan midway: the hits of the text it narrowed come back, or
// (a text that narrowed none) no later text narrows the set's hits.
int filter_apply_begin(filter_set* set, note_db* db, const char* text);
int filter_apply_more(filter_set* set, note_db* db, int64_t bytes);
void filter_apply_stop(filter_set* set);

int32_t filter_notes_count(const filter_set* set);
// The first hit after place p (p = -1: the first hit), -1 when none.
int32_t filter_next(const filter_set* set, int32_t p);
// The last hit before place p (p = the note count: the last hit), -1 when none.
int32_t filter_prev(const filter_set* set, int32_t p);
int32_t filter_address(const filter_set* set, int32_t p);

