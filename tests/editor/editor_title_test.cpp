// The Title part: the selected Title and what replaces it, the keys that
// edit and move in the field, its 78-byte limit with the date and time
// texts, and ESC giving back the Title the editor opened with.
#include <gtest/gtest.h>

#include "browser/browse_page.h"
#include "editor/editor_fixture.h"
#include "shell/mode_loop.h"
#include "support/program_run.h"

namespace {

using editor_title = editor_fixture;

// The first record is the one the editor opens on, so "apple" is the Title in play; "banana" shows
// that a neighbouring record stays as it was.
const std::vector<stored_note> FRUIT = {{"apple", "red\n"}, {"banana", "yellow\n"}};

using EditorTitle = editor_title;

// The three typed letters locate in the browser, and F2 then opens a new record with exactly those
// letters as its Title, not the "abcd" they lead to. The cursor stands at column 4 because columns
// count from 1 and "abc" fills 1 to 3. F9 with N drops the record, and the last ESC and Y leave
// the mode loop.
TEST_F(EditorTitle, TheLocateKeyIsTheSelectedTitleOfANewRecordAndATypedCharacterReplacesIt) {
  show({{"abcd", "n\n"}, {"b", "n\n"}});
  loop(u8"\"abc\" F2 snap \"x\" snap F9 \"N\" ESC \"Y\"");
  std::vector<std::string> d = s->snaps();
  ASSERT_GE(d.size(), 2u);
  EXPECT_EQ(dump_line(d[0], 2), "abc") << d[0];
  EXPECT_NE(d[0].find("rev 2: 1-3\n"), std::string::npos) << "selected\n" << d[0];
  EXPECT_NE(d[0].find("cursor 4,2 block"), std::string::npos) << "at the end of the Title\n" << d[0];
  EXPECT_EQ(dump_line(d[1], 2), "x") << d[1];
  EXPECT_EQ(d[1].find("rev 2:"), std::string::npos) << "no longer selected\n" << d[1];
  EXPECT_EQ(db.locate_key[0], 0) << "the editor empties the locate key when it closes";
  EXPECT_EQ(titles(), (std::vector<std::string>{"abcd", "b"})) << "N: nothing registered";
}

// One row of a key table. The double-byte test reads only keys and shown, and there shown is also
// the Title expected in the database.
struct title_case {
  std::u8string keys;
  std::u8string shown;  // line 2 afterwards
  const char* rev;      // reverse runs of line 2
  // Whether F9 has to ask before closing. It can be true with the text unchanged, as for End C-Y.
  bool modified;
};

TEST_F(EditorTitle, KeysOnTheSelectedTitleAndInTheField) {
  // Each case starts with "apple" selected and the cursor behind it. Left drops the selection and
  // steps to 4, so Left BS removes the "l" and leaves "appe". Home and End alone keep the
  // selection, which is why Home "x" replaces everything, while Left Home Del Del takes just two
  // letters.
  const title_case cases[] = {
      {u8"BS", u8"", "", true},
      {u8"Del", u8"", "", true},
      {u8"Home \"x\"", u8"x", "", true},         // still selected: replaced whole
      {u8"Home BS", u8"apple", "1-5", false},    // nothing at column 0
      {u8"End C-Y", u8"apple", "1-5", true},     // cuts nothing, still selected
      {u8"Left BS", u8"appe", "", true},
      {u8"Left Left \"X\"", u8"appXle", "", true},
      {u8"Home Right Del", u8"aple", "", true},
      {u8"Left Left Left C-Y", u8"ap", "", true},
      {u8"Right \"s\"", u8"apples", "", true},
      {u8"Left Home Del Del", u8"ple", "", true},
      {u8"Left End Right Del", u8"apple", "", false},  // nothing at the end
  };
  for (const title_case& c : cases) {
    SCOPED_TRACE(U8(c.keys));
    fresh(FRUIT);
    std::u8string keys = c.keys + u8" snap F9";
    // The N answers the question that follows a change. An unmodified case gets no answer and must
    // reach MODE_BROWSE without one.
    if (c.modified) keys += u8" \"N\"";
    EXPECT_EQ(edit(MODE_EDIT, keys), MODE_BROWSE);
    std::vector<std::string> d = s->snaps();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(dump_line(d[0], 2), U8(c.shown));
    std::string rev = std::string("rev 2: ") + c.rev + "\n";
    if (c.rev[0] != 0) EXPECT_NE(d[0].find(rev), std::string::npos) << d[0];
    else EXPECT_EQ(d[0].find("rev 2:"), std::string::npos) << d[0];
    EXPECT_EQ(titles(), (std::vector<std::string>{"apple", "banana"}));
  }
}

// Each kana is two bytes in the stored Title, and one key must step over or remove both. The cases
// end with F10 so that the stored bytes are compared as well as the screen, where half a character
// could be missed.
TEST_F(EditorTitle, DoubleByteCharactersMoveAndGoWhole) {
  const title_case cases[] = {
      {u8"Left BS", u8"あう", "", true},
      {u8"Left Left Left Right \"x\"", u8"あxいう", "", true},
      {u8"Home Right Del", u8"あう", "", true},
      {u8"Left Left C-Y", u8"あ", "", true},
  };
  for (const title_case& c : cases) {
    SCOPED_TRACE(U8(c.keys));
    fresh({{J(u8"あいう"), "n\n"}});
    std::u8string keys = c.keys + u8" snap F10";
    EXPECT_EQ(edit(MODE_EDIT, keys), MODE_SAVED);
    EXPECT_EQ(dump_line(s->snaps().at(0), 2), U8(c.shown));
    EXPECT_EQ(titles(), std::vector<std::string>{J(c.shown)});
  }
}

TEST_F(EditorTitle, EscGivesBackTheOpeningTitleAndThenActsAsF9) {
  show(FRUIT);
  // Note changed, then the Title; ESC restores the Title only. The second
  // ESC quits, asking; ESC at the question keeps the editor open.
  EXPECT_EQ(edit(MODE_EDIT, u8"TAB \"X\" TAB \"pear\" snap ESC snap ESC snap ESC snap F9 \"N\""), MODE_BROWSE);
  std::vector<std::string> d = s->snaps();
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(dump_line(d[0], 2), "pear");
  EXPECT_EQ(dump_line(d[1], 2), "apple") << d[1];
  EXPECT_NE(d[1].find("rev 2: 1-5\n"), std::string::npos) << "selected again\n" << d[1];
  EXPECT_EQ(dump_line(d[1], 4), "Xred") << "the Note keeps its change";
  EXPECT_EQ(dump_line(d[2], 1).find(U8(u8"登録しますか(Y/N):")), 0u) << d[2];
  // The question is 18 columns wide, six double-width characters and six single ones; the check
  // covers one column more.
  EXPECT_EQ(dump_line(d[3], 1).substr(0, 19), std::string(19, ' ')) << "the question erased\n" << d[3];
  EXPECT_EQ(dump_line(d[3], 2), "apple") << "still editing";
  EXPECT_EQ(records()[0].note, "red\n");
}

struct limit_case {
  int length;           // bytes of the stored Title ('a')
  std::u8string keys;   // then F10
  // Empty means that the keys were refused, and F10 then has nothing to store and returns
  // MODE_BROWSE.
  std::u8string added;  // what the Title gained
};

TEST_F(EditorTitle, TheFieldHoldsAt78BytesAndTheDateAndTimeOnlyWhenTheyFit) {
  // The date text is 13 bytes with its closing blank: 65 + 13 = 78 fits, 66 + 13 = 79 does not,
  // and then none of it goes in. The time is 8 bytes, so 70 is the last length that takes it. C-D
  // and C-T add to a selected Title, whereas a typed character would replace it, hence the Right
  // before those.
  const limit_case cases[] = {
      {77, u8"Right \"b\" \"c\"", u8"b"},
      {77, u8"Right \"あ\"", u8""},
      {76, u8"Right \"あ\" \"c\"", u8"あ"},
      {65, u8"C-D", u8"00-01-01(土) "},
      {66, u8"C-D", u8""},
      {70, u8"C-T", u8"09:05:09"},
      {71, u8"C-T", u8""},
      {0, u8"C-D C-T", u8"00-01-01(土) 09:05:09"},
  };
  for (const limit_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " " + U8(c.keys));
    const std::string stored(c.length, 'a');
    // A record without a Title is stored with "\n" in its place, not with an empty string.
    fresh({{c.length != 0 ? stored : std::string("\n"), "n\n"}});
    std::u8string keys = c.keys + u8" F10";
    int r = edit(MODE_EDIT, keys);
    const std::string expected = stored + J(c.added);
    ASSERT_LE(expected.size(), 78u);
    if (c.added.empty()) {
      EXPECT_EQ(r, MODE_BROWSE) << "nothing changed";
    } else {
      EXPECT_EQ(r, MODE_SAVED);
      EXPECT_EQ(titles(), std::vector<std::string>{expected});
    }
    // The date's closing blank counts in the stored Title but is dropped here for the comparison
    // with the screen.
    std::string line = utf8(expected);
    line.erase(line.find_last_not_of(' ') + 1);
    EXPECT_EQ(title_shown(), line);
  }
}

TEST_F(EditorTitle, AStoredTitleLongerThanTheFieldIsEditedAsItsFirst78Bytes) {
  const std::string ascii(100, 't');
  // The leading "z" puts the kanji at odd offsets, so the 78-byte limit falls inside one: 1 + 38 *
  // 2 = 77, and the next would need bytes 78 and 79.
  const std::string kanji = "z" + J(u8"漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字");
  ASSERT_EQ(kanji.size(), 81u);
  // Unchanged, the long Title stays as it is; changed, the field is stored.
  show({{ascii, "n\n"}, {kanji, "k\n"}});
  EXPECT_EQ(edit(MODE_EDIT, u8"snap F10"), MODE_BROWSE);
  EXPECT_EQ(dump_line(s->snaps().at(0), 2), std::string(78, 't'));
  EXPECT_NE(s->snaps().at(0).find("cursor 79,2"), std::string::npos);
  EXPECT_EQ(records()[0].title, ascii);

  EXPECT_EQ(edit(MODE_EDIT, u8"Right \"x\" TAB \"!\" F10"), MODE_SAVED);
  EXPECT_EQ(records()[0].title, ascii) << "no room for x: the field was not changed, the Title is kept whole";
  EXPECT_EQ(records()[0].note, "!n\n");
  EXPECT_EQ(drive.working_found("TMP_0"), "") << "removed after the replacement";

  redraw();
  EXPECT_EQ(browse(u8"Down RET"), MODE_EDIT);
  // The cut leaves one byte free, which "b" fills. Because the field has now changed, it replaces
  // the whole stored Title, and the kanji beyond the cut are gone.
  EXPECT_EQ(edit(MODE_EDIT, u8"snap Right \"b\" F10"), MODE_SAVED);
  const std::string cut = kanji.substr(0, 77);  // the 39th kanji would end at byte 79
  EXPECT_EQ(dump_line(s->snaps().back(), 2), utf8(cut));
  EXPECT_EQ(titles(), (std::vector<std::string>{ascii, cut + "b"}));
}

TEST_F(EditorTitle, TheDateAndTimeGoIntoTheNoteAtTheCursor) {
  show({});
  EXPECT_EQ(edit(MODE_ADD, u8"TAB C-D RET C-T \"!\" snap F10"), MODE_SAVED);
  EXPECT_EQ(note_row(0), U8(u8"00-01-01(土)"));
  EXPECT_EQ(note_row(1), "09:05:09!");
  // The blank after the date shows only in the stored Note; the row on the screen is compared
  // without it.
  EXPECT_EQ(records().at(0).note, J(u8"00-01-01(土) \n09:05:09!\n"));
  EXPECT_EQ(records().at(0).title, "\n");
}

}  // namespace
