// The editor as a whole: its screen, opening and closing, the function keys
// both parts share (help, add, previous, next, quit, done) and the failed
// load.
#include <gtest/gtest.h>

#include <cstring>

#include "browser/browse_page.h"
#include "console/dialogs.h"
#include "editor/edit_buffer.h"
#include "editor/editor.h"
#include "editor/editor_fixture.h"
#include "platform/files.h"
#include "shell/mode_loop.h"
#include "support/program_run.h"

namespace {

using editor_screen = editor_fixture;

// Listed in Title order, so the number of Down keys gives the record: none is "apple", two are
// "cherry". "cherry" is the one with a second Note line.
const std::vector<stored_note> FIVE = {
    {"apple", "red\n"}, {"banana", "yellow\n"}, {"cherry", "dark red\nsmall\n"}, {"date", "brown\n"}, {"elder", "black\n"}};

using EditorScreen = editor_screen;

TEST_F(EditorScreen, TheEditorScreen) {
  show(FIVE);
  // browse() only reports that the editor was asked for; the edit() after it opens the editor on
  // the chosen record, as the mode loop would.
  ASSERT_EQ(browse(u8"Down Down RET"), MODE_EDIT);
  EXPECT_EQ(edit(MODE_EDIT, u8"snap F9"), MODE_BROWSE);
  // The whole dump is compared. The cursor stands in column 7, just after the six letters of
  // "cherry", and 55 blanks put "memo" in columns 56-59, the first reversed stretch listed at the
  // end.
  std::string expected = "--- screen 1 cursor 7,2 block ---\n" + std::string(55, ' ') + "memo JEV_v0.3\ncherry\n";
  for (int i = 0; i < 80; ++i) expected += U8(u8"─");
  expected += "\ndark red\nsmall\n";
  // The Note's two lines take 4 and 5; the 19 empty lines from 6 to 24 fill the area down to the
  // key bar on 25.
  for (int y = 6; y <= 24; ++y) expected += "\n";
  expected += "    Help   Add                          Prev   Next           Quit   Done\n";
  expected += "rev 1: 56-59\nrev 2: 1-6\nrev 25: 4-9,11-16,18-23,25-30,33-38,40-45,47-52,54-59,62-67,69-74\n---\n";
  EXPECT_EQ(s->snaps().at(0), expected);
}

TEST_F(EditorScreen, TheNoteAreaFollowsTheScreenHeight) {
  // 10 lines: 8 list rows, a Note area of 6 rows on lines 4..9, the key bar on 10.
  show({{"t", long_note(8, 3)}}, 'S', 10);
  EXPECT_EQ(edit(MODE_EDIT, u8"TAB Down Down Down Down Down Down snap F9"), MODE_BROWSE);
  const std::string d = s->snaps().at(0);
  EXPECT_EQ(dump_line(d, 4), "bbb") << d;  // scrolled up by one
  EXPECT_EQ(dump_line(d, 9), "ggg") << d;
  EXPECT_NE(d.find("cursor 1,9 block"), std::string::npos) << d;
  EXPECT_EQ(dump_line(d, 10).substr(0, 8), "    Help");
}

struct closing_case {
  std::u8string keys;
  int result;
};

TEST_F(EditorScreen, ClosingEmptiesTheLocateKeyAndTellsTheBrowserWhatChanged) {
  const closing_case cases[] = {
      {u8"F9", MODE_BROWSE},
      {u8"TAB \"x\" F9 \"N\"", MODE_BROWSE},
      {u8"TAB \"x\" F10", MODE_SAVED},
      {u8"TAB \"x\" F9 \"y\"", MODE_SAVED},
      {u8"TAB \"x\" ESC \"Y\"", MODE_SAVED},
      {u8"F2", MODE_ADD},
      {u8"F7", MODE_EDIT},
      {u8"F1 Space F9", MODE_BROWSE},  // the help does not close the editor
  };
  for (const closing_case& c : cases) {
    SCOPED_TRACE(U8(c.keys));
    fresh(FIVE);
    // The locate key, the marks and the cursor row get known values first, so that what closing
    // changes, and what it leaves alone, can be told apart.
    std::strcpy(db.locate_key, "ap");
    std::memset(page.row_marks, 0, sizeof page.row_marks);
    page.cursor_row = 2;
    EXPECT_EQ(edit(MODE_EDIT, c.keys), c.result);
    EXPECT_EQ(db.locate_key[0], 0);
    // Only the move to another record, F7 here, sets the row to -1; F2, a registration and a plain
    // quit keep row 2.
    EXPECT_EQ(page.cursor_row, c.result == MODE_EDIT ? -1 : 2);
    EXPECT_EQ(page.row_marks[5], c.result == MODE_SAVED ? MARK_PLAIN : 0) << "marks reset after a registration";
    // F2 only asks for a new record by returning MODE_ADD; nothing is added until one is
    // registered, so the count stays at five in each case.
    EXPECT_EQ(count(), 5);
  }
}

TEST_F(EditorScreen, F10AndF9WithNothingChangedWriteNothing) {
  for (const char8_t* keys : {u8"F10", u8"TAB Down Right End Home Up TAB Left F10", u8"TAB F9", u8"Right ESC ESC", u8"F2"}) {
    SCOPED_TRACE(U8(keys));
    fresh(FIVE);
    // The files are read after fresh() has written them and before the fault is armed, then
    // compared byte for byte at the end.
    const std::string db_file = file("MEMO.DB"), idx_file = file("MEMO.IDX");
    dos_fault_set(DOS_FAULT_WRITE, 1, true);  // any write would fail and be counted
    const int r = edit(MODE_EDIT, keys);
    EXPECT_EQ(dos_fault_hits(), 0);
    dos_fault_clear();
    // "F2" is the one key string here with '2' as its second character, so this test picks it out.
    EXPECT_EQ(r, keys[1] == '2' ? MODE_ADD : MODE_BROWSE);
    // An empty result means that no TMP_0 was found: not even a backup was begun.
    EXPECT_EQ(drive.working_found("TMP_0"), "");
    EXPECT_EQ(file("MEMO.DB"), db_file);
    EXPECT_EQ(file("MEMO.IDX"), idx_file);
  }
}

TEST_F(EditorScreen, F6OnTheFirstAndF7OnTheLastRecordStay) {
  show(FIVE);
  // If F6 had left the editor, edit() would have returned MODE_EDIT with keys unread. The "x"
  // makes F9 ask its question, and "N" drops the change.
  EXPECT_EQ(edit(MODE_EDIT, u8"F6 \"x\" F9 \"N\""), MODE_BROWSE) << "F6 did not leave";
  EXPECT_EQ(current(), "apple");
  EXPECT_EQ(edit(MODE_EDIT, u8"\"x\" F7"), MODE_EDIT) << "F7 leaves, dropping the change";
  EXPECT_EQ(current(), "banana");
  EXPECT_EQ(edit(MODE_EDIT, u8"F6"), MODE_EDIT);
  EXPECT_EQ(current(), "apple");
  redraw();
  ASSERT_EQ(browse(u8"End RET"), MODE_EDIT);
  // F7 is tried in the Title part and again in the Note part. Neither leaves the last record, and
  // as nothing was changed F9 closes without a question.
  EXPECT_EQ(edit(MODE_EDIT, u8"F7 TAB F7 F9"), MODE_BROWSE);
  EXPECT_EQ(current(), "elder");
  EXPECT_EQ(edit(MODE_EDIT, u8"TAB F6"), MODE_EDIT);
  EXPECT_EQ(current(), "date");
  // The unchanged list shows that the "x" typed before F7 was not registered on the way out.
  EXPECT_EQ(titles(), (std::vector<std::string>{"apple", "banana", "cherry", "date", "elder"}));
  EXPECT_EQ(count(), 5);
}

TEST_F(EditorScreen, AMoveThatCannotReadTheRecordEndsTheProgram) {
  // A failed read would otherwise open the editor on the text of the record
  // it came from, and registering that would replace the unread record.
  struct { std::u8string keys; int down; const char* message; } cases[] = {
      {u8"F7", 0, "ed_next error!!"},
      {u8"TAB F6", 2, "ed_prev error!!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    fresh(FIVE);
    // Each pass moves one record down: two passes reach "cherry", which has a record before it for
    // F6, while F7 starts from "apple".
    for (int i = 0; i < c.down; ++i) browse(u8"Down RET");
    // The keys are queued here and not through edit(), because edit_record is not expected to
    // return.
    s->keys(c.keys);
    // The statement runs in a child process, so the read fault armed inside it does not stay
    // behind in the test. Status 9 would mean that the editor returned instead of ending the
    // program.
    EXPECT_EXIT(
        {
          dos_fault_set(DOS_FAULT_READ, 1, true);
          edit_record(&page, MODE_EDIT);
          std::exit(9);
        },
        ::testing::ExitedWithCode(FATAL_EXIT_STATUS), "");
    // The child's last screen is read back here, since the empty pattern above checks nothing of
    // the message.
    const std::vector<std::string> d = s->snaps();
    ASSERT_FALSE(d.empty());
    EXPECT_NE(d.back().find(c.message), std::string::npos) << d.back();
  }
}

TEST_F(EditorScreen, F6AndF7StayOnTheOnlyRecord) {
  show({{"only", "n\n"}});
  EXPECT_EQ(edit(MODE_EDIT, u8"F6 F7 TAB F6 F7 snap F9"), MODE_BROWSE);
  EXPECT_EQ(dump_line(s->snaps().at(0), 2), "only");
  EXPECT_EQ(current(), "only");
}

TEST_F(EditorScreen, TheModeLoopKeepsTheEditorOverF1AndReopensItOnF2F6AndF7) {
  show(FIVE);
  // Down RET opens "banana" and "zzz" replaces its selected Title. F7 drops that and goes to
  // "cherry", F6 twice goes back to "apple", and F2 opens the new record that becomes "fig".
  loop(u8"Down RET \"zzz\" F1 snap Space snap F7 snap F6 F6 snap F2 snap \"fig\" F10 snap ESC \"Y\"");
  std::vector<std::string> d = s->snaps();
  ASSERT_EQ(d.size(), 6u);
  EXPECT_NE(d[0].find(U8(u8"F1.......ヘルプ               Ctrl+T...時刻入力")), std::string::npos) << d[0];
  EXPECT_EQ(dump_line(d[1], 2), "zzz") << "the typed text stays over the help\n" << d[1];
  EXPECT_EQ(dump_line(d[1], 4), "yellow") << d[1];
  EXPECT_EQ(dump_line(d[2], 2), "cherry");
  EXPECT_EQ(dump_line(d[2], 5), "small");
  EXPECT_EQ(dump_line(d[3], 2), "apple");
  EXPECT_EQ(dump_line(d[4], 2), "") << "a new record\n" << d[4];
  EXPECT_EQ(dump_line(d[4], 4), "");
  // The moves left the cursor row at -1: the new record is shown on row 4.
  EXPECT_EQ(dump_line(d[5], 6).substr(0, 5), U8(u8" fig ")) << "the browser around the new record\n" << d[5];
  EXPECT_NE(d[5].find("rev 6: 2-23\n"), std::string::npos) << d[5];
  // "banana" is still there: the move by F7 did not register "zzz".
  EXPECT_EQ(titles(), (std::vector<std::string>{"apple", "banana", "cherry", "date", "elder", "fig"}));
}

TEST_F(EditorScreen, F1OnANewRecordOfAnEmptyDatabaseKeepsTheNewRecord) {
  show({});
  // F7 and F6 do not leave the new record, so the "x" is still there after the help. "N" then
  // drops it, and the count below stays at 0.
  loop(u8"F2 \"x\" F7 F6 F1 Space snap F9 \"N\" ESC \"Y\"");
  // The new record with its typed Title; the header record's fields never
  // reach the screen.
  EXPECT_EQ(dump_line(s->snaps().at(0), 2), "x") << s->snaps().at(0);
  EXPECT_EQ(dump_line(s->snaps().at(0), 4), "") << s->snaps().at(0);
  EXPECT_EQ(count(), 0);
  // F6 and F7 find no record to move to; the new record still goes in.
  loop(u8"F2 F6 F7 \"y\" F7 F6 F10 ESC \"Y\"");
  EXPECT_EQ(titles(), std::vector<std::string>{"y"});
  EXPECT_EQ(count(), 1);
}

TEST_F(EditorScreen, AStoredLineLongerThanTheEditorHoldsIsNotOpened) {
  // 60 rows of 78 bytes hold 4,680 bytes. This line has 4,681 and would need a 61st row; the one
  // in just_fits fills the 60 exactly.
  const std::string too_long = "x\n" + std::string(60 * 78 + 1, 'a') + "\n";
  const std::string just_fits = "x\n" + std::string(60 * 78, 'a') + "\n";
  fresh({{"apple", "red\n"}, {"long", too_long}, {"wide", just_fits}});
  std::strcpy(db.locate_key, "lo");
  ASSERT_EQ(browse(u8"Down RET"), MODE_EDIT);
  // The snap catches the message and Space dismisses it; edit() then returns without the editor
  // having opened.
  EXPECT_EQ(edit(MODE_EDIT, u8"snap Space"), MODE_BROWSE);
  const std::string d = s->snaps().at(0);
  EXPECT_EQ(dump_line(d, 1).find(U8(u8"行が長すぎて編集できません")), 0u) << d;
  EXPECT_EQ(s->line(1).substr(0, 40), std::string(40, ' ')) << "the message is blanked";
  EXPECT_EQ(records().at(1).note, too_long);
  EXPECT_EQ(current(), "long");
  // F7 from the record before moves onto it: the editor closes there.
  ASSERT_EQ(browse(u8"Up RET"), MODE_EDIT);
  // F7 itself still succeeds with MODE_EDIT, the request to reopen on the next record; it is the
  // next edit() that meets the long line and gives MODE_BROWSE.
  EXPECT_EQ(edit(MODE_EDIT, u8"F7"), MODE_EDIT);
  EXPECT_EQ(edit(MODE_EDIT, u8"Space"), MODE_BROWSE);
  // A line of exactly 60 rows opens.
  ASSERT_EQ(browse(u8"Down RET"), MODE_EDIT);
  EXPECT_EQ(edit(MODE_EDIT, u8"TAB \"y\" F10"), MODE_SAVED);
  // The "y" lands in the short first line, giving "yx", so the full line below it must come
  // through the save unchanged.
  EXPECT_EQ(records().at(2).note, "y" + just_fits);
}

TEST_F(EditorScreen, ANoteThatCannotBeLoadedLeavesTheEditor) {
  for (int nth : {1, 2, 3}) {  // the editor state, the first line, its text
    SCOPED_TRACE(nth);
    fresh(FIVE);
    std::strcpy(db.locate_key, "ap");
    // Armed after fresh(), so that the count starts with the editor's own allocations; 0
    // afterwards switches the failure off before the next case.
    note_fail_allocation(nth);
    EXPECT_EQ(edit(MODE_EDIT, u8"snap Space"), MODE_BROWSE);
    note_fail_allocation(0);
    const std::string d = s->snaps().at(0);
    EXPECT_EQ(dump_line(d, 1).find(U8(u8"メモリーが足りません")), 0u) << d;
    EXPECT_EQ(dump_line(d, 25).substr(0, 8), "    Help") << "the key bar was drawn first";
    EXPECT_EQ(s->line(1).substr(0, 20), std::string(20, ' ')) << "the message is blanked";
    // A normal close empties this key, so finding it intact shows that the failed load took
    // another way out.
    EXPECT_STREQ(db.locate_key, "ap") << "the editor never opened";
  }
}

}  // namespace
