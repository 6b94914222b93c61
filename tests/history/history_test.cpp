// The history module on its own: events recorded and read back by Title and
// kind, dates, pruning with a fixed clock, its file names, and the files it
// refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history/history.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "storage/isam/isam.h"
#include "support/temp_dir.h"

namespace {

// Records events through a fixture that opens one history on a temporary drive, then checks what
// the query calls return. An event takes its time from the test clock, so the clock has to be set
// before each record whose time matters, and pruning measures age from the same clock. Expected
// times are written as offsets from one base second. The tests of time texts, file names and
// refused files do without the fixture and open a history themselves where they need one.
constexpr int64_t T0 = 1767433200;  // 2026-01-03T09:40:00Z
const char NOTEBOOK[] = "C:\\MEMO.DB";

struct history_fixture : ::testing::Test {
  temp_drive drive;
  history* h = nullptr;
  void SetUp() override {
    clock_set_for_test(static_cast<time_t>(T0));
    std::string problem;
    h = history_open(NOTEBOOK, -1, false, problem);
    ASSERT_NE(h, nullptr) << problem;
  }
  // Runs even when SetUp or the test body stopped at a failed ASSERT, so h may be null here. The
  // clock setting outlives the fixture object and has to be reset for the next test.
  void TearDown() override {
    history_close(h);
    clock_set_for_test(0);
  }
  // history_record takes no time argument, so the clock is moved first, and it stays at t after
  // the call. A failed ASSERT leaves only this helper, not the test that called it.
  void record_at(int64_t t, char kind, const char* title, const char* note) {
    clock_set_for_test(static_cast<time_t>(t));
    ASSERT_EQ(history_record(h, kind, title, note), 1);
  }
  // "kind time-offset note" of each event of the Title, newest first.
  std::vector<std::string> versions(const char* title) {
    std::vector<history_event> v;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(history_versions(h, title, v), 1);
    std::vector<std::string> out;
    // A deletion at T0 + 20 with the note "two\n" becomes "D 20 two\n"; the note's own newline
    // stays in the text.
    for (const auto& e : v) out.push_back(std::string(1, e.kind) + " " + std::to_string(e.time - T0) + " " + e.note);
    return out;
  }
  std::vector<std::string> deleted() {
    std::vector<history_event> v;
    EXPECT_EQ(history_deleted(h, v), 1);
    std::vector<std::string> out;
    for (const auto& e : v) out.push_back(e.title + " " + std::to_string(e.time - T0));
    return out;
  }
};

using HistoryEvents = history_fixture;

TEST_F(HistoryEvents, VersionsOfATitleAreItsEventsNewestFirstAndNoOtherTitles) {
  record_at(T0, HISTORY_ADDED, "apple", "one\n");
  record_at(T0 + 5, HISTORY_ADDED, "apples", "other\n");  // a longer Title sorts right after
  record_at(T0 + 10, HISTORY_CHANGED, "apple", "two\n");
  record_at(T0 + 20, HISTORY_DELETED, "apple", "two\n");
  record_at(T0 + 30, HISTORY_ADDED, "Apple", "case\n");  // exact Titles: another note
  EXPECT_EQ(versions("apple"), (std::vector<std::string>{"D 20 two\n", "C 10 two\n", "A 0 one\n"}));
  EXPECT_EQ(versions("apples"), (std::vector<std::string>{"A 5 other\n"}));
  EXPECT_EQ(versions("Apple"), (std::vector<std::string>{"A 30 case\n"}));
  // A mere prefix of recorded Titles and a Title never recorded both give an empty list with
  // result 1, which versions() checks: finding no events is not a failure.
  EXPECT_TRUE(versions("appl").empty());
  EXPECT_TRUE(versions("banana").empty());
}

TEST_F(HistoryEvents, EventsOfOneSecondKeepTheirOrder) {
  // A fixed clock: every event in the same second, as a quick run makes them.
  const std::vector<std::string> notes = {"1\n", "2\n", "3\n", "4\n", "5\n"};
  for (const auto& n : notes) record_at(T0, HISTORY_CHANGED, "same", n.c_str());
  // The direct neighbour of "same" in byte order, so looking for the newest event of "same" must
  // not run into it.
  record_at(T0, HISTORY_CHANGED, "samf", "other\n");
  std::vector<history_event> v;
  ASSERT_EQ(history_versions(h, "same", v), 1);
  ASSERT_EQ(v.size(), notes.size());
  for (size_t i = 0; i < v.size(); ++i) {
    EXPECT_EQ(v[i].note, notes[notes.size() - 1 - i]) << "newest first";
    // Serials count up from 0 within the second: with five events, v[0] is note "5\n" with serial
    // 4 and v[4] is note "1\n" with serial 0.
    EXPECT_EQ(v[i].serial, static_cast<int>(notes.size() - 1 - i));
  }
}

TEST_F(HistoryEvents, DeletedNotesAreListedNewestFirst) {
  record_at(T0, HISTORY_ADDED, "a", "x\n");
  record_at(T0 + 1, HISTORY_DELETED, "b", "gone b\n");
  record_at(T0 + 2, HISTORY_CHANGED, "c", "y\n");
  record_at(T0 + 3, HISTORY_DELETED, "a", "x\n");
  // The added event of "a" and the changed event of "c" are left out; "a" was deleted two seconds
  // after "b" and so comes first.
  EXPECT_EQ(deleted(), (std::vector<std::string>{"a 3", "b 1"}));
}

TEST_F(HistoryEvents, TheSpanOfATitleIsItsFirstAndLastEvent) {
  struct span_case {
    const char* title;
    int found;
    int64_t first, last;
  };
  record_at(T0 + 100, HISTORY_ADDED, "b", "");
  record_at(T0 + 200, HISTORY_CHANGED, "b", "");
  record_at(T0 + 300, HISTORY_CHANGED, "b", "");
  record_at(T0 + 50, HISTORY_ADDED, "c", "");  // the last Title of the index
  record_at(T0 + 70, HISTORY_ADDED, "a", "");
  // "a" begins the index, "b" has neighbours on both sides and "c" ends it. Of the Titles not
  // found, "" sorts before all of them, "bb" between "b" and "c", and "d" after the last.
  for (const span_case& c : std::vector<span_case>{
           {"a", 1, 70, 70}, {"b", 1, 100, 300}, {"c", 1, 50, 50}, {"bb", 0, 0, 0}, {"", 0, 0, 0}, {"d", 0, 0, 0}}) {
    int64_t first = 0, last = 0;
    EXPECT_EQ(history_span(h, c.title, first, last), c.found) << c.title;
    if (c.found == 1) {
      EXPECT_EQ(first - T0, c.first) << c.title;
      EXPECT_EQ(last - T0, c.last) << c.title;
    }
  }
}

TEST_F(HistoryEvents, ATitleLongerThanTheKeyAllowsIsKeptCut) {
  const std::string long_title(600, 'x');
  record_at(T0, HISTORY_ADDED, long_title.c_str(), "n\n");
  std::vector<history_event> v;
  // The lookup gets the uncut Title, so it has to shorten it the same way as recording did to find
  // the event.
  ASSERT_EQ(history_versions(h, long_title.c_str(), v), 1);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].title, std::string(HISTORY_TITLE_MAX, 'x'));
  // A double-byte character is never cut in two.
  std::string sjis;
  while (sjis.size() < HISTORY_TITLE_MAX + 10) sjis += "\x82\xA0";
  // The single byte in front puts every lead byte at an odd offset. With an even limit, say 10,
  // "a" and four pairs fill 9 bytes and the tenth would be a lead byte without its trail, so the
  // cut falls one byte short of the limit.
  sjis = "a" + sjis;
  record_at(T0, HISTORY_ADDED, sjis.c_str(), "n\n");
  ASSERT_EQ(history_versions(h, sjis.c_str(), v), 1);
  // v still held the event of the previous lookup, so a size of 1 also shows that the call
  // replaces the vector's contents.
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].title.size(), HISTORY_TITLE_MAX - 1);
}

TEST_F(HistoryEvents, EveryEventGrowsTheFilesByItsTextAndAFixedAmount) {
  // Grown by the longest note, then the same count of short ones: the
  // difference is the text, nothing that grows with the history's size.
  std::vector<long> growth;
  for (const size_t note : {size_t(10), size_t(1000)}) {
    const std::string before_data = read_host_file(drive.at("MEMO.HDB"));
    for (int i = 0; i < 200; ++i) {
      // Both prefixes have five characters and the numbers four, so every Title is 9 bytes long
      // and only the notes differ between the two rounds.
      const std::string title = (note < 100 ? "short" : "long-") + std::to_string(1000 + i);
      record_at(T0 + i, HISTORY_ADDED, title.c_str(), std::string(note, 'n').c_str());
    }
    // Closed before measuring, so that the file holds all that was recorded; the reopened history
    // serves the next round and TearDown.
    history_close(h);
    h = nullptr;
    growth.push_back(static_cast<long>(read_host_file(drive.at("MEMO.HDB")).size() - before_data.size()));
    std::string problem;
    h = history_open(NOTEBOOK, -1, false, problem);
    ASSERT_NE(h, nullptr) << problem;
  }
  EXPECT_EQ(growth[1] - growth[0], 200L * (1000 - 10)) << "the data file grows by the notes' text";
  // The limit is 58 bytes per event, 11600 for the round, of which the note takes 10.
  EXPECT_LE(growth[0], 200L * (10 + 8 + 40)) << "and a fixed amount per event";
}

TEST(HistoryTime, IsoTextsReadBackAndOthersAreRefused) {
  struct time_case {
    const char* text;
    bool good;
    int64_t time;
  };
  for (const time_case& c : std::vector<time_case>{{"2026-01-03T09:40:00Z", true, T0},
                                                  {"1970-01-01T00:00:00Z", true, 0},
                                                  {"2026-01-03T09:40:00", false, 0},
                                                  {"2026-02-30T09:40:00Z", false, 0},
                                                  {"2026-01-03 09:40:00Z", false, 0},
                                                  {"2026-01-03T09:40:00Zx", false, 0},
                                                  {"", false, 0}}) {
    // Starts at -1 so that the expected 0 of the 1970 text can only come from the call.
    int64_t t = -1;
    EXPECT_EQ(history_parse_time(c.text, t), c.good) << c.text;
    if (c.good) {
      EXPECT_EQ(t, c.time) << c.text;
      EXPECT_EQ(history_time_text(t), c.text);
    }
  }
}

using HistoryPrune = history_fixture;

TEST_F(HistoryPrune, EventsOlderThanTheDaysAreDroppedOfEveryKind) {
  struct prune_case {
    int days;
    long dropped;
    size_t left;
  };
  constexpr int64_t DAY = 86400;
  // The clock stands at T0 + 1 when pruning, so the events are 40, 35, 20, 15, 5 and 0 days old,
  // plus a second. A limit of 30 days drops the first two and one of 10 days the first four, while
  // 0 days drops nothing at all.
  for (const prune_case& c : std::vector<prune_case>{{0, 0, 6}, {100, 0, 6}, {30, 2, 4}, {10, 4, 2}, {1, 5, 1}}) {
    SCOPED_TRACE("days " + std::to_string(c.days));
    // Each case needs the same six events, so the history left by SetUp or the previous case is
    // closed and its files are removed.
    history_close(h);
    for (const char* f : {"MEMO.HDB", "MEMO.HIX"}) std::remove(drive.at(f).c_str());
    std::string problem;
    h = history_open(NOTEBOOK, -1, false, problem);
    ASSERT_NE(h, nullptr) << problem;
    record_at(T0 - 40 * DAY, HISTORY_ADDED, "old", "1\n");
    record_at(T0 - 35 * DAY, HISTORY_DELETED, "old", "1\n");
    record_at(T0 - 20 * DAY, HISTORY_ADDED, "mid", "2\n");
    record_at(T0 - 15 * DAY, HISTORY_CHANGED, "mid", "3\n");
    record_at(T0 - 5 * DAY, HISTORY_DELETED, "mid", "3\n");
    record_at(T0, HISTORY_ADDED, "new", "4\n");
    clock_set_for_test(static_cast<time_t>(T0 + 1));
    EXPECT_EQ(history_prune(h, c.days), c.dropped);
    size_t left = 0;
    EXPECT_EQ(history_each(h, [&](const history_event& e) {
                ++left;
                // With 0 days the bound would be T0 + 1, which none of the kept events reaches.
                if (c.days > 0) {
                  EXPECT_GE(e.time, T0 + 1 - c.days * DAY) << e.title;
                }
                return true;
              }),
              1);
    EXPECT_EQ(left, c.left);
  }
}

// The history's files are NAME.HDB and NAME.HIX (its journal NAME.HJN) beside
// NAME.DB: never a file of the notebook, and never listed with *.DB.
TEST(HistoryFiles, TheHistoryOfANotebookHasItsOwnThreeNames) {
  temp_drive drive;
  std::string data, index;
  ASSERT_TRUE(isamfilenames(history_name("C:\\NOTES\\MEMO.DB").c_str(), data, index));
  EXPECT_EQ(data, "C:\\NOTES\\MEMO.HDB");
  EXPECT_EQ(index, "C:\\NOTES\\MEMO.HIX");
  ASSERT_TRUE(isamfilenames("C:\\NOTES\\MEMO", data, index));
  EXPECT_EQ(data, "C:\\NOTES\\MEMO.DB") << "a notebook's names are as before";
  EXPECT_EQ(index, "C:\\NOTES\\MEMO.IDX");
  std::string problem;
  history* h = history_open(NOTEBOOK, -1, false, problem);
  ASSERT_NE(h, nullptr) << problem;
  // A unit under way keeps its journal beside the history's files.
  ASSERT_EQ(history_begin(h), 1);
  ASSERT_EQ(history_record(h, HISTORY_ADDED, "a", "b\n"), 1);
  ASSERT_EQ(history_end(h), 1);
  EXPECT_EQ(history_close(h), 1);
  EXPECT_TRUE(dos_file_exists("C:\\MEMO.HDB"));
  EXPECT_TRUE(dos_file_exists("C:\\MEMO.HIX"));
  // The notebook's own files are not made by using its history, and the journal is gone once the
  // unit has ended and the history is closed.
  for (const char* f : {"C:\\MEMO.DB", "C:\\MEMO.IDX", "C:\\MEMO.JNL", "C:\\MEMO.HJN"})
    EXPECT_FALSE(dos_file_exists(f)) << f;
}

// A file that is no history, or a damaged or half history, is refused with
// its name in the message and left as it was; reading never creates one.
TEST(HistoryFiles, AForeignOrDamagedHistoryIsRefusedAndLeftAlone) {
  struct bad_case {
    const char* name;
    bool foreign_database;  // an engine database of other fields
    const char* file;       // else: this file written with bytes
    std::string bytes;
    const char* message;
  };
  const std::vector<bad_case> cases = {
      {"other fields", true, nullptr, "", "MEMO.HDB: no history of a notebook"},
      {"garbage data file", false, "MEMO.HDB", std::string(100, '\x7F'), "MEMO.HDB: "},
      {"data file without index file", false, "MEMO.HDB", "", "MEMO.HDB: "},
      {"index file alone", false, "MEMO.HIX", std::string(512, 0), "MEMO.HDB: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_drive drive;
    if (c.foreign_database) {
      const char* fields[] = {"A", "B", nullptr};
      // Created under the very name the history uses, so the open finds a well-formed database and
      // has to refuse it for its fields.
      isam_db* db = isamcreate("C:\\MEMO.HDB", 512, fields, nullptr);
      ASSERT_NE(db, nullptr);
      ASSERT_EQ(isamclose(db), 1);
    } else {
      write_host_file(drive.at(c.file), c.bytes);
    }
    const std::string hdb = read_host_file(drive.at("MEMO.HDB"));
    const std::string hix = read_host_file(drive.at("MEMO.HIX"));
    // The writable open comes first; the comparison after the loop covers what both attempts did
    // to the files.
    for (const bool reading : {false, true}) {
      std::string problem;
      history* h = history_open(NOTEBOOK, -1, reading, problem);
      EXPECT_EQ(h, nullptr);
      // The EXPECT above lets the test go on, so a history that did open is still closed;
      // otherwise this passes null.
      history_close(h);
      // rfind from position 0 tests for a prefix, so the cases ending in "MEMO.HDB: " leave the
      // reason open. An index file alone is also reported under the data file's name.
      EXPECT_EQ(problem.rfind(c.message, 0), 0u) << problem;
    }
    EXPECT_EQ(read_host_file(drive.at("MEMO.HDB")), hdb);
    EXPECT_EQ(read_host_file(drive.at("MEMO.HIX")), hix);
  }
  temp_drive empty;
  std::string problem;
  EXPECT_EQ(history_open(NOTEBOOK, -1, true, problem), nullptr) << "reading makes no history";
  EXPECT_FALSE(dos_file_exists("C:\\MEMO.HDB"));
  EXPECT_NE(problem, "");
}

}  // namespace
