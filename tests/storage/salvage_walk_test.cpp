// jevdb salvage of a sound database: every record comes back with its
// values, whatever its length, its slack bytes or its place against the
// edges of the window the walk reads the file through; free chunks are
// passed over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jevdb_fixture.h"
#include "storage/isam/isam_internal.h"
#include "storage/verify/file_window.h"
#include "support/window_edges.h"

namespace {

const char* const FIELDS[] = {"Item", "Title", "Note", nullptr};
const char* const TITLE_KEY[] = {"Title", nullptr};

int16_t word_at(const std::string& bytes, int32_t at) {
  return static_cast<int16_t>(static_cast<uint8_t>(bytes[static_cast<size_t>(at)]) |
                              (static_cast<uint8_t>(bytes[static_cast<size_t>(at) + 1]) << 8));
}

struct salvage_walk_fixture : jevdb_fixture {
  char buffer[32768];

  // Every record of a database in Title order: Item, Title and Note.
  std::vector<std::string> records(const char* name) {
    std::vector<std::string> out;
    isam_db* db = isamopen(name, nullptr);
    EXPECT_NE(db, nullptr) << name << ": " << isamerr;
    if (db == nullptr) return out;
    isam_index* title = isamindex(db, "Title");
    EXPECT_NE(title, nullptr);
    char* v[4] = {};
    for (int r = title != nullptr ? isamfirst(db, title) : -1; r == 1; r = isamnext(db, title)) {
      EXPECT_EQ(isamread(db, title, v, buffer, sizeof buffer), 1) << isamerr;
      out.push_back(std::string(v[0]) + "|" + v[1] + "|" + (v[2] != nullptr ? v[2] : ""));
    }
    isamclose(db);
    isamexit();
    return out;
  }
};

using JevdbSalvageWalkProgram = salvage_walk_fixture;

TEST_F(JevdbSalvageWalkProgram, EveryRecordOfASoundDatabaseComesBack) {
  isam_db* db = isamcreate("C:\\MEMO", 512, FIELDS, nullptr);
  ASSERT_NE(db, nullptr) << isamerr;
  ASSERT_EQ(isamcreateindex(db, "Title", TITLE_KEY, buffer, nullptr), 1) << isamerr;
  isam_index* title = isamindex(db, "Title");
  // Records around the edges of the walk's window, with a free chunk there.
  const window_edges edges = lay_out_window_edges(db, title, static_cast<int64_t>(file_window::SIZE));
  ASSERT_FALSE(edges.bases.empty());
  // A record of n bytes after its length word (Item " ", the Title, a Note).
  int made = 0;
  auto add = [&](const std::string& t, int n) {
    const std::string note(static_cast<size_t>(n) - t.size() - 4, static_cast<char>('A' + made++ % 26));
    const char* v[] = {" ", t.c_str(), note.c_str()};
    ASSERT_EQ(isamadd(db, title, v), 1) << isamerr;
  };
  auto remove = [&](const char* t) {
    const char* k[] = {t};
    ASSERT_EQ(isamfind(db, title, k), 2) << t;
    ASSERT_EQ(isamdelete(db, title, buffer), 1) << isamerr;
  };
  auto address = [&](const char* t) {
    const char* k[] = {t};
    EXPECT_EQ(isamfind(db, title, k), 2) << t;
    int32_t a = -1;
    EXPECT_EQ(cbtcurrent(isamhandle(title), &a), 1);
    return a;
  };
  // Slack: a record takes all of a free chunk that it leaves 1 or 2 bytes of.
  add("slack 2", 996);  // into the 998 bytes freed at a window's edge
  remove("w3");         // 29998 bytes between two records
  add("slack 1", 29997);
  // The longest record there is, length words with a zero byte, a free chunk
  // between records and one at the end of the file.
  add("longest", 32767);
  for (int n : {255, 256, 512, 4096}) add(std::string("n").append(std::to_string(n)), n);
  add("tail", 300);
  add("gone", 300);
  remove("gone");
  remove("w5");
  const int32_t slack2 = address("slack 2"), slack1 = address("slack 1"), longest = address("longest");
  ASSERT_EQ(isamclose(db), 1);
  isamexit();
  const std::string data = read_host_file(dir.at("MEMO.DB"));
  ASSERT_EQ(slack2, edges.bases[5]);
  ASSERT_EQ(word_at(data, slack2), 998) << "2 slack bytes";
  ASSERT_EQ(word_at(data, slack1), 29998) << "1 slack byte";
  ASSERT_EQ(word_at(data, longest), 32767);
  ASSERT_LT(word_at(data, static_cast<int32_t>(data.size()) - 302), 0) << "a free chunk ends the file";

  run("check memo");
  ASSERT_EQ(status, 0) << "a sound database: " << read_host_file(dir.at("out.txt"));
  const std::vector<std::string> want = records("memo");
  ASSERT_GT(want.size(), 200u);
  run("salvage memo new");
  ASSERT_EQ(status, 0) << err();
  const std::vector<std::string> back = records("new");
  EXPECT_EQ(back.size(), want.size());
  for (size_t i = 0; i < want.size() && i < back.size(); ++i)
    EXPECT_TRUE(back[i] == want[i]) << "record " << i << " in Title order: " << back[i].substr(0, 40) << " for "
                                    << want[i].substr(0, 40);
  EXPECT_EQ((run("check new"), status), 0) << read_host_file(dir.at("out.txt"));
}

}  // namespace
