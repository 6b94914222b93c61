// Note database handle: the header record, the case rule, counts in place,
// selection flags and page rows.
#include <gtest/gtest.h>

#include <string>

#include "shell/note_db.h"
#include "support/session.h"
#include "support/temp_dir.h"

namespace {

// Checks the note database handle against the bytes it leaves in MEMO.DB and the order its index
// gives. A test starts with a fresh drive and a constructed handle; make() creates and then opens
// the database, add() stores notes, and titles() and header() read the result back. Fields travel
// in the global rec_fields, which add() fills and note_read_current() refills, so values must be
// copied out before the next read.
struct note_fixture : ::testing::Test {
  temp_drive drive;
  session s;
  note_db db{};
  void SetUp() override { note_db_construct(&db); }
  void TearDown() override { note_db_destroy(&db, 0); }
  void make(char letter) {
    ASSERT_EQ(note_create(&db, "memo", letter), 1);
    ASSERT_EQ(db.database, nullptr) << "create leaves the database closed";
    ASSERT_EQ(note_open(&db, "memo", "Title"), 1);
  }
  void add(const char* title, const char* note = "", const char* item = " ") {
    rec_fields[0] = const_cast<char*>(item);
    rec_fields[1] = const_cast<char*>(title);
    rec_fields[2] = const_cast<char*>(note);
    ASSERT_EQ(note_add(&db), 1);
  }
  // note_to_first() steps past the header record, so only notes are listed. The loop uses EXPECT
  // because ASSERT needs a function that returns void.
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (int r = note_to_first(&db); r == 1; r = isamnext(db.database, db.index)) {
      EXPECT_EQ(note_read_current(&db), 1);
      out.push_back(rec_fields[1]);
    }
    return out;
  }
  // The header record as stored in bytes 20 to 61 of the file. Within this string the length is at
  // 0, Item at 2, Title at 4 and Note at 6, which puts the count at 6, the case letter at 14 and
  // the selected count at 16.
  std::string header() { return read_host_file(drive.at("MEMO.DB")).substr(20, 42); }
};

using ShellNoteDb = note_fixture;

TEST_F(ShellNoteDb, NewDatabaseHoldsOnlyTheHeaderRecord) {
  make('S');
  std::string file = read_host_file(drive.at("MEMO.DB"));
  EXPECT_EQ(file.size(), 20u + 2 + 2 + 2 + 36);
  // The length 0x28 is 40: two bytes each for Item and Title with their NULs, and 36 for the Note.
  EXPECT_EQ(header(), std::string("\x28\x00 \0\x01\0      0,S,      0,                 \0", 42));
  EXPECT_EQ(db.record_count, 0);
  EXPECT_EQ(db.header_position, 20);
  EXPECT_EQ(note_page_rows(&db, 23), 0);
  EXPECT_TRUE(titles().empty());
  isam_index* ix = db.index;
  ASSERT_EQ(isamfirst(db.database, ix), 1);
  EXPECT_EQ(note_is_header(&db), 1);
}

TEST_F(ShellNoteDb, NamesAreUpperCasedAndGetOneExtension) {
  ASSERT_EQ(note_create(&db, "memo.db", 'S'), 1);
  EXPECT_TRUE(!read_host_file(drive.at("MEMO.DB")).empty());
  // The case letter differs, but the name still becomes MEMO.DB, so the create is refused and the
  // kind stays 'S'.
  EXPECT_EQ(note_create(&db, "Memo", 'N'), 0);
  EXPECT_NE(s.text().find(U8(u8"同一DBﾌｧｲﾙがあります")), std::string::npos);
  EXPECT_EQ(note_kind_check("memo"), 'S');
  EXPECT_EQ(note_kind_check("missing"), 0xFF);
  EXPECT_EQ(note_open(&db, "missing", "Title"), 102);
  write_host_file(drive.at("TEXT.DB"), std::string(40, 'x'));
  EXPECT_EQ(note_open(&db, "text", "Title"), 103);
}

TEST_F(ShellNoteDb, CountIsWrittenThroughRightAligned) {
  make('S');
  for (int i = 0; i < 10; ++i) add(("t" + std::to_string(i)).c_str());
  EXPECT_EQ(header().substr(6, 7), "     10");
  EXPECT_EQ(note_read_count(&db), 10);
  note_write_count(&db, 9);
  EXPECT_EQ(header().substr(6, 7), "      9");
  note_write_selected(&db, 12);
  EXPECT_EQ(header().substr(16, 7), "     12");
  EXPECT_EQ(note_read_selected(&db), 12);
  // A fresh open reads the count back.
  note_close(&db);
  ASSERT_EQ(note_open(&db, "memo", "Title"), 1);
  // Ten notes are stored, yet 9 comes back: opening takes the header's count and does not recount.
  EXPECT_EQ(db.record_count, 9);
}

TEST_F(ShellNoteDb, EmptyTitleIsStoredAsNewline) {
  make('S');
  add("");
  auto t = titles();
  ASSERT_EQ(t.size(), 1u);
  // An empty key would sort before the header's 0x01; the newline, 0x0A, sorts after it and keeps
  // the header first.
  EXPECT_EQ(t[0], "\n");
}

TEST_F(ShellNoteDb, SelectionFlagToggles) {
  make('S');
  add("a");
  add("b", "", "x");
  ASSERT_EQ(note_to_first(&db), 1);
  // An empty argument toggles the flag and the new value is returned: space to 0x0E, then back to
  // 0x20.
  EXPECT_EQ(note_set_selection(&db, ""), 0x0E);
  EXPECT_EQ(note_set_selection(&db, ""), 0x20);
  ASSERT_EQ(isamnext(db.database, db.index), 1);
  EXPECT_EQ(note_set_selection(&db, ""), 0x20) << "any byte but a space counts as selected";
  EXPECT_EQ(note_set_selection(&db, "\x0E"), 0x0E);
  ASSERT_EQ(note_read_current(&db), 1);
  EXPECT_EQ(rec_fields[0][0], 0x0E);
}

TEST_F(ShellNoteDb, CaseLetterChoosesTheOrder) {
  make('N');
  add("abc");
  add("ABC");
  EXPECT_EQ(titles(), (std::vector<std::string>{"ABC", "abc"}));
  note_close(&db);
  ASSERT_EQ(note_create(&db, "fold", 'S'), 1);
  ASSERT_EQ(note_open(&db, "fold", "Title"), 1);
  add("abc");
  add("ABC");
  EXPECT_EQ(titles(), (std::vector<std::string>{"abc", "ABC"})) << "equal keys in address order";
}

TEST_F(ShellNoteDb, PageRowsCompareTheWholeCount) {
  make('S');
  note_write_count(&db, 70000);
  EXPECT_EQ(note_page_rows(&db, 23), 23);
  note_write_count(&db, 5);
  EXPECT_EQ(note_page_rows(&db, 23), 5);
  // With notes in the count, a limit of -1 still gives one row, and page_rows keeps the result.
  EXPECT_EQ(note_page_rows(&db, -1), 1);
  EXPECT_EQ(page_rows, 1);
}


// A database whose first record in Title order is no header record (an empty
// key before it, as an earlier jevdb stored one) is not opened: the count
// would be written into that record.
TEST_F(ShellNoteDb, OpenRefusesADatabaseWhoseFirstTitleIsNoHeader) {
  make('S');
  add("one");
  note_close(&db);
  isam_db* raw = isamopen("memo", nullptr);
  ASSERT_NE(raw, nullptr);
  const char* const empty[] = {" ", "", "lost\n", nullptr};
  // Added through isamadd, since note_add would turn the empty title into a newline.
  ASSERT_EQ(isamadd(raw, isamindex(raw, "Title"), empty), 1);
  ASSERT_EQ(isamclose(raw), 1);
  const std::string before = read_host_file(drive.at("MEMO.DB")) + read_host_file(drive.at("MEMO.IDX"));
  EXPECT_EQ(note_open(&db, "memo", "Title"), 103);
  EXPECT_EQ(db.database, nullptr);
  EXPECT_EQ(read_host_file(drive.at("MEMO.DB")) + read_host_file(drive.at("MEMO.IDX")), before);
}

}  // namespace
