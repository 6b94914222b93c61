// The self-check of a debug build: with JEV_CHECK_UNITS defined (cmake
// -DJEV_CHECK_UNITS=ON, `make debug`), the record manager runs the database
// checker (db_check, which runs the tree checker over the index file first)
// at the start of every outermost unit and again after its commit. A unit
// that takes a sound database to one with faults ends the process at once
// (abort), with the check and its first faults on standard error, so that
// the unit that broke an invariant is the one that reports it. A database
// that has faults before the unit (a damaged file, one opened with another
// order than its index's) is left to the errors of the engine. Other builds
// never call these.
#pragma once

#include "storage/isam/isam.h"

// REQUIRES: db open for writing, no unit open. Returns whether the database
// is sound now, false too when it cannot be checked without disturbing a
// test (a fault switch is set: the checker's reads would move its
// countdown; an isam_unit_checks_off is alive) or has no tree beside its
// records (physical-only mode).
// Leaves isamerr and btree_error as they were.
bool isam_unit_check_start(isam_db* db);

// REQUIRES: db open for writing, its outermost unit just committed, and
// isam_unit_check_start true at the unit's start. Returns only when the
// database is still sound (or cannot be checked, as above); else aborts.
void isam_unit_check_end(isam_db* db);

// For a test that damages a database on purpose through a unit of its own
// (a key deleted or added behind the record manager's back), or builds a
// large one unit by unit only to read it: while one is alive, no unit is
// checked.
struct isam_unit_checks_off {
  isam_unit_checks_off();
  ~isam_unit_checks_off();
  isam_unit_checks_off(const isam_unit_checks_off&) = delete;
  isam_unit_checks_off& operator=(const isam_unit_checks_off&) = delete;
};
