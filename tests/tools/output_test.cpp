// Output to a text file: the F8 and Shift+F8 record formats in text mode,
// the file created anew (an existing one only after a yes), the selection test, the dialogue's ways out, and
// the browser's current record afterwards.
#include "tools/output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "browser/browse_page.h"
#include "browser/browser.h"
#include "browser/browser_fixture.h"
#include "support/program_run.h"

namespace {

struct output_test : browser_fixture {
  void SetUp() override {
    browser_fixture::SetUp();
    browser_tools.write_records = write_records;
  }
  // A missing file reads as an empty string here, so "" alone cannot tell an absent file from an
  // empty one.
  std::string out_file(const std::string& name = "out.txt") const { return read_host_file(drive.at(name)); }
  // Takes the newest dump, so the key script must hold at least one "snap" before this is called;
  // back() on an empty list is undefined.
  std::string snapped_line_one() const { return dump_line(s->snaps().back(), 1); }
};

const std::string CR_LF = "\r\n";

using Output = output_test;

// The F8 format is the title line, the note's lines, then one empty line. Title "T" with note
// "a\nb\n" gives T, a, b and a blank; an empty note leaves just the title and the blank.
TEST_F(Output, F8WritesTheCurrentRecordWithCrLfLineBreaks) {
  show({{"T", "a\nb\n"}, {"U", ""}, {J(u8"日本"), J(u8"表\n")}});
  // The order of the cases matters: the cursor stays where the previous run left it, so each
  // "Down" moves one record on from the last case.
  struct f8_case {
    const char8_t* keys;
    std::string bytes;
  } cases[] = {
      {u8"", "T\r\na\r\nb\r\n\r\n"},
      {u8"Down", "U\r\n\r\n"},  // an empty Note
      {u8"Down", J(u8"日本") + CR_LF + J(u8"表") + CR_LF + CR_LF},
  };
  for (const f8_case& c : cases) {
    SCOPED_TRACE(reinterpret_cast<const char*>(c.keys));
    std::remove(drive.at("out.txt").c_str());  // a new name: no question
    // These keys are played before those given to browse(), so the move comes ahead of F8.
    s->keys(c.keys);
    EXPECT_EQ(browse(u8"F8 \"out.txt\" RET snap Space F2"), 97);
    EXPECT_EQ(out_file(), c.bytes);
    const std::string press = U8(u8"キーを押してください");
    // The 30 blanks after the message show that nothing of the name entry is left behind it.
    EXPECT_EQ(snapped_line_one().substr(0, press.size() + 30), press + std::string(30, ' '));
    EXPECT_EQ(cells(1, 1, 50), "") << "line 1 is blanked after the key";
  }
  EXPECT_EQ(current(), utf8(J(u8"日本")));
}

TEST_F(Output, ShiftF8WritesEverySelectedRecordAndLeavesTheBrowserWhereItWas) {
  std::vector<stored_note> notes = numbered_notes(6);
  notes[1].item = "\x0E";
  notes[3].item = "*";  // any byte but a space counts as selected
  notes[5].item = "\x0E";
  show(notes);
  // The count of selected records is stored apart from the records' own marks, so it has to be set
  // to match the three marked above.
  note_write_selected(&db, 3);
  // The cursor is put on t03, which is not selected, so the walk over the selected records has to
  // come back to it. The first snap catches the name prompt, the second the closing message.
  EXPECT_EQ(browse(u8"Down Down S-F8 snap \"sel.txt\" RET snap Space F2"), 97);
  const std::string bullet = J(u8"●");
  EXPECT_EQ(out_file("sel.txt"), bullet + "t02\r\nnote of t02\r\n\r\n" + bullet + "t04\r\nnote of t04\r\n\r\n" +
                                     bullet + "t06\r\nnote of t06\r\n\r\n");
  // The length is in UTF-8 bytes: seven characters of three bytes each, plus the colon and the
  // space, make 23.
  EXPECT_EQ(dump_line(s->snaps()[0], 1).substr(0, 23), U8(u8"出力ﾌｧｲﾙ名: "));
  EXPECT_EQ(std::string(rec_fields[1]), "t03") << "rec_fields hold the current record again";
  EXPECT_EQ(current(), "t03");
  EXPECT_EQ(page.cursor_row, 2);
  EXPECT_EQ(highlight(2), "2-23");
  EXPECT_EQ(cells(1, 1, 50), "");
}

TEST_F(Output, ShiftF8WithNoSelectedRecordAsksNothing) {
  std::vector<stored_note> notes = numbered_notes(3);
  notes[1].item = "\x0E";  // selected, but the header's count says 0
  show(notes);
  // With the list already painted, the zero counts for rows 2 to 24 show that the key press redrew
  // nothing there.
  paint();
  EXPECT_EQ(browse(u8"S-F8 F2"), 97);
  for (int y = 2; y <= 24; ++y) EXPECT_EQ(written(y, 1, 80), 0) << y;
  EXPECT_EQ(cells(1, 1, 50), "");
  EXPECT_EQ(current(), "t01");
}

TEST_F(Output, AnEmptyTitleIsWrittenAsAnEmptyLine) {
  // A title that is only a line break must give one CR LF, not its own and a second one added
  // after it.
  show({{"\n", "a\n", "\x0E"}});
  note_write_selected(&db, 1);
  EXPECT_EQ(browse(u8"F8 \"one.txt\" RET Space S-F8 \"sel.txt\" RET Space F2"), 97);
  EXPECT_EQ(out_file("one.txt"), "\r\na\r\n\r\n");
  EXPECT_EQ(out_file("sel.txt"), J(u8"●") + "\r\na\r\n\r\n");
}

// An existing file is replaced only after Y; N and ESC leave it byte for
// byte and go back to the list; a key that is no answer is passed over.
TEST_F(Output, AnExistingFileIsReplacedOnlyAfterTheUserSaysYes) {
  show({{"T", "n\n", "\x0E"}, {"U", "u\n"}});
  note_write_selected(&db, 1);
  std::string paper;
  // The old text is far longer than either output, so a rewrite that did not truncate the file
  // would leave a tail and fail the comparison.
  for (int i = 0; paper.size() < 22893; ++i) paper += "paper line " + std::to_string(i) + "\r\n";
  const std::string question = U8(u8"ﾌｧｲﾙがあります 上書きしますか(Y/N):");
  const std::string press = U8(u8"キーを押してください");
  struct replace_case {
    const char* key;     // F8 or S-F8
    const char* answer;  // the keys after the question
    bool replaced;
  } cases[] = {
      {"F8", "\"Y\"", true},   {"F8", "Space \"y\"", true}, {"F8", "\"N\"", false}, {"F8", "\"n\"", false},
      {"F8", "ESC", false},    {"S-F8", "\"Y\"", true},     {"S-F8", "\"N\"", false}, {"S-F8", "ESC", false},
  };
  for (const replace_case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.answer);
    // Put back for each case, since a "Y" in the case before has replaced it.
    write_host_file(drive.at("out.txt"), paper);
    std::string keys = std::string(c.key) + " \"out.txt\" RET snap " + c.answer + " snap";
    // Only a finished write waits for a key; after a refusal the Space would go to the list
    // instead.
    if (c.replaced) keys += " Space";
    s->keys(reinterpret_cast<const char8_t*>(keys.c_str()));
    EXPECT_EQ(browse(u8"F2"), 97);
    const std::vector<std::string> d = s->snaps();
    // Must stop the test here: with fewer than two dumps, the unsigned size() - 2 below would wrap
    // around.
    ASSERT_GE(d.size(), 2u);
    const std::string asked = dump_line(d[d.size() - 2], 1);
    EXPECT_EQ(asked.substr(0, question.size() + 20), question + std::string(20, ' '))
        << "asked with the program's yes/no prompt, the name blanked";
    EXPECT_NE(asked.find("memo JEV_v0.3"), std::string::npos) << "the banner stays";
    if (c.replaced) {
      EXPECT_EQ(out_file(), std::strcmp(c.key, "F8") == 0 ? "T\r\nn\r\n\r\n" : J(u8"●") + "T\r\nn\r\n\r\n");
      EXPECT_EQ(dump_line(d.back(), 1).substr(0, press.size()), press) << d.back();
    } else {
      EXPECT_EQ(out_file(), paper) << "left byte for byte";
      // The offset counts from 0, so the banner starts in column 56; that is also why the blank
      // checks stop at column 50.
      EXPECT_EQ(dump_line(d.back(), 1).find_first_not_of(' '), 55u) << "back to the list, line 1 blank\n" << d.back();
    }
    EXPECT_EQ(cells(1, 1, 50), "");
    EXPECT_EQ(current(), "T");
  }
}

TEST_F(Output, TheDialogueEndsWithoutAFileOnEscAnEmptyNameOrAFileThatCannotBeCreated) {
  show(numbered_notes(3));
  note_write_selected(&db, 1);
  // Neither way out shows a message to dismiss, so F2 follows with no Space before it.
  for (const char8_t* keys : {u8"F8 \"out.txt\" ESC", u8"F8 RET", u8"S-F8 \"out.txt\" ESC", u8"S-F8 RET"}) {
    SCOPED_TRACE(reinterpret_cast<const char*>(keys));
    s->keys(keys);
    EXPECT_EQ(browse(u8"F2"), 97);
    EXPECT_EQ(cells(1, 1, 50), "");
    EXPECT_EQ(out_file(), "") << "no file";
  }
  EXPECT_EQ(browse(u8"F8 \"nodir/x.txt\" RET snap Space F2"), 97);
  EXPECT_EQ(snapped_line_one().substr(0, 49), U8(u8"ｵｰﾌﾟﾝできません nodir/x.txt       "));
  EXPECT_EQ(cells(1, 1, 50), "");
  EXPECT_EQ(current(), "t01");
}

TEST_F(Output, AFileOfTheOpenDatabaseUnderAnyNameIsRefusedAndLeftAsItWas) {
  show(numbered_notes(3));
  note_write_selected(&db, 1);
  ASSERT_EQ(::mkdir(drive.at("sub").c_str(), 0700), 0);
  // The link has a name unlike either database file yet leads to the index, so comparing names
  // alone would not catch it.
  ASSERT_EQ(::symlink("MEMO.IDX", drive.at("link.txt").c_str()), 0);
  const std::string data = read_host_file(drive.at("MEMO.DB"));
  const std::string index = read_host_file(drive.at("MEMO.IDX"));
  for (const char* keys : {"F8", "S-F8"}) {
    // The names vary letter case, slash direction, drive prefix and a detour through "sub", which
    // is why that directory has to exist.
    for (const char* name : {"MEMO.DB", "memo.idx", "sub\\..\\Memo.Db", "C:/sub/../MEMO.IDX", "link.txt"}) {
      SCOPED_TRACE(std::string(keys) + " " + name);
      s->keys(reinterpret_cast<const char8_t*>((std::string(keys) + " \"" + name + "\" RET snap Space").c_str()));
      EXPECT_EQ(browse(u8"F2"), 97);
      // The message before the name is ten characters of three UTF-8 bytes and a space, 31 bytes
      // in all.
      EXPECT_EQ(snapped_line_one().substr(0, 31 + std::strlen(name)), U8(u8"ｵｰﾌﾟﾝできません ") + name);
      EXPECT_EQ(read_host_file(drive.at("MEMO.DB")), data);
      EXPECT_EQ(read_host_file(drive.at("MEMO.IDX")), index);
    }
  }
  EXPECT_EQ(current(), "t01");
  EXPECT_EQ(cells(1, 1, 50), "");
}

TEST_F(Output, AWriteErrorIsReportedNotTakenForSuccess) {
  // The two note sizes matter: a long text can fail while it is being written, a short one may sit
  // in a buffer and fail only when that is flushed.
  show({{"T", std::string(5000, 'n') + "\n", "\x0E"}, {"U", "u\n"}});
  note_write_selected(&db, 1);
  // On Linux /dev/full refuses every write for lack of space, though opening it succeeds. The
  // scripts below hold no Y, as no replace question comes for it.
  ASSERT_EQ(::symlink("/dev/full", drive.at("full.txt").c_str()), 0);
  // The second script leaves the cursor on U, so the third writes the selected T from there.
  for (const char8_t* keys : {u8"F8 \"full.txt\" RET snap Space F2", u8"Down F8 \"full.txt\" RET snap Space F2",
                              u8"S-F8 \"full.txt\" RET snap Space F2"}) {
    SCOPED_TRACE(reinterpret_cast<const char*>(keys));
    EXPECT_EQ(browse(keys), 97);
    EXPECT_EQ(snapped_line_one().substr(0, 39), U8(u8"書き込めません full.txt         "));
    EXPECT_EQ(cells(1, 1, 50), "");
  }
  EXPECT_EQ(current(), "U") << "Shift+F8 still leaves the browser where it was";
}

using OutputProgram = output_test;

TEST_F(OutputProgram, TheOutputOfTheProgramCanBeReadBack) {
  // Through the program itself: the tools are linked into it.
  build_notes("memo", 'S', {{"alpha", "one\n"}, {"beta", "two\nthree\n"}});
  // The program's own Shift-JIS and CR LF, whatever the locale says.
  write_host_file(drive.at("JEV.DEF"), ";\r\ncode=sjis\r\n");
  headless_program jev(JEV_PROGRAM, drive.path);
  // Home leaves beta before the search, so F4 has to move the cursor to find "thr" in beta's
  // second note line.
  jev.run("memo", "Down F8 \"b.txt\" RET Space Home F4 \"thr\" RET snap ESC \"Y\"");
  EXPECT_EQ(jev.status, 0);
  EXPECT_EQ(read_host_file(drive.at("b.txt")), "beta\r\ntwo\r\nthree\r\n\r\n");
  ASSERT_GE(jev.dumps().size(), 1u);
  EXPECT_NE(jev.dumps()[0].find("rev 3: 2-23"), std::string::npos) << "F4 found beta\n" << jev.dumps()[0];
}

}  // namespace
