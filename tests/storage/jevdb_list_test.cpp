// jevdb's listing through windows of the data file against the record by
// record walk it stands in for: the same records in the same order for any
// window size, on a file of free chunks and reused space; and on a data file
// whose index names a record that is no longer there, a stop before it that
// leaves the rest to the walk; then jevdb list itself on a file larger than
// the read-ahead, sound and damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "storage/isam/isam.h"
#include "storage/jevdb_fixture.h"
#include "support/temp_dir.h"
#include "utils/jevdb/list.h"
#include "utils/jevdb/record_text.h"

namespace {

using record = std::vector<std::string>;

const char* const FIELDS[] = {"Item", "Title", "Note", nullptr};
const char* const TITLE_KEY[] = {"Title", nullptr};

// A value a record holds, or "(null)" for one it does not.
record values_of(char* const* v) {
  record r;
  for (int i = 0; i < 3; ++i) r.push_back(v[i] != nullptr ? v[i] : "(null)");
  return r;
}

// The records in Title order, read one by one.
std::vector<record> walked(isam_db* db, isam_index* title) {
  std::vector<record> out;
  std::vector<char> buffer(32768);
  char* v[4];
  for (int r = isamfirst(db, title); r == 1; r = isamnext(db, title)) {
    if (isamread(db, title, v, buffer.data(), static_cast<int>(buffer.size())) != 1) break;
    out.push_back(values_of(v));
  }
  return out;
}

struct windows {
  std::vector<record> got;
  window_listing result;
};

windows list(isam_db* db, isam_index* title, size_t window, long stop_after = -1) {
  windows w;
  w.result = list_through_windows(db, title, window, [&](char* const* v) {
    if (stop_after >= 0 && static_cast<long>(w.got.size()) == stop_after) return false;
    w.got.push_back(values_of(v));
    return true;
  });
  return w;
}

struct JevdbWindowListing : ::testing::Test {
  temp_drive dir;
  isam_db* db = nullptr;
  isam_index* title = nullptr;
  void TearDown() override {
    if (db != nullptr) isamclose(db);
  }
  // Records of random Titles (so that Title order and file order differ,
  // with equal Titles among them), a third deleted and as many added into
  // the freed space; a note of up to 3 KB, an empty one now and then.
  void make(int count) {
    std::vector<char> buffer(32768);
    db = isamcreate("memo", 512, FIELDS, nullptr);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(isamcreateindex(db, "Title", TITLE_KEY, buffer.data(), nullptr), 1);
    title = isamindex(db, "Title");
    std::mt19937 rng(5);
    const auto add = [&] {
      const std::string t = "t" + std::to_string(rng() % (count / 2 + 1));
      const std::string note(rng() % 8 == 0 ? 0 : rng() % 3000, static_cast<char>('a' + rng() % 26));
      const char* v[] = {"", t.c_str(), note.c_str()};
      ASSERT_EQ(isamadd(db, nullptr, v), 1);
    };
    for (int i = 0; i < count; ++i) add();
    for (int i = 0; i < count / 3; ++i) {
      const std::string key = "t" + std::to_string(rng() % count);
      const char* keys[] = {key.c_str()};
      ASSERT_GT(isamfind(db, title, keys), 0);
      if (isamstate(title) == 1) {
        ASSERT_EQ(isamdelete(db, title, buffer.data()), 1);
      }
    }
    for (int i = 0; i < count / 3; ++i) add();
  }
};

TEST_F(JevdbWindowListing, GivesTheRecordsOfTheWalkForEveryWindowSize) {
  make(600);
  const std::vector<record> want = walked(db, title);
  ASSERT_GT(want.size(), 500u);
  for (size_t window : {size_t{1}, size_t{3000}, size_t{40000}, size_t{1} << 30}) {
    SCOPED_TRACE(window);
    const windows w = list(db, title, window);
    EXPECT_TRUE(w.result.done);
    EXPECT_EQ(w.result.listed, static_cast<long>(want.size()));
    EXPECT_EQ(w.got, want);
  }
}

TEST_F(JevdbWindowListing, StopsWhenAskedAfterThoseRecords) {
  make(200);
  const std::vector<record> want = walked(db, title);
  for (long stop : {0L, 1L, 57L}) {
    const windows w = list(db, title, 5000, stop);
    EXPECT_TRUE(w.result.done);
    EXPECT_EQ(w.result.listed, stop);
    EXPECT_EQ(w.got, std::vector<record>(want.begin(), want.begin() + stop));
  }
}

// A record turned into a free chunk of its size behind the index's back:
// the scan passes over it, the index still names it.
TEST_F(JevdbWindowListing, AnIndexEntryOfNoRecordLeavesTheRestToTheWalk) {
  make(300);
  const std::vector<record> want = walked(db, title);
  // The 100th record in Title order.
  int r = isamfirst(db, title);
  for (int i = 0; i < 100 && r == 1; ++i) r = isamnext(db, title);
  int32_t address = 0;
  ASSERT_EQ(cbtcurrent(isamhandle(title), &address), 1);
  ASSERT_EQ(isamclose(db), 1);
  std::string data = read_host_file(dir.at("MEMO.DB"));
  const auto word = static_cast<int16_t>(static_cast<uint8_t>(data[static_cast<size_t>(address)]) |
                                         static_cast<uint8_t>(data[static_cast<size_t>(address) + 1]) << 8);
  ASSERT_GT(word, 0);
  const auto freed = static_cast<uint16_t>(-word);
  data[static_cast<size_t>(address)] = static_cast<char>(freed & 0xFF);
  data[static_cast<size_t>(address) + 1] = static_cast<char>(freed >> 8);
  write_host_file(dir.at("MEMO.DB"), data);
  db = isamopenread("memo", nullptr);
  ASSERT_NE(db, nullptr);
  title = isamindex(db, "Title");
  for (size_t window : {size_t{1}, size_t{20000}, size_t{1} << 30}) {
    SCOPED_TRACE(window);
    const windows w = list(db, title, window);
    EXPECT_FALSE(w.result.done);
    EXPECT_LE(w.result.listed, 100);  // never the record that is not there
    EXPECT_EQ(w.got, std::vector<record>(want.begin(), want.begin() + w.result.listed));
  }
}

}  // namespace

namespace {

using JevdbListProgram = jevdb_fixture;

// The lines the record-by-record walk gives for the Title index, and whether
// it read every record.
std::pair<std::string, bool> walked_text(const char* name) {
  std::string text;
  isam_db* db = isamopenread(name, nullptr);
  if (db == nullptr) return {text, false};
  isam_index* title = isamindex(db, "Title");
  std::vector<char> buffer(32768);
  char* v[4];
  int r = isamfirst(db, title);
  for (; r == 1; r = isamnext(db, title)) {
    if (isamread(db, title, v, buffer.data(), static_cast<int>(buffer.size())) != 1) break;
    text += record_text({v[0], v[1], v[2]}, false) + "\n";
  }
  isamclose(db);
  return {text, r == -3};
}

}  // namespace

// A data file larger than the read-ahead, its Title order the reverse of its
// file order: list gives the walk's lines; with a record freed behind the
// index's back it gives the walk's lines up to it and the walk's error.
TEST_F(JevdbListProgram, ADataFileLargerThanTheReadAheadListsAsTheWalk) {
  constexpr int RECORDS = 2300;
  {
    isam_db* db = isamcreate("big", 512, FIELDS, nullptr);
    ASSERT_NE(db, nullptr);
    std::vector<char> buffer(32768);
    ASSERT_EQ(isamcreateindex(db, "Title", TITLE_KEY, buffer.data(), nullptr), 1);
    std::string note(30000, 'n');
    ASSERT_EQ(isambegin(db), 1);
    for (int i = 0; i < RECORDS; ++i) {
      const std::string t = "k" + std::to_string(100000 - i) + "\x81\\";
      note[static_cast<size_t>(i) % note.size()] = "\n\\\x1B\x95\x5C"[i % 5];
      const char* v[] = {"", t.c_str(), note.c_str()};
      ASSERT_EQ(isamadd(db, nullptr, v), 1);
    }
    ASSERT_EQ(isamend(db), 1);
    ASSERT_EQ(isamclose(db), 1);
  }
  std::string data = read_host_file(dir.at("BIG.DB"));
  ASSERT_GT(data.size(), ISAM_READ_AHEAD_MAX);
  const auto [whole, read_all] = walked_text("big");
  ASSERT_TRUE(read_all);
  EXPECT_TRUE(run("list big Title") == whole);
  EXPECT_EQ(status, 0) << err();

  // The record at the middle of the file, the middle of Title order too:
  // its length word made that of a free chunk of its size.
  size_t at = 0;
  {
    isam_db* db = isamopenread("big", nullptr);
    ASSERT_NE(db, nullptr);
    isam_index* title = isamindex(db, "Title");
    int r = isamfirst(db, title);
    for (int i = 0; i < RECORDS / 2 && r == 1; ++i) r = isamnext(db, title);
    int32_t address = 0;
    ASSERT_EQ(cbtcurrent(isamhandle(title), &address), 1);
    at = static_cast<size_t>(address);
    isamclose(db);
  }
  const auto word = static_cast<int16_t>(static_cast<uint8_t>(data[at]) | static_cast<uint8_t>(data[at + 1]) << 8);
  const auto freed = static_cast<uint16_t>(-word);
  data[at] = static_cast<char>(freed & 0xFF);
  data[at + 1] = static_cast<char>(freed >> 8);
  write_host_file(dir.at("BIG.DB"), data);
  const auto [part, all] = walked_text("big");
  ASSERT_FALSE(all);
  ASSERT_EQ(std::count(part.begin(), part.end(), '\n'), RECORDS / 2);
  EXPECT_TRUE(run("list big Title") == part);
  EXPECT_EQ(status, 1);
  EXPECT_NE(err().find("jevdb: read: "), std::string::npos) << err();
}
