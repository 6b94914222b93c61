// The history in the browser: the dates on the preview's last line, the
// versions of the current note (Ctrl+R) and the trash (Ctrl+W), with a
// fixed clock and a known time zone (Tokyo, nine hours ahead of UTC, no
// summer time).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/browser_fixture.h"
#include "history/history.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "shell/mode_loop.h"
#include "support/program_run.h"
#include "texts/texts.h"

namespace {

// UTC seconds of a UTC date and time.
int64_t utc(int y, int mo, int d, int h, int mi) {
  struct tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  return static_cast<int64_t>(timegm(&t));
}

struct history_browser : browser_fixture {
  std::string saved_tz;
  bool had_tz = false;

  void SetUp() override {
    browser_fixture::SetUp();
    if (const char* tz = std::getenv("TZ")) {
      had_tz = true;
      saved_tz = tz;
    }
    setenv("TZ", "JST-9", 1);
    tzset();
    clock_set_for_test(static_cast<time_t>(utc(2027, 1, 3, 1, 15)));
  }
  void TearDown() override {
    clock_set_for_test(0);
    if (had_tz) setenv("TZ", saved_tz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    browser_fixture::TearDown();
  }

  // An event of the Title (UTF-8) at a UTC time, recorded in the browsed
  // notebook's history.
  void record(int64_t at, char kind, std::u8string_view title, std::u8string_view note) {
    ASSERT_NE(db.hist, nullptr);
    clock_set_for_test(static_cast<time_t>(at));
    ASSERT_EQ(history_record(db.hist, kind, J(title).c_str(), J(note).c_str()), 1);
    clock_set_for_test(static_cast<time_t>(utc(2027, 1, 3, 1, 15)));
  }

  // The versions of a Title (UTF-8) in the history, newest first, as
  // "KIND note".
  std::vector<std::string> versions(std::u8string_view title) {
    std::vector<history_event> v;
    EXPECT_EQ(history_versions(db.hist, J(title).c_str(), v), 1);
    std::vector<std::string> out;
    for (const history_event& e : v) out.push_back(std::string(1, e.kind) + " " + utf8(e.note));
    return out;
  }

  std::string note_of(const std::string& title) {
    for (const stored_note& n : records())
      if (n.title == title) return utf8(n.note);
    return "<none>";
  }

  // Every line of the screen but line 1 (where the banner names the file).
  std::string below_line_one() const {
    std::string out;
    for (int y = 2; y <= 25; ++y) out += s->line(y) + "\n";
    return out;
  }
};

using BrowserHistoryDates = history_browser;
using BrowserHistoryVersions = history_browser;
using BrowserHistoryTrash = history_browser;

// A note of 25 lines: its 21st line is the preview's last (line 24).
std::string long_note() {
  std::string n;
  for (int i = 1; i <= 25; ++i) n += "line " + std::to_string(i) + "\n";
  return n;
}

// The preview's last line gives the last change and the first event in the
// local time; the lines above it are the note's as before.
TEST_F(BrowserHistoryDates, ThePreviewsLastLineShowsTheLastChangeAndTheFirstInLocalTime) {
  struct dated_case {
    const char* what;
    std::vector<int64_t> times;  // the first an add, the rest changes
    const char8_t* line;
  };
  const dated_case cases[] = {
      {"one add", {utc(2027, 1, 3, 1, 15)}, u8"更新 2027-01-03 10:15  作成 2027-01-03 10:15"},
      {"added, then changed", {utc(2026, 12, 20, 0, 2), utc(2027, 1, 3, 1, 15)},
       u8"更新 2027-01-03 10:15  作成 2026-12-20 09:02"},
      {"local time past midnight and the year's end", {utc(2026, 12, 31, 15, 30), utc(2026, 12, 31, 16, 5)},
       u8"更新 2027-01-01 01:05  作成 2027-01-01 00:30"},
  };
  int n = 0;
  for (const dated_case& c : cases) {
    SCOPED_TRACE(c.what);
    show({{"apple", long_note()}, {"banana", "yellow\n"}}, 'S', 25, ("db" + std::to_string(++n)).c_str());
    for (size_t i = 0; i < c.times.size(); ++i)
      record(c.times[i], i == 0 ? HISTORY_ADDED : HISTORY_CHANGED, u8"apple", u8"x\n");
    redraw();
    EXPECT_EQ(preview_line(20), U8(c.line));
    EXPECT_EQ(preview_line(0), "line 1");
    EXPECT_EQ(preview_line(19), "line 20") << "the lines above the dates stay the note's";
    TearDown();
    SetUp();
  }
}

// A note the history does not know draws the page exactly as a notebook
// without a history; a move between a dated and an undated note redraws the
// last line, blanking what the dates left.
TEST_F(BrowserHistoryDates, AnUnknownNoteShowsNoDatesAndAMoveRedrawsTheLastLine) {
  const std::vector<stored_note> notes = {{"apple", long_note()}, {"banana", "yellow\n"}, {"cherry", long_note()}};
  std::string plain;
  {
    history_off none;
    show(notes, 'S', 25, "plain");
    ASSERT_EQ(db.hist, nullptr);
    plain = below_line_one();
    TearDown();
    SetUp();
  }
  show(notes, 'S', 25, "memo");
  ASSERT_NE(db.hist, nullptr);
  record(utc(2027, 1, 2, 3, 4), HISTORY_ADDED, u8"banana", u8"yellow\n");
  EXPECT_EQ(below_line_one(), plain) << "apple is unknown to the history";

  EXPECT_EQ(browse(u8"Down F2"), MODE_ADD);
  EXPECT_EQ(preview_line(0), "yellow");
  EXPECT_EQ(preview_line(20), U8(u8"更新 2027-01-02 12:04  作成 2027-01-02 12:04"));
  EXPECT_EQ(browse(u8"Down F2"), MODE_ADD);
  EXPECT_EQ(preview_line(20), "line 21") << "the dates are replaced by the note's own line";
  EXPECT_EQ(browse(u8"Up Up F2"), MODE_ADD);
  EXPECT_EQ(below_line_one(), plain) << "back on apple: the page as without a history";
}

// Ctrl+R lists the versions newest first with their local dates and first
// lines; Down and RET show the older one whole; ESC twice gives the page
// back as it was, the cursor on the same row.
TEST_F(BrowserHistoryVersions, ListedNewestFirstShownWholeAndEscGivesThePageBack) {
  show(numbered_notes(30));
  EXPECT_EQ(browse(u8"Down Down Down F2"), MODE_ADD);
  record(utc(2026, 12, 20, 0, 2), HISTORY_ADDED, u8"t04", u8"green\nleaf\n");
  record(utc(2027, 1, 3, 1, 15), HISTORY_CHANGED, u8"t04", u8"note of t04\n");
  record(utc(2027, 1, 3, 1, 16), HISTORY_ADDED, u8"t05", u8"not listed\n");
  redraw();
  const std::string before = s->text();
  EXPECT_EQ(browse(u8"C-R snap Down snap RET snap ESC snap ESC"), MODE_REDRAW);
  redraw();  // as the mode loop does after MODE_REDRAW
  const std::vector<std::string> d = s->snaps();
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(dump_line(d[0], 1), U8(u8"履歴: t04"));
  EXPECT_EQ(dump_line(d[0], 2), U8(u8" 2027-01-03 10:15  変更  note of t04"));
  EXPECT_EQ(dump_line(d[0], 3), U8(u8" 2026-12-20 09:02  追加  green"));
  EXPECT_EQ(dump_line(d[0], 4), "");
  for (int y = 1; y <= 25; ++y) EXPECT_EQ(dump_line(d[1], y), dump_line(d[0], y)) << "a move changes no text: " << y;
  EXPECT_EQ(dump_line(d[2], 1), U8(u8"2026-12-20 09:02 追加  t04"));
  EXPECT_EQ(dump_line(d[2], 2), "green");
  EXPECT_EQ(dump_line(d[2], 3), "leaf");
  EXPECT_EQ(dump_line(d[3], 3), dump_line(d[0], 3)) << "ESC in the version goes back to the list";
  EXPECT_EQ(s->text(), before);
  EXPECT_EQ(page.cursor_row, 3);
  EXPECT_EQ(current(), "t04");
  EXPECT_EQ(count(), 30);
}

// F10 and Y, in the list or in the version shown, make the chosen version the
// note (one more change in the history); N changes nothing.
TEST_F(BrowserHistoryVersions, F10RestoresTheChosenVersionAsARecordedChange) {
  struct restore_case {
    const char8_t* keys;
    const char* note;  // the note t02 holds after
    std::vector<std::string> versions;
  };
  const std::vector<std::string> two = {"C note of t02\n", "A green\nleaf\n"};
  const restore_case cases[] = {
      {u8"C-R Down F10 \"Y\"", "green\nleaf\n", {"C green\nleaf\n", two[0], two[1]}},
      {u8"C-R Down RET PgDn F10 \"Y\"", "green\nleaf\n", {"C green\nleaf\n", two[0], two[1]}},
      {u8"C-R Down F10 \"N\" ESC", "note of t02\n", two},
      {u8"C-R Down RET F10 ESC ESC ESC", "note of t02\n", two},
  };
  int n = 0;
  for (const restore_case& c : cases) {
    SCOPED_TRACE(reinterpret_cast<const char*>(c.keys));
    show(numbered_notes(5), 'S', 25, ("db" + std::to_string(++n)).c_str());
    EXPECT_EQ(browse(u8"Down Space F2"), MODE_ADD);
    record(utc(2026, 12, 20, 0, 2), HISTORY_ADDED, u8"t02", u8"green\nleaf\n");
    record(utc(2027, 1, 2, 0, 0), HISTORY_CHANGED, u8"t02", u8"note of t02\n");
    EXPECT_EQ(browse(c.keys), MODE_REDRAW);
    redraw();
    EXPECT_EQ(note_of("t02"), c.note);
    EXPECT_EQ(versions(u8"t02"), c.versions);
    EXPECT_EQ(titles(), (std::vector<std::string>{"t01", "t02", "t03", "t04", "t05"}));
    EXPECT_EQ(count(), 5);
    EXPECT_EQ(current(), "t02");
    EXPECT_EQ(items(), " \x0e   ") << "the restored note keeps its selection";
    const std::string note = c.note;
    EXPECT_EQ(preview_line(0), note.substr(0, note.find('\n'))) << "the page shows the note as it is now";
    TearDown();
    SetUp();
  }
}

// A note deleted by Del comes back from the trash by F10 and Y, as a plain
// add recorded in the history; the trash then no longer lists it.
TEST_F(BrowserHistoryTrash, ADeletedNoteComesBackAndLeavesTheTrash) {
  show({{"apple", "red\n"}, {"banana", "yellow\nlong\n"}, {"cherry", "dark\n"}});
  EXPECT_EQ(browse(u8"Down Del RET F2"), MODE_ADD);
  ASSERT_EQ(titles(), (std::vector<std::string>{"apple", "cherry"}));
  EXPECT_EQ(browse(u8"C-W snap RET snap ESC F10 \"Y\""), MODE_REDRAW);
  redraw();
  const std::vector<std::string> d = s->snaps();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(dump_line(d[0], 1), U8(u8"ごみ箱(削除したレコード)"));
  EXPECT_EQ(dump_line(d[0], 2), " 2027-01-03 10:15  banana" + std::string(18, ' ') + "yellow");
  EXPECT_EQ(dump_line(d[0], 3), "");
  EXPECT_EQ(dump_line(d[1], 2), "yellow");
  EXPECT_EQ(dump_line(d[1], 3), "long");
  EXPECT_EQ(titles(), (std::vector<std::string>{"apple", "banana", "cherry"}));
  EXPECT_EQ(note_of("banana"), "yellow\nlong\n");
  EXPECT_EQ(count(), 3);
  EXPECT_EQ(current(), "banana");
  EXPECT_EQ(versions(u8"banana"), (std::vector<std::string>{"A yellow\nlong\n", "D yellow\nlong\n"}));
  EXPECT_EQ(browse(u8"C-W snap Space F2"), MODE_ADD);
  EXPECT_EQ(dump_line(s->snaps().back(), 1).substr(0, U8(u8"ごみ箱は空です").size()), U8(u8"ごみ箱は空です"));
}

// The notes a Shift+Del of the selection deleted are listed together and
// come back one after the other; the last one gone from an emptied
// notebook comes back from the empty browser's Ctrl+W.
TEST_F(BrowserHistoryTrash, ASelectionDeletedTogetherComesBackNoteByNote) {
  show({{"apple", "red\n"}, {"banana", "yellow\n"}, {"cherry", "dark\n"}});
  EXPECT_EQ(browse(u8"Space Down Down Space S-Del RET F2"), MODE_ADD);
  ASSERT_EQ(titles(), (std::vector<std::string>{"banana"}));
  EXPECT_EQ(browse(u8"C-W snap F10 \"Y\""), MODE_REDRAW);
  redraw();
  const std::string listed = dump_line(s->snaps().back(), 2) + "|" + dump_line(s->snaps().back(), 3);
  EXPECT_NE(listed.find("apple"), std::string::npos) << listed;
  EXPECT_NE(listed.find("cherry"), std::string::npos) << listed;
  EXPECT_EQ(titles().size(), 2u);
  EXPECT_EQ(browse(u8"C-W F10 \"Y\""), MODE_REDRAW);
  redraw();
  EXPECT_EQ(titles(), (std::vector<std::string>{"apple", "banana", "cherry"}));
  EXPECT_EQ(note_of("apple"), "red\n");
  EXPECT_EQ(note_of("cherry"), "dark\n");
  EXPECT_EQ(count(), 3);

  // All deleted: the empty browser's trash fills the notebook again.
  EXPECT_EQ(browse(u8"S-Space S-Del RET Space"), MODE_EMPTIED);
  ASSERT_EQ(count(), 0);
  ASSERT_EQ(page_rows, 0);
  EXPECT_EQ(browse(u8"C-W F10 \"Y\""), MODE_FILLED);
  EXPECT_EQ(count(), 1);
}

// With the history off both keys say so on line 1, change nothing, and
// the banner comes back after the key that ends the message.
TEST_F(BrowserHistoryVersions, WithTheHistoryOffBothKeysSaySoAndChangeNothing) {
  history_off none;
  show(numbered_notes(3));
  ASSERT_EQ(db.hist, nullptr);
  const std::string before = s->text();
  EXPECT_EQ(browse(u8"C-R snap Space C-W snap Space F2"), MODE_ADD);
  const std::vector<std::string> d = s->snaps();
  ASSERT_EQ(d.size(), 2u);
  for (const std::string& dump : d)
    EXPECT_EQ(dump_line(dump, 1).substr(0, U8(u8"履歴なしで開いているので使えません").size()),
              U8(u8"履歴なしで開いているので使えません"));
  EXPECT_EQ(s->text(), before);
  EXPECT_EQ(count(), 3);
}

// A note the history does not know has no versions to list: line 1 says so.
TEST_F(BrowserHistoryVersions, ANoteWithoutVersionsIsSaidOnLineOne) {
  show(numbered_notes(3));
  EXPECT_EQ(browse(u8"C-R snap Space F2"), MODE_ADD);
  EXPECT_EQ(dump_line(s->snaps().back(), 1).substr(0, U8(u8"このレコードの版は履歴にありません").size()),
            U8(u8"このレコードの版は履歴にありません"));
}

// The list and the version shown follow a change of the window's size: the
// key line moves to the new last line, the rows fit above it, and the cursor
// stays on its event.
TEST_F(BrowserHistoryVersions, TheViewsFollowAResize) {
  show(numbered_notes(3));
  for (int i = 0; i < 30; ++i) record(utc(2027, 1, 1, 0, i), i == 0 ? HISTORY_ADDED : HISTORY_CHANGED, u8"t01",
                                      std::u8string(u8"v") + reinterpret_cast<const char8_t*>(std::to_string(i).c_str()) + u8"\n");
  EXPECT_EQ(browse(u8"C-R End size 80x15 snap RET size 80x25 snap ESC ESC"), MODE_REDRAW);
  const std::vector<std::string> d = s->snaps();
  ASSERT_EQ(d.size(), 2u);
  const std::string keys = s->snaps().empty() ? "" : dump_line(d[0], 15);
  EXPECT_EQ(keys.substr(0, 2), "F1") << d[0];
  EXPECT_EQ(dump_line(d[0], 14), " 2027-01-01 09:00  " + U8(u8"追加") + "  v0") << "the oldest, on the last row";
  EXPECT_EQ(dump_line(d[1], 1), "2027-01-01 09:00 " + U8(u8"追加") + "  t01");
  EXPECT_EQ(dump_line(d[1], 2), "v0");
  EXPECT_EQ(dump_line(d[1], 25).substr(0, 2), "F1");
}

// F1 in the list and in the version shown: the views' help, every line whole
// from column 5 on one page, then the view as it was.
TEST_F(BrowserHistoryVersions, F1ShowsTheViewsHelpAndComesBackToTheView) {
  show(numbered_notes(3));
  record(utc(2027, 1, 1, 0, 0), HISTORY_ADDED, u8"t01", u8"note of t01\n");
  EXPECT_EQ(browse(u8"C-R snap F1 snap Space snap RET snap F1 Space snap ESC ESC"), MODE_REDRAW);
  const std::vector<std::string> d = s->snaps();
  ASSERT_EQ(d.size(), 5u);
  int lines = 0;
  for (const char* const* l = history_help; *l != nullptr; ++l, ++lines)
    EXPECT_EQ(dump_line(d[1], lines + 1), "    " + utf8(*l));
  EXPECT_LE(lines, 23);
  for (int y = 1; y <= 25; ++y) {
    EXPECT_EQ(dump_line(d[2], y), dump_line(d[0], y)) << "the list again: " << y;
    EXPECT_EQ(dump_line(d[4], y), dump_line(d[3], y)) << "the version again: " << y;
  }
}

// F10 whose event cannot be written stores nothing: line 1 says why, the
// notebook and its history stay as they were, and the view goes on.
TEST_F(BrowserHistoryVersions, ARestoreThatCannotBeWrittenSaysWhyAndChangesNothing) {
  struct fault_case {
    const char* what;
    const char8_t* keys;  // Del first deletes t02 for the trash
    bool deleting;
  };
  const fault_case cases[] = {
      {"a version", u8"C-R Down F10 \"Y\" snap Space ESC", false},
      {"a deleted note", u8"C-W F10 \"Y\" snap Space ESC", true},
  };
  int n = 0;
  for (const fault_case& c : cases) {
    SCOPED_TRACE(c.what);
    show(numbered_notes(3), 'S', 25, ("db" + std::to_string(++n)).c_str());
    record(utc(2026, 12, 20, 0, 2), HISTORY_ADDED, u8"t02", u8"green\n");
    record(utc(2027, 1, 2, 0, 0), HISTORY_CHANGED, u8"t02", u8"note of t02\n");
    EXPECT_EQ(browse(c.deleting ? u8"Down Del RET F2" : u8"Down F2"), MODE_ADD);
    const std::vector<stored_note> notes = records();
    const std::vector<std::string> events = versions(u8"t02");
    dos_fault_set(DOS_FAULT_WRITE, 1);
    EXPECT_EQ(browse(c.keys), MODE_REDRAW);
    dos_fault_clear();
    redraw();
    const std::string line1 = dump_line(s->snaps().back(), 1);
    EXPECT_EQ(line1.substr(0, U8(u8"戻せません: ").size()), U8(u8"戻せません: ")) << line1;
    EXPECT_EQ(titles().size(), notes.size());
    EXPECT_EQ(note_of("t02"), c.deleting ? "<none>" : "note of t02\n");
    EXPECT_EQ(count(), static_cast<long>(notes.size()));
    EXPECT_EQ(versions(u8"t02"), events);
    TearDown();
    SetUp();
  }
}

}  // namespace
