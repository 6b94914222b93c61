// The browser's other commands: selection, deletion, the record clipboard,
// the wide toggle, help, quitting, and the keys whose tools are not there.
#include <gtest/gtest.h>

#include <csignal>

#include "browser/browse_page.h"
#include "browser/browser.h"
#include "browser/clipboard.h"
#include "browser_fixture.h"
#include "console/dialogs.h"
#include "platform/console_host.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "shell/mode_loop.h"

namespace {

using commands_test = browser_fixture;

using BrowserCommands = commands_test;

TEST_F(BrowserCommands, SpaceTogglesTheCurrentRecordAndTheSelectedCount) {
  show(numbered_notes(5));
  browse(u8"Down Space F2");
  EXPECT_EQ(mark(1), 0x0E);
  EXPECT_EQ(page.row_marks[1], 0x0E);
  EXPECT_EQ(items(), " \x0E   ");
  EXPECT_EQ(selected(), 1);
  browse(u8"Space F2");
  EXPECT_EQ(mark(1), ' ');
  EXPECT_EQ(items(), "     ");
  EXPECT_EQ(selected(), 0);
  browse(u8"Space F2");
  EXPECT_EQ(rec_fields[0][0], 0x0E) << "the current record's Item follows the flag";
}

TEST_F(BrowserCommands, ShiftSpaceSelectsAllThenDeselectsAllWhateverHappenedBetween) {
  show(numbered_notes(30));
  browse(u8"S-Space F2");
  EXPECT_EQ(items(), std::string(30, '\x0E'));
  EXPECT_EQ(selected(), 30);
  for (int row = 0; row < 23; ++row) EXPECT_EQ(mark(row), 0x0E) << row;
  EXPECT_EQ(cells(1, 1, 40), "") << "the progress message is erased";

  browse(u8"Down Space F2");  // one deselected by hand
  EXPECT_EQ(selected(), 29);
  browse(u8"S-Space F2");
  EXPECT_EQ(items(), std::string(30, ' ')) << "the second use deselects, it does not toggle";
  EXPECT_EQ(selected(), 0);
  for (int row = 0; row < 23; ++row) EXPECT_EQ(mark(row), ' ') << row;
  browse(u8"S-Space F2");
  EXPECT_EQ(selected(), 30) << "and the third selects again";
}

TEST_F(BrowserCommands, AfterSelectAllTheCurrentRecordIsItselfSelected) {
  show(numbered_notes(3));
  browse(u8"Down S-Space F2");
  ASSERT_NE(rec_fields[0], nullptr);
  EXPECT_EQ(rec_fields[0][0], 0x0E) << "the current record's Item is the one on disk";
  // Del keeps the record in the clipboard as it is: Ctrl+V brings it back
  // selected, as the header's selected count still counts it.
  browse(u8"Del RET C-V F2");
  EXPECT_EQ(items(), std::string(3, '\x0E'));
  EXPECT_EQ(selected(), 3);
  browse(u8"S-Space F2");
  EXPECT_EQ(rec_fields[0][0], ' ');
}

// SIGTERM comes while Shift+Space is read: the walk stops at its first poll,
// after one record, and the program ends with 128 + the signal. The selected
// count on disk then is the number of notes whose Item is not a blank.
TEST_F(BrowserCommands, SelectAllStoppedByASignalLeavesATrueSelectedCount) {
  struct stop_case {
    const char* name;
    const char8_t* before;  // keys run to the end before the stopped Shift+Space
    const char* items;      // the Item bytes on disk afterwards
  } cases[] = {
      // Selecting: t01 is selected, t03 and t05 were selected by hand.
      {"select", u8"Down Down Space Down Down Space F2", "\x0E \x0E \x0E "},
      // Deselecting: all were selected, t01 is no more.
      {"deselect", u8"S-Space F2", " \x0E\x0E\x0E\x0E\x0E"},
  };
  for (const stop_case& c : cases) {
    SCOPED_TRACE(c.name);
    select_all_next = 1;
    show(numbered_notes(6), 'S', 25, c.name);
    browse(c.before);
    EXPECT_EXIT(
        {
          signals_install(signal_hooks{nullptr, nullptr});
          con_set_keys_out([](key_event& key) {
            raise(SIGTERM);
            key = key_event{32, 0, SHIFT_LEFT};
            return true;
          });
          run_browser(&page);
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "");
    note_db_destroy(&db, 0);
    ASSERT_EQ(note_open(&db, c.name, "Title"), 1);
    const std::string stored = items();
    EXPECT_EQ(stored, c.items) << "the walk stopped after the first record";
    long marked = 0;
    for (char i : stored) marked += i != ' ';
    EXPECT_EQ(selected(), marked);
    page_destroy(&page, 0);
    constructed = false;
    note_db_destroy(&db, 0);
    note_db_construct(&db);
  }
}

TEST_F(BrowserCommands, SelectAllShowsItsProgressCount) {
  show(numbered_notes(130));
  browse(u8"S-Space F2");
  EXPECT_EQ(selected(), 130);
  EXPECT_EQ(items(), std::string(130, '\x0E'));
  EXPECT_EQ(cells(1, 1, 30), "") << "message and count erased";
}

TEST_F(BrowserCommands, DeletingTheOnlyNoteEmptiesTheDatabase) {
  show({{"only", "text\n"}});
  EXPECT_EQ(browse(u8"Del RET snap Space"), MODE_EMPTIED);
  std::string at_message = s->snaps().at(0);
  EXPECT_NE(at_message.find(U8(u8"レコード数が0になりました [ｷｰ入力]")), std::string::npos) << at_message;
  EXPECT_EQ(page_rows, 0);
  EXPECT_EQ(count(), 0);
  EXPECT_TRUE(titles().empty());
  EXPECT_EQ(s->text(), std::string(25, '\n')) << "the screen is cleared";
}

TEST_F(BrowserCommands, DeletingTheLastNoteOfALongListMakesTheOneBeforeItCurrent) {
  show(numbered_notes(30));
  browse(u8"End F2");
  ASSERT_EQ(page.cursor_row, 22);
  EXPECT_EQ(browse(u8"C-Y RET F2"), MODE_ADD);
  EXPECT_EQ(current(), "t29");
  EXPECT_EQ(page.cursor_row, 21) << "one row higher";
  EXPECT_EQ(title(21), "t29");
  EXPECT_EQ(highlight(21), "2-23");
  EXPECT_EQ(count(), 29);
  EXPECT_EQ(cells(25, 75, 79), "   29");
  EXPECT_EQ(cells(1, 1, 40), "") << "the prompt is erased";
  EXPECT_EQ(titles().size(), 29u);
  EXPECT_EQ(titles().back(), "t29");
}

TEST_F(BrowserCommands, DeletingInTheMiddleLeavesTheNextRecordOnTheRow) {
  show(numbered_notes(30));
  browse(u8"Down Down Del RET F2");
  EXPECT_EQ(current(), "t04");
  EXPECT_EQ(page.cursor_row, 2);
  EXPECT_EQ(title(1), "t02");
  EXPECT_EQ(title(22), "t24");
}

TEST_F(BrowserCommands, AnsweringNoDeletesNothing) {
  show(numbered_notes(3));
  browse(u8"Del \"n\" Del ESC F2");
  EXPECT_EQ(count(), 3);
  EXPECT_EQ(titles().size(), 3u);
  EXPECT_EQ(cells(1, 1, 40), "");
}

TEST_F(BrowserCommands, ShiftDelDeletesEverySelectedRecordAndKeepsTheSelectedCount) {
  show(numbered_notes(6));
  browse(u8"Down Space Down Down Space F2");  // t02 and t04
  ASSERT_EQ(selected(), 2);
  EXPECT_EQ(browse(u8"S-Del RET F2"), MODE_ADD);
  EXPECT_EQ(titles(), (std::vector<std::string>{"t01", "t03", "t05", "t06"}));
  EXPECT_EQ(count(), 4);
  EXPECT_EQ(selected(), 2) << "deleting leaves the selected count as it was";
  EXPECT_EQ(current(), "t06");
  EXPECT_EQ(clipboard.item, nullptr) << "a Shift delete keeps no copy";
  EXPECT_EQ(items(), "    ");
}

TEST_F(BrowserCommands, DeletingAllSelectedRecordsEmptiesTheDatabase) {
  show(numbered_notes(3));
  EXPECT_EQ(browse(u8"S-Space S-Del RET Space"), MODE_EMPTIED);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(page_rows, 0);
}

TEST_F(BrowserCommands, CopyThenPasteAddsASecondEqualRecord) {
  show({{"aaa"}, {"apple", "red\nround\n", "\x0E"}, {"banana", "yellow\n"}});
  EXPECT_EQ(browse(u8"Down C-C C-V F2"), MODE_ADD);
  std::vector<stored_note> r = records();
  ASSERT_EQ(r.size(), 4u);
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(r[i].title, "apple");
    EXPECT_EQ(r[i].note, "red\nround\n");
    EXPECT_EQ(r[i].item, "\x0E") << "a selected record is added selected";
  }
  EXPECT_EQ(count(), 4);
  EXPECT_EQ(cells(25, 75, 79), "    4");
  EXPECT_EQ(current(), "apple") << "the new record is current";
  EXPECT_EQ(page.cursor_row, 1) << "on the row the copied one had";
  EXPECT_EQ(title(1), "apple");
  int apples = 0;
  for (int row = 0; row < 4; ++row) apples += title(row) == "apple" ? 1 : 0;
  EXPECT_EQ(apples, 2) << "both are listed";
}

TEST_F(BrowserCommands, DeleteThenPasteBringsTheRecordBack) {
  show({{"apple"}, {"banana", "yellow\nlong\n"}, {"cherry"}});
  browse(u8"Down Del RET F2");
  ASSERT_EQ(titles(), (std::vector<std::string>{"apple", "cherry"}));
  browse(u8"C-V F2");
  std::vector<stored_note> r = records();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[1].title, "banana");
  EXPECT_EQ(r[1].note, "yellow\nlong\n");
  EXPECT_EQ(count(), 3);
  EXPECT_EQ(current(), "banana");
  EXPECT_EQ(preview_line(1), "long");
}

TEST_F(BrowserCommands, PasteWithoutACopyOrWithAHeaderCopyDoesNothing) {
  show({{"apple"}});
  browse(u8"C-V F2");
  clipboard_copy("", "title only", "");
  browse(u8"C-V F2");
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(titles().size(), 1u);
}

TEST_F(BrowserCommands, TabToAMarkWhoseRecordWasDeletedStaysWhereItIs) {
  show(numbered_notes(6));
  struct mark_case {
    const char8_t* keys;  // mark a record, delete it, move, TAB
    const char* current;  // afterwards, on row 0
  } cases[] = {
      {u8"End F10 Del RET Home Down TAB F2", "t02"},       // the last record: the mark named the end
      {u8"Home Down Down F10 Del RET Home TAB F2", "t01"},  // t03: the mark named t04
      {u8"Home F10 Del RET End TAB F2", "t05"},             // the first record
      {u8"Home F10 End TAB F2", "t02"},                     // a mark whose record is there
  };
  for (const mark_case& c : cases) {
    SCOPED_TRACE(reinterpret_cast<const char*>(c.keys));
    browse(c.keys);
    EXPECT_EQ(current(), c.current);
    EXPECT_EQ(page.cursor_row, 0);
    EXPECT_EQ(title(0), c.current);
  }
  EXPECT_EQ(titles(), (std::vector<std::string>{"t02", "t04", "t05"}));
}

TEST_F(BrowserCommands, TheEmptyListTakesNoTypedCharacterAsACommand) {
  show({});
  paint();
  const std::string line1 = cells(1, 1, 80);
  // a, e, _ and j are the bytes of mode codes, ; < ? @ A C those of F1, F2,
  // F5, F6, F7 and F9; Ctrl+F4 (scan code 97) is one too.
  EXPECT_EQ(browse(u8"\"ae_j;<?@AC\" RET TAB Space C-V S-F2 F2"), MODE_ADD);
  for (int y = 2; y <= 24; ++y) EXPECT_EQ(written(y, 1, 80), 0) << y;
  EXPECT_EQ(cells(1, 1, 80), line1);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(browse(u8"ESC \"Y\""), MODE_QUIT);
}

TEST_F(BrowserCommands, ResultCodes) {
  show({{"apple"}});
  struct {
    const char8_t* keys;
    int result;
  } cases[] = {
      {u8"F2", MODE_ADD},      {u8"RET", MODE_EDIT},         {u8"ESC \"y\"", MODE_QUIT},
      {u8"ESC RET", MODE_QUIT}, {u8"ESC \"n\" F2", MODE_ADD}, {u8"F1 Space", MODE_REDRAW},
      {u8"C-D", MODE_REDRAW},
  };
  for (const auto& c : cases) {
    page.wide = 0;
    EXPECT_EQ(browse(c.keys), c.result) << reinterpret_cast<const char*>(c.keys);
    EXPECT_EQ(s->keys_left(), 0u);
  }
  EXPECT_EQ(page.wide, 1) << "Ctrl+D flips the layout";
}

TEST_F(BrowserCommands, KeysWhoseToolsAreMissingDoNothing) {
  show(numbered_notes(3));
  paint();
  EXPECT_EQ(browse(u8"F4 S-F4 C-L C-P F5 F6 F7 F8 S-F8 F9 C-U S-RET Left Right Ins BS F2"), MODE_ADD);
  for (int y = 2; y <= 24; ++y) EXPECT_EQ(written(y, 1, 80), 0) << y;
  EXPECT_EQ(current(), "t01");
}

// Extended keys the browser has no command for, among them those whose scan
// codes equal mode codes (Ctrl+F2 95 MODE_REDRAW ... Ctrl+F8 101
// MODE_OPEN_PICKED, Alt+F3 106 MODE_FILLED), do nothing: the browser stays,
// nothing on the screen changes.
TEST_F(BrowserCommands, ExtendedKeysWithoutACommandDoNothing) {
  show(numbered_notes(30));
  browse(u8"Down Down F2");
  const std::string line1 = cells(1, 1, 80);
  const std::string bar = cells(25, 1, 80);
  paint();
  for (const char8_t* key : {u8"C-F1", u8"C-F2", u8"C-F3", u8"C-F4", u8"C-F5", u8"C-F6", u8"C-F7", u8"C-F8",
                             u8"C-F9", u8"C-F10", u8"A-F1", u8"A-F3", u8"A-F10"}) {
    SCOPED_TRACE(reinterpret_cast<const char*>(key));
    EXPECT_EQ(browse(std::u8string(key) + u8" F2"), MODE_ADD) << "the browser ended on the key";
    EXPECT_EQ(s->keys_left(), 0u) << "the browser ended before F2";
    if (s->keys_left() != 0) run_browser(&page);  // F2 still waits: the next case starts clean
    for (int y = 2; y <= 24; ++y) EXPECT_EQ(written(y, 1, 80), 0) << y;
    EXPECT_EQ(cells(1, 1, 80), line1);
    EXPECT_EQ(cells(25, 1, 80), bar);
    EXPECT_EQ(current(), "t03");
    EXPECT_EQ(page.cursor_row, 2);
  }
}

TEST_F(BrowserCommands, LinkedToolsRunAndTheBrowserGivesWayAfterAnImport) {
  show(numbered_notes(3));
  static int imports;
  static int finds[3];
  imports = 0;
  finds[0] = finds[1] = finds[2] = 0;
  browser_tools.import_separated = [](browse_page*) { ++imports; };
  browser_tools.find = [](browse_page*, int how) { ++finds[how]; };
  EXPECT_EQ(browse(u8"F4 S-F4 C-L C-P F5"), MODE_BROWSE);
  EXPECT_EQ(imports, 1);
  EXPECT_EQ(finds[FIND_ALL], 1);
  EXPECT_EQ(finds[FIND_TITLES], 1);
  EXPECT_EQ(finds[FIND_AGAIN], 2);
  EXPECT_EQ(page.find_direction, 0) << "Ctrl+P searches upwards";
}

TEST_F(BrowserCommands, AFailedDeleteEndsTheProgramWithTheCountUnchanged) {
  history_off notebook_only;  // the faults are counted from the notebook's writes
  show(numbered_notes(3));
  s->keys(u8"Del RET Space");
  EXPECT_EXIT(
      {
        dos_fault_set(DOS_FAULT_READ, 1, true);  // the delete cannot read the record
        run_browser(&page);
      },
      ::testing::ExitedWithCode(FATAL_EXIT_STATUS), "");
  std::string screen = read_host_file(s->screen_file());
  EXPECT_NE(screen.find("CANNOT_DEL"), std::string::npos) << screen;
  note_db_destroy(&db, 0);
  EXPECT_EQ(stored_count("memo"), 3) << "the count is written only after a delete that succeeded";
  note_db_construct(&db);
}

}  // namespace
