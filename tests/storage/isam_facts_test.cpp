// What the application learns of an open database through functions: which
// files it holds, its indexes, whether an index holds a record's key, and the
// cursor's place that tells an entry met again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "storage/isam/isam.h"
#include "storage/titled_db.h"
#include "support/temp_dir.h"

namespace {

const char* const FIELDS[] = {"Item", "Title", "Note", nullptr};
const char* const ITEM_KEY[] = {"Item", "Title", nullptr};

// Compares device and inode, so an open descriptor matches a path however either was named. A
// descriptor of -1 makes fstat fail and gives false.
bool same_file(int fd, const std::string& path) {
  struct stat a{}, b{};
  return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Each test starts with an empty database open on a temporary drive. title comes from db, so it
// must not be used once a test has closed that database.
struct IsamFacts : ::testing::Test {
  temp_drive drive;
  isam_db* db = nullptr;
  isam_index* title = nullptr;
  std::vector<char> buffer = std::vector<char>(32768);
  void SetUp() override {
    db = create_titled("C:\\NOTES", FIELDS);
    ASSERT_NE(db, nullptr);
    title = isamindex(db, "Title");
    ASSERT_NE(title, nullptr);
  }
  void TearDown() override {
    if (db != nullptr) isamclose(db);
    isamexit();
  }
  // Returns the new record's address, read from the Title index's cursor, which isamadd leaves on
  // the entry it has just added. The checks here don't stop the test: if the cursor gives no
  // address, 0 is returned.
  int32_t add(const char* t) {
    const char* v[] = {"i", t, "n"};
    EXPECT_EQ(isamadd(db, title, v), 1) << t << ": " << isamerr;
    int32_t a = 0;
    EXPECT_EQ(cbtcurrent(isamhandle(title), &a), 1);
    return a;
  }
};

}  // namespace

TEST_F(IsamFacts, HoldsKeyTellsARecordsOwnEntryFromEveryOther) {
  const int32_t a = add("apple");
  const int32_t b = add("banana");
  isam_index* physical = isamindex(db, "Physical Index");
  ASSERT_NE(physical, nullptr);
  const std::string long_title(600, 'x');
  struct row {
    const char* what;
    isam_index* index;
    const char* title;
    int32_t address;
    int result;
    int error;
  };
  // Key and address must both match: "apple" at a gives 1, but "apple" at b gives 0 although both
  // exist. A plain no is 0 and leaves isamerr at ISAM_OK, while -1 means the question could not be
  // answered and sets an error.
  const row rows[] = {
      {"its own key and address", title, "apple", a, 1, ISAM_OK},
      {"the other record's", title, "banana", b, 1, ISAM_OK},
      {"its key at the other's address", title, "apple", b, 0, ISAM_OK},
      {"a key no record has", title, "cherry", a, 0, ISAM_OK},
      {"the Physical Index has no keys", physical, "apple", a, -1, ISAM_NOT_ALLOWED},
      {"a key longer than a block", title, long_title.c_str(), a, -1, ISAM_KEY_SIZE},
  };
  for (const row& r : rows) {
    const char* values[] = {"i", r.title, "n", nullptr};
    // Cleared for each row, so that an error left by an earlier call can't be taken for this
    // one's.
    isamerr = ISAM_OK;
    EXPECT_EQ(isamholdskey(db, r.index, values, r.address), r.result) << r.what;
    EXPECT_EQ(isamerr, r.error) << r.what;
  }
}

TEST_F(IsamFacts, NameTheFilesAndIndexesOfTheDatabase) {
  // A second index with a two-field key, so that the walk below meets more than one key field and
  // an index number above 1.
  ASSERT_EQ(isamcreateindex(db, "Items", ITEM_KEY, buffer.data(), nullptr), 1) << isamerr;
  std::string data, index;
  ASSERT_TRUE(isamfilenames("C:\\NOTES", data, index));
  EXPECT_EQ(std::string(isamdataname(db)), data);
  EXPECT_EQ(std::string(isamindexname(db)), index);
  EXPECT_TRUE(same_file(isamdatafile(db), drive.at("NOTES.DB")));
  EXPECT_TRUE(same_file(isamindexfile(db), drive.at("NOTES.IDX")));
  EXPECT_EQ(isamfieldcount(db), 3);
  EXPECT_STREQ(isamfieldname(db, 2), "Note");

  std::set<std::string> seen;
  for (isam_index* ix = isamnextindex(db, nullptr); ix != nullptr; ix = isamnextindex(db, ix)) {
    std::string fields;
    for (int k = 0; k < isamkeycount(ix); ++k) fields += std::string(isamfieldname(db, isamkeyfield(ix, k))) + ",";
    // The set alone would hide an index returned twice, so each insertion must be new. Items,
    // keyed on two fields, becomes "2 Items Item,Title,".
    EXPECT_TRUE(seen.insert(std::to_string(isamindexnumber(ix)) + " " + isamindextitle(ix) + " " + fields).second);
    // Number 0, the Physical Index, is the one index without a tree handle.
    EXPECT_EQ(isamhandle(ix) == nullptr, isamindexnumber(ix) == 0) << isamindextitle(ix);
  }
  // The Physical Index is an index of every field.
  EXPECT_EQ(seen,
            (std::set<std::string>{"0 Physical Index Item,Title,Note,", "1 Title Title,", "2 Items Item,Title,"}));
}

TEST_F(IsamFacts, OfADatabaseWhoseIndexFileCannotBeUsed) {
  add("apple");
  ASSERT_EQ(isamclose(db), 1);
  // Cleared at once: if a step before the reopening fails, TearDown must not close the same
  // database again.
  db = nullptr;
  // A header whose checksum fails: the database opens physical-only.
  FILE* f = std::fopen(drive.at("NOTES.IDX").c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  // Overwrites bytes 24 and 25 in place; the mode "r+b" keeps the file's length and its other
  // bytes.
  ASSERT_EQ(std::fseek(f, 24, SEEK_SET), 0);
  ASSERT_EQ(std::fputc(0x5A, f), 0x5A);
  ASSERT_EQ(std::fputc(0xA5, f), 0xA5);
  ASSERT_EQ(std::fclose(f), 0);
  db = isamopenread("C:\\NOTES", nullptr);
  ASSERT_NE(db, nullptr) << isamerr;
  EXPECT_EQ(isamindexname(db), nullptr);
  EXPECT_EQ(isamindexfile(db), -1);
  EXPECT_TRUE(same_file(isamdatafile(db), drive.at("NOTES.DB")));
  isam_index* only = isamnextindex(db, nullptr);
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(isamindexnumber(only), 0);
  // The walk ends after the Physical Index, so Title is no longer offered.
  EXPECT_EQ(isamnextindex(db, only), nullptr);
}

TEST_F(IsamFacts, TheCursorsPlaceNamesOneEntryUntilTheTreeChanges) {
  add("apple");
  add("banana");
  btree_handle* h = isamhandle(title);
  int32_t block = 0, first_block = 0;
  int16_t slot = 0, first_slot = 0;
  ASSERT_EQ(isamfirst(db, title), 1);
  ASSERT_EQ(cbtwhere(h, &first_block, &first_slot), 1);
  EXPECT_GT(first_block, 0);
  ASSERT_EQ(isamnext(db, title), 1);
  ASSERT_EQ(cbtwhere(h, &block, &slot), 1);
  // Block and slot are compared as a pair, since two entries in one block differ only by slot.
  EXPECT_NE(std::make_pair(block, slot), std::make_pair(first_block, first_slot));
  ASSERT_EQ(isamprev(db, title), 1);
  ASSERT_EQ(cbtwhere(h, &block, &slot), 1);
  EXPECT_EQ(std::make_pair(block, slot), std::make_pair(first_block, first_slot));
  ASSERT_EQ(isamnext(db, title), 1);
  // With two records the second step forward runs off the end, which gives -3.
  ASSERT_EQ(isamnext(db, title), -3);
  EXPECT_EQ(cbtwhere(h, &block, &slot), -3);
  // Both values held the first entry's place before the call, so this shows that cbtwhere
  // overwrites them with -1 when the cursor is on no entry.
  EXPECT_EQ(std::make_pair(block, slot), std::make_pair(int32_t{-1}, int16_t{-1}));
}
