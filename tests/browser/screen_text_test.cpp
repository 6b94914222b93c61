// What the browser and the editor draw from stored data: counts of any size
// stay inside the screen, and the text of titles and notes is shown as text,
// never taken for console controls.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "browser/browse_page.h"
#include "console/console.h"
#include "editor/editor_fixture.h"
#include "platform/console_host.h"
#include "platform/files.h"
#include "browser/browser.h"
#include "shell/mode_loop.h"
#include "support/program_run.h"
#include "tools/copy.h"
#include "tools/find.h"
#include "tools/import.h"
#include "tools/output.h"

namespace {

using screen_text = editor_fixture;

using BrowserScreenText = screen_text;

// The record count with its last digit in column 79 whatever its length;
// column 80 of the last line is never written (that would scroll the
// screen), and a count that shrinks gives the key bar back.
TEST_F(BrowserScreenText, RecordCountsOfAnyLengthEndInColumn79) {
  show({{"apple"}, {"banana"}});
  const std::string bar = browser_key_bar();
  // A run up and down again: each count is drawn over the one before.
  for (int32_t count : {2, 99999, 100000, 267000, 9999999, 99999, 7}) {
    db.record_count = count;
    page_draw_count(&page);
    const std::string digits = std::to_string(count);
    const int width = digits.size() < 5 ? 5 : static_cast<int>(digits.size());
    EXPECT_EQ(cells(25, 80 - width, 79), std::string(width - digits.size(), ' ') + digits) << count;
    EXPECT_EQ(s->cell(80, 25), ' ') << count;
    EXPECT_EQ(s->line(1), std::string(55, ' ') + "memo JEV_v0.3") << "the screen did not scroll: " << count;
    if (digits.size() <= 5) {
      EXPECT_EQ(s->line(25).substr(0, bar.size()), bar) << "the key bar is whole again after " << count;
      EXPECT_EQ(s->rev(25), "4-9,11-16,18-23,25-30,33-38,40-45,47-52,54-59,62-67,69-74") << count;
    }
  }
}

// Every progress count (select-all, import, output) puts the cursor back on
// its first digit, seven digits as well as six, so the next count lands on
// the same cells.
TEST_F(BrowserScreenText, ProgressCountsOfSevenDigitsStayInPlace) {
  show({{"apple"}});
  for (long n : {127L, 999999L, 1000000L, 9999999L}) {
    go_to(20, 1);
    write_progress_count(n);
    char text[16];
    std::snprintf(text, sizeof text, "%06ld", n);
    EXPECT_EQ(cells(1, 20, 19 + static_cast<int>(std::strlen(text))), text);
    EXPECT_EQ(s->cursor_col(), 20) << n;
    EXPECT_EQ(s->cursor_line(), 1) << n;
  }
}

// Titles and notes holding the console's control bytes and escape
// sequences: each byte shows as one stand-in cell, nothing is cleared,
// reversed, overwritten or rung; the frame codes still draw frame pieces.
struct control_case {
  const char* title;     // stored bytes
  const char8_t* shown;  // the start of the title area as shown
};
const control_case CONTROL_TITLES[] = {
    {"a\x1b[2Jb", u8"a?[2Jb"},   {"c\x1b[7mdd", u8"c?[7mdd"}, {"e\x1b[0m", u8"e?[0m"},
    {"fghij\rXY", u8"fghij?XY"}, {"gh\bZ", u8"gh?Z"},         {"h\x07\x07", u8"h??"},
    {"i\nj", u8"i?j"},           {"k\x05\x06\x19\x0e", u8"k│─├■ "},
};

TEST_F(BrowserScreenText, ControlBytesInTitlesAndNotesAreShownNotObeyed) {
  std::vector<stored_note> notes;
  for (const auto& c : CONTROL_TITLES) notes.push_back({c.title, std::string("n\x1b[2J\x1b[7m") + c.title + "\n"});
  show(notes);
  const unsigned long bells = con_screen().bells;
  EXPECT_EQ(s->line(1), std::string(55, ' ') + "memo JEV_v0.3") << s->text();
  for (int row = 0; row < 8; ++row) {
    const std::string shown = " " + U8(CONTROL_TITLES[row].shown);
    EXPECT_EQ(s->line(row + 2).substr(0, shown.size()), shown) << row;
    EXPECT_EQ(highlight(row), row == 0 ? "2-23" : "") << "no reverse video leaks from row " << row;
  }
  EXPECT_EQ(preview_line(0), "n?[2J?[7ma?[2Jb");
  EXPECT_EQ(s->line(25).substr(0, 10), browser_key_bar().substr(0, 10));

  // The editor shows the same bytes the same way, in the Title and the Note.
  EXPECT_EQ(edit(MODE_EDIT, u8"snap F9"), MODE_BROWSE);
  std::string d = s->snaps().back();
  EXPECT_NE(d.find("\na?[2Jb\n"), std::string::npos) << d;
  EXPECT_NE(d.find("\nn?[2J?[7ma?[2Jb\n"), std::string::npos) << d;
  EXPECT_NE(d.find("rev 2: 1-6\n"), std::string::npos) << "only the selected Title is reversed\n" << d;
  EXPECT_EQ(con_screen().bells, bells) << "no BEL was rung";
}

// The commands that prompt on line 1 give the banner back when they end.
TEST_F(BrowserScreenText, PromptsOnLineOneLeaveTheBannerWhole) {
  browser_tools.find = find_records;
  browser_tools.write_records = write_records;
  browser_tools.copy_to_database = copy_to_database;
  const char8_t* scripts[] = {
      u8"F4 ESC",                    // find, the prompt left
      u8"F4 \"zzz\" RET RET",         // nothing found, the message read
      u8"S-F4 \"ban\" RET",           // found
      u8"C-L C-L RET",               // again: found, then nothing further
      u8"F8 ESC",                    // output, the prompt left
      u8"F8 \"out.txt\" RET RET",     // the current note written
      u8"F8 \"no/such/dir/x\" RET RET",  // the file cannot be made
      u8"C-U ESC",                   // copy to a database, the prompt left
      u8"C-U \"2\" RET ESC",         // the name prompt left
      u8"C-U \"2\" RET \"other\" RET RET",  // copied, the outcome read
      u8"C-U \"2\" RET \"nosuch\" RET RET", // the target cannot be opened
  };
  for (const char8_t* keys : scripts) {
    SCOPED_TRACE(reinterpret_cast<const char*>(keys));
    fresh({{"apple"}, {"banana"}, {"cherry"}});
    for (const char* name : {"OTHER.DB", "OTHER.IDX"}) std::remove(drive.at(name).c_str());
    build_notes("other", 'S', {});
    EXPECT_EQ(browse(std::u8string(keys) + u8" F2"), MODE_ADD);
    EXPECT_EQ(s->line(1), std::string(55, ' ') + "memo JEV_v0.3");
    EXPECT_EQ(s->rev(1), "56-59");
  }
}

// On the empty list, ESC answered No and an import that adds nothing blank
// line 1 too; the banner comes back when they end.
TEST_F(BrowserScreenText, ThePromptsOfTheEmptyListLeaveTheBannerWhole) {
  browser_tools.import_separated = import_by_separator;
  browser_tools.import_category = import_by_category;
  browser_tools.import_one = import_one;
  const char8_t* scripts[] = {
      u8"ESC \"n\"",                        // quit, answered No
      u8"F5 \"no.txt\" RET RET",             // a file that cannot be opened
      u8"F6 \"no.txt\" RET RET",
      u8"F7 \"no.txt\" RET RET",
      u8"F5 \"in.txt\" RET \":\" RET \"n\" RET",  // the test pass passed, not continued
  };
  for (const char8_t* keys : scripts) {
    SCOPED_TRACE(reinterpret_cast<const char*>(keys));
    fresh({});
    write_host_file(drive.at("IN.TXT"), "a:1\r\nb:2\r\n");
    EXPECT_EQ(browse(std::u8string(keys) + u8" F2"), MODE_ADD);
    EXPECT_EQ(s->line(1), std::string(55, ' ') + "memo JEV_v0.3");
    EXPECT_EQ(s->rev(1), "56-59");
    EXPECT_EQ(count(), 0);
  }
}

// While a locate key is typed the block cursor stands after it on line 1.
TEST_F(BrowserScreenText, TheLocateCursorStandsAfterTheTypedKey) {
  show({{"apple"}, {"banana"}, {"cherry"}});
  EXPECT_EQ(browse(u8"snap \"a\" snap \"漢\" snap BS snap ESC F2"), MODE_ADD);
  std::vector<std::string> d = s->snaps();
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[1].substr(0, d[1].find('\n')), "--- screen 2 cursor 11,1 block ---") << d[1];
  EXPECT_EQ(d[2].substr(0, d[2].find('\n')), "--- screen 3 cursor 13,1 block ---") << d[2];
  EXPECT_EQ(d[3].substr(0, d[3].find('\n')), "--- screen 4 cursor 11,1 block ---") << d[3];
}

// A TAB in a Title or Note is drawn as blanks up to the next tab stop (every
// 8 columns from the start of the field), never as a stand-in glyph; the
// stored bytes keep their TAB.

// The cursor of a dump ("--- screen N cursor C,L block ---"): "C,L".
std::string snap_cursor(const std::string& d) {
  const size_t at = d.find("cursor ");
  return d.substr(at + 7, d.find(' ', at + 7) - at - 7);
}

struct tab_row_case {
  const char* title;       // stored bytes
  const char* shown;       // the 22-column Title area, trailing blanks cut
  const char8_t* preview;  // the preview's Title (56 columns)
};
const tab_row_case TAB_ROWS[] = {
    {"\tab", "        ab", u8"        ab"},
    {"ab\tcd", "ab      cd", u8"ab      cd"},
    {"abc\t", "abc", u8"abc"},
    {"abcdefgh\tX", "abcdefgh        X", u8"abcdefgh        X"},
    // The TAB's blanks reach the Title column's end: what follows is cut
    // there; the wider preview shows it.
    {"abcdefghijklmnopq\tr", "abcdefghijklmnopq", u8"abcdefghijklmnopq       r"},
    {"abcdefghijklmnopqrs\t\x8a\xbf", "abcdefghijklmnopqrs", u8"abcdefghijklmnopqrs     漢"},
};

TEST_F(BrowserScreenText, TabsInTitlesAreBlanksToTheNextStopInsideTheTitleColumn) {
  for (const auto& c : TAB_ROWS) {
    SCOPED_TRACE(c.title);
    // The case's Title sorts before "~~": highlighted first, plain after Down.
    fresh({{c.title, "n\n"}, {"~~", "m\n"}});
    EXPECT_EQ(title(0), c.shown);
    EXPECT_EQ(highlight(0), "2-23") << "the bar stays 22 columns";
    EXPECT_EQ(cells(2, 24, 24), U8(u8"│")) << "the rule beside the list is not written over";
    EXPECT_EQ(preview_title(), U8(c.preview));
    EXPECT_EQ(browse(u8"Down F2"), MODE_ADD);
    EXPECT_EQ(title(0), c.shown) << "drawn plain";
    EXPECT_EQ(highlight(0), "");
    EXPECT_EQ(cells(2, 24, 24), U8(u8"│"));
    EXPECT_EQ(records().at(0).title, c.title) << "the record keeps its TAB";
  }
}

// The preview: its Title and each Note line are a field of their own from
// column 25; a TAB crossing column 80 stops there. Moving to a shorter note
// blanks all the columns the TABs took, not only as many as there were bytes.
TEST_F(BrowserScreenText, TabsInThePreviewAreBlanksAndAreBlankedAfter) {
  show({{"a\tTitle", "x\ty\n\tz\nend\t\n" + std::string(50, 'w') + "\tQ\n\t\tX\n"}, {"b", "1\n2\n3\n4\n5\n"}});
  EXPECT_EQ(preview_title(), "a       Title");
  EXPECT_EQ(preview_line(0), "x       y");
  EXPECT_EQ(preview_line(1), "        z");
  EXPECT_EQ(preview_line(2), "end");
  EXPECT_EQ(preview_line(3), std::string(50, 'w')) << "the TAB reaches column 80; Q is cut";
  EXPECT_EQ(preview_line(4), "                X");
  EXPECT_EQ(s->text().find('?'), std::string::npos) << s->text();
  EXPECT_EQ(browse(u8"Down F2"), MODE_ADD);
  EXPECT_EQ(preview_title(), "b");
  for (int k = 0; k < 5; ++k) EXPECT_EQ(preview_line(k), std::to_string(k + 1)) << k;
}

using EditorScreenText = screen_text;

// The editor's Title: drawn with its TABs expanded, the cursor on the column
// where the character at it is drawn, Left and Right stepping over a TAB as
// one character; what is typed or deleted next to a TAB redraws the rest.
struct tab_title_case {
  const char8_t* keys;  // after the editor opens on "ab\tcd" (cursor at its end)
  const char* cursor;   // the cursor at the snap
  const char* shown;    // line 2 afterwards
  const char* stored;   // the Title saved by F10
};
const tab_title_case TAB_TITLES[] = {
    {u8"snap", "11,2", "ab      cd", nullptr},
    {u8"Home Right Right snap", "3,2", "ab      cd", nullptr},
    {u8"Home Right Right Right snap", "9,2", "ab      cd", nullptr},
    {u8"Home Right Right Right Left snap", "3,2", "ab      cd", nullptr},
    {u8"Right \"x\" snap", "12,2", "ab      cdx", "ab\tcdx"},
    {u8"Home \"Z\" snap", "2,2", "Z", "Z"},  // the selected Title replaced
    {u8"Left Home \"Z\" snap", "2,2", "Zab     cd", "Zab\tcd"},
    {u8"Left Home Right Right Del snap", "3,2", "abcd", "abcd"},
    {u8"Left BS BS snap", "3,2", "abd", "abd"},
    {u8"Left Left Left C-Y snap", "3,2", "ab", "ab"},
};

TEST_F(EditorScreenText, TabsInTheTitleKeepTheCursorOnItsColumn) {
  for (const auto& c : TAB_TITLES) {
    SCOPED_TRACE(reinterpret_cast<const char*>(c.keys));
    fresh({{"ab\tcd", "n\n"}});
    const bool saves = c.stored != nullptr;
    EXPECT_EQ(edit(MODE_EDIT, std::u8string(c.keys) + (saves ? u8" F10" : u8" F9")), saves ? MODE_SAVED : MODE_BROWSE);
    const std::string d = s->snaps().back();
    EXPECT_EQ(snap_cursor(d), c.cursor) << d;
    EXPECT_EQ(dump_line(d, 2), c.shown) << d;
    EXPECT_EQ(records().at(0).title, saves ? c.stored : "ab\tcd");
  }
}

// The Note: rows drawn with TABs expanded from column 1, the cursor after a
// TAB and at a line's end on the drawn column, a deleted TAB leaving nothing
// behind, a TAB crossing the row's end cut there.
struct tab_note_case {
  const char8_t* keys;  // after TAB into the Note of TAB_NOTE (cursor on row 0)
  const char* cursor;
  int row;              // the Note row checked
  const char* shown;
  bool changes;         // the Note was changed: F9 asks, "N" leaves it
};
const char TAB_NOTE[] = "a\tb\n\tc\nend\t\n";
const tab_note_case TAB_NOTES[] = {
    {u8"snap", "1,4", 0, "a       b", false},
    {u8"Right snap", "2,4", 0, "a       b", false},
    {u8"Right Right snap", "9,4", 0, "a       b", false},
    {u8"End snap", "10,4", 0, "a       b", false},
    {u8"Down snap", "1,5", 1, "        c", false},
    {u8"Down Right snap", "9,5", 1, "        c", false},
    {u8"Down Down End snap", "9,6", 2, "end", false},
    {u8"Down Down End \"x\" snap", "10,6", 2, "end     x", true},
    {u8"Right Del snap", "2,4", 0, "ab", true},
    {u8"Right Right BS snap", "2,4", 0, "ab", true},
    {u8"\"z\" snap", "2,4", 0, "za      b", true},
    {u8"Down Right RET snap", "1,6", 1, "", true},
};

TEST_F(EditorScreenText, TabsInTheNoteKeepTheCursorOnItsColumn) {
  for (const auto& c : TAB_NOTES) {
    SCOPED_TRACE(reinterpret_cast<const char*>(c.keys));
    fresh({{"t", TAB_NOTE}});
    EXPECT_EQ(edit(MODE_EDIT, u8"TAB " + std::u8string(c.keys) + (c.changes ? u8" F9 \"N\"" : u8" F9")), MODE_BROWSE);
    const std::string d = s->snaps().back();
    EXPECT_EQ(snap_cursor(d), c.cursor) << d;
    EXPECT_EQ(dump_line(d, 4 + c.row), c.shown) << d;
    EXPECT_EQ(d.find('?'), std::string::npos) << d;
  }
  // Saved, the Note keeps its TAB bytes where they were.
  fresh({{"t", TAB_NOTE}});
  EXPECT_EQ(edit(MODE_EDIT, u8"TAB Down Down End \"x\" F10"), MODE_SAVED);
  EXPECT_EQ(records().at(0).note, "a\tb\n\tc\nend\tx\n");
}

// A TAB whose blanks would cross the end of a Note row stops at column 78;
// the rest of the row is not drawn, and nothing reaches columns 79 and 80.
TEST_F(EditorScreenText, ATabAtTheEndOfANoteRowStopsAtTheRowsEnd) {
  const std::string row = std::string(75, 'r') + "\tZ";
  fresh({{"t", row + "\nnext\n"}});
  EXPECT_EQ(edit(MODE_EDIT, u8"TAB snap F9"), MODE_BROWSE);
  const std::string d = s->snaps().back();
  EXPECT_EQ(dump_line(d, 4), std::string(75, 'r')) << d;
  EXPECT_EQ(dump_line(d, 5), "next") << d;
  EXPECT_EQ(records().at(0).note, row + "\nnext\n");
}

}  // namespace
