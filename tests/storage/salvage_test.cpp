// jevdb salvage: a new database from a damaged one, with every record that
// is still sound and was live (none the free space holds, none made of the
// bytes of others), a true note count, and the Title index even when the
// index file or its directory is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "jevdb_fixture.h"
#include "storage/isam/isam_internal.h"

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

struct salvage_fixture_notes : salvage_fixture {
  // A note database of `notes` notes t000, t001, ... (note i of 10 + i % 7
  // bytes), so that the record of note i is 18 + i % 7 bytes long.
  void make_memo(int notes) {
    ASSERT_EQ((run("create memo Item Title Note"), status), 0);
    ASSERT_EQ((run("index memo Title Title"), status), 0);
    std::string in = " \t\x01\t      0,S,      0,                 \n";
    for (int i = 0; i < notes; ++i) in += " \t" + title_of(i) + "\t" + note_of(i) + "\n";
    ASSERT_EQ((run("add memo Title", in), status), 0) << err();
  }
  static std::string note_of(int i) { return std::string(static_cast<size_t>(10 + i % 7), static_cast<char>('a' + i % 26)); }
  // The list of the notes, header first, as `jevdb list DB Title` writes it.
  static std::string list_of(const std::vector<int>& notes) {
    std::string out = " \t\\x01\t" + std::string(7 - std::to_string(notes.size()).size(), ' ') +
                      std::to_string(notes.size()) + ",S,      0,                 \n";
    for (int i : notes) out += " \t" + title_of(i) + "\t" + note_of(i) + "\n";
    return out;
  }
  std::string salvage() {
    std::remove(dir.at("NEW.DB").c_str());
    std::remove(dir.at("NEW.IDX").c_str());
    return run("salvage memo new");
  }
};

using JevdbSalvageProgram = salvage_fixture;
using JevdbSalvageRulesProgram = salvage_fixture_notes;

// A sound database comes back whole: every record, also those that took a
// free chunk 1 or 2 bytes longer than they needed (the slack after their
// last value), no byte skipped.
TEST_F(JevdbSalvageRulesProgram, SoundDatabaseComesBackWhole) {
  make_memo(300);
  // Notes 7 and 14 (records of 18 bytes) deleted one at a time, each chunk
  // taken by a record 2 and 1 bytes shorter: notes 300 (16 bytes) and 301.
  for (const auto& [gone, added] : {std::pair{7, 300}, std::pair{14, 301}}) {
    ASSERT_EQ((run("delete memo Title", title_of(gone) + "\n"), status), 0) << err();
    ASSERT_EQ((run("add memo Title", " \t" + title_of(added) + "\t" + std::string(8 + added - 300, 'z') + "\n"), status), 0)
        << err();
  }
  const std::string db = read_host_file(dir.at("MEMO.DB"));
  const std::vector<size_t> at = addresses(db);
  ASSERT_EQ(at.size(), 301u);
  // The fixture holds the slack it is about: the records in the place of
  // notes 7 and 14 have length words of 18 for values of 16 and 17 bytes.
  for (const auto& [r, values] : {std::pair{8, 16}, std::pair{15, 17}}) {
    const size_t a = at[static_cast<size_t>(r)];
    ASSERT_EQ(static_cast<uint8_t>(db[a]), 18) << r;
    EXPECT_EQ(db.substr(a + 2, 7), std::string(" \0", 2) + title_of(r == 8 ? 300 : 301) + '\0');
    EXPECT_EQ(db[a + 2 + static_cast<size_t>(values) - 1], '\0');
  }
  const std::string expected = run("list memo Title");
  ASSERT_EQ(status, 0);
  const std::string out = salvage();
  ASSERT_EQ(status, 0) << err();
  EXPECT_NE(out.find("salvage: 301 records recovered, 0 bytes skipped, 0 deleted records skipped, 0 doubtful "
                     "records left out; the indexes as in the index file"),
            std::string::npos)
      << out;
  EXPECT_EQ(run("list new Title"), expected);
  EXPECT_EQ(run("check new").rfind("ok: 301 records, 0 free chunks", 0), 0u);
}

// A deleted note stays deleted: its bytes lie in a free chunk, whole. Notes
// 20 and 21 are deleted one after the other, so that their chunks merge: the
// chunk's length word is the first note's, and the second note's record
// lies in the chunk untouched, length word and all.
TEST_F(JevdbSalvageRulesProgram, DeletedNoteStaysDeleted) {
  make_memo(50);
  ASSERT_EQ((run("delete memo Title", title_of(20) + "\n" + title_of(21) + "\n"), status), 0) << err();
  const std::string db = read_host_file(dir.at("MEMO.DB")), idx = read_host_file(dir.at("MEMO.IDX"));
  const std::vector<size_t> at = addresses(db);
  ASSERT_EQ(at.size(), 49u);
  const size_t chunk = at[20] + 2 + static_cast<size_t>(static_cast<uint8_t>(db[at[20]]));
  ASSERT_EQ(static_cast<uint8_t>(db[chunk + 1]) & 0x80, 0x80) << "a free chunk follows the record of note 19";
  const size_t stale = chunk + 2 + 18 + 20 % 7;
  ASSERT_EQ(db.substr(stale + 2, 7), std::string(" \0", 2) + title_of(21) + '\0') << "note 21's record lies whole in the chunk";
  std::vector<int> live;
  for (int i = 0; i < 50; ++i)
    if (i != 20 && i != 21) live.push_back(i);
  struct damage {
    const char* what;
    std::function<void(std::string& db, std::string& idx)> make;
    std::vector<int> lost;  // live notes whose bytes the damage touched
    const char* indexes;
  } cases[] = {
      // The walk no longer passes over the chunk: the free-space keys say
      // where it lies.
      {"one bit of the chunk's length word", [&](std::string& d, std::string&) { d[chunk + 1] ^= 0x80; }, {},
       "the indexes as in the index file"},
      // Without the keys the walk that searches past the damage meets the
      // chunk first, and passes over it as the data file marks it.
      {"the index file lost and note 19 torn",
       [&](std::string& d, std::string& i) {
         d.replace(at[20] + 2, 6, 6, '\xFF');
         i.assign(i.size(), '\0');
       },
       {19},
       "the Title index of a note database"},
  };
  for (const auto& c : cases) {
    std::string d = db, i = idx;
    c.make(d, i);
    write_host_file(dir.at("MEMO.DB"), d);
    write_host_file(dir.at("MEMO.IDX"), i);
    const std::string out = salvage();
    ASSERT_EQ(status, 0) << c.what << ": " << err();
    EXPECT_NE(out.find(c.indexes), std::string::npos) << c.what << ": " << out;
    std::vector<int> back;
    for (int n : live)
      if (std::find(c.lost.begin(), c.lost.end(), n) == c.lost.end()) back.push_back(n);
    EXPECT_EQ(run("list new Title"), list_of(back)) << c.what;
    EXPECT_EQ((run("check new"), status), 0) << c.what;
  }
}

// A record whose Title cannot be a key of the new note database: an empty
// Title (an earlier jevdb stored one) would sort before the header record. It
// comes back with the line break jev stores for an empty Title.
TEST_F(JevdbSalvageRulesProgram, EmptyTitleComesBackAsLineBreak) {
  make_memo(3);
  isam_db* db = isamopen("C:\\MEMO", nullptr);
  ASSERT_NE(db, nullptr);
  const char* const empty[] = {" ", "", "no title", nullptr};
  ASSERT_EQ(isamadd(db, isamindex(db, "Title"), empty), 1);
  ASSERT_EQ(isamclose(db), 1);
  ASSERT_EQ((run("check memo"), status), 1) << "the source fails the check already";
  const std::string out = salvage();
  ASSERT_EQ(status, 0) << err();
  EXPECT_NE(out.find("5 records recovered, 0 bytes skipped"), std::string::npos) << out;
  // Header, the note of no Title (a line break sorts before t000), the rest.
  std::string expected = list_of({0, 1, 2});
  expected.replace(expected.find('3'), 1, "4");
  expected.insert(expected.find('\n') + 1, " \t\\n\tno title\n");
  EXPECT_EQ(run("list new Title"), expected);
  EXPECT_EQ(run("check new").rfind("ok: 5 records", 0), 0u);
}

// A damaged entry of the index file's directory: the new database is made
// as when the directory cannot be read, with a note database's Title index.
TEST_F(JevdbSalvageRulesProgram, DamagedDirectoryEntry) {
  make_memo(20);
  const std::string db = read_host_file(dir.at("MEMO.DB")), idx = read_host_file(dir.at("MEMO.IDX"));
  const std::string physical("\0Physical Index\0", 16), title("\0Title\0Title\0", 13);
  struct damage {
    const char* what;
    std::string key;
    int32_t ref;
    std::string new_key;
    int32_t new_ref;
  } cases[] = {
      // Its number taken by no index of keys: "cannot create index" before.
      {"the Physical Index's number", physical, 0, physical, 4},
      // An index named Titme: the new database had no Title index before.
      {"the Title index's name", title, 1, std::string("\0Titme\0Title\0", 13), 1},
  };
  for (const auto& c : cases) {
    write_host_file(dir.at("MEMO.DB"), db);
    write_host_file(dir.at("MEMO.IDX"), idx);
    isam_ensure_init();
    btree_handle* h = cbtopen("C:\\MEMO.IDX", exact_compare);
    ASSERT_NE(h, nullptr);
    const auto* k = reinterpret_cast<const uint8_t*>(c.key.data());
    const auto* nk = reinterpret_cast<const uint8_t*>(c.new_key.data());
    ASSERT_EQ(cbtreplace(h, k, static_cast<int16_t>(c.key.size()), c.ref, nk, static_cast<int16_t>(c.new_key.size()),
                         c.new_ref, 1),
              1)
        << c.what;
    ASSERT_EQ(cbtclose(h), 1);
    const std::string out = salvage();
    ASSERT_EQ(status, 0) << c.what << ": " << err();
    EXPECT_NE(out.find("21 records recovered, 0 bytes skipped"), std::string::npos) << c.what << ": " << out;
    EXPECT_NE(out.find("the Title index of a note database"), std::string::npos) << c.what << ": " << out;
    std::vector<int> all;
    for (int i = 0; i < 20; ++i) all.push_back(i);
    EXPECT_EQ(run("list new Title"), list_of(all)) << c.what;
    EXPECT_EQ((run("check new"), status), 0) << c.what << ": " << read_host_file(dir.at("out.txt"));
  }
}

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
