// The checks around every unit of a debug build (unit_check.h).
#include "storage/verify/unit_check.h"

#include <cstdio>
#include <cstdlib>

#include "platform/files.h"
#include "storage/btree/btree.h"
#include "storage/isam/isam_internal.h"
#include "storage/verify/db_check.h"

namespace {

// A count and not a flag, so that guards may overlap: with two alive, the end of one leaves 1 and
// the checks stay off.
int g_checks_off = 0;  // isam_unit_checks_off alive

// The faults of the database now; none when it cannot be checked.
db_check_result checked(isam_db* db, bool& checkable) {
  // Set on both paths: a skipped check and a sound database both give an empty result, and
  // checkable alone tells them apart.
  checkable = g_checks_off == 0 && !dos_fault_armed() && db->directory != nullptr;
  if (!checkable) return {};
  // The check may set these globals itself; putting them back leaves the caller the values of its
  // own work.
  const int saved_isamerr = isamerr, saved_btree_error = btree_error, saved_btree_at = btree_error_at;
  db_check_result result = db_check(db);
  isamerr = saved_isamerr;
  btree_error = saved_btree_error;
  btree_error_at = saved_btree_at;
  return result;
}

}  // namespace

bool isam_unit_check_start(isam_db* db) {
  bool checkable = false;
  const db_check_result result = checked(db, checkable);
  return checkable && result.faults.empty();
}

void isam_unit_check_end(isam_db* db) {
  bool checkable = false;
  const db_check_result result = checked(db, checkable);
  // A skipped check has no faults either, so checkable needs no test here.
  if (result.faults.empty()) return;
  std::fprintf(stderr, "unit check failed: db_check (the tree checker, then the records) of %s after a unit:\n",
               db->data_name != nullptr ? db->data_name : "?");
  size_t shown = 0;
  for (const std::string& fault : result.faults) {
    // Faults 1 to 10 are printed; the eleventh ends the loop.
    if (++shown > 10) break;
    std::fprintf(stderr, "  %s\n", fault.c_str());
  }
  std::abort();
}

isam_unit_checks_off::isam_unit_checks_off() { ++g_checks_off; }
isam_unit_checks_off::~isam_unit_checks_off() { --g_checks_off; }
