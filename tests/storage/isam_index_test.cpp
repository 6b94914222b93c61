// Indexes and record operations: the directory, key building, positioning at
// both ends, find and match, marks, add and delete keeping every index right.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "storage/isam/isam_internal.h"
#include "support/temp_dir.h"

namespace {

// Values go in and come back in this order, so in every value array slot 0 is Item, slot 1 the
// title and slot 2 the note.
const char* const FIELDS[] = {"Item", "Title", "Note", nullptr};
const char* const TITLE_KEY[] = {"Title", nullptr};

// Directory entries (key bytes, reference) in tree order.
std::vector<std::pair<std::string, int32_t>> directory(isam_db* db) {
  std::vector<std::pair<std::string, int32_t>> out;
  btree_handle* h = db->directory;
  int32_t ref = 0;
  uint8_t k[512];
  // The empty key sorts before the directory's keys, so the search lands on the first entry. The
  // loop takes the results of a find as well as the 1 of cbtnext.
  int r = cbtfind(h, reinterpret_cast<const uint8_t*>(""), 0, &ref);
  while (r == 1 || r == 2 || r == 3) {
    int len = 0;
    cbtkeylen(h, &len);
    cbtkey(h, k, sizeof k);
    // Directory keys begin with a zero byte and record keys with their index's number, so the
    // first other lead byte ends the directory.
    if (k[0] != 0) break;
    out.emplace_back(std::string(reinterpret_cast<char*>(k), static_cast<size_t>(len)), ref);
    r = cbtnext(h, &ref);
  }
  return out;
}

// Each test starts on a new database that has only the physical index. Tests call make_title
// themselves, so that records can be added before the index exists; add and the title walks need
// it called first.
struct index_fixture : ::testing::Test {
  temp_drive drive;
  isam_db* db = nullptr;
  isam_index* title = nullptr;
  char* buffer = static_cast<char*>(std::malloc(32767));
  void SetUp() override {
    db = isamcreate("C:\\NOTES", 512, FIELDS, nullptr);
    ASSERT_NE(db, nullptr);
  }
  // The index is made as "Title" and looked up as "title", so every test that calls this also
  // relies on names being found whatever their case. A null compare means the default comparison,
  // which ignores case.
  void make_title(btree_compare compare = nullptr) {
    ASSERT_EQ(isamcreateindex(db, "Title", TITLE_KEY, buffer, compare), 1) << isamerr;
    title = isamindex(db, "title");
    ASSERT_NE(title, nullptr);
  }
  void TearDown() override {
    if (db) isamclose(db);
    isamexit();
    std::free(buffer);
  }
  // Returns the new record's address. It can be read from the tree cursor because isamadd leaves
  // the index it was given standing on the new record.
  int32_t add(const char* t, const char* note = "") {
    const char* v[] = {" ", t, note};
    EXPECT_EQ(isamadd(db, title, v), 1) << t << ": " << isamerr;
    int32_t a = 0;
    cbtcurrent(title->handle, &a);
    return a;
  }
  // The title at the index's position, or "<state>".
  std::string at(isam_index* ix) {
    // State 1 means the index stands on a record, -2 before the first and -3 past the last. The
    // text "<-3>" makes a failed comparison show which end was reached.
    if (ix->state != 1) return "<" + std::to_string(ix->state) + ">";
    int len = 0;
    if (isamreclen(db, ix, &len) != 1) return "<fail>";
    char* v[4];
    if (isamread(db, ix, v, buffer, len) != 1) return "<fail>";
    return v[1] ? v[1] : "<null>";
  }
  // Moves the index: after a full walk it stands past the last record, and an earlier position is
  // lost.
  std::vector<std::string> walk(isam_index* ix) {
    std::vector<std::string> out;
    for (int r = isamfirst(db, ix); r == 1; r = isamnext(db, ix)) out.push_back(at(ix));
    return out;
  }
};

using IsamIndex = index_fixture;

TEST_F(IsamIndex, NewIndexFileHoldsOnlyThePhysicalIndex) {
  auto d = directory(db);
  ASSERT_EQ(d.size(), 1u);
  // The length is given because the key holds zero bytes: 1 in front, 14 letters and space, 1 at
  // the end make 16.
  EXPECT_EQ(d[0].first, std::string("\0Physical Index\0", 16));
  EXPECT_EQ(d[0].second, 0);
  char** names = isamindexnames(db);
  ASSERT_NE(names, nullptr);
  EXPECT_STREQ(names[0], "Physical Index");
  EXPECT_EQ(names[1], nullptr);
}

TEST_F(IsamIndex, CreatingTheTitleIndex) {
  make_title();
  EXPECT_EQ(title->number, 1);
  auto d = directory(db);
  ASSERT_EQ(d.size(), 2u);
  // The index name is followed by its key field, each closed by a zero byte: 1 + 6 + 6 = 13. The
  // reference beside it is the index's number.
  EXPECT_EQ(d[1].first, std::string("\0Title\0Title\0", 13));
  EXPECT_EQ(d[1].second, 1);
  EXPECT_EQ(isamcreateindex(db, "title", TITLE_KEY, buffer, nullptr), -1);
  EXPECT_EQ(isamerr, 17);
  const char* bad[] = {"Nope", nullptr};
  EXPECT_EQ(isamcreateindex(db, "Other", bad, buffer, nullptr), -1);
  EXPECT_EQ(isamerr, 18);
  const char* upper[] = {"TITLE", nullptr};
  EXPECT_EQ(isamcreateindex(db, "Upper", upper, buffer, nullptr), 1);
  // The two refused creations above used up no number, so this index follows Title's 1 with 2.
  EXPECT_EQ(isamindex(db, "upper")->number, 2);
  char** kf = isamkeyfields(db, isamindex(db, "Upper"));
  ASSERT_NE(kf, nullptr);
  // The key field was given as "TITLE" but comes back in the spelling of the database's own field
  // list.
  EXPECT_STREQ(kf[0], "Title");
  EXPECT_EQ(kf[1], nullptr);
  isamkeyfields(ISAM_RELEASE, nullptr);
}

TEST_F(IsamIndex, RecordKeyIsTheNumberByteAndTheValues) {
  make_title();
  const char* v[] = {" ", "ABC", "note"};
  ASSERT_EQ(isam_build_key(title, v), 5);
  // The literal is split because hex escapes take every hex digit that follows: "\x01ABC" would be
  // read as one character. The 5 bytes are the number, three letters and the closing zero.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(isam_key), 5), std::string("\x01" "ABC\0", 5));
  const char* marker[] = {" ", ISAM_NOT_A_KEY, ""};
  EXPECT_EQ(isam_build_key(title, marker), -1);
  EXPECT_EQ(isamerr, 23);
}

TEST_F(IsamIndex, IndexOverExistingRecordsIsBuiltFromThem) {
  // Added as pear, then apple, so the sorted walk below can only come from the keys and not from
  // file order.
  const char* v1[] = {" ", "pear", ""};
  const char* v2[] = {" ", "apple", ""};
  ASSERT_EQ(isamadd(db, nullptr, v1), 1);
  ASSERT_EQ(isamadd(db, nullptr, v2), 1);
  make_title();
  EXPECT_EQ(title->state, 1) << "positioned on its first record";
  EXPECT_EQ(at(title), "apple");
  EXPECT_EQ(walk(title), (std::vector<std::string>{"apple", "pear"}));
}

TEST_F(IsamIndex, EqualKeysUnderTheDefaultComparisonKeepAddressOrder) {
  make_title();
  int32_t a = add("abc");
  int32_t b = add("ABC");
  EXPECT_LT(a, b);
  EXPECT_EQ(at(title), "ABC") << "the add leaves the index on the new record";
  EXPECT_EQ(walk(title), (std::vector<std::string>{"abc", "ABC"}));
}

TEST_F(IsamIndex, ExactComparisonSeparatesCase) {
  make_title(exact_compare);
  add("abc");
  add("ABC");
  // By byte value 'A' (65) comes before 'a' (97), so the record added second is walked first.
  EXPECT_EQ(walk(title), (std::vector<std::string>{"ABC", "abc"}));
}

TEST_F(IsamIndex, LongestTitleThatFits) {
  make_title();
  // With the number byte and the closing zero, 482 letters make a key of 484 bytes, which is
  // accepted; 483 make 485, which is refused.
  std::string t482(482, 'x'), t483(483, 'x');
  const char* ok[] = {" ", t482.c_str(), ""};
  EXPECT_EQ(isamadd(db, title, ok), 1);
  auto before = read_host_file(drive.at("NOTES.DB"));
  const char* bad[] = {" ", t483.c_str(), ""};
  EXPECT_EQ(isamadd(db, title, bad), -1);
  EXPECT_EQ(isamerr, 11);
  EXPECT_EQ(read_host_file(drive.at("NOTES.DB")), before) << "nothing written";
}

TEST_F(IsamIndex, MovesAtBothEnds) {
  make_title();
  // On an empty index a move ends at the side it was heading for: backwards gives -2, forwards -3.
  EXPECT_EQ(isamlast(db, title), -2);
  EXPECT_EQ(isamprev(db, title), -2);
  EXPECT_EQ(isamfirst(db, title), -3);
  EXPECT_EQ(isamnext(db, title), -3);
  add("b");
  add("a");
  add("c");
  // The last add left the index on "c". Setting the state by hand puts it before the first record,
  // and isamnext must go by the state, not by the cursor.
  title->state = -2;
  EXPECT_EQ(isamnext(db, title), 1);
  EXPECT_EQ(at(title), "a");
  EXPECT_EQ(isamprev(db, title), -2);
  EXPECT_EQ(isamnext(db, title), 1);
  EXPECT_EQ(at(title), "a");
  EXPECT_EQ(isamlast(db, title), 1);
  EXPECT_EQ(at(title), "c");
  EXPECT_EQ(isamnext(db, title), -3);
  EXPECT_EQ(isamnext(db, title), -3);
  EXPECT_EQ(isamprev(db, title), 1);
  EXPECT_EQ(at(title), "c");
  // The physical index only goes forward: stepping back, going to the end, finding and marking are
  // refused.
  isam_index* phys = isamindex(db, "Physical Index");
  EXPECT_EQ(isamprev(db, phys), -1);
  EXPECT_EQ(isamerr, 6);
  EXPECT_EQ(isamlast(db, phys), -1);
  EXPECT_EQ(isamerr, 6);
  const char* k[] = {"a"};
  EXPECT_EQ(isamfind(db, phys, k), -1);
  EXPECT_EQ(isamerr, 6);
  EXPECT_EQ(isamsetmark(db, phys, 0), -1);
  EXPECT_EQ(isamsetmark(db, title, 3), -1);
  EXPECT_EQ(isamerr, 6);
  EXPECT_EQ(walk(phys), (std::vector<std::string>{"b", "a", "c"}));
}

TEST_F(IsamIndex, FindAndMatch) {
  make_title();
  add("ABD");
  add("ABC");
  add("X");
  const char* ab[] = {"AB"};
  // No key equals "AB", so the result is 3 and the index stands on the next greater key, "ABC".
  EXPECT_EQ(isamfind(db, title, ab), 3);
  EXPECT_EQ(at(title), "ABC");
  const char* lower[] = {"ab"};
  // isammatch compares only as far as the given value goes, so "ab" matches "ABC" and the empty
  // value matches anything. isamequal wants the whole value.
  EXPECT_EQ(isammatch(db, title, lower), 1);
  const char* abd[] = {"abd"};
  EXPECT_EQ(isammatch(db, title, abd), 0);
  const char* empty[] = {""};
  EXPECT_EQ(isammatch(db, title, empty), 1);
  EXPECT_EQ(isamequal(db, title, lower), 0);
  const char* abc[] = {"abc"};
  EXPECT_EQ(isamequal(db, title, abc), 1);
  const char* x[] = {"X"};
  EXPECT_EQ(isamfind(db, title, x), 2);
  const char* z[] = {"Z"};
  // A result of 3 does not promise a record: nothing follows "Z", so the state must be looked at
  // before reading.
  EXPECT_EQ(isamfind(db, title, z), 3);
  EXPECT_EQ(title->state, -3);
  char* v[4];
  EXPECT_EQ(isamread(db, title, v, buffer, 100), -3);
  EXPECT_EQ(isammatch(db, title, lower), -1);
  EXPECT_EQ(isamerr, 4);
}

TEST_F(IsamIndex, FindStopsAtTheIndexEvenWithFreeSpaceKeysAfterIt) {
  make_title();
  add("a");
  int32_t gone = add("m");
  (void)gone;
  add("b");
  const char* m[] = {"m"};
  ASSERT_EQ(isamfind(db, title, m), 2);
  ASSERT_EQ(isamdelete(db, title, buffer), 1);
  EXPECT_EQ(title->state, -3) << "m was the last title";
  const char* z[] = {"z"};
  EXPECT_EQ(isamfind(db, title, z), 3);
  EXPECT_EQ(title->state, -3) << "the cursor stands on a free-space key";
  // Stepping back must leave the free-space keys, which sort after the titles, and stop on the
  // last title.
  EXPECT_EQ(isamprev(db, title), 1);
  EXPECT_EQ(at(title), "b");
}

TEST_F(IsamIndex, DeleteMovesToTheFollowingRecord) {
  make_title();
  add("a");
  add("b");
  add("c");
  const char* b[] = {"b"};
  ASSERT_EQ(isamfind(db, title, b), 2);
  EXPECT_EQ(isamdelete(db, title, buffer), 1);
  EXPECT_EQ(at(title), "c");
  EXPECT_EQ(isamdelete(db, title, buffer), 1);
  EXPECT_EQ(title->state, -3);
  // Past the last record there is nothing to delete; the call fails and "a" stays.
  EXPECT_EQ(isamdelete(db, title, buffer), -1);
  EXPECT_EQ(isamerr, 4);
  EXPECT_EQ(walk(title), (std::vector<std::string>{"a"}));
}

TEST_F(IsamIndex, MarksReturnToTheirRecords) {
  make_title();
  add("a");
  add("b");
  add("c");
  EXPECT_EQ(isamgomark(db, title, 1), 1) << "a slot never set keeps the position";
  EXPECT_EQ(at(title), "c");
  const char* a[] = {"a"};
  isamfind(db, title, a);
  EXPECT_EQ(isamsetmark(db, title, 0), 1);
  isamlast(db, title);
  add("aa");  // lands between a and b, in the same leaf
  EXPECT_EQ(isamgomark(db, title, 0), 1);
  EXPECT_EQ(at(title), "a");
}

TEST_F(IsamIndex, ReadIntoASmallBufferKeepsWhatFits) {
  make_title();
  add("title", "note text");
  // Exactly 8 bytes: " " takes 2 and "title" 6 with their closing zeros. The note needs 10 more,
  // so its pointer is null, yet the read still returns 1.
  char small[8];
  char* v[4];
  ASSERT_EQ(isamread(db, title, v, small, sizeof small), 1);
  EXPECT_STREQ(v[0], " ");
  EXPECT_STREQ(v[1], "title");
  EXPECT_EQ(v[2], nullptr);
  EXPECT_EQ(v[3], nullptr);
  int len = 0;
  ASSERT_EQ(isamreclen(db, title, &len), 1);
  EXPECT_EQ(len, 2 + 6 + 10);
}

TEST_F(IsamIndex, ReopenRestoresTheIndexes) {
  make_title();
  add("k");
  isamclose(db);
  db = isamopen("C:\\NOTES", nullptr);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(isamerr, 0);
  EXPECT_EQ(db->index_count, 2);
  // The old title pointer belonged to the closed database, so the index has to be looked up again.
  title = isamindex(db, "TITLE");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->state, -2);
  EXPECT_EQ(walk(title), (std::vector<std::string>{"k"}));
  char** names = isamindexnames(db);
  EXPECT_STREQ(names[0], "Title") << "the list is in reverse directory order";
  EXPECT_STREQ(names[1], "Physical Index");
}

}  // namespace
