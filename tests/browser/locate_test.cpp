// The incremental locate: the key on line 1, the jumps, BS, the 40-byte
// limit, the ending keys, and the case rules of S and N databases.
#include <gtest/gtest.h>

#include <cstring>

#include "browser/browse_page.h"
#include "browser/clipboard.h"
#include "browser/locate.h"
#include "browser_fixture.h"
#include "shell/mode_loop.h"

namespace {

using locate_test = browser_fixture;

// The titles are in sorted order with different first letters, so a record's place in this list is
// also its page row, 0 to 2.
const std::vector<stored_note> FRUIT = {{"apple"}, {"banana"}, {"cherry"}};

using BrowserLocate = locate_test;

TEST_F(BrowserLocate, TypedKeysFindTheFirstTitleTheyBegin) {
  // A key that finds nothing leaves the cursor on the last record found: "bx" stays on banana,
  // which "b" had reached, and "z" stays on apple, where the page opened.
  struct {
    char letter;
    const char8_t* typed;  // key script
    const char* line1;     // after the prompt, while locating
    const char* found;
    int row;
  } cases[] = {
      {'S', u8"\"b\"", "b", "banana", 1},
      {'S', u8"\"bx\"", "bx", "banana", 1},
      {'S', u8"\"bx\" BS", "b", "banana", 1},
      {'S', u8"\"B\"", "B", "banana", 1},
      {'S', u8"\"ch\"", "ch", "cherry", 2},
      {'S', u8"\"z\"", "z", "apple", 0},
      {'N', u8"\"b\"", "b", "banana", 1},
      {'N', u8"\"bx\" BS", "b", "banana", 1},
      // Exact order puts B before apple; the prefix test ignores case but
      // sees apple there.
      {'N', u8"\"B\"", "B", "apple", 0},
      {'N', u8"\"A\"", "A", "apple", 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.letter) + " " + reinterpret_cast<const char*>(c.typed));
    const std::string name = "db" + std::to_string(++n);
    show(FRUIT, c.letter, 25, name.c_str());
    s->keys(c.typed);
    EXPECT_EQ(browse(u8"snap ESC F2"), MODE_ADD);
    const std::string during = s->snaps().at(0);
    const std::string line1 = U8(u8"ﾀｲﾄﾙ検索:") + c.line1;
    EXPECT_EQ(during.substr(during.find('\n') + 1, line1.size() + 1), line1 + " ");
    EXPECT_EQ(current(), c.found);
    EXPECT_EQ(page.cursor_row, c.row);
    EXPECT_EQ(highlight(c.row), "2-23");
    EXPECT_EQ(cells(1, 1, 50), "") << "ESC erases line 1";
    EXPECT_STREQ(db.locate_key, "") << "and empties the key";
    // Each case needs a fresh fixture. The framework's own SetUp and TearDown pair up with these,
    // so the order here must stay TearDown, then SetUp.
    TearDown();
    SetUp();
  }
}

// Of t01 to t40 the first title beginning with "t2" is t20. Placed on row 4 it leaves t16 on row
// 0, as 20 - 4 = 16.
TEST_F(BrowserLocate, AFoundRecordGoesToRowFour) {
  show(numbered_notes(40));
  browse(u8"\"t2\" ESC F2");
  EXPECT_EQ(current(), "t20");
  EXPECT_EQ(page.cursor_row, 4);
  EXPECT_EQ(title(0), "t16");
  EXPECT_EQ(preview_title().substr(0, 3), "t20");
  browse(u8"\"t25\" Down F2");
  EXPECT_EQ(current(), "t26") << "Down ends the locate and moves";
  EXPECT_EQ(page.cursor_row, 5);
}

// After BS the prompt must be followed by three blanks: the two columns of the removed character
// and the cell after them.
TEST_F(BrowserLocate, DoubleByteCharactersAreTypedAndRemovedWhole) {
  show({{J(u8"あいう")}, {J(u8"かきく")}, {J(u8"さし")}});
  browse(u8"\"か\" snap BS snap ESC F2");
  std::vector<std::string> snaps = s->snaps();
  EXPECT_NE(snaps.at(0).find(U8(u8"ﾀｲﾄﾙ検索:か")), std::string::npos);
  EXPECT_NE(snaps.at(1).find(U8(u8"\nﾀｲﾄﾙ検索:   ")), std::string::npos) << "BS blanks both columns";
  EXPECT_EQ(current(), utf8(J(u8"かきく"))) << "an empty key searches nothing";
}

TEST_F(BrowserLocate, TheKeyHoldsAtMostFortyBytes) {
  show({{"apple"}});
  browse(u8"\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\" snap ESC F2");  // 43
  EXPECT_NE(s->snaps().at(0).find(U8(u8"ﾀｲﾄﾙ検索:") + std::string(40, 'a') + " "), std::string::npos);
  // The two-byte character would take bytes 40 and 41, so it is refused whole, and "b" still fits
  // as byte 40. Ending with F2 keeps the key readable for the check below.
  browse(u8"\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\" \"あ\" \"b\" snap F2");  // 39, then 2 bytes, then 1
  EXPECT_STREQ(db.locate_key, (std::string(39, 'a') + "b").c_str()) << "a character ending at byte 41 is ignored";
}

TEST_F(BrowserLocate, EndingKeys) {
  show(FRUIT);
  EXPECT_EQ(browse(u8"\"ba\" F2"), MODE_ADD);
  EXPECT_STREQ(db.locate_key, "ba") << "F2 keeps the key for the new record's title";
  EXPECT_EQ(cells(1, 1, 50), "");

  // The key "ba" kept by F2 must not lead the new one: "bach" would find nothing and leave banana
  // current.
  EXPECT_EQ(browse(u8"\"ch\" RET"), MODE_EDIT);
  EXPECT_STREQ(db.locate_key, "");
  EXPECT_EQ(current(), "cherry") << "RET edits the record found";

  browse(u8"Home \"ban\" C-C F2");
  ASSERT_NE(clipboard.title, nullptr);
  EXPECT_STREQ(clipboard.title, "banana") << "Ctrl+C copies the record found";
  browse(u8"\"a\" C-V F2");
  EXPECT_EQ(count(), 4) << "Ctrl+V ends the locate and pastes";
  EXPECT_EQ(browse(u8"\"c\" Up F2"), MODE_ADD);
  EXPECT_EQ(current(), "banana");
  // Space is a selecting key outside the locate, so a count of 0 below shows that it was swallowed
  // here.
  EXPECT_EQ(browse(u8"\"c\" Home End Space TAB ESC F2"), MODE_ADD) << "while locating, keys other than the ending ones are no commands";
  EXPECT_EQ(current(), "cherry");
  EXPECT_EQ(selected(), 0);
}

// Calls the search directly with a key put into the database. Only a return of 1 means found;
// otherwise the current record must not have moved.
TEST_F(BrowserLocate, SearchLeavesTheIndexWhereItWasWhenNothingMatches) {
  show(FRUIT);
  browse(u8"Down F2");
  std::strcpy(db.locate_key, "zzz");
  EXPECT_NE(note_locate(&db), 1);
  EXPECT_EQ(current(), "banana");
  std::strcpy(db.locate_key, "CHE");
  EXPECT_EQ(note_locate(&db), 1);
  EXPECT_EQ(current(), "cherry");
}

}  // namespace
