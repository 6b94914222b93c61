// jevdb's listing through windows of the data file against the record by
// record walk it stands in for: the same records in the same order for any
// window size, on a file of free chunks and reused space; and on a data file
// whose index names a record that is no longer there, a stop before it that
// leaves the rest to the walk.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "storage/isam/isam.h"
#include "support/temp_dir.h"
#include "utils/jevdb/list.h"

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
