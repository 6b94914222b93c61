// Registration: replacing and adding records, the empty Title, the first
// record of an empty database, the record too long for rec_buffer, and the
// backup files when the record manager fails (the editor goes on with the
// text unless the database can take no further unit).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "browser/browse_page.h"
#include "browser/browser.h"
#include "console/console.h"
#include "console/dialogs.h"
#include "editor/editor.h"
#include "editor/editor_fixture.h"
#include "platform/files.h"
#include "platform/drives.h"
#include "platform/state_folder.h"
#include "shell/mode_loop.h"
#include "storage/verify/db_check.h"
#include "support/foreign_file.h"
#include "support/note_build.h"
#include "support/program_run.h"

namespace {

using register_record_test = editor_fixture;

const std::vector<stored_note> FIVE = {{"apple", "red\n"},
                                     {"banana", "yellow\n", "\x0E"},
                                     {"cherry", "dark red\nsmall\n"},
                                     {"date", "brown\n"},
                                     {"elder", "black\n"}};

using EditorRegister = register_record_test;

TEST_F(EditorRegister, ReplacingARecordKeepsItsItemAndTheCountAndRemovesTmp0) {
  show(FIVE);
  state_folder();  // made, for the leftover planted in it
  write_host_file(drive.working("memo", "TMP_0"), "left by an earlier failure\r\n");
  ASSERT_EQ(browse(u8"Down RET"), MODE_EDIT);
  EXPECT_EQ(edit(MODE_EDIT, u8"TAB \"very \" F10"), MODE_SAVED);
  std::vector<stored_note> r = records();
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[1].title, "banana");
  EXPECT_EQ(r[1].note, "very yellow\n");
  EXPECT_EQ(r[1].item, "\x0E") << "the selection flag is kept";
  EXPECT_EQ(count(), 5);
  EXPECT_EQ(drive.working_found("TMP_0"), "");
  EXPECT_EQ(current(), "banana") << "the Title index is on the new version";
}

TEST_F(EditorRegister, ANewTitleTakesItsPlaceInTitleOrder) {
  show(FIVE);
  EXPECT_EQ(edit(MODE_EDIT, u8"\"zebra\" F10"), MODE_SAVED);
  EXPECT_EQ(titles(), (std::vector<std::string>{"banana", "cherry", "date", "elder", "zebra"}));
  EXPECT_EQ(records()[4].note, "red\n");
  EXPECT_EQ(current(), "zebra");
  EXPECT_EQ(count(), 5);
}

TEST_F(EditorRegister, AnAddedRecordIsNotSelectedAndRemovesAStaleTmp0) {
  show(FIVE);
  state_folder();
  write_host_file(drive.working("memo", "TMP_0"), "stale\r\n");
  EXPECT_EQ(edit(MODE_ADD, u8"\"fig\" TAB \"sweet\" F10"), MODE_SAVED);
  EXPECT_EQ(titles(), (std::vector<std::string>{"apple", "banana", "cherry", "date", "elder", "fig"}));
  EXPECT_EQ(records()[5].note, "sweet\n");
  EXPECT_EQ(records()[5].item, " ");
  EXPECT_EQ(count(), 6);
  EXPECT_EQ(drive.working_found("TMP_0"), "");
}

TEST_F(EditorRegister, AnEmptyTitleIsStoredAsALineBreakAndShownEmpty) {
  show(FIVE);
  EXPECT_EQ(edit(MODE_ADD, u8"TAB \"text\" F10"), MODE_SAVED);
  ASSERT_EQ(records().at(0).title, "\n");
  EXPECT_EQ(records().at(0).note, "text\n");
  redraw();
  EXPECT_EQ(title(0), "");
  EXPECT_EQ(browse(u8"Home RET"), MODE_EDIT);
  EXPECT_EQ(edit(MODE_EDIT, u8"snap TAB \"more \" F10"), MODE_SAVED);
  const std::string d = s->snaps().at(0);
  EXPECT_EQ(dump_line(d, 2), "") << d;
  EXPECT_EQ(d.find("rev 2:"), std::string::npos) << d;
  EXPECT_NE(d.find("cursor 1,2 block"), std::string::npos) << d;
  EXPECT_EQ(records().at(0).title, "\n");
  EXPECT_EQ(records().at(0).note, "more text\n");
  EXPECT_EQ(count(), 6);
}

TEST_F(EditorRegister, TheFirstRecordOfAnEmptyDatabaseIsShownOnOneRow) {
  show({});
  ASSERT_EQ(page_rows, 0);
  loop(u8"F2 \"first\" TAB \"note\" F10 snap ESC \"Y\"");
  const std::string d = s->snaps().at(0);
  EXPECT_EQ(dump_line(d, 2), U8(u8" first                 │first")) << d;
  EXPECT_NE(d.find("rev 2: 2-23\n"), std::string::npos) << d;
  EXPECT_EQ(dump_line(d, 4), U8(u8"                       │note")) << d;
  EXPECT_EQ(page_rows, 1);
  EXPECT_EQ(count(), 1);
}

TEST_F(EditorRegister, F2RegistersAndOpensANewRecordUntilF10) {
  show({});
  loop(u8"F2 \"one\" F2 \"two\" F2 snap F10 ESC \"Y\"");
  EXPECT_EQ(dump_line(s->snaps().at(0), 2), "") << "a third, empty record";
  EXPECT_EQ(titles(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(records()[0].note, "\n") << "an empty Note is stored as one empty line";
  EXPECT_EQ(count(), 2);
}

// A Note of n bytes, line breaks included.
std::string note_of(int n) {
  std::string note = long_note(n / 71, 70);
  note += std::string(n - static_cast<int>(note.size()) - 1, 'z') + "\n";
  return note;
}

TEST_F(EditorRegister, ARecordTooLongForTheBufferIsRefusedAndTheEditorGoesOn) {
  // Item (2), Title "big" (4) and a Note of n bytes with its terminator:
  // 32767 bytes at most, so n <= 32760. The stored Note has 32759.
  struct too_long_case {
    std::u8string keys;  // after TAB
    int result;
    int note_bytes;  // stored afterwards
    bool refused;
  } cases[] = {
      {u8"\"x\" F10", MODE_SAVED, 32760, false},
      {u8"\"xy\" F10 Space F9 \"N\"", MODE_BROWSE, 32759, true},
      {u8"\"xy\" F9 \"Y\" Space ESC \"N\"", MODE_BROWSE, 32759, true},
      {u8"\"xy\" F2 Space F9 \"N\"", MODE_BROWSE, 32759, true},
      {u8"\"xy\" F10 Space BS F10", MODE_SAVED, 32760, true},
  };
  const std::string stored = note_of(32759);
  for (const too_long_case& c : cases) {
    SCOPED_TRACE(U8(c.keys));
    fresh({{"big", stored}});
    std::u8string keys = u8"TAB " + c.keys;
    if (c.refused) keys.insert(keys.find(u8" Space"), u8" snap");
    EXPECT_EQ(edit(MODE_EDIT, keys), c.result);
    const std::vector<stored_note> r = records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].title, "big");
    EXPECT_EQ(static_cast<int>(r[0].note.size()), c.note_bytes);
    if (c.note_bytes == 32760) {
      EXPECT_EQ(r[0].note, "x" + stored);
    }
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(drive.working_found("TMP_0"), "");
    if (c.refused) {
      const std::string d = s->snaps().at(0);
      EXPECT_EQ(dump_line(d, 1).find(U8(u8"レコードが長すぎます")), 0u) << d;
      EXPECT_EQ(dump_line(d, 4).substr(0, 4), "xyaa") << "nothing lost\n" << d;
    }
  }
}

TEST_F(EditorRegister, AnEmptyTitleCountsAsTheLineBreakItIsStoredAs) {
  // Item (2), a one-byte Title or the empty one stored as "\n" (2), and a
  // Note of 32762 bytes with its terminator: 32767 bytes, the most a record
  // holds. One more byte in the Note is too long.
  const std::string note = note_of(32762);
  struct empty_title_case {
    std::u8string keys;  // DEL empties the selected Title
    bool refused;
  } cases[] = {{u8"DEL F10", false}, {u8"DEL TAB \"x\" F10 snap Space F9 \"N\"", true}};
  for (const empty_title_case& c : cases) {
    SCOPED_TRACE(U8(c.keys));
    fresh({{"b", note}});
    // A refusal takes a key; then F9 N leaves.
    EXPECT_EQ(edit(MODE_EDIT, c.keys), c.refused ? MODE_BROWSE : MODE_SAVED);
    const std::vector<stored_note> r = records();
    ASSERT_EQ(r.size(), 1u) << "nothing lost";
    EXPECT_EQ(r[0].title, c.refused ? "b" : "\n");
    EXPECT_EQ(r[0].note, note);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(drive.working_found("TMP_0"), "");
    EXPECT_EQ(drive.working_found("TMP_1"), "");
    if (c.refused) {
      const std::string d = s->snaps().at(0);
      EXPECT_EQ(dump_line(d, 1).find(U8(u8"レコードが長すぎます")), 0u) << d;
    }
  }
}

TEST_F(EditorRegister, ABackupThatIsALinkOrASecondNameIsRefusedAndNothingIsStored) {
  struct backup_case {
    const char* name;
    int mode;
    const char* backup;
    int (*make)(const char* target, const char* path);
    const char8_t* message;
  } cases[] = {
      {"TMP_0 a symbolic link", MODE_EDIT, "TMP_0", ::symlink, u8" はリンクなので登録しません"},
      {"TMP_0 a hard link", MODE_EDIT, "TMP_0", ::link, u8" はハードリンクなので登録しません"},
      {"TMP_1 a symbolic link", MODE_EDIT, "TMP_1", ::symlink, u8" はリンクなので登録しません"},
      {"TMP_1 a hard link on a new note", MODE_ADD, "TMP_1", ::link, u8" はハードリンクなので登録しません"},
  };
  for (const backup_case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh(FIVE);
    write_host_file(drive.at("victim.txt"), "keep\r\n");
    state_folder();
    ASSERT_EQ(c.make(drive.at("victim.txt").c_str(), drive.working("memo", c.backup).c_str()), 0);
    const std::string data = file("MEMO.DB"), index = file("MEMO.IDX");
    EXPECT_EQ(edit(c.mode, u8"TAB \"x\" F10 snap Space F9 \"N\""), MODE_BROWSE);
    const std::string d = s->snaps().at(0);
    const std::string path = drive.working("memo", c.backup);
    EXPECT_TRUE(shows(dump_line(d, 1), path + U8(c.message), path.size() + 10)) << "the full path\n" << d;
    EXPECT_EQ(file("victim.txt"), "keep\r\n") << "nothing written through the link";
    EXPECT_EQ(file("MEMO.DB"), data) << "the database is not touched";
    EXPECT_EQ(file("MEMO.IDX"), index);
    if (std::string(c.backup) == "TMP_1") {
      EXPECT_EQ(drive.working_found("TMP_0"), "") << "no backup left behind";
    }
    std::remove(drive.working("memo", c.backup).c_str());
  }
}

// A private folder that others may enter: no backup can be kept there, so
// nothing is stored, a new note or an edited one; line 1 names the folder.
TEST_F(EditorRegister, APrivateFolderRefusedStoresNothing) {
  ASSERT_EQ(::mkdir(drive.at("open").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(drive.at("open/jev").c_str(), 0755), 0);
  ::setenv("XDG_STATE_HOME", drive.at("open").c_str(), 1);
  for (int mode : {MODE_ADD, MODE_EDIT}) {
    SCOPED_TRACE(mode);
    state_folder_reset();
    fresh(FIVE);
    const std::string data = file("MEMO.DB");
    EXPECT_EQ(edit(mode, u8"TAB \"x\" F10 snap Space F9 \"N\""), MODE_BROWSE);
    const std::string d = s->snaps().at(0);
    EXPECT_TRUE(shows(dump_line(d, 1), U8(u8"登録しません: ") + drive.at("open/jev") + " may be entered by others", 50)) << d;
    EXPECT_EQ(file("MEMO.DB"), data) << "nothing stored";
  }
}

// Another user's TMP_0 in the way (only root could put it in the private
// folder) is named as such and left alone; the note is not stored.
TEST_F(EditorRegister, AnotherUsersBackupInTheWayIsNamedAndLeftAlone) {
  fresh(FIVE);
  state_folder();
  write_host_file(drive.working("memo", "TMP_0"), "theirs\r\n");
  const std::string data = file("MEMO.DB"), index = file("MEMO.IDX");
  foreign_files other;
  other.make(drive.working("memo", "TMP_0"));
  EXPECT_EQ(edit(MODE_EDIT, u8"TAB \"x\" F10 snap Space F9 \"N\""), MODE_BROWSE);
  const std::string d = s->snaps().at(0);
  const std::string path = drive.working("memo", "TMP_0");
  EXPECT_TRUE(shows(dump_line(d, 1), path + U8(u8" は他人のファイルなので登録しません"), path.size() + 10)) << d;
  EXPECT_EQ(read_host_file(drive.working_found("TMP_0")), "theirs\r\n");
  EXPECT_EQ(file("MEMO.DB"), data) << "the database is not touched";
  EXPECT_EQ(file("MEMO.IDX"), index);
}

// The browser's page on MEMO drawn, the record `down` rows below the first
// current, as the mode loop leaves it; for a child process that opens the
// database itself.
void open_browsed(note_db& db, browse_page& page, int down) {
  if (note_open(&db, "memo", "Title") != 1) std::exit(11);
  page_rows = note_page_rows(&db, list_rows);
  page_construct(&page, &db);
  clear_screen();
  page_draw_frame(&page);
  page_load(&page, 0);
  clear_screen();
  for (int i = 0; i < down; ++i) {
    isamnext(db.database, db.index);
    note_read_current(&db);
  }
}

// Adds the note typed into the editor with the write of its record failing
// (TMP_1 and the count are written, the record is not): the record manager
// puts the unit back and the editor goes on, until the keys leave it.
void add_with_the_record_write_failing(register_record_test& t, void (*first)(const temp_drive&) = nullptr) {
  EXPECT_EXIT(
      {
        if (first != nullptr) first(t.drive);
        open_browsed(t.db, t.page, 0);
        page_draw_editor_banner();
        dos_fault_set(DOS_FAULT_WRITE, 3);
        edit_record(&t.page, MODE_ADD);
        std::exit(9);
      },
      ::testing::ExitedWithCode(9), "");
}

bool holds(const std::vector<stored_note>& notes, const std::string& title, const std::string& note) {
  for (const stored_note& n : notes)
    if (n.title == title && n.note == note) return true;
  return false;
}

// What may follow the record manager's message when a write the tests fail
// on purpose (the host's fault switch, an I/O error) was behind it: the
// device's words, and nothing else (never a full disk, never damage).
const char8_t* const INJECTED_CAUSE = u8" ディスクの読み書きに失敗しました";

// isamperror writes at the cursor: the line ends with one of the record
// manager's messages, or with one followed by the injected fault's cause.
bool ends_with_isam_message(const std::string& line) {
  for (int code = 1; code <= 24; ++code) {
    for (const std::string& m : {utf8(isamerrmsg(code)), utf8(isamerrmsg(code)) + U8(INJECTED_CAUSE)}) {
      if (line.size() >= m.size() && line.compare(line.size() - m.size(), m.size(), m) == 0) return true;
    }
  }
  return false;
}

// The line of the last dump that holds the text, or "".
std::string dump_line_with(const std::string& dump, const std::string& text, int offset = 0) {
  for (int n = 1; n <= 25; ++n)
    if (dump_line(dump, n).find(text) != std::string::npos) return dump_line(dump, n + offset);
  return "";
}

// Line 1 after a registration the record manager refused: its message, then
// the full name of the backup that holds the new text (the editor's banner
// may follow at the right).
bool refusal_shown(const std::string& line) {
  const std::string tail = U8(u8" 登録できません 控え ") + std::string();
  for (int code = 1; code <= 24; ++code) {
    const std::string m = utf8(isamerrmsg(code)) + tail;
    // The path may be cut at the end of the line.
    if (line.compare(0, m.size(), m) == 0 && line.size() > m.size() && (line[m.size()] == '/' || line[m.size()] == '~'))
      return true;
  }
  return false;
}

// The database opened again: every check passes and the count tells the notes.
void expect_sound(const char* context) {
  note_db d{};
  note_db_construct(&d);
  ASSERT_EQ(note_open(&d, "memo", "Title"), 1) << context;
  const db_check_result check = db_check(d.database);
  EXPECT_TRUE(check.faults.empty()) << context << ": " << (check.faults.empty() ? "" : check.faults[0]);
  EXPECT_EQ(note_read_count(&d), check.stats.records - 1) << context;
  note_close(&d);
}

// Every single failed write while a note is added or replaced: when the
// record manager refused the unit (a full disk), line 1 says so with the
// backup's name, the editor goes on with the text, the database is as it
// was (a replaced note's old version still stored), and either a second F10
// (the disk has room again) stores the note or leaving keeps the text in
// TMP_1. The other writes that fail are the backups' (refused before the
// database is touched) or none (stored at once).
TEST_F(EditorRegister, ARegistrationTheDatabaseRefusedKeepsTheEditorAndTheText) {
  struct failed_case {
    int mode;
    const char8_t* ending;  // after the refusal's key and a snap
    bool retried;
  } cases[] = {
      {MODE_ADD, u8"F10", true},
      {MODE_ADD, u8"F9 \"N\"", false},
      {MODE_EDIT, u8"F10", true},
      {MODE_EDIT, u8"F9 \"N\"", false},
  };
  const std::string added = "fig\r\nsweet\r\n" + J(u8"日本") + "\r\n\r\n";
  const std::string replaced = "banana\r\nripe yellow\r\n\r\n";
  for (const failed_case& c : cases) {
    int refusals = 0;
    for (long n = 1; n <= 12; ++n) {
      SCOPED_TRACE(std::string(c.mode == MODE_ADD ? "add" : "replace") + ", then " + U8(c.ending) + ", write " +
                   std::to_string(n) + " fails");
      for (const char* name : {"MEMO.DB", "MEMO.IDX"}) std::remove(drive.at(name).c_str());
      for (const char* kind : {"TMP_0", "TMP_1"}) std::remove(drive.working_found(kind).c_str());
      build_notes("memo", 'S', FIVE);
      s.reset();
      s = std::make_unique<session>();
      const std::u8string typed = c.mode == MODE_ADD ? u8"\"fig\" TAB \"sweet\" RET \"日本\"" : u8"TAB \"ripe \"";
      s->keys(typed + u8" F10 snap Space snap " + c.ending);
      EXPECT_EXIT(
          {
            open_browsed(db, page, c.mode == MODE_EDIT ? 1 : 0);
            page_draw_editor_banner();
            dos_fault_set(DOS_FAULT_WRITE, n);
            const int r = edit_record(&page, c.mode);
            std::exit(r == MODE_SAVED ? 20 : r == MODE_BROWSE ? 21 : 22);
          },
          [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) >= 20 && WEXITSTATUS(status) <= 21; },
          "");
      const std::vector<std::string> d = s->snaps();
      const std::vector<stored_note> notes = stored_notes("memo");
      expect_sound("afterwards");
      if (d.size() < 2 || !refusal_shown(dump_line(d[0], 1))) continue;  // no failure, or a backup's
      ++refusals;
      EXPECT_EQ(dump_line(d[1], 1).substr(0, 50).find_first_not_of(' '), std::string::npos)
          << "line 1 blanked after the key\n" << d[1];
      const bool add = c.mode == MODE_ADD;
      EXPECT_EQ(dump_line(d[1], 2).substr(0, add ? 3 : 6), add ? "fig" : "banana") << d[1];
      EXPECT_EQ(dump_line(d[1], 4).substr(0, add ? 5 : 11), add ? "sweet" : "ripe yellow") << "the text stays\n" << d[1];
      EXPECT_EQ(drive.working_found("TMP_0"), "");
      if (c.retried) {
        EXPECT_TRUE(add ? holds(notes, "fig", "sweet\n" + J(u8"日本") + "\n") : holds(notes, "banana", "ripe yellow\n"));
        EXPECT_EQ(notes.size(), add ? 6u : 5u);
        EXPECT_EQ(stored_count("memo"), add ? 6 : 5);
        EXPECT_EQ(drive.working_found("TMP_1"), "") << "stored: the backup goes";
      } else {
        EXPECT_EQ(notes.size(), 5u);
        EXPECT_TRUE(holds(notes, "banana", "yellow\n")) << "the old note is still stored";
        EXPECT_FALSE(holds(notes, "banana", "ripe yellow\n"));
        EXPECT_EQ(stored_count("memo"), 5);
        EXPECT_EQ(read_host_file(drive.working_found("TMP_1")), add ? added : replaced) << "the new text is kept in the backup named";
      }
    }
    EXPECT_GT(refusals, 0) << "some failed write fell into the database's unit";
  }
}

// A failed unit that cannot even be put back (every write fails from one on,
// as on a disk gone away) leaves the database refusing further units: the
// program ends as before, after the record manager's message and
// " CANNOT_ADD", with the new text in TMP_1; the next open puts the files
// back.
TEST_F(EditorRegister, AnAddThatCannotBePutBackEndsTheProgramWithTheNewTextInTmp1) {
  history_off notebook_only;  // the faults are counted from the notebook's writes
  int ended = 0;
  for (long n = 1; n <= 8; ++n) {
    SCOPED_TRACE("every write from " + std::to_string(n) + " on fails");
    for (const char* name : {"MEMO.DB", "MEMO.IDX", "MEMO.JNL"}) std::remove(drive.at(name).c_str());
    for (const char* kind : {"TMP_0", "TMP_1"}) std::remove(drive.working_found(kind).c_str());
    build_notes("memo", 'S', FIVE);
    s.reset();
    s = std::make_unique<session>();
    s->keys(u8"\"fig\" TAB \"sweet\" RET \"日本\" F10 Space Space F9 \"N\"");
    EXPECT_EXIT(
        {
          open_browsed(db, page, 0);
          page_draw_editor_banner();
          dos_fault_set(DOS_FAULT_WRITE, n, true);
          edit_record(&page, MODE_ADD);
          std::exit(9);
        },
        [](int status) {
          return WIFEXITED(status) && (WEXITSTATUS(status) == FATAL_EXIT_STATUS || WEXITSTATUS(status) == 9);
        },
        "");
    const std::vector<std::string> dumps = s->snaps();
    const std::string d = dumps.empty() ? "" : dumps.back();
    if (d.find(" CANNOT_ADD") == std::string::npos) continue;
    ++ended;
    EXPECT_TRUE(ends_with_isam_message(dump_line_with(d, " CANNOT_ADD", -1))) << "the record manager's message first\n" << d;
    EXPECT_EQ(dump_line_with(d, " CANNOT_ADD", 1), U8(u8" exitです")) << "a key, then the fatal exit\n" << d;
    EXPECT_EQ(read_host_file(drive.working_found("TMP_1")), "fig\r\nsweet\r\n" + J(u8"日本") + "\r\n\r\n");
    EXPECT_EQ(drive.working_found("TMP_0"), "");
    EXPECT_EQ(stored_notes("memo").size(), 5u);
    EXPECT_EQ(stored_count("memo"), 5);
    expect_sound("opened again");
  }
  EXPECT_GT(ended, 0) << "some unit could not be put back";
}

// Every single failed write while a record is replaced: a backup that
// cannot be written refuses the replacement with the database as it was and
// no backup left; a replacement that completes (a failed flush is written
// again later) leaves the new version alone and no TMP_0; one that ends the
// program leaves the old text in the database or in TMP_0; one the record
// manager refused keeps the old version stored, the new text in TMP_1 and
// the editor open.
TEST_F(EditorRegister, AFailedWriteDuringAReplacementLosesNeitherVersion) {
  const std::string old_note = "yellow\n", new_note = "ripe yellow\n";
  int added = 0, add_failed = 0, refused = 0, other_end = 0, db_refused = 0;
  for (long n = 1; n <= 40; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " fails");
    for (const char* name : {"MEMO.DB", "MEMO.IDX"}) std::remove(drive.at(name).c_str());
    for (const char* kind : {"TMP_0", "TMP_1"}) std::remove(drive.working_found(kind).c_str());
    build_notes("memo", 'S', FIVE);
    s.reset();
    s = std::make_unique<session>();
    // A refusal takes a key, the editor goes on: a blank typed, F9, N.
    s->keys(u8"TAB \"ripe \" F10 snap Space Space F9 \"N\"");
    EXPECT_EXIT(
        {
          open_browsed(db, page, 1);
          page_draw_editor_banner();
          dos_fault_set(DOS_FAULT_WRITE, n);
          if (edit_record(&page, MODE_EDIT) == MODE_SAVED) std::exit(9);
          std::exit(10);
        },
        [](int status) {
          return WIFEXITED(status) && (WEXITSTATUS(status) == FATAL_EXIT_STATUS || WEXITSTATUS(status) >= 9);
        },
        "");
    const std::string d = s->snaps().empty() ? "" : s->snaps().back();
    const std::vector<stored_note> notes = stored_notes("memo");
    const bool done = d.find(U8(u8"exitです")) == std::string::npos && d.find("CANNOT_DEL") == std::string::npos;
    const bool old_kept = holds(notes, "banana", old_note) || read_host_file(drive.working_found("TMP_0")) == "banana\r\nyellow\r\n\r\n";
    if (!done) {
      EXPECT_TRUE(old_kept) << d;
    }
    if (!s->snaps().empty() && refusal_shown(dump_line(s->snaps()[0], 1))) {
      ++db_refused;
      EXPECT_TRUE(holds(notes, "banana", old_note)) << d;
      EXPECT_FALSE(holds(notes, "banana", new_note)) << d;
      EXPECT_EQ(notes.size(), 5u);
      EXPECT_EQ(stored_count("memo"), 5);
      EXPECT_EQ(drive.working_found("TMP_0"), "");
      EXPECT_EQ(read_host_file(drive.working_found("TMP_1")), "banana\r\nripe yellow\r\n\r\n") << d;
    } else if (d.find(" CANNOT_ADD") != std::string::npos) {
      ++add_failed;
      EXPECT_EQ(read_host_file(drive.working_found("TMP_1")), "banana\r\nripe yellow\r\n\r\n") << d;
      EXPECT_TRUE(ends_with_isam_message(dump_line_with(d, " CANNOT_ADD", -1))) << d;
    } else if (done && holds(notes, "banana", old_note)) {
      ++refused;
      EXPECT_FALSE(holds(notes, "banana", new_note)) << d;
      EXPECT_EQ(notes.size(), 5u);
      EXPECT_EQ(stored_count("memo"), 5);
      EXPECT_EQ(drive.working_found("TMP_0"), "");
      EXPECT_EQ(drive.working_found("TMP_1"), "");
    } else if (done) {
      ++added;
      EXPECT_TRUE(holds(notes, "banana", new_note)) << d;
      EXPECT_FALSE(holds(notes, "banana", old_note)) << d;
      EXPECT_EQ(notes.size(), 5u);
      EXPECT_EQ(stored_count("memo"), 5);
      EXPECT_EQ(drive.working_found("TMP_0"), "");
    } else {
      ++other_end;
    }
  }
  EXPECT_GT(db_refused, 0) << "some failed write fell into the unit, which the editor survives";
  EXPECT_GT(added, 0) << "the last runs failed nothing";
  EXPECT_GT(refused, 0) << "the first writes are the backups'";
  s.reset();  // the figures to the test's output, not to a screen
  std::printf("replacements: %d completed, %d refused, %d refused by the database, %d failed adds, %d other ends\n",
              added, refused, db_refused, add_failed, other_end);
}

TEST_F(EditorRegister, BackupsAreTheUsersAlone) {
  // A backup left under this process's name (by an ended process that had
  // the same id), readable by others, is replaced by a new one, mode 0600.
  build_notes("memo", 'S', FIVE);
  s = std::make_unique<session>();
  s->keys(u8"\"fig\" F10 Space F9 \"N\"");
  add_with_the_record_write_failing(*this, [](const temp_drive& drive) {
    state_folder();
    write_host_file(drive.working("memo", "TMP_1"), "older\r\n");
    if (::chmod(drive.working("memo", "TMP_1").c_str(), 0644) != 0) std::exit(12);
  });
  struct stat st {};
  ASSERT_EQ(::stat(drive.working_found("TMP_1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(read_host_file(drive.working_found("TMP_1")), "fig\r\n\r\n\r\n") << "the Title, the empty Note's one line, a line break";
}

}  // namespace
