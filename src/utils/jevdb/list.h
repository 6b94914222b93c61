// Listing every record of a large database in the order of an index without
// a read of the data file for each record.
//
// The index gives the records' addresses in its order; the data file is then
// read in file order, in large blocks (the record manager's scan), as often
// as it takes: first for every record's length, then once for each window
// of consecutive records in index order whose bytes together fit in
// window_bytes, which are kept in memory and handed over in index order.
// Memory: 16 bytes a record, and the window.
#pragma once

#include <cstddef>
#include <functional>

#include "storage/isam/isam.h"

struct window_listing {
  long listed = 0;    // records handed over, in index order from the first
  bool done = false;  // every record was handed over, or put asked to stop
};

// Hands every record of index (one with keys) to put, in index order, as
// isamread gives it (field_count + 1 values; a value the record does not
// hold is null). put returns false to stop. When the files do not agree
// with themselves (an index entry that names no record the scan meets, a
// file that cannot be read or that changed between two reads), it stops
// before the first record it cannot vouch for with done false: the caller
// lists the rest record by record, from record number listed on, and meets
// the fault where it is.
window_listing list_through_windows(isam_db* db, isam_index* index, size_t window_bytes,
                                    const std::function<bool(char* const* values)>& put);
