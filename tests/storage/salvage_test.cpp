// jevdb salvage: a new database from a damaged one, with every record that
// is still sound and was live (none the free space holds, none made of the
// bytes of others), a true note count, and the Title index even when the
// index file or its directory is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "jevdb_fixture.h"
#include "storage/isam/isam_internal.h"

namespace {

// Note i is record i + 1, after the header. The expected header below pads the count with five
// spaces, which fits only a two-digit number of surviving notes.
constexpr int NOTES = 50;

// Zero padding makes alphabetical order equal numeric order up to 999, so a listing by Title runs
// in the order of i.
std::string title_of(int i) {
  char t[16];
  std::snprintf(t, sizeof t, "t%03d", i);
  return t;
}

struct salvage_fixture : jevdb_fixture {
  // The address of every record in file order.
  std::vector<size_t> addresses(const std::string& db) {
    std::vector<size_t> a;
    // Walks from offset 20 by the signed 16-bit length, low byte first, that precedes each
    // stretch. A positive one marks a record; others are stepped over by their absolute size. A
    // length of 30 at 20 leads to 52, and a zero still advances 2, so the loop ends.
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

namespace {

// Damaged copies of a note database of a few hundred notes, a third of them
// deleted again (so that free chunks hold whole records of deleted notes and
// records took the front of chunks), salvaged one by one. Each copy's new
// database passes the check, holds its header first (when the damage left it
// alone), no deleted note, no record that was never written (a record the
// damage touched may come back with its bytes as they are now), and every
// live note whose bytes the damage did not touch.
enum damage_kind { DATA_BYTES, DATA_BIT, DATA_CUT, INDEX_BLOCK_ZEROED, INDEX_BITS, INDEX_CUT };

struct record_at_address {
  size_t address;
  size_t length;  // of the record's length word and bytes
  std::vector<std::string> values;
};

// The records of a data file of three fields, in file order, as far as its
// chain of length words goes.
std::vector<record_at_address> records_of(const std::string& db, size_t start) {
  std::vector<record_at_address> out;
  for (size_t at = start; at + 2 <= db.size();) {
    const int w = static_cast<int16_t>(static_cast<uint8_t>(db[at]) | (static_cast<uint8_t>(db[at + 1]) << 8));
    if (w == 0 || at + 2 + static_cast<size_t>(w < 0 ? -w : w) > db.size()) break;
    if (w > 0) {
      record_at_address r{at, 2 + static_cast<size_t>(w), {}};
      for (size_t p = at + 2, n = 0; n < 3 && p < at + r.length; ++n) {
        const size_t z = db.find('\0', p);
        r.values.push_back(db.substr(p, std::min(z, at + r.length) - p));
        p = z + 1;
      }
      out.push_back(r);
    }
    at += 2 + static_cast<size_t>(w < 0 ? -w : w);
  }
  return out;
}

struct JevdbSalvageDamageProgram : salvage_fixture_notes, ::testing::WithParamInterface<damage_kind> {};

TEST_P(JevdbSalvageDamageProgram, OnlyLiveRecordsComeBack) {
  const damage_kind kind = GetParam();
  // scripts/salvage-damage runs more copies, and other seeds.
  const char* env = std::getenv("JEV_SALVAGE_COPIES");
  const char* seed = std::getenv("JEV_SALVAGE_SEED");
  const int copies = env != nullptr ? std::atoi(env) : 50;
  std::mt19937 rng(static_cast<unsigned>(kind) * 7919u + 1u + static_cast<unsigned>(seed != nullptr ? std::atoi(seed) : 0));
  // The database: three rounds of 120 notes added and 40 deleted at random.
  ASSERT_EQ((run("create memo Item Title Note"), status), 0);
  ASSERT_EQ((run("index memo Title Title"), status), 0);
  ASSERT_EQ((run("add memo Title", " \t\x01\t      0,S,      0,                 \n"), status), 0) << err();
  std::set<std::vector<std::string>> written;
  std::set<std::string> deleted;
  std::vector<std::string> titles;
  for (int round = 0, n = 0; round < 3; ++round) {
    std::string in;
    for (int k = 0; k < 120; ++k, ++n) {
      const std::string t = title_of(n), note(8 + rng() % 90, static_cast<char>('a' + n % 26));
      written.insert({" ", t, note});
      titles.push_back(t);
      in += " \t" + t + "\t" + note + "\n";
    }
    ASSERT_EQ((run("add memo Title", in), status), 0) << err();
    std::string gone;
    for (int k = 0; k < 40; ++k) {
      const size_t i = rng() % titles.size();
      deleted.insert(titles[i]);
      gone += titles[i] + "\n";
      titles.erase(titles.begin() + static_cast<long>(i));
    }
    ASSERT_EQ((run("delete memo Title", gone), status), 0) << err();
  }
  const std::string db = read_host_file(dir.at("MEMO.DB")), idx = read_host_file(dir.at("MEMO.IDX"));
  const std::vector<record_at_address> live = records_of(db, 20);
  ASSERT_EQ(live.size(), titles.size() + 1);
  ASSERT_EQ((run("check memo"), status), 0) << "free chunks: " << read_host_file(dir.at("out.txt"));
  ASSERT_EQ(read_host_file(dir.at("out.txt")).find(" 0 free chunks"), std::string::npos);

  // The length words of the records and free chunks, where half the
  // damage of the data file goes.
  std::vector<size_t> words;
  for (size_t at = 20; at + 2 <= db.size();) {
    words.push_back(at + rng() % 2);
    const int w = static_cast<int16_t>(static_cast<uint8_t>(db[at]) | (static_cast<uint8_t>(db[at + 1]) << 8));
    at += 2 + static_cast<size_t>(w < 0 ? -w : w);
  }
  long recovered = 0, sound = 0;
  for (int copy = 0; copy < copies; ++copy) {
    std::string d = db, i = idx;
    std::vector<std::pair<size_t, size_t>> touched;  // spans of the data file changed
    auto at_random = [&](size_t from, size_t to) { return from + rng() % (to - from); };
    auto data_place = [&] { return rng() % 2 ? words[rng() % words.size()] : at_random(20, d.size()); };
    switch (kind) {
      case DATA_BYTES:
        for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k) {
          const size_t p = data_place();
          d[p] = static_cast<char>(d[p] ^ static_cast<char>(1 + rng() % 255));
          touched.push_back({p, p + 1});
        }
        break;
      case DATA_BIT: {
        const size_t p = data_place();
        d[p] = static_cast<char>(d[p] ^ (1 << (rng() % 8)));
        touched.push_back({p, p + 1});
        break;
      }
      case DATA_CUT: {
        const size_t cut = at_random(20, d.size());
        touched.push_back({cut, d.size()});
        d.resize(cut);
        break;
      }
      case INDEX_BLOCK_ZEROED: {
        const size_t block = at_random(0, i.size() / 512);
        i.replace(block * 512, 512, 512, '\0');
        break;
      }
      case INDEX_BITS:
        for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k) {
          const size_t p = at_random(0, i.size());
          i[p] = static_cast<char>(i[p] ^ (1 << (rng() % 8)));
        }
        break;
      case INDEX_CUT:
        i.resize(at_random(512, i.size()));
        break;
    }
    auto is_touched = [&](const record_at_address& r) {
      for (const auto& [from, to] : touched)
        if (from < r.address + r.length && r.address < to) return true;
      return false;
    };
    // What a record the damage touched reads as now, at its address.
    std::set<std::vector<std::string>> touched_now;
    for (const auto& r : live)
      if (is_touched(r) && r.address + r.length <= d.size()) {
        std::string now = d.substr(r.address + 2, r.length - 2);
        std::vector<std::string> values;
        for (size_t p = 0; values.size() < 3 && p <= now.size();) {
          const size_t z = std::min(now.find('\0', p), now.size());
          values.push_back(now.substr(p, z - p));
          p = z + 1;
        }
        touched_now.insert(values);
      }
    write_host_file(dir.at("MEMO.DB"), d);
    write_host_file(dir.at("MEMO.IDX"), i);
    const std::string where = "copy " + std::to_string(copy);
    const std::string out = salvage();
    ASSERT_EQ(status, 0) << where << ": " << err();
    ASSERT_EQ((run("check new"), status), 0) << where << ": " << out << read_host_file(dir.at("out.txt"));
    const std::string fresh = read_host_file(dir.at("NEW.DB"));
    const std::vector<record_at_address> back = records_of(fresh, 20);
    std::set<std::vector<std::string>> got;
    for (size_t k = 0; k < back.size(); ++k) {
      const std::vector<std::string>& v = back[k].values;
      got.insert(v);
      if (k == 0 && !is_touched(live[0])) {
        EXPECT_EQ(v.size() == 3 ? v[1] : "", "\x01") << where << ": the header record first";
        continue;
      }
      if (v.size() == 3 && v[1] == "\x01") continue;  // a header record
      // (A live record the damage touched may read as a deleted one now.)
      EXPECT_FALSE(v.size() == 3 && deleted.count(v[1]) != 0 && touched_now.count(v) == 0)
          << where << ": deleted note " << v[1] << " back";
      EXPECT_TRUE(written.count(v) != 0 || touched_now.count(v) != 0)
          << where << ": a record never written: " << (v.size() > 1 ? v[1] : "");
    }
    for (size_t k = 1; k < live.size(); ++k) {
      if (is_touched(live[k])) continue;
      ++sound;
      EXPECT_TRUE(got.count(live[k].values) != 0) << where << ": note " << live[k].values[1] << " lost";
    }
    recovered += static_cast<long>(back.size());
    if (HasFailure()) break;
  }
  std::printf("%d damaged copies: %ld records recovered, %ld sound notes among them\n", copies, recovered, sound);
}

std::string kind_name(const ::testing::TestParamInfo<damage_kind>& info) {
  static const char* const names[] = {"DataBytes", "DataBit", "DataCut", "IndexBlockZeroed", "IndexBits", "IndexCut"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Kinds, JevdbSalvageDamageProgram,
                         ::testing::Values(DATA_BYTES, DATA_BIT, DATA_CUT, INDEX_BLOCK_ZEROED, INDEX_BITS, INDEX_CUT),
                         kind_name);

}  // namespace
