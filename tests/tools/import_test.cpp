// Bulk import: F7 (one record from the whole file), F6 (records introduced
// by "Category:" lines) and F5 (one record per line at a separator), driven
// through the browser's keys with files written in Shift-JIS with CR LF.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/browser_fixture.h"
#include "console/dialogs.h"
#include "platform/files.h"
#include "shell/mode_loop.h"
#include "tools/import.h"

namespace {

struct import_test : browser_fixture {
  void SetUp() override {
    browser_fixture::SetUp();
    browser_tools.import_separated = import_by_separator;
    browser_tools.import_category = import_by_category;
    browser_tools.import_one = import_one;
  }
  // IN.TXT from Shift-JIS text with LF line breaks.
  void file(const std::string& sjis_text) { write_host_file(drive.at("IN.TXT"), crlf(sjis_text)); }
  void file(std::u8string_view text) { file(J(text)); }
  // Line 1 of the last snap, without the title banner (messages hold no
  // two blanks in a row).
  std::string snap_line1() {
    std::string snap = s->snaps().back();
    size_t start = snap.find('\n') + 1;
    std::string line = snap.substr(start, snap.find('\n', start) - start);
    return line.substr(0, line.find("  "));
  }
  // Each case of a table on a database of its own, in a fresh fixture.
  void show_case(const std::vector<stored_note>& notes) {
    TearDown();
    SetUp();
    case_name = "case" + std::to_string(++cases_run);
    show(notes, 'S', 25, case_name.c_str());
  }
  std::string case_name;
  int cases_run = 0;
};

stored_note note(const std::string& title, const std::string& text) { return {title, text, " "}; }

void expect_records(const std::vector<stored_note>& got, const std::vector<stored_note>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].title, want[i].title) << i;
    EXPECT_EQ(got[i].note, want[i].note) << i;
    EXPECT_EQ(got[i].item, " ") << i << ": imported records are not selected";
  }
}

// ---- F7 ----

using ImportWhole = import_test;

TEST_F(ImportWhole, WholeFileBecomesOneRecord) {
  const std::string a78(78, 'a');
  struct {
    std::string text, title, note;
  } cases[] = {
      {"\n\nthird\nbody 1\nbody 2\n", "third", "body 1\nbody 2\n"},  // leading line breaks skipped
      {a78 + std::string(22, 'b') + "\nmore\n", a78, std::string(22, 'b') + "\nmore\n"},  // cut at 78
      {a78 + "\nnext\n", a78, "next\n"},  // exactly 78: the line break still ends it
      // a double-byte character across byte 78 goes to the Note whole
      {std::string(77, 'a') + J(u8"あ") + "x\n", std::string(77, 'a'), J(u8"あ") + "x\n"},
      {"title only", "title only", ""},
      {J(u8"●題名\n本文\n\n"), J(u8"●題名"), J(u8"本文\n\n")},  // an output file of F8
      {"\n\n", "\n", ""},                                         // no title: stored as "\n"
  };
  for (const auto& c : cases) {
    show_case({{"zz", "old\n"}});
    file(c.text);
    EXPECT_EQ(browse(u8"End F7 \"in.txt\" RET snap Space"), MODE_BROWSE);
    EXPECT_EQ(snap_line1(), U8(u8"キーを押してください")) << c.title;
    EXPECT_EQ(cells(1, 1, 60), "");
    EXPECT_EQ(page.cursor_row, 0);
    std::vector<stored_note> want = {note(c.title, c.note), note("zz", "old\n")};
    if (c.title > "zz") std::swap(want[0], want[1]);
    EXPECT_EQ(current(), utf8(want[0].title)) << "the index is on the first note";
    EXPECT_EQ(count(), 2);
    expect_records(records(), want);
  }
}

// A file of up to 32,757 bytes (a CR LF counted as one) is one note;
// a longer one is refused whole with the editor's message, nothing stored
// and nothing cut (a 64 KB file of double-byte characters among them).
TEST_F(ImportWhole, WholeFileOfAtMost32757BytesElseRefused) {
  const std::string kanji = J(u8"漢");
  struct {
    const char* what;
    std::string text;
    bool stored;
  } cases[] = {
      {"32757 bytes", "big\n" + std::string(32757 - 4, 'x'), true},
      {"32758 bytes", "big\n" + std::string(32758 - 4, 'x'), false},
      {"64 KB of double-byte characters", "big\n" + [&] {
         std::string t;
         while (t.size() < 65536) t += kanji;
         return t;
       }(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    show_case({{"zz", "old\n"}});
    file(c.text);
    browse(u8"F7 \"in.txt\" RET snap Space");
    if (c.stored) {
      EXPECT_EQ(snap_line1(), U8(u8"キーを押してください"));
      expect_records(records(), {note("big", c.text.substr(4)), note("zz", "old\n")});
    } else {
      EXPECT_EQ(snap_line1(), U8(u8"レコードが長すぎます"));
      expect_records(records(), {note("zz", "old\n")});
      EXPECT_EQ(count(), 1);
    }
    EXPECT_EQ(cells(1, 1, 60), "");
  }
}

TEST_F(ImportWhole, WholeFileRefusals) {
  show({{"zz"}});
  write_host_file(drive.at("IN.TXT"), "");
  browse(u8"F7 \"in.txt\" RET snap Space");
  EXPECT_EQ(snap_line1(), U8(u8"入力データがありません"));
  browse(u8"F7 \"nofile.txt\" RET snap Space");
  EXPECT_EQ(snap_line1(), U8(u8"ｵｰﾌﾟﾝできません nofile.txt"));
  EXPECT_EQ(page.cursor_row, 0);
  browse(u8"F7 \"in\" ESC");
  browse(u8"F7 RET");
  EXPECT_EQ(cells(1, 1, 60), "");
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(titles(), std::vector<std::string>{"zz"});
}

// ---- F6 ----

using ImportCategory = import_test;

TEST_F(ImportCategory, CategoryLinesSeparateRecords) {
  show({});
  file(std::string("apple\nCategory: fruit\nred fruit\n\nleek\nCategory: vegetable\nlong and green\n\n"));
  EXPECT_EQ(browse(u8"F6 \"in.txt\" RET snap Space"), MODE_FILLED);
  EXPECT_EQ(snap_line1(), U8(u8"キーを押してください"));
  expect_records(records(), {note("apple", "red fruit\n"), note("leek", "long and green")});
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(page.cursor_row, 0);
}

TEST_F(ImportCategory, CategoryRecordShapes) {
  struct {
    std::string text;
    std::vector<stored_note> want;
  } cases[] = {
      // A Category line followed directly by the next Title: an empty Note.
      {"a\nCategory:\nb\nCategory:\nbody\n\n", {note("a", ""), note("b", "body")}},
      // Two Category lines in a row: the Note and the next Title are empty.
      {"a\nCategory:\nCategory:\nx\n\n", {note("\n", "x"), note("a", "")}},
      // A last line without a line break is the one dropped at the end.
      {"a\nCategory: c\nline 1\nline 2", {note("a", "line 1")}},
      // Japanese text and lines longer than 255 bytes read as several lines.
      {J(u8"題名\nCategory:\n本文\n") + std::string(300, 'y') + "\nnext\nCategory:\n\n",
       {note("next", ""), note(J(u8"題名"), J(u8"本文\n") + std::string(300, 'y'))}},
  };
  for (const auto& c : cases) {
    show_case({});
    file(c.text);
    EXPECT_EQ(browse(u8"F6 \"in.txt\" RET Space"), MODE_FILLED);
    expect_records(records(), c.want);
    EXPECT_EQ(count(), static_cast<long>(c.want.size()));
  }
}

TEST_F(ImportCategory, CategoryRecordTooLongForTheBufferStopsTheImport) {
  show({});
  std::string text = "first\nCategory:\nshort\nsecond\nCategory:\n";
  for (int i = 0; i < 200; ++i) text += std::string(199, 'n') + "\n";  // 40000 bytes
  text += "third\nCategory:\nlast\n";
  file(text);
  EXPECT_EQ(browse(u8"F6 \"in.txt\" RET snap Space"), MODE_FILLED);
  EXPECT_EQ(snap_line1(), U8(u8"2件目のレコードが長すぎるので中止しました"));
  expect_records(records(), {note("first", "short")});
  EXPECT_EQ(count(), 1);
}

TEST_F(ImportCategory, CategoryNoteFillingTheBufferExactly) {
  // Item (2), Title "t" and its zero (2), the Note and its zero: 32767 bytes,
  // the whole of rec_buffer. The Note's final line break is not stored.
  std::string body;
  while (body.size() + 100 <= 32763) body += std::string(99, 'n') + "\n";
  body += std::string(32763 - body.size() - 1, 'm') + "\n";
  ASSERT_EQ(body.size(), 32763u);
  struct {
    std::string tail;
    bool fits;
  } cases[] = {{"", true}, {"z\n", false}};
  for (const auto& c : cases) {
    show_case({});
    file("t\nCategory:\n" + body + c.tail + "x\nCategory:\n");
    browse(u8"F6 \"in.txt\" RET snap Space ESC RET");
    if (c.fits) {
      EXPECT_EQ(snap_line1(), U8(u8"キーを押してください"));
      std::vector<stored_note> got = records();
      ASSERT_EQ(got.size(), 2u);
      EXPECT_EQ(got[0].note, body.substr(0, body.size() - 1));
      EXPECT_EQ(got[1].title, "x");
    } else {
      EXPECT_EQ(snap_line1(), U8(u8"1件目のレコードが長すぎるので中止しました")) << c.tail;
      EXPECT_EQ(count(), 0);
    }
  }
}

TEST_F(ImportCategory, CategoryFileInAnotherFormatEndsTheProgram) {
  show({{"zz"}});
  file(std::string("title\nnot a category\nbody\n"));
  EXPECT_EXIT(browse(u8"F6 \"in.txt\" RET Space"), testing::ExitedWithCode(FATAL_EXIT_STATUS), "");
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(titles(), std::vector<std::string>{"zz"});
}

TEST_F(ImportCategory, TheRestOfALongCategoryLineIsNotStored) {
  show({});
  file("a\nCategory:" + std::string(300, 'c') + "\nbody\nb\nCategory:" + std::string(600, 'd') + "\nmore\n\n");
  EXPECT_EQ(browse(u8"F6 \"in.txt\" RET Space"), MODE_FILLED);
  expect_records(records(), {note("a", "body"), note("b", "more")});
}

// ---- F5 ----

using ImportSeparated = import_test;

TEST_F(ImportSeparated, SeparatedLinesBecomeRecords) {
  struct {
    std::u8string separator;
    std::string text;
    std::vector<stored_note> want;
  } cases[] = {
      {u8"】", J(u8"【りんご】赤い果物\n;【コメント】\n【みかん】\n"),
       {note(J(u8"【みかん】"), ""), note(J(u8"【りんご】"), J(u8"赤い果物"))}},
      // The last line without a line break is stored whole.
      {u8"::", "a::b\nc::d::e", {note("a::", "b"), note("c::", "d::e")}},
      // A last line without a line break and without the separator ends the pass.
      {u8":", "a:b\nlast", {note("a:", "b")}},
      // The separator is found on character boundaries, never inside a
      // double-byte character (the trail byte of ア is "A").
      {u8"A", J(u8"アBAnote\n"), {note(J(u8"アBA"), "note")}},
  };
  for (const auto& c : cases) {
    show_case({});
    file(c.text);
    std::u8string keys = u8"F5 \"in.txt\" RET \"" + c.separator + u8"\" RET snap \"y\" snap Space";
    EXPECT_EQ(browse(keys), MODE_FILLED);
    std::vector<std::string> snaps = s->snaps();
    ASSERT_GE(snaps.size(), 2u);
    EXPECT_NE(snaps[0].find(U8(u8"ﾃｽﾄ終了(OKです) 続行します(Y/N)")), std::string::npos) << snaps[0];
    EXPECT_NE(snaps[1].find(U8(u8"キーを押してください")), std::string::npos) << snaps[1];
    expect_records(records(), c.want);
    EXPECT_EQ(count(), static_cast<long>(c.want.size()));
    EXPECT_EQ(page.cursor_row, 0);
  }
}

TEST_F(ImportSeparated, SeparatorTestPassShowsItsCount) {
  show({});
  file(std::string("a:1\nb:2\nc:3\n"));
  browse(u8"F5 \"in.txt\" RET \":\" RET snap \"y\" Space");
  EXPECT_EQ(snap_line1(), U8(u8"ﾃｽﾄ終了(OKです) 続行します(Y/N)"));
  EXPECT_EQ(count(), 3);
}

TEST_F(ImportSeparated, LineWithoutSeparatorStopsBeforeAnythingIsAdded) {
  show({{"zz"}});
  file(std::string("a:1\n\nb:2\n"));  // an empty line in the middle
  EXPECT_EQ(browse(u8"End F5 \"in.txt\" RET \":\" RET snap Space"), MODE_BROWSE);
  EXPECT_NE(snap_line1().find(U8(u8":が発見できないので中止します")), std::string::npos) << snap_line1();
  EXPECT_EQ(cells(1, 1, 60), "");
  EXPECT_EQ(page.cursor_row, 0);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(titles(), std::vector<std::string>{"zz"});
}

TEST_F(ImportSeparated, AnswerOtherThanYesAddsNothing) {
  show({{"zz"}});
  file(std::string("a:1\nb:2\n"));
  browse(u8"F5 \"in.txt\" RET \":\" RET \"n\" snap Space");
  EXPECT_EQ(snap_line1(), U8(u8"中断しました"));
  browse(u8"F5 \"in.txt\" RET \":\" RET F6 Space");  // Shift+F6's scan code is "Y"'s byte
  EXPECT_EQ(count(), 1);
  browse(u8"F5 \"in.txt\" RET ESC");  // no separator
  browse(u8"F5 \"in.txt\" RET RET");
  EXPECT_EQ(cells(1, 1, 60), "");
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(titles(), std::vector<std::string>{"zz"});
}

TEST_F(ImportSeparated, SeparatedLineLimit) {
  show({});
  const std::string longest = "t:" + std::string(32761, 'n');  // 32763 bytes
  file(longest + "\n" + "u:" + std::string(32762, 'n') + "\n");  // the second one byte longer
  browse(u8"F5 \"in.txt\" RET \":\" RET snap Space ESC RET");
  EXPECT_NE(snap_line1().find(U8(u8"2行目が長すぎるので中止します")), std::string::npos) << snap_line1();
  EXPECT_EQ(count(), 0);
  file(longest + "\n");
  EXPECT_EQ(browse(u8"F5 \"in.txt\" RET \":\" RET \"Y\" Space"), MODE_FILLED);
  expect_records(records(), {note("t:", std::string(32761, 'n'))});
}

TEST_F(ImportSeparated, OverlongCommentLineIsNotReadAsRecords) {
  show({});
  file(";" + std::string(40000, 'c') + ":x\n" + "a:b\n");
  browse(u8"F5 \"in.txt\" RET \":\" RET snap Space ESC RET");
  EXPECT_NE(snap_line1().find(U8(u8"1行目が長すぎるので中止します")), std::string::npos) << snap_line1();
  EXPECT_EQ(count(), 0);
}

TEST_F(ImportSeparated, SeparatedTitleTooLongForAKeyStopsTheTestPass) {
  // The Title index takes Titles of up to 482 bytes (a 484-byte key with the
  // index number and the zero byte).
  show({{"zz"}});
  const std::string fits = std::string(481, 't') + ":", too_long = std::string(482, 't') + ":";
  file("a:1\n" + too_long + "note\nb:2\n");
  browse(u8"End F5 \"in.txt\" RET \":\" RET snap Space");
  EXPECT_NE(snap_line1().find(U8(u8"2行目のタイトルが長すぎるので中止します")), std::string::npos) << snap_line1();
  EXPECT_EQ(count(), 1) << "nothing added";
  EXPECT_EQ(titles(), std::vector<std::string>{"zz"});
  file("a:1\n" + fits + "note\n");
  EXPECT_EQ(browse(u8"F5 \"in.txt\" RET \":\" RET \"Y\" Space"), MODE_BROWSE);
  EXPECT_EQ(count(), 3);
  EXPECT_EQ(titles(), (std::vector<std::string>{"a:", fits, "zz"}));
}

// ---- what every import (F5, F6, F7) reads of its file ----

using ImportFile = import_test;

TEST_F(ImportFile, AFileWithAZeroByteIsRefusedBeforeAnythingIsAdded) {
  // A UTF-16 file, as a Windows editor may save one, and a zero byte late in
  // an otherwise plain file.
  const std::string utf16 = std::string("\xFF\xFE", 2) + std::string("a\0:\0b\0\r\0\n\0", 10);
  const std::string late = "a:1\r\nb:2\r\n" + std::string(10000, 'x') + std::string(1, '\0') + "y:3\r\n";
  for (const std::string* bytes : {&utf16, &late}) {
    for (const char8_t* keys : {u8"F5 \"in.txt\" RET snap Space", u8"F6 \"in.txt\" RET snap Space",
                                u8"F7 \"in.txt\" RET snap Space"}) {
      SCOPED_TRACE(reinterpret_cast<const char*>(keys));
      show_case({{"zz"}});
      write_host_file(drive.at("IN.TXT"), *bytes);
      EXPECT_EQ(browse(keys), MODE_BROWSE);
      EXPECT_EQ(snap_line1(), U8(u8"NULを含むファイルです: in.txt"));
      EXPECT_EQ(cells(1, 1, 60), "");
      EXPECT_EQ(count(), 1);
      EXPECT_EQ(titles(), std::vector<std::string>{"zz"});
    }
  }
}

TEST_F(ImportFile, ACtrlZAtTheEndOfTheFileEndsTheText) {
  struct {
    const char8_t* keys;
    std::string bytes;
    std::vector<stored_note> want;
  } cases[] = {
      {u8"F7 \"in.txt\" RET Space", "title\r\nbody\r\n\x1A", {note("title", "body\n")}},
      {u8"F5 \"in.txt\" RET \":\" RET \"Y\" Space", "a:1\r\nb:2\x1A", {note("a:", "1"), note("b:", "2")}},
      // The empty last line is the one dropped, not the Ctrl+Z after it.
      {u8"F6 \"in.txt\" RET Space", "a\r\nCategory:\r\nbody\r\n\r\n\x1A", {note("a", "body")}},
      // Inside the text it is a character like any other.
      {u8"F7 \"in.txt\" RET Space", "t\r\nx\x1Ay\r\n", {note("t", "x\x1Ay\n")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(reinterpret_cast<const char*>(c.keys));
    show_case({});
    write_host_file(drive.at("IN.TXT"), c.bytes);
    EXPECT_EQ(browse(c.keys), MODE_FILLED);
    expect_records(records(), c.want);
  }
}

}  // namespace

// ---- runs of changes and the disk ----

// The program forces every change to the disk before it reports it done; an
// import is one command, so its records are forced once, at its end, not one
// by one (a forced unit costs a journal, a data-file and an index-file force).
// The run forces the data file and the index file at its start (what came
// before it), and at its end the voided journal, then the two files. With the
// nth force made to fail: n = 6 is never reached, n = 5 makes the end's index
// force fail, and that failure is shown, with its cause (the device, as an
// injected fault counts), instead of the done message.
using ImportRun = import_test;

TEST_F(ImportRun, AnImportForcesTheDiskOnceAtItsEnd) {
  history_off notebook_only;  // the forced writes counted are the notebook's
  std::string separated, categories;
  for (int i = 0; i < 12; ++i) {
    separated += "t" + std::to_string(100 + i) + ":note\n";
    categories += "t" + std::to_string(100 + i) + "\nCategory: c\nnote\n\n";
  }
  struct {
    const char* text;
    std::u8string keys;
    long fail_at;
    std::u8string line1;
  } cases[] = {
      {"F5", u8"F5 \"in.txt\" RET \":\" RET \"y\" snap Space", 6, u8"キーを押してください"},
      {"F6", u8"F6 \"in.txt\" RET snap Space", 6, u8"キーを押してください"},
      {"F5", u8"F5 \"in.txt\" RET \":\" RET \"y\" snap Space", 5, u8"cbtﾚﾍﾞﾙｴﾗｰ ディスクの読み書きに失敗しました"},
      {"F6", u8"F6 \"in.txt\" RET snap Space", 5, u8"cbtﾚﾍﾞﾙｴﾗｰ ディスクの読み書きに失敗しました"},
  };
  note_units_forced = true;
  for (const auto& c : cases) {
    show_case({});
    file(std::string(c.text[1] == '5' ? separated : categories));
    dos_fault_set(DOS_FAULT_SYNC, c.fail_at);
    browse(c.keys);
    const long failed = dos_fault_hits();
    dos_fault_clear();
    EXPECT_EQ(failed, c.fail_at == 6 ? 0 : 1) << c.text << " " << c.fail_at;
    EXPECT_EQ(snap_line1(), U8(c.line1)) << c.text << " " << c.fail_at;
    // Each record was a unit of its own and reached the files.
    EXPECT_EQ(records().size(), 12u) << c.text;
    EXPECT_EQ(count(), 12) << c.text;
  }
  note_units_forced = false;
}
