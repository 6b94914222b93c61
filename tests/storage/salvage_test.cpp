// jevdb salvage: a new database from a damaged one, with every record that
// is still sound, a true note count, and the Title index even when the index
// file is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "jevdb_fixture.h"

namespace {

constexpr int NOTES = 50;

std::string title_of(int i) {
  char t[16];
  std::snprintf(t, sizeof t, "t%03d", i);
  return t;
}

struct salvage_fixture : jevdb_fixture {
  // The address of every record in file order.
  std::vector<size_t> addresses(const std::string& db) {
    std::vector<size_t> a;
    for (size_t at = 20; at + 2 <= db.size();) {
      int w = static_cast<int16_t>(static_cast<uint8_t>(db[at]) | (static_cast<uint8_t>(db[at + 1]) << 8));
      if (w > 0) a.push_back(at);
      at += 2 + static_cast<size_t>(w < 0 ? -w : w);
    }
    return a;
  }
};

using JevdbSalvageProgram = salvage_fixture;

TEST_F(JevdbSalvageProgram, EverySoundRecordComesBack) {
  ASSERT_EQ((run("create memo Item Title Note"), status), 0);
  ASSERT_EQ((run("index memo Title Title"), status), 0);
  std::string in = " \t\x01\t      0,S,      0,                 \n";
  for (int i = 0; i < NOTES; ++i) in += " \t" + title_of(i) + "\tnote of " + title_of(i) + "\n";
  ASSERT_EQ((run("add memo Title", in), status), 0) << read_host_file(dir.at("err.txt"));
  const std::string db = read_host_file(dir.at("MEMO.DB")), idx = read_host_file(dir.at("MEMO.IDX"));
  const std::vector<size_t> at = addresses(db);
  ASSERT_EQ(at.size(), static_cast<size_t>(NOTES) + 1);
  // Record r (the header is 0) torn: its values overwritten, no zero byte left.
  auto tear = [&](std::string& d, int r) { d.replace(at[static_cast<size_t>(r)] + 2, 12, 12, '\xFF'); };
  struct damage {
    const char* what;
    std::function<void(std::string& db, std::string& idx)> make;
    std::vector<int> lost;  // notes that cannot come back
    bool directory;         // the indexes are read from the index file
  } cases[] = {
      {"a torn record in the middle", [&](std::string& d, std::string&) { tear(d, 21); }, {20}, true},
      {"a record cut at the end", [&](std::string& d, std::string&) { d.resize(d.size() - 5); }, {NOTES - 1}, true},
      {"both, and the index file lost",
       [&](std::string& d, std::string& i) {
         tear(d, 31);
         d.resize(d.size() - 5);
         i.assign(i.size(), '\0');
       },
       {30, NOTES - 1},
       false},
  };
  for (const auto& c : cases) {
    std::string d = db, i = idx;
    c.make(d, i);
    write_host_file(dir.at("MEMO.DB"), d);
    write_host_file(dir.at("MEMO.IDX"), i);
    run("check memo");
    EXPECT_EQ(status, 1) << c.what << ": the check finds the damage";
    std::remove(dir.at("NEW.DB").c_str());
    std::remove(dir.at("NEW.IDX").c_str());
    std::string out = run("salvage memo new");
    ASSERT_EQ(status, 0) << c.what << ": " << read_host_file(dir.at("err.txt"));
    const int back = NOTES - static_cast<int>(c.lost.size());
    EXPECT_NE(out.find(std::to_string(back + 1) + " records recovered"), std::string::npos) << c.what << ": " << out;
    EXPECT_EQ(out.find(" 0 bytes skipped"), std::string::npos) << c.what << ": " << out;
    EXPECT_NE(out.find(c.directory ? "as in the index file" : "the Title index of a note database"), std::string::npos)
        << c.what << ": " << out;
    std::string expected = " \t\\x01\t" + std::string(5, ' ') + std::to_string(back) + ",S,      0,                 \n";
    for (int n = 0; n < NOTES; ++n)
      if (std::find(c.lost.begin(), c.lost.end(), n) == c.lost.end())
        expected += " \t" + title_of(n) + "\tnote of " + title_of(n) + "\n";
    EXPECT_EQ(run("list new Title"), expected) << c.what;
    EXPECT_EQ((run("check new"), status), 0) << c.what;
  }
  run("salvage memo new");
  EXPECT_EQ(status, 1) << "an existing database is never overwritten";
  EXPECT_NE(read_host_file(dir.at("err.txt")).find("exists already"), std::string::npos);
}

}  // namespace
