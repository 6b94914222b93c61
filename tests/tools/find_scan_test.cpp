// Find word from a scan of the data file: on random databases the record
// found is the one the walk through the Title index reaches, in both
// directions, from every record, for new searches, under both comparisons;
// what a scan learned is dropped when the database changes; matches begin
// only where a character begins.
#include "tools/find_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/glyphs.h"
#include "shell/note_db.h"
#include "storage/verify/unit_check.h"
#include "support/session.h"
#include "support/temp_dir.h"
#include "tools/sjis_search.h"
#include "tools/find_model.h"

namespace {

struct find_scan_test : ::testing::Test {
  temp_drive drive;
  session s;
  note_db db{};
  void SetUp() override {
    note_db_construct(&db);
    find_scan_forget();
  }
  void TearDown() override {
    find_scan_forget();
    note_db_destroy(&db, 0);
  }
  void make(const char* name, char letter) {
    ASSERT_EQ(note_create(&db, name, letter), 1);
    ASSERT_EQ(note_open(&db, name, "Title"), 1);
  }
  void add(const std::string& title, const std::string& note) {
    rec_fields[0] = const_cast<char*>(" ");
    rec_fields[1] = const_cast<char*>(title.c_str());
    rec_fields[2] = const_cast<char*>(note.c_str());
    ASSERT_EQ(note_add(&db), 1);
  }
  // Address of the current record of the Title index.
  int32_t here() {
    int32_t a = 0;
    EXPECT_EQ(cbtcurrent(isamhandle(db.index), &a), 1);
    return a;
  }
  // The walk: examine records from the current one in the direction until
  // one matches; the header ends an upward walk. Its address, or 0.
  int32_t walk(const std::string& word, bool titles_only, bool down) {
    for (;;) {
      if (note_read_current(&db) != 1) return 0;
      if (holds(rec_fields[1], word) || (!titles_only && holds(rec_fields[2], word))) return here();
      const int r = down ? isamnext(db.database, db.index) : isamprev(db.database, db.index);
      if (r != 1 || (!down && note_is_header(&db))) return 0;
    }
  }
  // Every record's place, header first, in Title order.
  std::vector<find_spot> places() {
    std::vector<find_spot> out;
    for (int r = isamfirst(db.database, db.index); r == 1; r = isamnext(db.database, db.index)) {
      uint8_t key[512];
      int len = 0;
      find_spot f;
      EXPECT_EQ(isamcurrentkey(db.database, db.index, key, sizeof key, &len, &f.address), 1);
      f.key.assign(reinterpret_cast<char*>(key), static_cast<size_t>(len));
      out.push_back(f);
    }
    return out;
  }
  void go(const find_spot& f) {
    ASSERT_EQ(isamgoto(db.database, db.index, reinterpret_cast<const uint8_t*>(f.key.data()),
                       static_cast<int>(f.key.size()), f.address),
              1);
  }
  int32_t scanned(const std::string& word, bool titles_only, bool down, const find_spot* from) {
    find_spot hit;
    const int r = find_scan(&db, word.c_str(), titles_only, down, from, &hit, nullptr, nullptr);
    EXPECT_GE(r, 0) << isamerr;
    return r == 1 ? hit.address : 0;
  }
};

using FindScan = find_scan_test;

TEST_F(FindScan, FindsTheRecordTheTitleOrderWalkFinds) {
  std::mt19937 rng(2024);
  int found = 0, missed = 0;
  for (int round = 0; round < 8; ++round) {
    const char letter = round % 2 == 0 ? 'S' : 'N';
    SCOPED_TRACE(std::string("round ") + std::to_string(round) + ", case letter " + letter);
    const std::string name = "r" + std::to_string(round);
    make(name.c_str(), letter);
    const int records = static_cast<int>(rng() % 40);
    for (int i = 0; i < records; ++i) add(random_text(rng, 3), random_text(rng, 6));
    // Deleted records leave free chunks the scan must pass over.
    for (int i = 0; i < records / 5; ++i) {
      note_to_first(&db);
      for (unsigned k = rng() % static_cast<unsigned>(records); k > 0; --k) isamnext(db.database, db.index);
      if (isamstate(db.index) == 1 && !note_is_header(&db)) note_delete_for_replace(&db);
    }
    const std::vector<find_spot> all = places();
    for (int w = 0; w < 12; ++w) {
      const std::string word = random_word(rng);
      for (bool titles_only : {false, true}) {
        SCOPED_TRACE("word " + ::testing::PrintToString(word) + (titles_only ? ", titles only" : ""));
        // A new search: from the first note down.
        note_to_first(&db);
        const int32_t expect = walk(word, titles_only, true);
        EXPECT_EQ(scanned(word, titles_only, true, nullptr), expect);
        (expect != 0 ? found : missed) += 1;
        // Repeats from every record, the header included: the walk starts
        // one step away from it.
        for (const find_spot& from : all) {
          for (bool down : {true, false}) {
            go(from);
            const int r = down ? isamnext(db.database, db.index) : isamprev(db.database, db.index);
            const bool stepped = r == 1 && (down || !note_is_header(&db));
            const int32_t want = stepped ? walk(word, titles_only, down) : 0;
            EXPECT_EQ(scanned(word, titles_only, down, &from), want)
                << (down ? "down" : "up") << " from " << from.address;
          }
        }
      }
    }
    note_close(&db);
  }
  EXPECT_GT(found, 20) << "the words are chosen so that many searches find something";
  EXPECT_GT(missed, 20);
}

TEST_F(FindScan, ADatabaseOfManyBlocksGivesTheWalksRecordToo) {
  // Big enough for the scan to read several blocks and pass over those
  // without the word; the records in Title order are read once, and each
  // search is checked against walking that list.
  std::mt19937 rng(77);
  make("big", 'S');
  {
    // 9000 units: the checking build (make debug) would walk the growing
    // database twice for each; the searches below are what is tested.
    const isam_unit_checks_off large_setup;
    for (int i = 0; i < 9000; ++i) add(random_text(rng, 3), random_text(rng, 6) + std::string(90, '.'));
  }
  add("\x83\x41\x83\x43", "rare");  // words found in one block only
  add("zz", "\x95\x5c rare");
  struct rec {
    find_spot place;
    std::string title, note;
  };
  std::vector<rec> order;
  for (int r = isamfirst(db.database, db.index); r == 1; r = isamnext(db.database, db.index)) {
    uint8_t key[512];
    int len = 0;
    rec x;
    ASSERT_EQ(isamcurrentkey(db.database, db.index, key, sizeof key, &len, &x.place.address), 1);
    x.place.key.assign(reinterpret_cast<char*>(key), static_cast<size_t>(len));
    ASSERT_EQ(note_read_current(&db), 1);
    x.title = rec_fields[1];
    x.note = rec_fields[2] != nullptr ? rec_fields[2] : "";
    order.push_back(x);
  }
  ASSERT_GT(read_host_file(drive.at("BIG.DB")).size(), 3u * 256 * 1024);

  // A scan that has run long enough ticks at every block it reads.
  int ticks = 0;
  const double saved = find_tick_after;
  find_tick_after = 0;
  find_spot hit;
  EXPECT_EQ(find_scan(&db, "never", false, true, nullptr, &hit, [](void* n) { ++*static_cast<int*>(n); }, &ticks), 0);
  find_tick_after = saved;
  EXPECT_GE(ticks, 3);
  find_scan_forget();

  // order[0] is the header record: the walk never examines it.
  for (const std::string word : {"rare", "\x83\x43", "\x95\x5c", "\x88\x9f", "ab", "zz"}) {
    for (bool titles_only : {false, true}) {
      SCOPED_TRACE("word " + ::testing::PrintToString(word) + (titles_only ? ", titles only" : ""));
      auto match = [&](size_t i) {
        return holds(order[i].title.c_str(), word) || (!titles_only && holds(order[i].note.c_str(), word));
      };
      for (size_t start = 0; start < order.size(); start += 197) {
        for (bool down : {true, false}) {
          int32_t want = 0;
          if (down) {
            for (size_t i = start + 1; i < order.size() && want == 0; ++i)
              if (match(i)) want = order[i].place.address;
          } else {
            for (size_t i = start; i > 1 && want == 0; --i)
              if (match(i - 1)) want = order[i - 1].place.address;
          }
          EXPECT_EQ(scanned(word, titles_only, down, &order[start].place), want)
              << (down ? "down" : "up") << " from record " << start;
        }
      }
    }
  }
}

TEST_F(FindScan, AChangeOfTheDatabaseIsSeenByTheNextSearch) {
  make("memo", 'S');
  add("one", "x");
  add("two", "word");
  EXPECT_NE(scanned("word", false, true, nullptr), 0);
  const std::vector<find_spot> before = places();
  EXPECT_EQ(scanned("word", false, false, &before.back()), 0) << "nothing before two";
  add("aaa", "word too");  // before two in Title order
  const std::vector<find_spot> after = places();
  EXPECT_EQ(scanned("word", false, true, nullptr), after[1].address) << "the new record is found first";
  ASSERT_EQ(isamgoto(db.database, db.index, reinterpret_cast<const uint8_t*>(after[1].key.data()),
                     static_cast<int>(after[1].key.size()), after[1].address),
            1);
  note_delete_for_replace(&db);
  EXPECT_EQ(scanned("word", false, true, nullptr), places().back().address) << "the deleted record is not found";
}

TEST_F(FindScan, MatchesBeginWhereACharacterBegins) {
  struct match_case {
    const char* text;
    const char* word;
    bool found;
  } cases[] = {
      {"\x82\x88\x9f\x40", "\x88\x9f", false},          // ｈ檗 does not hold 亜
      {"\x9f\x40", "@", false},                         // 檗's trail byte
      {"\x95\x5c\x8e\xa6", "\\", false},                // 表示
      {"\x83\x41\x83\x43\x83\x45", "E", false},         // アイウ
      {"\x83\x41\x83\x43\x83\x45", "\x83\x43", true},   // イ
      {"a\x88\x9f", "\x88\x9f", true},                  // after a single-byte character
      {"\xb1\x88\x9f", "\x88\x9f", true},               // after a half-width katakana
      {"\x82\x88\x9f\x40\x88\x9f", "\x88\x9f", true},   // the second occurrence begins a character
      {"AbE", "E", true},
      {"abe", "E", false},                              // letter case counts
      {"x\x88", "\x88", true},                          // a lead byte at the end stands alone
      {"", "a", false},
  };
  for (const match_case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)) + " / " + ::testing::PrintToString(std::string(c.word)));
    const size_t n = std::strlen(c.text);
    EXPECT_EQ(sjis_find(c.text, n, c.word, std::strlen(c.word)) != nullptr, c.found);
    EXPECT_EQ(holds(c.text, c.word), c.found) << "the test's own definition agrees";
    // The same text as the Title, and as the Note, of a stored record.
    for (int field : {1, 2}) {
      std::string bytes = std::string(" ") + '\0' + (field == 1 ? c.text : "t") + '\0' + (field == 2 ? c.text : "") + '\0';
      EXPECT_EQ(find_in_record(bytes.data(), static_cast<int>(bytes.size()), c.word, std::strlen(c.word), false),
                c.found);
      EXPECT_EQ(find_in_record(bytes.data(), static_cast<int>(bytes.size()), c.word, std::strlen(c.word), true),
                c.found && field == 1);
    }
  }
}

}  // namespace
