// The self-check of the debug build (make debug, JEV_CHECK_UNITS): a unit
// that takes a sound database to a damaged one ends the process with the
// checker's name and fault; a database damaged before the unit, or damaged
// on purpose under isam_unit_checks_off, is left alone. The other builds
// never check: the same damaging unit commits and only db_check finds it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "storage/isam/isam_internal.h"
#include "storage/verify/db_check.h"
#include "storage/verify/unit_check.h"
#include "storage/titled_db.h"
#include "support/temp_dir.h"

namespace {

const char* const FIELDS[] = {"Title", "Note", nullptr};

struct unit_check : ::testing::Test {
  temp_drive drive;
  isam_db* db = nullptr;
  isam_index* title = nullptr;

  void SetUp() override {
    db = create_titled("memo", FIELDS);
    ASSERT_NE(db, nullptr);
    title = isamindex(db, "Title");
    for (const char* t : {"apple", "banana"}) {
      const char* values[] = {t, "a note", nullptr};
      ASSERT_EQ(isamadd(db, title, values), 1);
    }
    ASSERT_TRUE(db_check(db).faults.empty());
  }
  void TearDown() override {
    if (db != nullptr) isamclose(db);
  }

  // A unit that gives the Title index a second key of apple's naming no
  // record: the tree stays well formed, the database does not.
  int damaging_unit() {
    const char* key[] = {"apple", nullptr};
    uint8_t bytes[64];
    int length = 0;
    int32_t at = 0;
    if (isamfind(db, title, key) != 2 || cbtcurrent(isamhandle(title), &at) != 1 ||
        cbtkeylen(isamhandle(title), &length) != 1 || length > 64 ||
        cbtkey(isamhandle(title), bytes, sizeof bytes) != 1)
      return -2;
    if (isambegin(db) != 1) return -2;
    const int inserted = cbtinsert(isamhandle(title), bytes, static_cast<int16_t>(length), at + 1, 1);
    return isamend(db) == 1 && inserted == 1 ? 1 : -1;
  }

  int ordinary_unit() {
    const char* values[] = {"cherry", "a note", nullptr};
    return isamadd(db, title, values);
  }
};

using IsamUnitCheck = unit_check;

#ifdef JEV_CHECK_UNITS
TEST_F(IsamUnitCheck, AUnitThatDamagesASoundDatabaseEndsTheProcessNamingTheCheck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(damaging_unit(), "unit check failed: db_check .*MEMO.DB after a unit:\n  index Title");
}
#else
TEST_F(IsamUnitCheck, WithoutTheCheckingBuildADamagingUnitCommitsAndOnlyTheCheckerFindsIt) {
  EXPECT_EQ(damaging_unit(), 1);
  EXPECT_FALSE(db_check(db).faults.empty());
}
#endif

TEST_F(IsamUnitCheck, DamageMadeOnPurposeOrFoundBeforeTheUnitIsLeftToTheEngine) {
  {
    const isam_unit_checks_off damaging_on_purpose;
    ASSERT_EQ(damaging_unit(), 1) << "no check while one is alive";
  }
  const std::vector<std::string> faults = db_check(db).faults;
  ASSERT_FALSE(faults.empty());
  EXPECT_EQ(ordinary_unit(), 1) << "the database had faults at the unit's start";
  EXPECT_EQ(db_check(db).faults.size(), faults.size()) << "and has no more after it";
}

}  // namespace
