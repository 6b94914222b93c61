// Find word: new searches of titles and notes or titles only, their repeats
// downwards and upwards, the page drawn around the record found, the
// not-found message, the progress marks, a record manager that fails in the
// middle of a search, and, on random databases, the record found whether the
// walk along the Title index or the scan of the data file decides it.
#include "tools/find.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "browser/browse_page.h"
#include "browser/browser.h"
#include "browser/browser_fixture.h"
#include "console/console.h"
#include "platform/files.h"
#include "support/program_run.h"
#include "tools/find_model.h"
#include "tools/find_scan.h"

namespace {

const std::string NOT_FOUND = U8(u8"見つかりません");

struct find_test : browser_fixture {
  void SetUp() override {
    browser_fixture::SetUp();
    find_word[0] = 0;
    find_titles_only = 0;
    browser_tools.find = find_records;
  }
  // Line 1's message area (the title banner starts further right).
  std::string message() const { return cells(1, 1, 40); }
  // The message area of the last snap.
  std::string snapped_message() const { return dump_line(s->snaps().back(), 1).substr(0, 40); }
};

std::vector<stored_note> word_notes() {
  return {
      {"apple", "red\n"},        {"banana", "a xaby note\n"}, {"cab", "taxi\n"},
      {"dates", "AB in capitals\n"}, {J(u8"表示"), J(u8"ノートの行\n")},
  };
}

using FindWord = find_test;

TEST_F(FindWord, NewSearchesMatchBytesInTitlesAndNotes) {
  struct search_case {
    const char8_t* keys;
    std::string found;  // the title found (Shift-JIS), "" when nothing matches
  } cases[] = {
      {u8"F4 \"ab\" RET", "banana"},    // the note holds xaby, before the title cab
      {u8"S-F4 \"ab\" RET", "cab"},     // titles only: banana's note is skipped
      {u8"F4 \"AB\" RET", "dates"},     // letter case counts
      {u8"S-F4 \"AB\" RET", ""},
      {u8"F4 \"xaby note\" RET", ""},  // Space cannot be typed: the word is xabynote
      {u8"F4 \"ノート\" RET", J(u8"表示")},
      {u8"S-F4 \"\\\\\" RET", ""},  // 0x5C is only the trail byte of 表: no match
      {u8"F4 \"apple\" RET", "apple"},
  };
  show(word_notes());
  for (const search_case& c : cases) {
    SCOPED_TRACE(reinterpret_cast<const char*>(c.keys));
    s->keys(c.keys);
    if (c.found.empty()) s->keys(u8"snap Space");
    EXPECT_EQ(browse(u8"F2"), 97);
    if (!c.found.empty()) {
      EXPECT_EQ(current(), utf8(c.found));
    } else {
      EXPECT_EQ(snapped_message().substr(0, NOT_FOUND.size()), NOT_FOUND);
      EXPECT_EQ(current(), utf8(word_notes().back().title)) << "the last record examined";
    }
    EXPECT_EQ(message(), "") << "line 1 is blank again";
  }
}

TEST_F(FindWord, EverySearchFindsWhatTheRecordByRecordWalkFinds) {
  // Random databases under both comparisons; every search is checked against
  // walking the Title order held in a list. The walk examines at most
  // find_walk_records records before the scan decides: one record, a few,
  // and more than the database holds, so that both and the handover between
  // them are tested. Each word's first search starts without what an earlier
  // scan learned; the later ones may use it.
  std::mt19937 rng(29);
  const long saved_budget = find_walk_records;
  for (char letter : {'S', 'N'}) {
    std::vector<stored_note> notes;
    for (int i = 0; i < 120; ++i) {
      std::string title;
      while (title.empty()) title = random_text(rng, 3);
      notes.push_back({title, random_text(rng, 8)});
    }
    if (constructed) {  // the database of the other comparison goes first
      page_destroy(&page, 0);
      constructed = false;
      note_db_destroy(&db, 0);
      note_db_construct(&db);
    }
    show(notes, letter, 25, letter == 'S' ? "memos" : "memon");
    struct place {
      find_spot spot;
      std::string title, note;
    };
    std::vector<place> order;  // order[0]: the header record
    for (int r = isamfirst(db.database, db.index); r == 1; r = isamnext(db.database, db.index)) {
      place p;
      uint8_t key[512];
      int len = 0;
      ASSERT_EQ(isamcurrentkey(db.database, db.index, key, sizeof key, &len, &p.spot.address), 1);
      p.spot.key.assign(reinterpret_cast<char*>(key), static_cast<size_t>(len));
      ASSERT_EQ(note_read_current(&db), 1);
      p.title = rec_fields[1];
      p.note = rec_fields[2] != nullptr ? rec_fields[2] : "";
      order.push_back(p);
    }
    ASSERT_EQ(order.size(), notes.size() + 1);
    auto here = [&] {
      int32_t a = 0;
      EXPECT_EQ(cbtcurrent(isamhandle(db.index), &a), 1);
      return a;
    };
    for (long budget : {1L, 3L, 4096L}) {
      find_walk_records = budget;
      for (int w = 0; w < 6; ++w) {
        const std::string word = random_word(rng);
        for (bool titles_only : {false, true}) {
          SCOPED_TRACE(std::string("letter ") + letter + ", budget " + std::to_string(budget) + ", word " +
                       ::testing::PrintToString(word) + (titles_only ? ", titles only" : ""));
          auto match = [&](size_t i) {
            return holds(order[i].title.c_str(), word) || (!titles_only && holds(order[i].note.c_str(), word));
          };
          // The record found from `start`, or where a search that finds
          // nothing leaves the index: on the last record examined.
          auto expected = [&](size_t start, bool down) {
            if (down) {
              for (size_t i = start + 1; i < order.size(); ++i)
                if (match(i)) return std::make_pair(true, order[i].spot.address);
              return std::make_pair(false, order.back().spot.address);
            }
            for (size_t i = start; i > 1; --i)
              if (match(i - 1)) return std::make_pair(true, order[i - 1].spot.address);
            return std::make_pair(false, order[1].spot.address);
          };
          find_scan_forget();
          // A new search, where the word can be typed: it starts at the first note.
          const std::string typed = utf8(word);
          if (sjis(std::u8string(typed.begin(), typed.end())) == word) {
            std::string escaped;
            for (char c : typed) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
            const auto [found, address] = expected(0, true);
            s->keys("\"" + escaped + "\" RET" + (found ? "" : " Space"));
            find_records(&page, titles_only ? FIND_TITLES : FIND_ALL);
            EXPECT_EQ(here(), address) << "new search" << (found ? "" : ", nothing found");
            EXPECT_EQ(std::string(find_word), word);
          }
          // Repeats from records spread over the order, the header among them.
          find_word[0] = 0;
          std::strncat(find_word, word.c_str(), FIND_WORD_MAX);
          find_titles_only = titles_only ? 1 : 0;
          for (size_t start = 0; start < order.size(); start += 1 + rng() % 9) {
            for (bool down : {true, false}) {
              const auto [found, address] = expected(start, down);
              const find_spot& f = order[start].spot;
              ASSERT_EQ(isamgoto(db.database, db.index, reinterpret_cast<const uint8_t*>(f.key.data()),
                                 static_cast<int>(f.key.size()), f.address),
                        1);
              page.find_direction = down ? 1 : 0;
              if (!found) s->keys(u8"Space");
              find_records(&page, FIND_AGAIN);
              EXPECT_EQ(here(), address) << (down ? "down" : "up") << " from record " << start
                                         << (found ? "" : ", nothing found");
            }
          }
        }
      }
    }
  }
  find_walk_records = saved_budget;
}

TEST_F(FindWord, ADamagedRecordEndsTheSearchWithTheRecordManagersMessageWhoeverMeetsIt) {
  // t50's length word is made 0 in the data file (neither a record nor a
  // free chunk); only t80 holds the word. The walk meets t50 when it may
  // examine all eighty records, the scan when the walk hands over after one;
  // either way the page is drawn again around the record it stood on. t05 is
  // found before the damage by the walk.
  struct damage_case {
    long budget;
    const char8_t* word;
    bool found;
  } cases[] = {{4096, u8"t80", false}, {1, u8"t80", false}, {4096, u8"t05", true}};
  const long saved_budget = find_walk_records;
  for (const damage_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.budget) + " " + reinterpret_cast<const char*>(c.word));
    find_scan_forget();
    show(numbered_notes(80));
    const char* key[] = {"t50"};
    ASSERT_EQ(isamfind(db.database, db.index, key), 2);
    int32_t address = 0;
    ASSERT_EQ(cbtcurrent(isamhandle(db.index), &address), 1);
    {
      const int fd = ::open(drive.at("MEMO.DB").c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      const char zero[2] = {0, 0};
      ASSERT_EQ(::pwrite(fd, zero, 2, address), 2);
      ::close(fd);
    }
    ASSERT_EQ(note_to_first(&db), 1);
    find_walk_records = c.budget;
    EXPECT_EQ(browse(u8"F4 \"" + std::u8string(c.word) + u8"\" RET" + (c.found ? u8"" : u8" snap Space") + u8" F2"), 97);
    if (c.found) {
      EXPECT_EQ(current(), "t05");
    } else {
      const std::string io_error = utf8(isamerrmsg(7));  // the data file is damaged
      EXPECT_EQ(snapped_message().substr(0, io_error.size()), io_error);
      EXPECT_EQ(current(), "t01") << "where the search started";
    }
    EXPECT_EQ(message(), "");
    page_destroy(&page, 0);
    constructed = false;
    note_db_destroy(&db, 0);
    note_db_construct(&db);
    std::remove(drive.at("MEMO.DB").c_str());
    std::remove(drive.at("MEMO.IDX").c_str());
  }
  find_walk_records = saved_budget;
}

TEST_F(FindWord, HalfCharactersNeverMatch) {
  // Each word's bytes occur in the first three records only across or inside
  // a character; the last record holds each word as whole characters, in its
  // Note only.
  show({{J(u8"ｈ檗")}, {J(u8"表示")}, {J(u8"アイウ")}, {J(u8"弌"), J(u8"亜@\\E") + "\n"}});
  const std::string last = utf8(J(u8"弌"));
  for (const char8_t* word : {u8"亜", u8"@", u8"\\\\", u8"E"}) {
    SCOPED_TRACE(reinterpret_cast<const char*>(word));
    const std::u8string w = u8"\"" + std::u8string(word) + u8"\" RET";
    EXPECT_EQ(browse(u8"F4 " + w + u8" F2"), 97);
    EXPECT_EQ(current(), last) << "found only where it begins a character";
    // Nothing below the last record; above it, only half characters: the
    // search ends on the first record, the last one examined.
    EXPECT_EQ(browse(u8"C-L snap Space F2"), 97);
    EXPECT_EQ(snapped_message().substr(0, NOT_FOUND.size()), NOT_FOUND);
    EXPECT_EQ(current(), last);
    EXPECT_EQ(browse(u8"C-P snap Space F2"), 97);
    EXPECT_EQ(snapped_message().substr(0, NOT_FOUND.size()), NOT_FOUND);
    EXPECT_EQ(current(), utf8(J(u8"ｈ檗")));
    EXPECT_EQ(browse(u8"S-F4 " + w + u8" snap Space F2"), 97);
    EXPECT_EQ(snapped_message().substr(0, NOT_FOUND.size()), NOT_FOUND) << "no Title holds it";
  }
}

TEST_F(FindWord, ARecordTheIndexDoesNotNameIsPassedOverAsTheWalkPassesIt) {
  show({{"a1", "word\n"}, {"a2", "word\n"}, {"a3", "word\n"}});
  // a2's key taken out of the Title index: its record stays in the data file.
  const char* key[] = {"a2"};
  ASSERT_EQ(isamfind(db.database, db.index, key), 2);
  int32_t address = 0;
  ASSERT_EQ(cbtcurrent(isamhandle(db.index), &address), 1);
  const uint8_t k[] = {static_cast<uint8_t>(isamindexnumber(db.index)), 'a', '2', 0};
  ASSERT_EQ(cbtdelete(isamhandle(db.index), k, sizeof k, address), 1);
  EXPECT_EQ(browse(u8"F4 \"word\" RET F2"), 97);
  EXPECT_EQ(current(), "a1");
  EXPECT_EQ(browse(u8"C-L F2"), 97);
  EXPECT_EQ(current(), "a3") << "a2 is not in the Title order";
  EXPECT_EQ(browse(u8"C-P F2"), 97);
  EXPECT_EQ(current(), "a1");
}

TEST_F(FindWord, RepeatsSearchWhatTheLastNewSearchSearched) {
  show(word_notes());
  EXPECT_EQ(browse(u8"S-F4 \"ab\" RET C-P snap Space F2"), 97);
  EXPECT_EQ(snapped_message().substr(0, NOT_FOUND.size()), NOT_FOUND) << "banana's note is not searched";
  EXPECT_EQ(current(), "apple");
  EXPECT_EQ(browse(u8"F4 \"ab\" RET F2"), 97);
  EXPECT_EQ(current(), "banana");
  EXPECT_EQ(browse(u8"C-L F2"), 97);
  EXPECT_EQ(current(), "cab");
  EXPECT_EQ(browse(u8"C-P F2"), 97);
  EXPECT_EQ(current(), "banana") << "titles and notes again";
}

TEST_F(FindWord, TheRecordFoundIsDrawnOnRowFourWithTheMarksOfItsPage) {
  std::vector<stored_note> notes = numbered_notes(30);
  notes[20].item = "\x0E";
  show(notes);
  EXPECT_EQ(browse(u8"F4 \"t20\" RET F2"), 97);
  EXPECT_EQ(current(), "t20");
  EXPECT_EQ(page.cursor_row, 4);
  EXPECT_EQ(title(0), "t16");
  EXPECT_EQ(title(4), "t20");
  EXPECT_EQ(highlight(4), "2-23");
  EXPECT_EQ(highlight(0), "") << "the old cursor row is plain";
  EXPECT_EQ(mark(5), 0x0E) << "t21 is selected";
  EXPECT_EQ(mark(4), ' ');
  EXPECT_EQ(preview_title(), "t20");
  EXPECT_EQ(preview_line(0), "note of t20");

  // Near the top the record is put as low as the records before it allow.
  EXPECT_EQ(browse(u8"F4 \"t02\" RET F2"), 97);
  EXPECT_EQ(page.cursor_row, 1);
  EXPECT_EQ(title(0), "t01");
  EXPECT_EQ(highlight(1), "2-23");
}

TEST_F(FindWord, RepeatsGoDownAndUpFromTheCurrentRecordAndStopAtTheEnds) {
  std::vector<stored_note> notes = numbered_notes(10);
  for (int i : {2, 4, 7}) notes[i].note = "the key is here\n";  // t03, t05, t08
  show(notes);
  struct step_case {
    const char8_t* keys;
    const char* current;
    bool not_found;
  } steps[] = {
      {u8"F4 \"key\" RET", "t03", false},
      {u8"C-L", "t05", false},
      {u8"C-L", "t08", false},
      {u8"C-L", "t10", true},  // no match below: left on the last record examined
      {u8"C-P", "t08", false},
      {u8"C-P", "t05", false},
      {u8"C-P", "t03", false},
      {u8"C-P", "t01", true},  // no match above: the first record, never the header
      {u8"Down Down Down Down Down", "t06", false},
      {u8"C-P", "t05", false},  // from the record before the current one
      {u8"C-L", "t08", false},  // from the record after it
  };
  for (const step_case& c : steps) {
    SCOPED_TRACE(reinterpret_cast<const char*>(c.keys));
    s->keys(c.keys);
    if (c.not_found) s->keys(u8"snap Space");
    const size_t snaps = s->snaps().size();
    EXPECT_EQ(browse(u8"F2"), 97);
    EXPECT_EQ(current(), c.current);
    EXPECT_EQ(s->snaps().size(), snaps + (c.not_found ? 1 : 0));
    if (c.not_found) {
      EXPECT_EQ(snapped_message().substr(0, NOT_FOUND.size()), NOT_FOUND);
    }
    EXPECT_EQ(message(), "");
  }
}

TEST_F(FindWord, RepeatsAtTheEndsOfTheIndexFindNothingAtOnceAndNeverExamineTheHeader) {
  // The header record's note holds the case letter S and commas.
  show({{"S1", "x,\n"}, {"S2", "y,\n"}, {"S3", "z,\n"}});
  EXPECT_EQ(browse(u8"F4 \"S\" RET F2"), 97);
  EXPECT_EQ(current(), "S1");
  EXPECT_EQ(browse(u8"C-P snap Space F2"), 97);
  EXPECT_EQ(snapped_message().substr(0, NOT_FOUND.size()), NOT_FOUND);
  EXPECT_EQ(current(), "S1") << "Ctrl+P on the first record stops before the header";
  EXPECT_EQ(page.cursor_row, 0);

  EXPECT_EQ(browse(u8"End C-L snap Space F2"), 97);
  EXPECT_EQ(snapped_message().substr(0, NOT_FOUND.size()), NOT_FOUND);
  EXPECT_EQ(current(), "S3") << "every record matches, yet Ctrl+L on the last finds nothing";

  // A word only the header holds.
  EXPECT_EQ(browse(u8"Home F4 \"S,\" RET snap Space F2"), 97);
  EXPECT_EQ(snapped_message().substr(0, NOT_FOUND.size()), NOT_FOUND);
  EXPECT_EQ(browse(u8"F4 \"0,\" RET snap Space F2"), 97);
  EXPECT_EQ(snapped_message().substr(0, NOT_FOUND.size()), NOT_FOUND);
  EXPECT_EQ(current(), "S3");
}

TEST_F(FindWord, RepeatsWithoutAWordDoNothing) {
  show(numbered_notes(8));
  EXPECT_EQ(browse(u8"Down Down F2"), 97);
  paint();
  EXPECT_EQ(browse(u8"C-L C-P C-L F2"), 97) << "before any search";
  EXPECT_EQ(current(), "t03");
  for (int y = 2; y <= 24; ++y) EXPECT_EQ(written(y, 1, 80), 0) << y;
  EXPECT_EQ(message(), "");

  // A found word is dropped by a new search left with ESC, or with an empty RET.
  for (const char8_t* cancel : {u8"F4 \"t0\" ESC", u8"S-F4 RET"}) {
    SCOPED_TRACE(reinterpret_cast<const char*>(cancel));
    EXPECT_EQ(browse(u8"F4 \"t05\" RET F2"), 97);
    EXPECT_EQ(current(), "t05");
    s->keys(cancel);
    EXPECT_EQ(browse(u8"F2"), 97);
    EXPECT_EQ(message(), "") << "the prompt is blanked";
    EXPECT_EQ(find_word[0], 0);
    paint();
    EXPECT_EQ(browse(u8"Home C-L C-P F2"), 97);
    EXPECT_EQ(current(), "t01");
    EXPECT_EQ(message(), "");
  }
}

TEST_F(FindWord, ThePromptTakesAtMostSixtyBytes) {
  // 61 typed bytes would find nothing; the 60 taken find the second title.
  show({{"a"}, {std::string(60, 'w') + "x"}});
  EXPECT_EQ(browse(u8"F4 snap \"" + std::u8string(61, u8'w') + u8"x\" RET F2"), 97);
  EXPECT_EQ(dump_line(s->snaps().back(), 1).substr(0, 11), U8(u8"検索語: "));
  EXPECT_EQ(std::string(find_word), std::string(60, 'w'));
  EXPECT_EQ(current(), std::string(60, 'w') + "x");
}

TEST_F(FindWord, ProgressMarksFillLineOneAndAreBlankedEverySixtyRecords) {
  s = std::make_unique<session>();
  struct progress_case {
    int records;
    int marks;
  } cases[] = {{1, 0}, {32, 0}, {33, 1}, {60, 28}, {61, 0}, {92, 0}, {93, 1}, {100, 8}, {120, 28}, {121, 0}};
  const std::string mark = U8(u8"⊃");
  for (const progress_case& c : cases) {
    SCOPED_TRACE(c.records);
    go_to(1, 1);
    write_blanks(80);
    go_to(1, 1);
    int16_t counter = 0;
    for (int i = 0; i < c.records; ++i) find_progress(&counter);
    std::string expected;
    for (int i = 0; i < c.marks; ++i) expected += mark;
    EXPECT_EQ(s->line(1), expected);
  }
}

TEST_F(FindWord, ALongSearchWithoutAMatchShowsOnlyTheNotFoundMessage) {
  show(numbered_notes(150));
  EXPECT_EQ(browse(u8"F4 \"zz\" RET snap Space F2"), 97);
  const std::string line = dump_line(s->snaps().back(), 1);
  EXPECT_EQ(line.substr(0, NOT_FOUND.size()), NOT_FOUND);
  EXPECT_EQ(line.substr(NOT_FOUND.size(), 41), std::string(41, ' ')) << "the marks are blanked before the message";
  EXPECT_EQ(current(), "t99") << "the last record examined";
}

TEST_F(FindWord, AFailingReadEndsTheSearchWithTheRecordManagersMessage) {
  show(numbered_notes(40));
  s->keys(u8"F4 \"zz\" RET");
  // The search's first read (of the data file) fails once.
  browser_tools.find = [](browse_page* page, int how) {
    dos_fault_set(DOS_FAULT_READ, 1);
    find_records(page, how);
    dos_fault_clear();
  };
  EXPECT_EQ(browse(u8"snap Space F2"), 97);
  const std::string shown = snapped_message();
  const std::string io_error = utf8(isamerrmsg(7));  // the data file could not be read
  EXPECT_EQ(shown.substr(0, io_error.size()), io_error) << shown;
  EXPECT_EQ(message(), "");
  EXPECT_GE(page.cursor_row, 0) << "the page is drawn again";
  browser_tools.find = find_records;
  EXPECT_EQ(browse(u8"F4 \"t33\" RET F2"), 97) << "the next search works";
  EXPECT_EQ(current(), "t33");
}

}  // namespace
