// Records laid out around the edges of the windows through which the scans of
// a data file read it (the record manager's scan, the checker's walk): each
// window starts at the record or free chunk that did not fit the one before,
// so a layout built from the first record on puts every edge where it wants.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/isam/isam.h"

// The records of a database of fields Item, Title and Note with a Title index,
// appended (from an empty data file) so that, with windows of `size` bytes
// read from the data start, the windows' edges meet, in this order: a record
// ending exactly at the edge; one ending one byte past it; a length word cut
// by the edge after its first byte; a length word that is the last two bytes
// before the edge; a free chunk's length word cut by the edge; a record with
// hundreds of bytes on both sides of the edge. The notes' bytes differ from
// record to record. Empty bases (with a test failure) when the engine did not
// place a record where it was wanted.
struct window_edges {
  std::vector<int64_t> bases;  // where the windows start, first to last
  int64_t ends_at_edge = -1;   // the record that ends exactly where bases[1] starts
};
window_edges lay_out_window_edges(isam_db* db, isam_index* title, int64_t size);
