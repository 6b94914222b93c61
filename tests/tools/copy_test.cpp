// Ctrl+U: copying a run of records into another note database, and the
// browsed database left as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/browser_fixture.h"
#include "tools/copy.h"

namespace {

// Drives the copy tool with scripted keys in a real browser session, then looks at both sides of
// the copy. Each test shows a source database, builds or names a target, and runs a key script
// through browse. The target is then opened afresh with its own note_db, while the source is
// judged by the fixture's cursor, page and counts. Both databases share the globals rec_fields and
// key_compare, so several checks make sure that the browsed database's state survives the target
// being used.
struct copy_test : browser_fixture {
  void SetUp() override {
    browser_fixture::SetUp();
    // The browser reaches the tool through this pointer, so C-U in the key scripts runs the real
    // copy_to_database.
    browser_tools.copy_to_database = copy_to_database;
  }
  // Line 1 of the last snap, without the title banner.
  std::string snap_line1() {
    // The key script must contain a snap, since back() on an empty list is undefined.
    std::string snap = s->snaps().back();
    size_t start = snap.find('\n') + 1;
    std::string line = snap.substr(start, snap.find('\n', start) - start);
    // Cuts at the first two adjacent spaces, which drops the padding and the banner. A single
    // leading space stays, so expected messages that start with one must include it.
    return line.substr(0, line.find("  "));
  }
};

// Title, Note and Item of every note of a closed database, in Title order.
std::vector<stored_note> target_records(const char* name) {
  note_db t;
  note_db_construct(&t);
  std::vector<stored_note> out;
  // A target that does not open gives an empty list, the same as one without notes.
  if (note_open(&t, name, "Title") != 1) return out;
  for (int r = note_to_first(&t); r == 1; r = isamnext(t.database, t.index)) {
    if (note_read_current(&t) != 1) break;
    // rec_fields is in the order Item, Title, Note, while stored_note takes title, note, item. A
    // null Note field is read as an empty text.
    out.push_back({rec_fields[1], rec_fields[2] != nullptr ? rec_fields[2] : "", rec_fields[0]});
  }
  note_db_destroy(&t, 0);
  return out;
}

std::vector<std::string> titles_of(const std::vector<stored_note>& notes) {
  std::vector<std::string> out;
  for (const stored_note& n : notes) out.push_back(n.title);
  return out;
}

using CopyTool = copy_test;

TEST_F(CopyTool, RunsInBothDirections) {
  struct {
    const char8_t* moves;
    const char8_t* direction;
    std::vector<std::string> copied;
    const char* current;
  } cases[] = {
      {u8"Down Down", u8"2", {"t03", "t04", "t05"}, "t03"},
      {u8"Down Down", u8"1", {"t01", "t02", "t03"}, "t03"},
      {u8"End", u8"2", {"t05"}, "t05"},  // exactly one from the last
      {u8"", u8"1", {"t01"}, "t01"},     // exactly one from the first, never the header
  };
  int n = 0;
  for (const auto& c : cases) {
    // GoogleTest sets the fixture up once per test, so each case tears it down and starts again
    // with a new session. The last one is left for GoogleTest to tear down.
    TearDown();
    SetUp();
    const std::string name = "src" + std::to_string(++n);
    show(numbered_notes(5), 'S', 25, name.c_str());
    // "zz" sorts after every "t" title, so the expected list is the copied titles followed by it,
    // and its presence shows that the copy adds to the target.
    build_notes("other", 'S', {{"zz", "there\n"}});
    browse(std::u8string(c.moves) + u8" C-U \"" + c.direction + u8"\" RET \"other\" RET snap Space F2");
    // Builds a six-digit count, "000003" for three records; the fixed five zeros hold only for
    // counts below ten.
    const std::string done = std::string("00000") + std::to_string(c.copied.size()) + " other " +
                             U8(u8"に書き込み終了");
    EXPECT_EQ(snap_line1(), done);
    EXPECT_EQ(cells(1, 1, 79), std::string(55, ' ') + "memo JEV_v0.3")
        << "line 1 is blanked after the key, and the banner drawn again";
    std::vector<std::string> want = c.copied;
    want.push_back("zz");
    std::vector<stored_note> got = target_records("other");
    EXPECT_EQ(titles_of(got), want) << "case " << n;
    // Stops before the last record, "zz", whose note has another text. Writing i + 1 < size() also
    // keeps an empty list from wrapping below zero.
    for (size_t i = 0; i + 1 < got.size(); ++i) EXPECT_EQ(got[i].note, "note of " + got[i].title + "\n");
    EXPECT_EQ(stored_count("other"), static_cast<long>(want.size())) << "the target's header record counts them";
    // The browsed database is as before.
    EXPECT_EQ(current(), c.current);
    EXPECT_EQ(utf8(rec_fields[1]), c.current) << "rec_fields hold the current record again";
    EXPECT_EQ(page_rows, 5);
    EXPECT_EQ(count(), 5);
    EXPECT_EQ(titles().size(), 5u);
    std::remove(drive.at("OTHER.DB").c_str());
    std::remove(drive.at("OTHER.IDX").c_str());
  }
}

TEST_F(CopyTool, BrowsedDatabaseWorksAsBeforeAfterTheCopy) {
  show(numbered_notes(5));
  build_notes("other", 'N', {});
  // Saved before the copy, which opens a target built with the case letter N.
  const btree_compare compare = key_compare;
  browse(u8"C-U \"2\" RET \"other\" RET Space F2");
  EXPECT_EQ(key_compare, compare) << "the target's case letter does not change the browsed database's";
  EXPECT_EQ(highlight(0), "2-23");
  browse(u8"Up F2");  // the header record still ends the list
  EXPECT_EQ(current(), "t01");
  EXPECT_EQ(page.cursor_row, 0);
  // End stands on the fifth record, row 4 counting from 0, and Down must not move past it.
  browse(u8"End Down F2");
  EXPECT_EQ(current(), "t05");
  EXPECT_EQ(page.cursor_row, 4);
  EXPECT_EQ(stored_count("other"), 5);
}

TEST_F(CopyTool, SelectedRecordStaysSelected) {
  // The third value is the Item: "b" carries the mark \x0E of a selected record, "a" a plain
  // space.
  show({{"a", "", " "}, {"b", "text\n", "\x0E"}});
  build_notes("other", 'S', {});
  browse(u8"C-U \"2\" RET \"other\" RET Space F2");
  std::vector<stored_note> got = target_records("other");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].item, " ");
  EXPECT_EQ(got[1].item, "\x0E");
  EXPECT_EQ(got[1].note, "text\n");
  note_db t;
  note_db_construct(&t);
  // Opened again so that the selected count comes from the stored file and not from what the copy
  // left in memory.
  ASSERT_EQ(note_open(&t, "other", "Title"), 1);
  EXPECT_EQ(note_read_selected(&t), 1) << "the target's selected count counts the copy";
  note_db_destroy(&t, 0);
}

TEST_F(CopyTool, TargetsThatCannotBeOpened) {
  show(numbered_notes(3));
  write_host_file(drive.at("PLAIN.DB"), std::string(100, 'x'));
  // Three different failures: the browsed database itself, a name with no file, and a file of 100
  // x bytes that is no database.
  for (const char8_t* name : {u8"memo", u8"missing", u8"plain"}) {
    browse(std::u8string(u8"C-U \"1\" RET \"") + name + u8"\" RET snap Space F2");
    EXPECT_EQ(snap_line1(), " " + U8(name) + U8(u8" がｵｰﾌﾟﾝできません"));
  }
  EXPECT_EQ(current(), "t01");
  EXPECT_EQ(count(), 3);
  EXPECT_EQ(titles().size(), 3u) << "nothing was added to the browsed database";
}

TEST_F(CopyTool, TheOpenDatabaseUnderAnotherNameIsRefusedAndLeftAsItWas) {
  show(numbered_notes(3));
  // The directory must exist for the names that go through x and back out by "..".
  ASSERT_EQ(::mkdir(drive.at("x").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(drive.at("other").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("MEMO.DB", drive.at("other/MEMO.DB").c_str()), 0);
  ASSERT_EQ(::symlink("../MEMO.IDX", drive.at("other/MEMO.IDX").c_str()), 0);
  // A relative link is resolved from its own directory, so the two ALIAS names lead to the browsed
  // database's files.
  ASSERT_EQ(::symlink("MEMO.DB", drive.at("ALIAS.DB").c_str()), 0);
  ASSERT_EQ(::symlink("MEMO.IDX", drive.at("ALIAS.IDX").c_str()), 0);
  // Taken once before the loop, so a change made under any of the names shows up in the
  // comparisons.
  const std::string data = read_host_file(drive.at("MEMO.DB"));
  const std::string index = read_host_file(drive.at("MEMO.IDX"));
  for (const char8_t* name : {u8"x\\..\\memo", u8"C:\\X\\..\\MEMO.DB", u8"./x/../Memo", u8"alias", u8"other\\memo"}) {
    SCOPED_TRACE(reinterpret_cast<const char*>(name));
    browse(std::u8string(u8"C-U \"2\" RET \"") + name + u8"\" RET snap Space F2");
    EXPECT_EQ(snap_line1(), " " + U8(name) + U8(u8" がｵｰﾌﾟﾝできません"));
    EXPECT_EQ(read_host_file(drive.at("MEMO.DB")), data);
    EXPECT_EQ(read_host_file(drive.at("MEMO.IDX")), index);
  }
  EXPECT_EQ(current(), "t01");
  EXPECT_EQ(titles().size(), 3u);
}

TEST_F(CopyTool, DialogueAnswers) {
  show(numbered_notes(3));
  build_notes("other", 'S', {});
  // An answer beginning with 3 asks again; ESC, an empty answer and an
  // empty name end the dialogue without copying.
  browse(u8"C-U \"3\" RET snap ESC F2");
  EXPECT_NE(snap_line1().find(U8(u8"DBﾌｧｲﾙに複写 (1)ｶﾚﾝﾄより先頭まで (2)ｶﾚﾝﾄより最終 =")), std::string::npos)
      << snap_line1();
  EXPECT_EQ(s->line(1), std::string(55, ' ') + "memo JEV_v0.3") << "no 3 is left, the banner is back";
  browse(u8"C-U RET F2");
  browse(u8"C-U \"2\" RET snap ESC F2");
  EXPECT_EQ(snap_line1(), U8(u8"DBﾌｧｲﾙ名 ="));
  browse(u8"C-U \"2\" RET RET F2");
  EXPECT_EQ(cells(1, 1, 79), std::string(55, ' ') + "memo JEV_v0.3");
  EXPECT_EQ(stored_count("other"), 0);
  browse(u8"C-U \"21\" RET \"other\" RET Space F2");  // the first byte decides
  // From the first record, direction 1 would copy one note and direction 2 all three, so 3 shows
  // that the "2" of "21" was taken.
  EXPECT_EQ(stored_count("other"), 3);
}

}  // namespace
