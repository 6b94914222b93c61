// The external editor: shell commands stand in for the user's editor and
// save the exchange file changed, save it unchanged, leave it alone, remove
// it or fail; the record comes back replaced only when the file was saved.
#include "tools/external.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "console/console.h"
#include "console/dialogs.h"
#include "editor/editor_fixture.h"
#include "platform/file_time.h"
#include "platform/files.h"
#include "platform/state_folder.h"
#include "shell/definition.h"
#include "shell/mode_loop.h"
#include "texts/texts.h"
#include "support/foreign_file.h"
#include "support/program_run.h"

namespace {

// The line expected between Title and Note in every exchange file the tool writes. Reading back
// does not depend on it: the tests return "anything", "sep" or a single "=" there, and that second
// line is dropped whatever it holds.
const std::string SEPARATOR(78, '=');

const std::vector<stored_note> FIVE = {{"apple", "red\n"},
                                     {"banana", "yellow\n", "\x0E"},
                                     {"cherry", "dark red\nsmall\n"},
                                     {"date", "brown\n"},
                                     {"elder", "black\n"}};

struct external_editor_test : browser_fixture {
  void SetUp() override {
    browser_fixture::SetUp();
    browser_tools.edit_externally = edit_externally;
  }
  void TearDown() override {
    // Releases the strdup copy and leaves editor_command null, so one test's command cannot reach
    // the next.
    use_editor(nullptr);
    browser_fixture::TearDown();
  }

  // editor_command as the definition file's "edit=" line sets it.
  void use_editor(const char* command) {
    std::free(editor_command);
    editor_command = command != nullptr ? strdup(command) : nullptr;
  }
  std::string file(const std::string& name) const { return read_host_file(drive.at(name)); }
  bool exists(const char* name) const { return dos_file_exists(name); }

  // The data file's stamp, settled so that any later write changes it.
  file_time data_stamp() {
    file_time t{};
    EXPECT_EQ(dos_path_time("MEMO.DB", &t), 1);
    file_time_settle(t);
    return t;
  }
  bool data_written_since(const file_time& t) {
    file_time now{};
    EXPECT_EQ(dos_path_time("MEMO.DB", &now), 1);
    return !same_file_time(t, now);
  }

  // Shows FIVE, moves to banana (selected) and runs the tool there.
  void edit_banana(const char* command) {
    show(FIVE);
    // F2 makes the browser loop return MODE_ADD with the page still standing on banana, so the
    // tool can then run without the mode loop redrawing afterwards. A failed ASSERT returns from
    // this helper only; the calling test goes on.
    ASSERT_EQ(browse(u8"Down F2"), MODE_ADD);
    use_editor(command);
    edit_externally(&page);
  }
};

using ExternalEditor = external_editor_test;

TEST_F(ExternalEditor, ShiftReturnHandsTheRecordOverAndTheBrowserRedrawsItsPage) {
  show(FIVE);
  use_editor("cp TMP seen; printf 'blueberry\\r\\nanything\\r\\nblue\\r\\nround\\r\\n' > TMP");
  const long selected_before = selected();
  EXPECT_EQ(browse(u8"Down S-RET"), MODE_BROWSE);
  EXPECT_EQ(file("seen"), "banana\r\n" + SEPARATOR + "\r\nyellow\r\n") << "the exchange file as the editor found it";
  const std::vector<stored_note> r = records();
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(titles(), (std::vector<std::string>{"apple", "blueberry", "cherry", "date", "elder"}));
  EXPECT_EQ(r[1].note, "blue\nround\n");
  EXPECT_EQ(r[1].item, "\x0E") << "a selected record stays selected";
  EXPECT_EQ(count(), 5);
  EXPECT_EQ(selected(), selected_before);
  EXPECT_EQ(current(), "blueberry") << "the Title index is on the new version";
  EXPECT_EQ(drive.working_found("TMP"), "") << "the exchange file is removed once the record is stored";
  // The screen was cleared for the editor and the cursor is hidden again;
  // the browser's frame and page are the mode loop's to draw.
  EXPECT_EQ(s->text(), std::string(25, '\n'));
  EXPECT_EQ(s->shape(), "hidden");
}

TEST_F(ExternalEditor, AFileNotSavedLeavesTheRecordAlone) {
  const char* not_saved[] = {
      "cat TMP > /dev/null",             // looked at, left
      "exit 1",                          // failed
      "no_such_editor TMP 2>/dev/null",  // not there
      "rm TMP",                          // removed
      "printf 'x\\r\\n' > OTHER",          // saved elsewhere
  };
  for (const char* command : not_saved) {
    SCOPED_TRACE(command);
    show(FIVE);
    ASSERT_EQ(browse(u8"Down F2"), MODE_ADD);  // the cursor on banana
    const std::vector<stored_note> before = records();
    const file_time stamp = data_stamp();
    use_editor(command);
    // A command the shell cannot find is named on line 1 until a key.
    const bool not_there = std::strncmp(command, "no_such", 7) == 0;
    if (not_there) s->keys("snap RET");
    edit_externally(&page);
    if (not_there) {
      EXPECT_EQ(dump_line(s->snaps().back(), 1), U8(u8"[no_such_editor TMP 2>/dev/null] が実行できません"));
    }
    EXPECT_FALSE(data_written_since(stamp)) << "nothing registered";
    const std::vector<stored_note> after = records();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].title, before[i].title);
      EXPECT_EQ(after[i].note, before[i].note);
      EXPECT_EQ(after[i].item, before[i].item);
    }
    EXPECT_EQ(count(), 5);
    EXPECT_EQ(current(), "banana");
    EXPECT_EQ(drive.working_found("TMP"), "") << "the exchange file is removed";
    page_destroy(&page, 0);
    constructed = false;
    note_close(&db);
    for (const char* name : {"MEMO.DB", "MEMO.IDX", "OTHER"}) dos_delete(name);
  }
}

// An editor that cannot be run (not installed, not executable) is named on
// line 1; the record stays as it was.
TEST_F(ExternalEditor, AnEditorThatCannotRunIsNamed) {
  write_host_file(drive.at("plain.txt"), "not a program\n");
  const char* visual = std::getenv("VISUAL");
  // Copied because a later setenv may invalidate the text getenv returned. After that the pointer
  // only tells whether VISUAL was set at all, which decides between restoring and unsetting it.
  const std::string saved = visual != nullptr ? visual : "";
  // The first two cases fail through the "edit=" command, the third through the default one. There
  // VISUAL gives only the program name and the message shows "missing_visual_editor TMP", so the
  // default command adds the file name itself.
  struct {
    const char* edit_line;  // nullptr: the default command
    const char* visual;
    const char8_t* shown;
  } cases[] = {
      {"missing_editor_program TMP", nullptr, u8"[missing_editor_program TMP] が実行できません"},
      {"./plain.txt TMP", nullptr, u8"[./plain.txt TMP] が実行できません"},
      {nullptr, "missing_visual_editor", u8"[missing_visual_editor TMP] が実行できません"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.shown));
    show(FIVE);
    use_editor(c.edit_line);
    if (c.visual != nullptr) setenv("VISUAL", c.visual, 1);
    s->keys("snap RET");
    edit_externally(&page);
    EXPECT_EQ(dump_line(s->snaps().back(), 1), U8(c.shown));
    EXPECT_EQ(s->keys_left(), 0u) << "the message waits for a key";
    EXPECT_EQ(titles(), (std::vector<std::string>{"apple", "banana", "cherry", "date", "elder"}));
    page_destroy(&page, 0);
    constructed = false;
    note_close(&db);
    for (const char* name : {"MEMO.DB", "MEMO.IDX", "TMP"}) dos_delete(name);
  }
  if (visual != nullptr) setenv("VISUAL", saved.c_str(), 1);
  else unsetenv("VISUAL");
}

TEST_F(ExternalEditor, SavingWithoutChangesReplacesTheRecordByAnEqualOne) {
  show(FIVE);
  ASSERT_EQ(browse(u8"Down F2"), MODE_ADD);
  const file_time stamp = data_stamp();
  use_editor("touch TMP");
  edit_externally(&page);
  EXPECT_TRUE(data_written_since(stamp)) << "registered again";
  const std::vector<stored_note> r = records();
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[1].title, "banana");
  EXPECT_EQ(r[1].note, "yellow\n");
  EXPECT_EQ(r[1].item, "\x0E");
  EXPECT_EQ(count(), 5);
}

TEST_F(ExternalEditor, AnEmptyTitleGoesOutAsAnEmptyLineAndComesBackEmpty) {
  show({{"", "first line\nsecond\n"}, {"apple", "red\n"}});
  ASSERT_EQ(records().at(0).title, "\n");
  use_editor("cp TMP seen; touch TMP");
  edit_externally(&page);
  EXPECT_EQ(file("seen"), "\r\n" + SEPARATOR + "\r\nfirst line\r\nsecond\r\n");
  const std::vector<stored_note> r = records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].title, "\n");
  EXPECT_EQ(r[0].note, "first line\nsecond\n");
}

TEST_F(ExternalEditor, ANewFirstLineMovesTheRecordAndTheNoteMayGrowLong) {
  const std::string note = long_note(300, 70);  // far beyond one screen
  write_host_file(drive.at("new.txt"), "zebra\n" + SEPARATOR + "\n" + note);
  // The page opens on apple, so apple is the record replaced. As "zebra" it sorts last and moves
  // from place 0 to place 4, taking its Item " " along.
  show(FIVE);
  use_editor("cp new.txt TMP");
  edit_externally(&page);
  EXPECT_EQ(titles(), (std::vector<std::string>{"banana", "cherry", "date", "elder", "zebra"}));
  EXPECT_EQ(records().at(4).note, note);
  EXPECT_EQ(records().at(4).item, " ");
  EXPECT_EQ(count(), 5);
}

TEST_F(ExternalEditor, TheDefaultCommandRunsTheUsersEditorOnTmp) {
  // The editor gets the exchange file's path as one word.
  write_host_file(drive.at("ed.sh"), "test $# = 1 && test \"$1\" = '" + drive.working("memo", "TMP") +
                                         "' && printf 'fig\\r\\n=\\r\\nsweet\\r\\n' > \"$1\"\n");
  const char* visual = std::getenv("VISUAL");
  const std::string saved = visual != nullptr ? visual : "";
  setenv("VISUAL", "sh ed.sh", 1);
  show(FIVE);
  use_editor(nullptr);
  edit_externally(&page);
  if (visual != nullptr) setenv("VISUAL", saved.c_str(), 1);
  else unsetenv("VISUAL");
  EXPECT_EQ(titles(), (std::vector<std::string>{"banana", "cherry", "date", "elder", "fig"}));
  EXPECT_EQ(records().at(4).note, "sweet\n");
}

TEST_F(ExternalEditor, TheFileReadBackKeepsToTheTitleAndNoteLimits) {
  const std::string aa = J(u8"あ");
  const std::string t254(254, 't');
  struct read_case {
    const char* what;
    std::string file;  // as the editor saves it (LF or CR LF)
    std::string title;
    std::string note;
  } cases[] = {
      {"a long first line is cut, its rest dropped", std::string(300, 'a') + "\r\nsep\r\nnote\r\n",
       std::string(254, 'a'), "note\n"},
      {"the cut keeps double-byte characters whole", std::string(253, 'a') + aa + "\nsep\nnote\n",
       std::string(253, 'a'), "note\n"},
      {"a long second line is skipped whole", "t\n" + std::string(1000, '=') + "\nnote\n", "t", "note\n"},
      {"one line without a line break", "solo", "solo", ""},
      {"an empty file", "", "\n", ""},
      {"the Note as it is, bare line breaks and a missing last one",
       "t\n=\n a\r\nb\n\n  c", "t", " a\nb\n\n  c"},
      {"a Note of 32512 bytes, the most", "t\n=\n" + std::string(32512, 'n'), "t", std::string(32512, 'n')},
      {"Item, longest Title and Note filling the record buffer", t254 + "\n=\n" + std::string(32508, 'n'), t254,
       std::string(32767 - 1 - 2 - 255 - 1, 'n')},
  };
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.what);
    write_host_file(drive.at("new.txt"), c.file);
    show({{"only", "old\n"}});
    use_editor("cp new.txt TMP");
    edit_externally(&page);
    const std::vector<stored_note> r = records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].title, c.title);
    EXPECT_EQ(r[0].note.size(), c.note.size());
    EXPECT_TRUE(r[0].note == c.note);
    EXPECT_EQ(count(), 1);
    page_destroy(&page, 0);
    constructed = false;
    note_close(&db);
    for (const char* name : {"MEMO.DB", "MEMO.IDX"}) dos_delete(name);
  }
}

// A saved Note longer than the record can hold (64 KB of double-byte
// characters) is refused with the editor's message naming the exchange
// file, which is kept for the user; nothing is stored or cut.
TEST_F(ExternalEditor, ANoteTooLongForTheRecordIsRefusedAndTheFileKept) {
  std::string big = "banana\r\n=\r\n";
  while (big.size() < 65536) big += J(u8"長い文章") + "\r\n";
  write_host_file(drive.at("big.txt"), big);
  show(FIVE);
  ASSERT_EQ(browse(u8"Down F2"), MODE_ADD);
  const file_time stamp = data_stamp();
  use_editor("cp big.txt TMP");
  s->keys(u8"snap Space");
  edit_externally(&page);
  const std::string path = drive.working("memo", "TMP");
  EXPECT_TRUE(shows(dump_line(s->snaps().at(0), 1), U8(u8"レコードが長すぎます: ") + path + U8(u8" に残します"), 60))
      << s->snaps().at(0);
  EXPECT_FALSE(data_written_since(stamp)) << "nothing stored";
  EXPECT_EQ(records().at(1).note, "yellow\n");
  EXPECT_EQ(count(), 5);
  EXPECT_EQ(read_host_file(path), big) << "the exchange file kept as the editor saved it";
}

// The private folder in a folder whose name holds a blank and a quote: the
// command gets the path as one word for the shell; only TMP as a whole word
// stands for it; the editor runs in the current folder.
TEST_F(ExternalEditor, TmpInTheCommandIsTheQuotedPathOfThePrivateFile) {
  ::setenv("XDG_STATE_HOME", drive.at("it's my state").c_str(), 1);
  state_folder_reset();
  edit_banana("echo TMPX xTMP TMP_0 > words; cp TMP seen && printf 'blueberry\\r\\n=\\r\\nblue\\r\\n' > TMP");
  EXPECT_EQ(file("words"), "TMPX xTMP TMP_0\n") << "the current folder, other words as written";
  EXPECT_EQ(file("seen"), "banana\r\n" + SEPARATOR + "\r\nyellow\r\n");
  EXPECT_EQ(titles(), (std::vector<std::string>{"apple", "blueberry", "cherry", "date", "elder"}));
  EXPECT_EQ(read_host_file(drive.at("it's my state/jev/memo-" + std::to_string(::getpid()) + ".TMP")), "")
      << "removed once stored";
}

// A private folder that others may enter is refused: line 1 says so with
// the folder and why, the editor does not run and nothing is stored.
TEST_F(ExternalEditor, APrivateFolderRefusedIsNamedAndNothingRuns) {
  ASSERT_EQ(::mkdir(drive.at("open").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(drive.at("open/jev").c_str(), 0755), 0);
  ::setenv("XDG_STATE_HOME", drive.at("open").c_str(), 1);
  state_folder_reset();
  show(FIVE);
  ASSERT_EQ(browse(u8"Down F2"), MODE_ADD);
  const file_time stamp = data_stamp();
  use_editor("touch ran; printf 'x\\r\\n=\\r\\n' > TMP");
  s->keys(u8"snap Space");
  edit_externally(&page);
  EXPECT_TRUE(shows(dump_line(s->snaps().at(0), 1),
                    U8(u8"外部エディタを使えません: ") + drive.at("open/jev") + " may be entered by others", 60))
      << s->snaps().at(0);
  EXPECT_FALSE(exists("ran"));
  EXPECT_FALSE(data_written_since(stamp));
  EXPECT_EQ(titles(), (std::vector<std::string>{"apple", "banana", "cherry", "date", "elder"}));
}

TEST_F(ExternalEditor, WithoutAnExchangeFileTheEditorDoesNotRun) {
  state_folder();
  ASSERT_EQ(::mkdir(drive.working("memo", "TMP").c_str(), 0777), 0);
  show(FIVE);
  ASSERT_EQ(browse(u8"Down F2"), MODE_ADD);
  use_editor("touch ran");
  s->keys(u8"snap Space");
  edit_externally(&page);
  const std::string path = drive.working("memo", "TMP");
  EXPECT_TRUE(shows(dump_line(s->snaps().at(0), 1), path + U8(u8" は普通のファイルではないので使えません"), path.size() + 10));
  EXPECT_FALSE(exists("ran"));
  EXPECT_EQ(records().at(1).note, "yellow\n");
  EXPECT_EQ(count(), 5);
}

TEST_F(ExternalEditor, AnExchangeFileThatIsALinkIsRefusedAndNothingIsWrittenThroughIt) {
  show(FIVE);
  ASSERT_EQ(browse(u8"Down F2"), MODE_ADD);
  use_editor("touch ran");
  write_host_file(drive.at("victim.txt"), "keep\r\n");
  struct link_case {
    const char* name;
    int (*make)(const char* target, const char* path);
    const char8_t* message;
  } cases[] = {{"a symbolic link", ::symlink, u8" はリンクなので使えません"},
               {"a hard link", ::link, u8" はハードリンクなので使えません"}};
  const std::string exchange = drive.working("memo", "TMP");
  state_folder();
  for (const link_case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.make(drive.at("victim.txt").c_str(), exchange.c_str()), 0);
    s->keys(u8"snap Space");
    edit_externally(&page);
    EXPECT_FALSE(exists("ran")) << "the editor does not run";
    EXPECT_EQ(file("victim.txt"), "keep\r\n");
    EXPECT_EQ(records().at(1).note, "yellow\n");
    EXPECT_EQ(count(), 5);
    EXPECT_TRUE(shows(dump_line(s->snaps().back(), 1), exchange + U8(c.message), exchange.size() + 10));
    EXPECT_EQ(cells(1, 1, 40), "") << "the message is blanked after the key";
    EXPECT_EQ(file("victim.txt"), "keep\r\n") << "a name left alone";
    std::remove(exchange.c_str());
  }
}

// TMP swapped while the editor runs, as another user of a shared folder
// could: nothing is taken back, line 1 says why, and nothing of the file it
// became reaches the database.
TEST_F(ExternalEditor, AnExchangeFileSwappedWhileTheEditorRunsIsNotTakenBack) {
  write_host_file(drive.at("secret"), "secret\r\n=\r\nPRIVATE KEY\r\n");
  ASSERT_EQ(::chmod(drive.at("secret").c_str(), 0600), 0);
  struct swap_case {
    const char* name;
    const char* command;
    const char8_t* message;
    bool needs_root;
  } cases[] = {
      {"a symbolic link to a secret", "rm TMP && ln -s \"$PWD/secret\" TMP", u8" はリンクなので取り込みません", false},
      {"a hard link to a private file", "rm TMP && ln secret TMP", u8" はハードリンクなので取り込みません", false},
      {"a FIFO", "rm TMP && mkfifo TMP", u8" は普通のファイルではないので取り込みません", false},
      {"a folder", "rm TMP && mkdir TMP", u8" は普通のファイルではないので取り込みません", false},
      {"another user's file", "cp secret TMP.new && chown 65534 TMP.new && mv TMP.new TMP",
       u8" は他人のファイルなので取り込みません", true},
  };
  for (const swap_case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && !running_as_root()) continue;  // no file can be given away
    show(FIVE);
    ASSERT_EQ(browse(u8"Down F2"), MODE_ADD);  // the cursor on banana
    const file_time stamp = data_stamp();
    use_editor(c.command);
    s->keys(u8"snap Space");
    edit_externally(&page);
    ASSERT_FALSE(s->snaps().empty());
    const std::string path = drive.working("memo", "TMP");
    EXPECT_TRUE(shows(dump_line(s->snaps().back(), 1), path + U8(c.message), path.size() + 10)) << s->snaps().back();
    EXPECT_EQ(cells(1, 1, 40), "") << "the message is blanked after the key";
    EXPECT_FALSE(data_written_since(stamp)) << "nothing stored";
    EXPECT_EQ(records().at(1).note, "yellow\n");
    EXPECT_EQ(count(), 5);
    EXPECT_EQ(file("MEMO.DB").find("PRIVATE KEY"), std::string::npos);
    page_destroy(&page, 0);
    constructed = false;
    note_close(&db);
    for (const char* name : {"MEMO.DB", "MEMO.IDX"}) dos_delete(name);
    std::filesystem::remove_all(drive.working("memo", "TMP"));
  }
}

// Editors such as vim save by writing a new file and renaming it over TMP:
// a new file of the user's own with one name is taken back as always.
TEST_F(ExternalEditor, ASaveByRenameIsTakenBack) {
  edit_banana("printf 'blueberry\\r\\n=\\r\\nblue\\r\\n' > TMP.new && mv TMP.new TMP");
  EXPECT_EQ(titles(), (std::vector<std::string>{"apple", "blueberry", "cherry", "date", "elder"}));
  EXPECT_EQ(records().at(1).note, "blue\n");
  EXPECT_EQ(records().at(1).item, "\x0E");
  EXPECT_EQ(count(), 5);
}

TEST_F(ExternalEditor, AnExchangeFileWithAZeroByteIsNotTakenBack) {
  show(FIVE);
  ASSERT_EQ(browse(u8"Down F2"), MODE_ADD);
  use_editor("printf 'banana\\r\\n=\\r\\nx\\000y\\r\\n' > TMP");
  s->keys(u8"snap Space");
  edit_externally(&page);
  const std::string path = drive.working("memo", "TMP");
  EXPECT_TRUE(shows(dump_line(s->snaps().back(), 1), path + U8(u8" は NUL を含むので取り込みません"), path.size() + 10));
  EXPECT_EQ(records().at(1).note, "yellow\n") << "the record is unchanged";
  EXPECT_EQ(read_host_file(drive.working("memo", "TMP")).size(), 16u) << "kept for the user";
  EXPECT_EQ(count(), 5);
}

// A file left under this process's name (by an ended process that had the
// same id) readable by others is replaced by a new one, mode 0600.
TEST_F(ExternalEditor, TheExchangeFileIsTheUsersAlone) {
  state_folder();
  write_host_file(drive.working("memo", "TMP"), "older\r\n");
  ASSERT_EQ(::chmod(drive.working("memo", "TMP").c_str(), 0644), 0);
  edit_banana("test -O TMP && test ! -L TMP && stat -c %a TMP > mode && cp TMP seen");
  EXPECT_EQ(file("mode"), "600\n");
  EXPECT_EQ(file("seen"), "banana\r\n" + SEPARATOR + "\r\nyellow\r\n");
  EXPECT_EQ(drive.working_found("TMP"), "") << "removed: not saved";
}

TEST_F(ExternalEditor, AnExchangeFileThatCannotBeReadChangesNothing) {
  show(FIVE);
  ASSERT_EQ(browse(u8"Down F2"), MODE_ADD);
  const file_time stamp = data_stamp();
  use_editor("printf 'lost\\r\\n=\\r\\n' > TMP");
  dos_fault_set(DOS_FAULT_READ, 1, true);  // the first read is the exchange file's
  edit_externally(&page);
  const long failed = dos_fault_hits();
  dos_fault_clear();
  // Shows that the fault really struck; without a failed read, an unchanged record would prove
  // nothing about this case.
  EXPECT_GE(failed, 1);
  EXPECT_FALSE(data_written_since(stamp));
  EXPECT_EQ(titles(), (std::vector<std::string>{"apple", "banana", "cherry", "date", "elder"}));
  EXPECT_EQ(count(), 5);
}

// The browser's page on MEMO, the record `down` rows below the first
// current, for a child process that opens the database itself.
void open_browsed(note_db& db, browse_page& page, int down) {
  // 11 is an exit status that no EXPECT_EXIT here accepts, so a database that fails to open in the
  // child fails the test.
  if (note_open(&db, "memo", "Title") != 1) std::exit(11);
  page_rows = note_page_rows(&db, list_rows);
  page_construct(&page, &db);
  page_load(&page, 0);
  for (int i = 0; i < down; ++i) {
    isamnext(db.database, db.index);
    note_read_current(&db);
  }
}

TEST_F(ExternalEditor, AnOldRecordThatCannotBeDeletedEndsTheProgram) {
  build_notes("memo", 'S', FIVE);
  s = std::make_unique<session>();
  EXPECT_EXIT(
      {
        open_browsed(db, page, 4);
        isamnext(db.database, db.index);  // past the last record: nothing to delete
        use_editor("printf 'new\\r\\n=\\r\\n' > TMP");
        edit_externally(&page);
        std::exit(9);
      },
      ::testing::ExitedWithCode(FATAL_EXIT_STATUS), "");
  ASSERT_FALSE(s->snaps().empty());
  const std::string d = s->snaps().back();
  EXPECT_EQ(dump_line(d, 1), "CANNOT_DEL") << d;
  EXPECT_EQ(dump_line(d, 2), "") << "no fatal exit\n" << d;
  EXPECT_EQ(stored_titles("memo"), (std::vector<std::string>{"apple", "banana", "cherry", "date", "elder"}));
  EXPECT_EQ(stored_count("memo"), 5);
}

// Every single failed write while a record is replaced: either nothing
// happened (the exchange file could not be written), or the record was
// replaced, or the program ended with the old record still stored
// ("CANNOT_DEL") or with the new text in "TMP" (after the record manager's
// message, " CANNOT_ADD" and the fatal exit, or another fatal exit).
TEST_F(ExternalEditor, AFailedWriteDuringTheReplacementLeavesOneVersion) {
  const std::string new_text = "ripe banana\r\n=\r\nvery yellow\r\n";
  write_host_file(drive.at("new.txt"), new_text);
  int replaced = 0, add_failed = 0;
  for (long n = 1; n <= 30; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " fails");
    for (const char* name : {"MEMO.DB", "MEMO.IDX"}) dos_delete(name);
    std::remove(drive.working_found("TMP").c_str());
    build_notes("memo", 'S', FIVE);
    s.reset();
    s = std::make_unique<session>();
    s->keys(u8"snap Space");
    EXPECT_EXIT(
        {
          open_browsed(db, page, 1);
          use_editor("cp new.txt TMP");
          dos_fault_set(DOS_FAULT_WRITE, n);
          edit_externally(&page);
          std::exit(9);
        },
        [](int status) { return WIFEXITED(status) && (WEXITSTATUS(status) == FATAL_EXIT_STATUS || WEXITSTATUS(status) == 9); },
        "");
    const std::string d = s->snaps().empty() ? "" : s->snaps().back();
    const std::vector<stored_note> notes = stored_notes("memo");
    const bool old_kept = notes.size() == 5 && notes[1].title == "banana" && notes[1].note == "yellow\n";
    const bool new_kept = notes.size() == 5 && notes[4].title == "ripe banana" && notes[4].note == "very yellow\n";
    const std::string first = s->snaps().empty() ? "" : s->snaps().front();
    if (dump_line(first, 1).find(U8(u8" 登録できません 控え ")) != std::string::npos) {
      // The record manager refused the unit and put it back: the program
      // goes on, the old version is stored, the edited text stays in the
      // exchange file, whose path follows the record manager's message.
      ++add_failed;
      EXPECT_NE(dump_line(first, 1).find(U8(u8" 登録できません 控え ") + drive.at(".state/jev/memo-")),
                std::string::npos)
          << first;
      EXPECT_EQ(d.find("CANNOT_ADD"), std::string::npos) << "no fatal exit\n" << d;
      EXPECT_EQ(read_host_file(drive.working_found("TMP")), new_text);
      // The delete of the old version and the add of the new are one unit:
      // the failed add took the delete back with it.
      EXPECT_TRUE(old_kept) << d;
      EXPECT_EQ(stored_count("memo"), static_cast<long>(notes.size())) << "the count tells the records there are";
    } else if (d.find("CANNOT_DEL") != std::string::npos) {
      EXPECT_TRUE(old_kept) << d;
      EXPECT_EQ(stored_count("memo"), 5);
    } else if (d.find(U8(u8"exitです")) != std::string::npos) {
      // The header record's count could not be written: the edited text
      // is still in TMP.
      EXPECT_EQ(read_host_file(drive.working_found("TMP")), new_text) << d;
    } else {
      EXPECT_TRUE(old_kept || new_kept) << d;
      if (new_kept) ++replaced;
      EXPECT_EQ(stored_count("memo"), 5);
    }
  }
  EXPECT_GT(add_failed, 0) << "some write fails inside the add";
  EXPECT_GT(replaced, 0);
}

// The real program: JEV.DEF's "edit=" line names the editor, Shift+RET in
// the browser hands the record over, and the list shows the new version.
TEST(ExternalEditorProgram, TheEditLineOfTheDefinitionFileNamesTheEditor) {
  temp_drive drive;
  build_notes("memo", 'S', FIVE);
  write_host_file(drive.at("JEV.DEF"),
                  "memo;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;\r\n"
                  "edit=printf 'aardvark\\r\\n=\\r\\nlong ears\\r\\n' > TMP\r\n");
  headless_program jev(JEV_PROGRAM, drive.path);
  // End goes to elder, the last record, so elder is the one replaced by "aardvark", which sorts
  // first.
  jev.run("", "Down End S-RET snap ESC \"Y\"");
  EXPECT_EQ(jev.status, 0);
  const std::vector<std::string> d = jev.dumps();
  ASSERT_GE(d.size(), 1u);
  EXPECT_EQ(dump_line(d[0], 2).substr(0, 10), " aardvark ") << d[0];
  EXPECT_EQ(dump_line(d[0], 6).substr(0, 10), " date     ") << d[0];
  EXPECT_EQ(stored_titles("memo"), (std::vector<std::string>{"aardvark", "apple", "banana", "cherry", "date"}));
}

// The real program with an editor command (a small script named on the
// edit= line) that swaps TMP for a link to a secret file, or saves by
// writing TMP.new and renaming it over TMP.
TEST(ExternalEditorProgram, ATmpSwappedForALinkIsRefusedAndASaveByRenameIsStored) {
  struct script_case {
    const char* name;
    const char* script;
    std::vector<std::string> titles;  // stored afterwards
    const char8_t* line1;             // line 1 right after Shift+RET
  } cases[] = {
      {"a link to a secret", "rm \"$1\" && ln -s \"$PWD/secret\" \"$1\"\n",
       {"apple", "banana", "cherry", "date", "elder"}, u8" はリンクなので取り込みません"},
      {"a save by rename", "printf 'aardvark\\r\\n=\\r\\nlong ears\\r\\n' > \"$1.new\" && mv \"$1.new\" \"$1\"\n",
       {"aardvark", "apple", "banana", "cherry", "date"}, u8" aardvark"},
  };
  for (const script_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_drive drive;
    build_notes("memo", 'S', FIVE);
    write_host_file(drive.at("secret"), "secret\r\n=\r\nPRIVATE KEY\r\n");
    ASSERT_EQ(::chmod(drive.at("secret").c_str(), 0600), 0);
    write_host_file(drive.at("editor.sh"), std::string("#!/bin/sh\nPATH=/usr/bin:/bin\n") + c.script);
    ASSERT_EQ(::chmod(drive.at("editor.sh").c_str(), 0700), 0);
    write_host_file(drive.at("JEV.DEF"),
                    "memo;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;\r\n"
                    "edit=./editor.sh TMP\r\n");
    headless_program jev(JEV_PROGRAM, drive.path);
    jev.run("", "Down End S-RET snap Space ESC \"Y\"");
    EXPECT_EQ(jev.status, 0);
    const std::vector<std::string> d = jev.dumps();
    ASSERT_GE(d.size(), 1u);
    if (c.titles[0] == "aardvark") {
      EXPECT_EQ(dump_line(d[0], 2).substr(0, 9), U8(c.line1)) << d[0];
    } else {
      // The exchange file named by its path in the private folder.
      const std::string line = dump_line(d[0], 1);
      EXPECT_EQ(line.find(drive.at(".state/jev/memo-")), 0u) << d[0];
      EXPECT_NE(line.find(".TMP" + U8(c.line1).substr(0, 10)), std::string::npos) << d[0];
    }
    EXPECT_EQ(stored_titles("memo"), c.titles);
    EXPECT_EQ(read_host_file(drive.at("MEMO.DB")).find("PRIVATE KEY"), std::string::npos);
  }
}

// Two programs in one folder, on two notebooks, each with its external
// editor open at once: notebook A's editor quits without a change while B's
// is open, then B's saves. Each has its own exchange file in the private
// folder, so A's note stays as it was and B's private text reaches B only;
// nothing is written into the current folder.
TEST(ExternalEditorProgram, TwoProgramsInOneFolderNeverShareAnExchangeFile) {
  temp_drive drive;
  build_notes("a", 'S', FIVE);
  std::vector<stored_note> b_notes = FIVE;
  b_notes.back().note = "b secret\n";  // B's own text, which must never reach A
  build_notes("b", 'S', b_notes);
  // The editor: B's says it is open and waits until A's has quit; A's waits
  // until B's is open (each wait bounded, so a fault cannot hang the test).
  write_host_file(drive.at("editor.sh"),
                  "#!/bin/sh\nPATH=/usr/bin:/bin\n"
                  "wait_for() { n=0; until [ -e \"$1\" ] || [ $n -ge 3000 ]; do sleep 0.01; n=$((n+1)); done; }\n"
                  "case \"$1\" in\n"
                  "  */[Aa]-*) wait_for b-editing; touch a-done ;;\n"
                  "  */[Bb]-*) touch b-editing; wait_for a-done; printf 'bnew\\r\\n=\\r\\nb private\\r\\n' > \"$1\" ;;\n"
                  "esac\n");
  ASSERT_EQ(::chmod(drive.at("editor.sh").c_str(), 0700), 0);
  write_host_file(drive.at("JEV.DEF"),
                  "a;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;\r\n"
                  "edit=./editor.sh TMP\r\n");
  write_host_file(drive.at("keys.txt"), "Down End S-RET snap ESC \"Y\"");
  const std::string before = read_host_file(drive.at("A.DB")) + read_host_file(drive.at("A.IDX"));
  const auto run = [&](const char* db) {
    return std::string("JEV_KEYS=keys.txt JEV_SCREEN=screen-") + db + ".txt XDG_STATE_HOME=" +
           shell_quote(drive.at(".state")) + " " + shell_quote(JEV_PROGRAM) + " " + db + " > /dev/null 2>&1";
  };
  const std::string command = "cd " + shell_quote(drive.path) + " && unset JEV_DRIVES && { " + run("b") + " & " +
                              run("a") + "; wait; }";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_TRUE(::access(drive.at("a-done").c_str(), F_OK) == 0) << "both editors were open at once";
  EXPECT_EQ(read_host_file(drive.at("A.DB")) + read_host_file(drive.at("A.IDX")), before) << "A's note is as it was";
  EXPECT_EQ(stored_titles("a"), (std::vector<std::string>{"apple", "banana", "cherry", "date", "elder"}));
  EXPECT_EQ(stored_titles("b"), (std::vector<std::string>{"apple", "banana", "bnew", "cherry", "date"}));
  EXPECT_EQ(read_host_file(drive.at("A.DB")).find("b private"), std::string::npos);
  EXPECT_EQ(read_host_file(drive.at("A.DB")).find("b secret"), std::string::npos);
  for (const char* name : {"TMP", "TMP_0", "TMP_1"}) EXPECT_NE(::access(drive.at(name).c_str(), F_OK), 0) << name;
  EXPECT_EQ(drive.working_found("TMP"), "") << "both exchange files removed";
}

// Started from a folder it cannot write (cd /; jev ~/notes/memo): a new note
// and an edit in the external editor are stored all the same, since the
// working files lie in the private folder. As root the program runs as
// another user, for whom the folder is read-only.
TEST(ExternalEditorProgram, AProgramStartedInAFolderItCannotWriteStoresNotes) {
  temp_drive drive;
  ASSERT_EQ(::mkdir(drive.at("notes").c_str(), 0700), 0);
  build_notes("notes\\memo", 'S', FIVE);
  ASSERT_EQ(::mkdir(drive.at("here").c_str(), 0700), 0);
  write_host_file(drive.at("editor.sh"), "#!/bin/sh\nprintf 'aardvark\\r\\n=\\r\\nlong ears\\r\\n' > \"$1\"\n");
  ASSERT_EQ(::chmod(drive.at("editor.sh").c_str(), 0755), 0);
  write_host_file(drive.at("here/JEV.DEF"),
                  "../notes/memo;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;\r\n"
                  "edit=../editor.sh TMP\r\n");
  write_host_file(drive.at("here/keys.txt"), "F2 \"fresh\" F10 Home S-RET ESC \"Y\"");
  std::string as_user;
  if (::geteuid() == 0) {
    ASSERT_EQ(std::system(("chown -R 65534:65534 " + shell_quote(drive.path)).c_str()), 0);
    as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  ASSERT_EQ(::chmod(drive.at("here").c_str(), 0555), 0);
  const std::string command = "cd " + shell_quote(drive.at("here")) + " && unset JEV_DRIVES && JEV_KEYS=keys.txt " +
                              "XDG_STATE_HOME=" + shell_quote(drive.at(".state")) + " " + as_user +
                              shell_quote(JEV_PROGRAM) + " > /dev/null 2>&1";
  std::system(command.c_str());
  ASSERT_EQ(::chmod(drive.at("here").c_str(), 0700), 0);
  EXPECT_EQ(stored_titles("notes\\memo"),
            (std::vector<std::string>{"aardvark", "banana", "cherry", "date", "elder", "fresh"}));
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(drive.at("here"))) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"JEV.DEF", "keys.txt"})) << "nothing written into the folder";
}

}  // namespace
