// Verifier of a whole database: the index file's tree (every structural
// invariant of the tree checker, each kind of key in its own order), the data
// file's chain of records and free chunks up to its end, the free-space keys
// against the free chunks, and every index against the records: each key equal
// (under its index's comparison) to the key built from its record, and every
// record in every index exactly once.
#pragma once

#include <string>
#include <vector>

#include "storage/isam/isam.h"

struct db_stats {
  long blocks = 0;       // index file blocks, the header included
  long free_blocks = 0;  // on the free chain
  int height = 0;
  long entries = 0;      // entries of the tree
  long records = 0;
  long free_chunks = 0;
  long free_bytes = 0;
};

struct db_check_result {
  std::vector<std::string> faults;  // empty when the database is sound
  db_stats stats;
};

db_check_result db_check(isam_db* db);

// The same check keeping the tree's entries in memory (in proportion to the
// index): what db_check turns to when the keys and the records differ, to
// name the keys and records that do. For comparing the two.
db_check_result db_check_with_entries(isam_db* db);
