// Reading a record by its address: the values as isamread gives them, the
// index left where it stood, and every address that holds no record refused.
#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "storage/isam/isam_internal.h"
#include "support/temp_dir.h"

namespace {

// Drives isamreadat against a fresh three-field database with a Title index for each test. Records
// go in through the index, which then supplies their addresses; reads by address are checked
// against the stored values, the index's position and isamerr.
const char* const FIELDS[] = {"Item", "Title", "Note", nullptr};
const char* const KEY[] = {"Title", nullptr};

struct read_at_fixture : ::testing::Test {
  temp_drive drive;
  isam_db* db = nullptr;
  isam_index* ix = nullptr;
  void SetUp() override {
    db = isamcreate("C:\\NOTES", 512, FIELDS, nullptr);
    ASSERT_NE(db, nullptr) << isamerr;
    static char work[32767];
    ASSERT_EQ(isamcreateindex(db, "Title", KEY, work, nullptr), 1);
    ix = isamindex(db, "Title");
    ASSERT_NE(ix, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp fails, so db may still be null here.
    if (db != nullptr) isamclose(db);
    isamexit();
  }
  // Adds a record and gives its address.
  int32_t add(const char* item, const char* title, const char* note) {
    // Relies on isamadd leaving the index on the new entry, from which cbtcurrent takes the
    // address.
    const char* v[] = {item, title, note};
    EXPECT_EQ(isamadd(db, ix, v), 1);
    int32_t a = 0;
    EXPECT_EQ(cbtcurrent(isamhandle(ix), &a), 1);
    return a;
  }
};

using IsamReadAt = read_at_fixture;

TEST_F(IsamReadAt, ReadsTheRecordAtAnAddressWithoutMovingTheIndex) {
  const int32_t a = add(" ", "apple", "red\nround\n");
  const int32_t b = add("\x0E", "banana", "");
  // The adds leave the index on banana; moving it to apple makes the read of b one away from the
  // current record.
  ASSERT_EQ(isamfirst(db, ix), 1);  // on apple
  char buf[100];
  // One slot per field and one for the null pointer that ends the list.
  char* v[4] = {};
  ASSERT_EQ(isamreadat(db, b, v, buf, sizeof buf), 1);
  EXPECT_STREQ(v[0], "\x0E");
  EXPECT_STREQ(v[1], "banana");
  EXPECT_STREQ(v[2], "");
  EXPECT_EQ(v[3], nullptr);
  int32_t here = 0;
  ASSERT_EQ(cbtcurrent(isamhandle(ix), &here), 1);
  EXPECT_EQ(here, a) << "the index stays on apple";
  ASSERT_EQ(isamreadat(db, a, v, buf, sizeof buf), 1);
  EXPECT_STREQ(v[1], "apple");
  EXPECT_STREQ(v[2], "red\nround\n");

  // A buffer too small cuts the record, as isamread does.
  char small[6];
  // Five bytes are kept and the sixth is the terminator: the space, its zero byte, then "app".
  ASSERT_EQ(isamreadat(db, a, v, small, sizeof small), 1);
  EXPECT_STREQ(v[0], " ");
  EXPECT_STREQ(v[1], "app");
}

TEST_F(IsamReadAt, AnAddressThatHoldsNoRecordIsAnError) {
  const int32_t a = add(" ", "apple", "");
  const int32_t b = add(" ", "banana", "");
  const int32_t c = add(" ", "cherry", "");
  add(" ", "date", "");
  const char* banana[] = {"banana"};
  // Puts the index on banana, the record isamdelete then frees. Its neighbours apple and cherry
  // stay, so the free chunk is not merged and still starts at b.
  ASSERT_EQ(isamfind(db, ix, banana), 2);
  char work[100];
  ASSERT_EQ(isamdelete(db, ix, work), 1);
  const int64_t end = dos_file_length(isamdatafile(db));
  ASSERT_GT(end, c);
  struct {
    int32_t address;
    const char* why;
  } cases[] = {
      {b, "a freed record is a free chunk"},
      {db->data_start - 2, "inside the file's header"},
      {-1, "a negative address"},
      {static_cast<int32_t>(end), "at the end of the file"},
      {static_cast<int32_t>(end - 1), "half a length word at the end"},
      {static_cast<int32_t>(end + 100), "past the end of the file"},
  };
  char buf[100];
  char* v[4] = {};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    EXPECT_EQ(isamreadat(db, k.address, v, buf, sizeof buf), -1);
    EXPECT_EQ(isamerr, 7);
  }
  // isamerr still holds 7 from the loop, so the 0 below must come from this call.
  EXPECT_EQ(isamreadat(db, a, v, buf, sizeof buf), 1);
  EXPECT_EQ(isamerr, 0) << "a success clears the error";
  EXPECT_EQ(isamreadat(nullptr, a, v, buf, sizeof buf), -1);
  EXPECT_EQ(isamerr, 1);
}

}  // namespace
