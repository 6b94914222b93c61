// The filter (F3): rows, counts and preview after each key; the moves; RET
// onto the chosen note, ESC back to the page as it was; the empty database;
// and a seeded random comparison of the filter set with a plain filter of
// every note in Title order.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "browser/browse_page.h"
#include "browser/filter.h"
#include "browser/filter_set.h"
#include "browser_fixture.h"
#include "console/console.h"
#include "shell/mode_loop.h"
#include "support/note_build.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

// A screen dump taken during the filter, read by lines (narrow layout).
struct shot {
  std::vector<std::string> lines;  // lines[1] is screen line 1
  explicit shot(const std::string& dump) {
    size_t at = 0;
    while (at < dump.size()) {
      const size_t end = dump.find('\n', at);
      lines.push_back(dump.substr(at, end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  // Line 1 up to the banner (three blanks end the message).
  std::string line1() const { return lines.at(1).substr(0, lines.at(1).find("   ")); }
  // Row r's title: after the mark, up to the rule, trailing blanks removed.
  std::string row(int r) const {
    const std::string& l = lines.at(static_cast<size_t>(r) + 2);
    const size_t mark = static_cast<unsigned char>(l[0]) < 0x80 ? 1 : 3;
    const size_t rule = std::min(l.find(U8(u8"│")), l.find(U8(u8"├")));
    std::string t = l.substr(mark, rule - mark);
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
  }
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (int r = 0; r < list_rows && !row(r).empty(); ++r) out.push_back(row(r));
    return out;
  }
  // The preview title (line 2 after the rule).
  std::string preview() const {
    const std::string& l = lines.at(2);
    return l.substr(l.find(U8(u8"│")) + U8(u8"│").size());
  }
  // The row shown in reverse video, -1 when none.
  int highlighted() const {
    for (const std::string& l : lines)
      if (l.starts_with("rev ") && l.ends_with(": 2-23")) return std::stoi(l.substr(4)) - 2;
    return -1;
  }
  // The last word of the key line: "matches/notes".
  std::string count() const {
    const std::string& l = lines.at(static_cast<size_t>(list_rows) + 2);
    return l.substr(l.find_last_of(' ') + 1);
  }
};

using filter_test = browser_fixture;

using strings = std::vector<std::string>;

// ｈ檗 is 82 88 | 9F 40: 亜 (88 9F) and @ (40) occur in its bytes, but not
// where a character starts.
const std::vector<stored_note> SMALL = {
    {"apple", "red fruit\n"},
    {"banana", "long and yellow\n"},
    {"Cherry", "small, red stone\n"},
    {"grape", "grows in bunches\n"},
    {J(u8"東京"), J(u8"晴れのち雨\n")},
    {J(u8"ｈ檗"), "straddle\n"},
};

using BrowserFilter = filter_test;

TEST_F(BrowserFilter, EachKeyShowsTheNotesHoldingEveryWord) {
  const std::vector<std::u8string> all = {u8"apple", u8"banana", u8"Cherry", u8"grape", u8"ｈ檗", u8"東京"};
  struct {
    const char8_t* keys;  // typed after F3
    std::vector<std::u8string> rows;
    const char8_t* line1;
    const char* count;
  } cases[] = {
      {u8"", all, u8"絞込み:", "6/6"},
      {u8"\"app\"", {u8"apple"}, u8"絞込み:app", "1/6"},  // in a Title only
      {u8"\"red\"", {u8"apple", u8"Cherry"}, u8"絞込み:red", "2/6"},  // in Notes only
      {u8"\"an\"", {u8"banana"}, u8"絞込み:an", "1/6"},  // in both
      {u8"\"red stone\"", {u8"Cherry"}, u8"絞込み:red stone", "1/6"},  // two words
      {u8"\"stone  red \"", {u8"Cherry"}, u8"絞込み:stone  red", "1/6"},  // any order, any blanks
      {u8"\"red apple\"", {u8"apple"}, u8"絞込み:red apple", "1/6"},  // one in the Title, one in the Note
      {u8"\"cherry\"", {}, u8"絞込み:cherry  見つかりません", "0/6"},  // letter case counts
      {u8"\"東京\"", {u8"東京"}, u8"絞込み:東京", "1/6"},  // double-byte
      {u8"\"雨\"", {u8"東京"}, u8"絞込み:雨", "1/6"},
      {u8"\"檗\"", {u8"ｈ檗"}, u8"絞込み:檗", "1/6"},
      {u8"\"亜\"", {}, u8"絞込み:亜  見つかりません", "0/6"},  // across a character boundary
      {u8"\"@\"", {}, u8"絞込み:@  見つかりません", "0/6"},  // a trail byte
      {u8"\"appx\" BS", {u8"apple"}, u8"絞込み:app", "1/6"},
      {u8"\"red zz\" BS BS BS BS BS BS", all, u8"絞込み:", "6/6"},
      {u8"\"東京\" BS", {u8"東京"}, u8"絞込み:東", "1/6"},  // BS removes one double-byte character
      {u8"\"亜\" BS", all, u8"絞込み:", "6/6"},  // a double-byte character goes whole
  };
  show(SMALL);
  for (const auto& c : cases) {
    SCOPED_TRACE(reinterpret_cast<const char*>(c.keys));
    s->keys(u8"F3");
    s->keys(c.keys);
    EXPECT_EQ(browse(u8"snap ESC F2"), MODE_ADD);
    const shot during(s->snaps().back());
    strings rows;
    for (const auto& r : c.rows) rows.push_back(U8(r));
    EXPECT_EQ(during.line1(), U8(c.line1));
    EXPECT_EQ(during.rows(), rows);
    EXPECT_EQ(during.count(), c.count);
    EXPECT_EQ(during.preview(), rows.empty() ? "" : rows[0]) << "the first match is current";
  }
}

TEST_F(BrowserFilter, TheMovesGoThroughTheMatchesOnly) {
  // Titles holding "1": t01 t10 .. t19 t21 t31, 13 of 40; 8 list rows.
  show(numbered_notes(40), 'S', 10);
  struct {
    const char8_t* key;
    const char* first_row;
    const char* current;
    int row;
  } steps[] = {
      {u8"\"1\"", "t01", "t01", 0},
      {u8"Down", "t01", "t10", 1},
      {u8"Down", "t01", "t11", 2},
      {u8"Up", "t01", "t10", 1},
      {u8"End", "t14", "t31", 7},
      {u8"Down", "t14", "t31", 7},  // nothing after the last match
      {u8"Home", "t01", "t01", 0},
      {u8"Up", "t01", "t01", 0},    // nothing before the first
      {u8"PgDn", "t01", "t16", 7},  // to the bottom of the page
      {u8"PgDn", "t14", "t31", 7},  // a page on, as far as there are matches
      {u8"PgUp", "t14", "t14", 0},  // to the top of the page
      {u8"PgUp", "t01", "t01", 0},  // a page back, as far as there are matches
      {u8"C-B", "t14", "t31", 7},   // the browser's control keys move as well
      {u8"C-T", "t01", "t01", 0},
      {u8"C-X C-X C-X C-X C-X C-X C-X C-X", "t10", "t17", 7},  // scrolls at the bottom
      {u8"C-E", "t10", "t16", 6},
  };
  s->keys(u8"F3");
  for (const auto& st : steps) s->keys(std::u8string(st.key) + u8" snap");
  EXPECT_EQ(browse(u8"RET F2"), MODE_ADD);
  const std::vector<std::string> snaps = s->snaps();
  ASSERT_EQ(snaps.size(), std::size(steps));
  for (size_t i = 0; i < snaps.size(); ++i) {
    SCOPED_TRACE(reinterpret_cast<const char*>(steps[i].key));
    const shot at(snaps[i]);
    EXPECT_EQ(at.row(0), steps[i].first_row);
    EXPECT_EQ(at.highlighted(), steps[i].row);
    EXPECT_EQ(at.row(steps[i].row), steps[i].current);
    EXPECT_EQ(at.preview(), steps[i].current);
    EXPECT_EQ(at.count(), "13/40");
  }
  // RET: the chosen note is the current record of the full list, on row 4.
  EXPECT_EQ(current(), "t16");
  EXPECT_EQ(page.cursor_row, 4);
  EXPECT_EQ(title(3), "t15");
  EXPECT_EQ(title(4), "t16");
  EXPECT_EQ(highlight(4), "2-23");
  EXPECT_EQ(cells(2, 25, 80), "t16");
  EXPECT_EQ(cells(1, 1, 50), "") << "line 1 is the browser's again";
  EXPECT_EQ(s->line(list_rows + 2).substr(0, 12), browser_key_bar().substr(0, 12));
  EXPECT_EQ(browse(u8"Down F2"), MODE_ADD);
  EXPECT_EQ(current(), "t17") << "the browser goes on from there";
}

TEST_F(BrowserFilter, EscPutsTheBrowserBackAsItWasAndNothingIsWritten) {
  show(numbered_notes(40), 'S', 10);
  EXPECT_EQ(browse(u8"PgDn PgDn Up Space F2"), MODE_ADD);
  const std::string screen = s->text();
  std::vector<std::string> revs;
  for (int l = 1; l <= 10; ++l) revs.push_back(s->rev(l));
  const std::string was = current();
  const int16_t row = page.cursor_row;
  const std::string data = read_host_file(drive.at("MEMO.DB"));
  const std::string index = read_host_file(drive.at("MEMO.IDX"));

  EXPECT_EQ(browse(u8"F3 \"2\" Down PgDn snap ESC F2"), MODE_ADD);
  EXPECT_NE(s->snaps().back().find(U8(u8"絞込み:2")), std::string::npos);
  EXPECT_EQ(s->text(), screen);
  for (int l = 1; l <= 10; ++l) EXPECT_EQ(s->rev(l), revs[static_cast<size_t>(l) - 1]) << l;
  EXPECT_EQ(current(), was);
  EXPECT_EQ(page.cursor_row, row);

  EXPECT_EQ(browse(u8"F3 ESC F3 \"3\" BS BS ESC F3 \"03\" RET F2"), MODE_ADD);
  EXPECT_EQ(current(), "t03");
  EXPECT_EQ(read_host_file(drive.at("MEMO.DB")), data);
  EXPECT_EQ(read_host_file(drive.at("MEMO.IDX")), index);
}

TEST_F(BrowserFilter, RetFindsTheChosenNoteAmongEqualTitles) {
  // Equal keys are ordered by address: without letter case the three abc
  // titles are one key; with it the two abc titles are.
  const std::vector<stored_note> notes = {
      {"abc", "first\n"}, {"ABC", "second\n"}, {"abc", "third\n"}, {"abd", "fourth\n"}};
  struct {
    char letter;
    const char8_t* word;
    const char* note;
    int row;
  } cases[] = {
      {'S', u8"second", "second\n", 1}, {'S', u8"ird", "third\n", 2}, {'S', u8"first", "first\n", 0},
      {'N', u8"second", "second\n", 0}, {'N', u8"ird", "third\n", 2}, {'N', u8"first", "first\n", 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.letter) + " " + reinterpret_cast<const char*>(c.word));
    const std::string name = "eq" + std::to_string(++n);
    show(notes, c.letter, 25, name.c_str());
    EXPECT_EQ(browse(u8"F3 \"" + std::u8string(c.word) + u8"\" RET F2"), MODE_ADD);
    ASSERT_EQ(note_read_current(&db), 1);
    EXPECT_STREQ(rec_fields[2], c.note);
    EXPECT_EQ(page.cursor_row, c.row);
    EXPECT_EQ(highlight(c.row), "2-23");
    TearDown();
    SetUp();
  }
}

TEST_F(BrowserFilter, TheEmptyDatabaseShowsNothingAndEscLeaves) {
  show({});
  const std::string screen = s->text();
  EXPECT_EQ(browse(u8"F3 snap \"a\" snap RET ESC F2"), MODE_ADD);
  const shot opened(s->snaps().at(0));
  EXPECT_EQ(opened.line1(), U8(u8"絞込み:"));
  EXPECT_TRUE(opened.rows().empty());
  EXPECT_EQ(opened.count(), "0/0");
  const shot typed(s->snaps().at(1));
  EXPECT_EQ(typed.line1(), U8(u8"絞込み:a  見つかりません"));
  EXPECT_EQ(s->text(), screen) << "the empty-list screen again";
}

TEST_F(BrowserFilter, TheWideLayoutShowsWideRowsAndNoPreview) {
  std::vector<stored_note> notes = {{std::string(40, 'x') + "wide", "body\n"}, {"short", "wide body\n"}};
  show(notes);
  EXPECT_EQ(browse(u8"C-D"), MODE_REDRAW);
  redraw();
  EXPECT_EQ(browse(u8"F3 \"wide\" Down snap ESC F2"), MODE_ADD);
  const shot at(s->snaps().back());
  EXPECT_EQ(at.lines.at(2), " short");
  EXPECT_EQ(at.lines.at(3), " " + std::string(40, 'x') + "wide");
  EXPECT_NE(std::find(at.lines.begin(), at.lines.end(), "rev 3: 2-45"), at.lines.end());
}

}  // namespace

namespace {

TEST_F(BrowserFilter, F1ShowsTheFiltersKeysAndPutsTheFilterBackAsItWas) {
  show(SMALL);
  EXPECT_EQ(browse(u8"F3 \"red\" Down snap F1 snap RET snap ESC F2"), MODE_ADD);
  const std::vector<std::string> snaps = s->snaps();
  ASSERT_EQ(snaps.size(), 3u);
  const std::string& help = snaps[1];
  EXPECT_EQ(dump_line(help, 1), U8(u8"    絞り込み(F3)のキー"));
  for (const char8_t* key : {u8"BS.", u8"↑,Ctrl+E.", u8"↓,Ctrl+X.", u8"PgUP.", u8"PgDN.", u8"Home,Ctrl+T.",
                             u8"End,Ctrl+B.", u8"RET.", u8"ESC.", u8"F1."})
    EXPECT_NE(help.find(U8(key)), std::string::npos) << U8(key) << "\n" << help;
  // The same screen as before the help: the typed words, the matches with the
  // second one highlighted, its preview, the key line and the banner.
  EXPECT_EQ(snaps[2].substr(snaps[2].find('\n')), snaps[0].substr(snaps[0].find('\n')));
  EXPECT_NE(snaps[2].find(U8(u8"絞込み:red")), std::string::npos) << snaps[2];
  EXPECT_EQ(current(), "apple") << "ESC leaves the browser where it was";
}

// The filter as on a big database: every database counts as one, and the
// numbering goes 16 notes a piece, so that its first page comes from a short
// walk and the rest waits for an idle step.
struct deferred_filter : filter_test {
  int32_t was_from = 0, was_piece = 0, was_walk = 0;
  void SetUp() override {
    filter_test::SetUp();
    was_from = filter_defer_from;
    was_piece = filter_piece_notes;
    was_walk = filter_page_walk_notes;
    filter_defer_from = 1;
    filter_piece_notes = 16;
  }
  void TearDown() override {
    filter_defer_from = was_from;
    filter_piece_notes = was_piece;
    filter_page_walk_notes = was_walk;
    filter_test::TearDown();
  }
  // The snaps the keys (after F3, before ESC) take, deferring or not.
  std::vector<std::string> snaps_of(const std::u8string& keys, bool deferring) {
    filter_defer_from = deferring ? 1 : INT32_MAX;
    const size_t before = s->snaps().size();
    EXPECT_EQ(browse(u8"F3 " + keys + u8" ESC F2"), MODE_ADD);
    filter_defer_from = 1;
    const std::vector<std::string> all = s->snaps();
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }
};

using BrowserFilterDeferred = deferred_filter;

// A dump without its first line (which numbers the dumps).
std::string body(const std::string& dump) { return dump.substr(dump.find('\n')); }
std::vector<std::string> bodies(const std::vector<std::string>& dumps) {
  std::vector<std::string> out;
  for (const std::string& d : dumps) out.push_back(body(d));
  return out;
}

TEST_F(BrowserFilterDeferred, ThePageComesFirstAndTheCountWhenTheWorkBetweenKeysIsDone) {
  // 40 notes t01..t40, 8 rows. Before the idle step the page is the whole
  // answer's first page with "…" for what is not known yet (the matches; the
  // notes too while the numbering runs); after it the screen is the one
  // the filter shows when it does everything at the key.
  show(numbered_notes(40), 'S', 10);
  struct {
    const char8_t* keys;
    const char8_t* pending;  // the count before the idle step; "" when known at once
  } cases[] = {
      {u8"", u8"…/…"},                                // opening: 16 notes numbered
      {u8"\"1\"", u8"…/…"},                           // t01 t10..t16: found among the first 16 numbered
      {u8"\"3\"", u8"…/40"},                          // t03 t13 t23 t30..t34: the walk numbered all
      {u8"idle \"1\"", u8"…/40"},                     // typed after the numbering's end
      {u8"\"1\" \"2\"", u8""},                        // one note: the page is not filled, the answer now
      {u8"\"zz\"", u8""},                             // no note: the whole walk, the answer now
      {u8"\"t\" idle \"0\"", u8"…/40"},               // narrows the known hits of t
      {u8"idle \"t\" BS", u8""},                      // back to no words: every note, known at once
      {u8"\"t\" idle \"0\" BS", u8""},                // back to t, whose hits are kept
      {u8"\"t\" \"0\" BS", u8"…/…"},                  // back to t before its hits were known
      {u8"\"t\" \"0\" \"x\" BS BS BS \"1\"", u8"…/40"},  // t0x read every note, numbering them all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(reinterpret_cast<const char*>(c.keys));
    const std::vector<std::string> whole = snaps_of(std::u8string(c.keys) + u8" snap", false);
    const std::vector<std::string> deferred = snaps_of(std::u8string(c.keys) + u8" snap idle snap", true);
    ASSERT_EQ(whole.size(), 1u);
    ASSERT_EQ(deferred.size(), 2u);
    const shot at_key(deferred[0]), known(whole[0]);
    EXPECT_EQ(at_key.line1(), known.line1());
    EXPECT_EQ(at_key.rows(), known.rows());
    EXPECT_EQ(at_key.highlighted(), known.highlighted());
    EXPECT_EQ(at_key.preview(), known.preview());
    if (*c.pending != 0) {
      EXPECT_EQ(at_key.count(), U8(c.pending));
      EXPECT_NE(known.count().find('/'), std::string::npos);
    } else {
      EXPECT_EQ(body(deferred[0]), body(whole[0])) << "known at the key";
    }
    EXPECT_EQ(body(deferred[1]), body(whole[0])) << "after the idle step, the whole answer's screen";
  }
}

TEST_F(BrowserFilterDeferred, MovesAndRetBeforeTheCountGoThroughTheWholeAnswer) {
  // A move first finishes the work: the screen after it is the one of the
  // same keys without deferring, whatever was pending.
  show(numbered_notes(40), 'S', 10);
  const char8_t* cases[] = {
      u8"Down", u8"End", u8"PgDn", u8"PgDn PgDn", u8"\"1\" End", u8"\"1\" PgDn", u8"\"1\" Down Down",
      u8"\"t\" \"0\" BS End", u8"\"3\" C-B C-T", u8"\"1\" Up",
  };
  for (const char8_t* keys : cases) {
    SCOPED_TRACE(reinterpret_cast<const char*>(keys));
    const std::u8string script = std::u8string(keys) + u8" snap";
    EXPECT_EQ(bodies(snaps_of(script, true)), bodies(snaps_of(script, false)));
  }
  // RET before the count: the chosen note, as without deferring.
  for (const char8_t* keys : {u8"F3 \"1\" Down Down RET F2", u8"F3 End RET F2", u8"F3 \"3\" RET F2"}) {
    SCOPED_TRACE(reinterpret_cast<const char*>(keys));
    filter_defer_from = INT32_MAX;
    EXPECT_EQ(browse(keys), MODE_ADD);
    const std::string chosen = current();
    const int16_t row = page.cursor_row;
    EXPECT_EQ(browse(u8"Home F2"), MODE_ADD);
    filter_defer_from = 1;
    EXPECT_EQ(browse(keys), MODE_ADD);
    EXPECT_EQ(current(), chosen);
    EXPECT_EQ(page.cursor_row, row);
    EXPECT_EQ(browse(u8"Home F2"), MODE_ADD);
  }
  // A resize before the count: the page laid out again from the whole answer.
  std::vector<std::string> resized[2];
  for (int deferring = 0; deferring < 2; ++deferring) {
    TearDown();
    SetUp();
    show(numbered_notes(40), 'S', 10, deferring != 0 ? "rsd" : "rsw");
    const size_t before = s->snaps().size();
    filter_defer_from = deferring != 0 ? 1 : INT32_MAX;
    browse(u8"F3 \"4\" size 90x12 snap ESC F2");
    const std::vector<std::string> all = s->snaps();
    resized[deferring] = bodies({all.begin() + static_cast<std::ptrdiff_t>(before), all.end()});
  }
  ASSERT_EQ(resized[0].size(), 1u);
  EXPECT_EQ(resized[1], resized[0]);
}

TEST_F(BrowserFilterDeferred, ADamagedRecordMetBetweenKeysGivesTheErrorOfTheKey) {
  // The 31st note marked free in the data file: the first page (t01..t08)
  // is read and shown; the examination of every note, between keys or
  // before a move, meets the damage and shows the error the key would have
  // shown, with no match.
  show(numbered_notes(40), 'S', 10);
  filter_set set;
  ASSERT_EQ(filter_build(&set, &db), 1);
  const int32_t at = filter_address(&set, 30);
  std::string data = read_host_file(drive.at("MEMO.DB"));
  const auto w = static_cast<int16_t>(static_cast<uint8_t>(data[static_cast<size_t>(at)]) |
                                      (static_cast<uint8_t>(data[static_cast<size_t>(at) + 1]) << 8));
  data[static_cast<size_t>(at)] = static_cast<char>(-w & 0xFF);
  data[static_cast<size_t>(at) + 1] = static_cast<char>((-w >> 8) & 0xFF);
  write_host_file(drive.at("MEMO.DB"), data);
  for (const char8_t* keys : {u8"\"t\"", u8"\"note\"", u8"idle \"0\""}) {
    SCOPED_TRACE(reinterpret_cast<const char*>(keys));
    const std::u8string k(keys);
    const std::vector<std::string> whole = snaps_of(k + u8" snap", false);
    const std::vector<std::string> deferred = snaps_of(k + u8" snap idle snap", true);
    ASSERT_EQ(deferred.size(), 2u);
    const shot at_key(deferred[0]), failed(whole[0]);
    EXPECT_TRUE(failed.rows().empty()) << whole[0];
    EXPECT_NE(failed.line1(), at_key.line1()) << "the error is not known at the key";
    EXPECT_FALSE(at_key.rows().empty());
    EXPECT_EQ(body(deferred[1]), body(whole[0]));
    EXPECT_EQ(bodies(snaps_of(k + u8" End snap", true)), bodies(snaps_of(k + u8" End snap", false)));
  }
}

TEST_F(BrowserFilterDeferred, AnIndexThatCannotBeWalkedBetweenKeysGivesTheErrorOfTheKey) {
  // The index's last leaf points back to its first: the numbering, finished
  // between keys, ends with the tree's error, as the numbering at the key
  // does, and the error stays while keys are typed.
  show(numbered_notes(90), 'S', 10, "cycle");
  TearDown();  // the database closed
  std::string idx = read_host_file(drive.at("CYCLE.IDX"));
  auto get32 = [&idx](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(idx[at + static_cast<size_t>(i)]);
    return v;
  };
  const uint32_t first = get32(10), last = get32(14);
  ASSERT_NE(first, last);
  for (int i = 0; i < 4; ++i) idx[last * 512 + 8 + static_cast<size_t>(i)] = static_cast<char>(first >> (8 * i));
  write_host_file(drive.at("CYCLE.IDX"), idx);
  // Opened and drawn again as show() does, without building it anew.
  SetUp();
  show_existing(10, "cycle");
  const std::string error = U8(u8"cbtﾚﾍﾞﾙｴﾗｰ");
  struct {
    const char8_t* keys;
    bool met_at_key;  // the numbering reached the damage before the first snap
  } cases[] = {{u8"", false}, {u8"\"n\"", false}, {u8"idle \"n\" \"o\"", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(reinterpret_cast<const char*>(c.keys));
    const std::u8string k(c.keys);
    const std::vector<std::string> whole = snaps_of(k + u8" snap", false);
    const std::vector<std::string> deferred = snaps_of(k + u8" snap idle snap \"x\" snap", true);
    ASSERT_EQ(deferred.size(), 3u);
    EXPECT_NE(whole[0].find(error), std::string::npos) << whole[0];
    EXPECT_EQ(deferred[0].find(error) != std::string::npos, c.met_at_key) << deferred[0];
    if (!c.met_at_key) {
      EXPECT_FALSE(shot(deferred[0]).rows().empty()) << "the first page, read before the damage";
    }
    EXPECT_EQ(body(deferred[1]), body(whole[0]));
    EXPECT_NE(deferred[2].find(error), std::string::npos) << deferred[2];
  }
}

// At a terminal the work between keys runs while no key is typed: on a
// database big enough for the filter to defer, the count of F3 and of a
// typed text comes without another key.
TEST(BrowserFilterProgram, AtATerminalTheCountComesWhileNoKeyIsTyped) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  temp_drive drive;
  const int n = 16384;  // the filter defers from this many notes on
  ASSERT_GE(n, filter_defer_from);
  build_notes("memo", 'S', numbered_notes(n));
  int holding = 0;  // Titles t01 .. t16384 holding "77"
  for (const stored_note& note : numbered_notes(n)) holding += note.title.find("77") != std::string::npos;
  tmux_program t(JEV_PROGRAM " memo", drive.path);
  ASSERT_TRUE(t.wait_for("memo JEV_v0.3", 1)) << t.screen();
  t.send("F3");
  EXPECT_TRUE(t.wait_for(std::to_string(n) + "/" + std::to_string(n), 25)) << t.screen();
  t.send("77");
  EXPECT_TRUE(t.wait_for(std::to_string(holding) + "/" + std::to_string(n), 25)) << t.screen();
  EXPECT_NE(t.line(2).find("77"), std::string::npos) << "the first match on row 0\n" << t.screen();
  t.send("Escape");
  t.send("Escape");
  ASSERT_TRUE(t.wait_for(U8(u8"終了しますか(Y/N):"), 1)) << t.screen();
  t.send("y");
  EXPECT_TRUE(t.wait_for("[exit 0]")) << t.screen();
}

}  // namespace
