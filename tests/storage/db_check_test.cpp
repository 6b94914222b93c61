// The checker's walk of the data file: records at the edges of the window it
// reads the file through are checked whole, from the file's own bytes; an
// index key whose address holds no record is named. The check that keeps no
// entry gives what the check that keeps them all gives, on sound and on
// damaged databases alike.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "storage/isam/isam_internal.h"
#include "storage/verify/unit_check.h"
#include "storage/verify/db_check.h"
#include "storage/verify/file_window.h"
#include "support/temp_dir.h"
#include "support/window_edges.h"

namespace {

const char* const FIELDS[] = {"Item", "Title", "Note", nullptr};
const char* const TITLE_KEY[] = {"Title", nullptr};

void put_bytes(const std::string& host, int64_t at, const std::string& bytes) {
  const int fd = open(host.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

int16_t word_at(const std::string& host, int64_t at) {
  const std::string d = read_host_file(host);
  return static_cast<int16_t>(static_cast<uint8_t>(d[static_cast<size_t>(at)]) |
                              (static_cast<uint8_t>(d[static_cast<size_t>(at) + 1]) << 8));
}

void put_word(const std::string& host, int64_t at, int16_t w) {
  put_bytes(host, at, std::string{static_cast<char>(w & 0xFF), static_cast<char>((w >> 8) & 0xFF)});
}

std::string faults_text(const db_check_result& r) {
  std::string s;
  for (const auto& f : r.faults) s += f + "\n";
  return s;
}

struct check_fixture : ::testing::Test {
  temp_drive drive;
  isam_db* db = nullptr;
  isam_index* title = nullptr;
  char buffer[32768];

  void SetUp() override {
    db = isamcreate("C:\\CHECK", 512, FIELDS, nullptr);
    ASSERT_NE(db, nullptr) << isamerr;
    ASSERT_EQ(isamcreateindex(db, "Title", TITLE_KEY, buffer, nullptr), 1) << isamerr;
    title = isamindex(db, "Title");
    ASSERT_NE(title, nullptr);
  }
  void TearDown() override {
    if (db != nullptr) isamclose(db);
    isamexit();
  }
  std::string data() { return drive.at("CHECK.DB"); }
  // The address of the record with this Title.
  int32_t address_of(const std::string& t) {
    const char* k[] = {t.c_str()};
    EXPECT_EQ(isamfind(db, title, k), 2) << t;
    int32_t a = -1;
    EXPECT_EQ(cbtcurrent(isamhandle(title), &a), 1);
    return a;
  }
};

using IsamDbCheck = check_fixture;

TEST_F(IsamDbCheck, RecordsAtTheWindowsEdgesAreCheckedWhole) {
  const window_edges edges = lay_out_window_edges(db, title, static_cast<int64_t>(file_window::SIZE));
  ASSERT_FALSE(edges.bases.empty());
  const db_check_result sound = db_check(db);
  EXPECT_TRUE(sound.faults.empty()) << faults_text(sound);
  EXPECT_EQ(sound.stats.free_chunks, 1);
  long records = 0;
  for (int r = isamfirst(db, title); r == 1; r = isamnext(db, title)) ++records;
  EXPECT_EQ(sound.stats.records, records);

  // The zero byte that ends a record's Note, at an edge or past it, made a
  // letter: the record is named, so its last byte was read from the file.
  // Read from the window instead, it would be a byte past the window's end
  // (the sanitizers watch).
  const std::vector<int64_t>& b = edges.bases;
  struct at_edge {
    const char* what;
    int64_t record;
  } cases[] = {
      {"ending at the edge", edges.ends_at_edge},
      {"ending one byte past the edge", b[2]},
      {"its length word cut by the edge", b[3]},
      {"its length word the last two bytes before the edge", b[4]},
      {"across the edge", b[6]},
  };
  for (const at_edge& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t last = c.record + 2 + word_at(data(), c.record) - 1;
    ASSERT_EQ(read_host_file(data())[static_cast<size_t>(last)], '\0');
    put_bytes(data(), last, "x");
    const db_check_result r = db_check(db);
    EXPECT_EQ(r.faults, std::vector<std::string>{"data file at " + std::to_string(c.record) +
                                                 ": field 3 not terminated within the record"});
    put_bytes(data(), last, std::string(1, '\0'));
  }
  EXPECT_TRUE(db_check(db).faults.empty());
}

TEST_F(IsamDbCheck, AKeyThatNamesNoRecordIsNamed) {
  // The data file changed under the index: the record a Title key names is
  // marked free, or the record before it claims its bytes.
  struct damage {
    const char* what;
    void (*apply)(const std::string& host, int32_t before, int32_t named);
  } cases[] = {
      {"the record marked free",
       [](const std::string& h, int32_t, int32_t named) {
         put_word(h, named, static_cast<int16_t>(-word_at(h, named)));
       }},
      {"the record before it claims its bytes",
       [](const std::string& h, int32_t before, int32_t named) {
         ASSERT_EQ(before + 2 + word_at(h, before), named) << "adjacent records";
         put_word(h, before, static_cast<int16_t>(word_at(h, before) + 2 + word_at(h, named)));
       }},
  };
  for (int i = 0; i < 20; ++i) {
    const std::string t = std::string("t").append(std::to_string(10 + i)), note(static_cast<size_t>(i * 7), 'n');
    const char* v[] = {" ", t.c_str(), note.c_str()};
    ASSERT_EQ(isamadd(db, title, v), 1) << isamerr;
  }
  ASSERT_TRUE(db_check(db).faults.empty());
  const std::string saved = read_host_file(data());
  const int32_t before = address_of("t19"), named = address_of("t20");
  for (const damage& c : cases) {
    SCOPED_TRACE(c.what);
    c.apply(data(), before, named);
    const db_check_result r = db_check(db);
    std::vector<std::string> no_record;
    for (const std::string& f : r.faults)
      if (f.find("names no record") != std::string::npos) no_record.push_back(f);
    EXPECT_EQ(no_record, std::vector<std::string>{"index Title, record " + std::to_string(named) +
                                                  ": the key names no record"})
        << faults_text(r);
    write_host_file(data(), saved);
    ASSERT_TRUE(db_check(db).faults.empty());
  }
}

// The same faults in the same order, and the same counts.
void expect_same_check(const db_check_result& kept_none, const db_check_result& kept_all) {
  EXPECT_EQ(kept_none.faults, kept_all.faults);
  const db_stats &a = kept_none.stats, &b = kept_all.stats;
  EXPECT_EQ(a.blocks, b.blocks);
  EXPECT_EQ(a.free_blocks, b.free_blocks);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.entries, b.entries);
  EXPECT_EQ(a.records, b.records);
  EXPECT_EQ(a.free_chunks, b.free_chunks);
  EXPECT_EQ(a.free_bytes, b.free_bytes);
}

// A database of two indexes (Title; Item and Title) in the order compare
// (null: the default), filled at random, some records deleted so that free
// chunks lie between records.
struct random_db {
  isam_db* db = nullptr;
  isam_index* title = nullptr;
  isam_index* item = nullptr;
  std::string host;  // the data file
  std::vector<std::string> titles;  // of the records left

  random_db(const temp_drive& drive, const std::string& name, unsigned seed, btree_compare compare = nullptr) {
    const char* const item_key[] = {"Item", "Title", nullptr};
    char buffer[32768];
    db = isamcreate(("C:\\" + name).c_str(), 512, FIELDS, compare);
    if (db == nullptr) return;
    isamcreateindex(db, "Title", TITLE_KEY, buffer, compare);
    isamcreateindex(db, "Item", item_key, buffer, compare);
    title = isamindex(db, "Title");
    item = isamindex(db, "Item");
    host = drive.at(name + ".DB");
    std::mt19937 rng(seed);
    for (int i = 0; i < 300; ++i) {
      const std::string t = "t" + std::to_string(rng() % 100000) + "-" + std::to_string(i);
      const std::string it(1, static_cast<char>('a' + rng() % 3));
      const std::string note(rng() % 700, static_cast<char>('n' + rng() % 5));
      const char* v[] = {it.c_str(), t.c_str(), note.c_str()};
      if (isamadd(db, title, v) != 1) return;
      titles.push_back(t);
    }
    for (size_t i = 0; i < titles.size();) {
      if (rng() % 4 != 0) {
        ++i;
        continue;
      }
      const char* k[] = {titles[i].c_str(), nullptr};
      if (isamfind(db, title, k) != 2 || isamdelete(db, title, buffer) != 1) return;
      titles.erase(titles.begin() + static_cast<long>(i));
    }
  }
  ~random_db() {
    if (db != nullptr) isamclose(db);
  }
  bool made() const { return db != nullptr && title != nullptr && item != nullptr && titles.size() > 100; }

  int32_t address_of(const std::string& t) {
    const char* k[] = {t.c_str(), nullptr};
    int32_t a = -1;
    if (isamfind(db, title, k) != 2 || cbtcurrent(isamhandle(title), &a) != 1) return -1;
    return a;
  }
  // The key the index's cursor is on, as the tree holds it ("" when none).
  static std::string cursor_key(isam_index* ix) {
    uint8_t key[512];
    int length = 0;
    if (cbtkeylen(isamhandle(ix), &length) != 1 || length > 512 || cbtkey(isamhandle(ix), key, sizeof key) != 1)
      return "";
    return std::string(reinterpret_cast<const char*>(key), static_cast<size_t>(length));
  }
  // The Title key of a record as the tree holds it, with more text after it.
  std::string title_key(const std::string& t, const std::string& more = "") {
    const char* k[] = {t.c_str(), nullptr};
    if (isamfind(db, title, k) != 2) return "";
    const std::string key = cursor_key(title);
    // The Title's text ends the key; more goes after it.
    const size_t end = key.rfind(t);
    return end == std::string::npos ? "" : key.substr(0, end + t.size()) + more + key.substr(end + t.size());
  }
  // The first free chunk of the data file: its address and length.
  std::pair<int32_t, int16_t> a_free_chunk() {
    const std::string d = read_host_file(host);
    for (size_t pos = static_cast<size_t>(db->data_start); pos + 2 <= d.size();) {
      const int16_t w = word_at(host, static_cast<int64_t>(pos));
      if (w < 0) return {static_cast<int32_t>(pos), static_cast<int16_t>(-w)};
      if (w == 0) break;
      pos += 2 + static_cast<size_t>(w);
    }
    return {-1, 0};
  }
  // A change of the index behind the record manager's back: the entry
  // (from, from_ref) deleted when from is not null, (to, to_ref) inserted
  // when to is not null.
  bool change(btree_handle* h, const std::string* from, int32_t from_ref, const std::string* to, int32_t to_ref) {
    const isam_unit_checks_off damaging_on_purpose;
    if (isambegin(db) != 1) return false;
    bool ok = true;
    if (from != nullptr)
      ok = cbtdelete(h, reinterpret_cast<const uint8_t*>(from->data()), static_cast<int16_t>(from->size()), from_ref) == 1;
    if (ok && to != nullptr)
      ok = cbtinsert(h, reinterpret_cast<const uint8_t*>(to->data()), static_cast<int16_t>(to->size()), to_ref, 1) == 1;
    return isamend(db) == 1 && ok;
  }
};

std::string size_key(int16_t len) {
  return {static_cast<char>(0xFF), static_cast<char>((len >> 8) & 0xFF), static_cast<char>(len & 0xFF)};
}
std::string address_key(int32_t at) {
  return {static_cast<char>(0xFE), static_cast<char>((at >> 24) & 0xFF), static_cast<char>((at >> 16) & 0xFF),
          static_cast<char>((at >> 8) & 0xFF), static_cast<char>(at & 0xFF)};
}

TEST(IsamDbCheckKeepingNoEntry, FindsWhatTheCheckKeepingEveryEntryFinds) {
  // Each damage on databases of several seeds: the check that keeps no
  // entry names the same faults as the one that keeps the tree's entries,
  // and both find the damage.
  struct damage {
    const char* what;
    bool (*apply)(random_db& r, const std::string& t, int32_t at);
  } cases[] = {
      {"none", [](random_db&, const std::string&, int32_t) { return true; }},
      {"a Title key removed",
       [](random_db& r, const std::string& t, int32_t at) {
         const std::string k = r.title_key(t);
         return r.change(isamhandle(r.title), &k, at, nullptr, 0);
       }},
      {"a second Title key for a record",
       [](random_db& r, const std::string& t, int32_t at) {
         const std::string k = r.title_key(t, "x");
         return r.change(isamhandle(r.title), nullptr, 0, &k, at);
       }},
      {"a Title key naming the inside of its record",
       [](random_db& r, const std::string& t, int32_t at) {
         const std::string k = r.title_key(t);
         return r.change(isamhandle(r.title), &k, at, &k, at + 3);
       }},
      {"a Title key unlike its record's",
       [](random_db& r, const std::string& t, int32_t at) {
         const std::string k = r.title_key(t), other = r.title_key(t, "zz");
         return r.change(isamhandle(r.title), &k, at, &other, at);
       }},
      {"an Item key removed",
       [](random_db& r, const std::string& t, int32_t at) {
         const char* tk[] = {t.c_str(), nullptr};
         char* values[4];
         char buffer[32768];
         if (isamfind(r.db, r.title, tk) != 2 || isamread(r.db, r.title, values, buffer, sizeof buffer) != 1) return false;
         const char* ik[] = {values[0], t.c_str(), nullptr};
         if (isamfind(r.db, r.item, ik) != 2) return false;
         const std::string k = random_db::cursor_key(r.item);
         return r.change(isamhandle(r.item), &k, at, nullptr, 0);
       }},
      {"a record's Title changed in the data file",
       [](random_db& r, const std::string&, int32_t at) {
         // The byte after the Item field and its zero: the Title's first.
         put_bytes(r.host, at + 4, "Q");
         return true;
       }},
      {"a free chunk's size key removed",
       [](random_db& r, const std::string&, int32_t) {
         const auto c = r.a_free_chunk();
         const std::string k = size_key(c.second);
         return c.first > 0 && r.change(r.db->free_space, &k, c.first, nullptr, 0);
       }},
      {"a free chunk's address key removed",
       [](random_db& r, const std::string&, int32_t) {
         const auto c = r.a_free_chunk();
         const std::string k = address_key(c.first);
         return c.first > 0 && r.change(r.db->free_space, &k, c.second, nullptr, 0);
       }},
      {"a size key of the wrong size",
       [](random_db& r, const std::string&, int32_t) {
         const auto c = r.a_free_chunk();
         const std::string k = size_key(c.second), other = size_key(static_cast<int16_t>(c.second + 1));
         return c.first > 0 && r.change(r.db->free_space, &k, c.first, &other, c.first);
       }},
      {"a free chunk marked as a record",
       [](random_db& r, const std::string&, int32_t) {
         const auto c = r.a_free_chunk();
         if (c.first <= 0) return false;
         put_word(r.host, c.first, c.second);
         return true;
       }},
      {"a key of no index",
       [](random_db& r, const std::string& t, int32_t at) {
         const std::string k = std::string(1, '\x07') + t;
         return r.change(r.db->free_space, nullptr, 0, &k, at);
       }},
      {"a record cut by a zero length word",
       [](random_db& r, const std::string&, int32_t at) {
         put_word(r.host, at, 0);
         return true;
       }},
  };
  temp_drive drive;
  int made = 0;
  for (unsigned seed : {1u, 2u, 3u}) {
    for (const damage& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed));
      const std::string name = "R" + std::to_string(made++);
      random_db r(drive, name, seed);
      ASSERT_TRUE(r.made()) << isamerr;
      ASSERT_TRUE(db_check(r.db).faults.empty()) << faults_text(db_check(r.db));
      const std::string t = r.titles[r.titles.size() / 2];
      const int32_t at = r.address_of(t);
      ASSERT_GT(at, 0);
      ASSERT_TRUE(c.apply(r, t, at));
      const db_check_result kept_none = db_check(r.db), kept_all = db_check_with_entries(r.db);
      expect_same_check(kept_none, kept_all);
      EXPECT_EQ(kept_none.faults.empty(), std::string(c.what) == "none") << faults_text(kept_none);
    }
    isamexit();
  }
}

// An order of the caller's own: default_compare's, under another name.
int folding_compare(const uint8_t* a, int16_t la, const uint8_t* b, int16_t lb) { return default_compare(a, la, b, lb); }

TEST(IsamDbCheckKeepingNoEntry, AKeyEqualToItsRecordsUnderItsOrderIsSoundWhateverItsBytes) {
  // A record's Title changed only in case under its keys: the keys stay
  // equal to the record's under an order that folds case (the default, or
  // one of the caller's own, which the check knows nothing of), and differ
  // under the exact order.
  struct order {
    const char* what;
    btree_compare compare;
    bool sound;
  } cases[] = {
      {"the default order", nullptr, true},
      {"an order of the caller's own", folding_compare, true},
      {"the exact order", exact_compare, false},
  };
  temp_drive drive;
  int made = 0;
  for (const order& c : cases) {
    SCOPED_TRACE(c.what);
    {
      random_db r(drive, "CASE" + std::to_string(made++), 7, c.compare);
      ASSERT_TRUE(r.made()) << isamerr;
      ASSERT_TRUE(db_check(r.db).faults.empty()) << faults_text(db_check(r.db));
      const std::string t = r.titles[r.titles.size() / 3];
      const int32_t at = r.address_of(t);
      ASSERT_GT(at, 0);
      ASSERT_EQ(read_host_file(r.host)[static_cast<size_t>(at) + 4], 't');
      put_bytes(r.host, at + 4, "T");  // in both indexes' keys: each holds the Title
      const db_check_result kept_none = db_check(r.db);
      EXPECT_EQ(kept_none.faults.empty(), c.sound) << faults_text(kept_none);
      expect_same_check(kept_none, db_check_with_entries(r.db));
    }
    isamexit();
  }
}

}  // namespace
