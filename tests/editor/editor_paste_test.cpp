// A terminal's paste (bracketed paste, the key script's `paste` token) in the
// editor: text in the field it lands in, TABs as blanks, line breaks
// splitting the Note's lines, no byte a command, and a paste that does not
// fit refused whole with the bell.
#include <gtest/gtest.h>

#include <string>

#include "editor/editor_fixture.h"
#include "platform/console_host.h"
#include "shell/mode_loop.h"
#include "support/text.h"

namespace {

using EditorPaste = editor_fixture;

// The case: a Title typed, TAB to the Note, a table pasted from a
// spreadsheet (TABs, CR LF). The Title stays as typed; the Note holds the
// rows with the TABs as blanks to the next multiple of 8 columns.
TEST_F(EditorPaste, APastedTableIsTextInTheNoteAndTheTitleStays) {
  show({{"apple", "red\n"}});
  EXPECT_EQ(edit(MODE_EDIT, u8"\"Memo\" TAB paste \"a\\tbb\\tc\\r\\n1\\t22\\t333\\r\\n\" F10"), MODE_SAVED);
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].title, "Memo");
  EXPECT_EQ(records()[0].note, "a       bb      c\n1       22      333\nred\n");
}

struct paste_case {
  const char* what;
  std::u8string keys;  // in the Note of "apple" / "red", then F10
  std::u8string note;  // stored
};

TEST_F(EditorPaste, TabsCountFromTheCursorsColumnAndNoByteIsACommand) {
  const paste_case cases[] = {
      {"a TAB from column 3", u8"End paste \"x\\ty\"", u8"redx    y\n"},
      {"double-byte characters count two columns", u8"paste \"日本\\t|\"", u8"日本    |red\n"},
      {"a TAB at a tab stop is 8 blanks", u8"End paste \"12345\\t|\"", u8"red12345        |\n"},
      {"LF alone and CR alone split the line", u8"End paste \"\\n1\\r2\"", u8"red\n1\n2\n"},
      {"ESC, Ctrl+C, Ctrl+V, BS and F1's bytes are dropped", u8"End paste \"\\e!\x03\x16\x08\\eOP\"",
       u8"red!OP\n"},
      {"the keys after a paste are keys again", u8"paste \"a\" TAB TAB \"b\"", u8"abred\n"},
  };
  for (const paste_case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh({{"apple", "red\n"}});
    EXPECT_EQ(edit(MODE_EDIT, u8"TAB " + c.keys + u8" F10"), MODE_SAVED);
    EXPECT_EQ(records().at(0).title, "apple");
    EXPECT_EQ(records().at(0).note, J(c.note));
  }
}

// In the Title a paste is typed at the cursor (replacing a selected Title);
// its line breaks at the end are left out; one inside it, or a paste past
// the 78 bytes, rings the bell and changes nothing.
TEST_F(EditorPaste, APasteInTheTitle) {
  const struct {
    const char* what;
    std::u8string keys;
    const char* title;  // stored
    int bells;
  } cases[] = {
      {"replaces the selected Title, TAB as blanks", u8"paste \"a\\tb\"", "a       b", 0},
      {"a line end at its end is left out", u8"paste \"pear\\r\\n\"", "pear", 0},
      {"at the cursor after the Title", u8"Right paste \"\\tx\"", "apple   x", 0},
      {"a line break inside is refused", u8"Right paste \"x\\ny\"", "apple", 1},
      {"78 bytes fit", u8"paste \"" + std::u8string(78, u8'z') + u8"\"", nullptr, 0},
      {"79 bytes are refused", u8"paste \"" + std::u8string(79, u8'z') + u8"\"", "apple", 1},
      {"a TAB past the 78 bytes is refused", u8"paste \"" + std::u8string(75, u8'z') + u8"\\t\"", "apple", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh({{"apple", "red\n"}});
    const unsigned long bells = con_screen().bells;
    const std::string title = c.title != nullptr ? c.title : std::string(78, 'z');
    EXPECT_EQ(edit(MODE_EDIT, c.keys + u8" F10"), title == "apple" ? MODE_BROWSE : MODE_SAVED);
    EXPECT_EQ(records().at(0).title, title);
    EXPECT_EQ(records().at(0).note, "red\n");
    EXPECT_EQ(con_screen().bells, bells + static_cast<unsigned long>(c.bells));
  }
}

// A paste that would give a line a 61st row or the record more than 32,767
// bytes rings the bell and stores nothing of it; one byte less fits.
TEST_F(EditorPaste, APasteThatDoesNotFitIsRefusedWhole) {
  const std::string line(59 * 78 + 70, 'a');  // 8 more bytes fit in its rows
  std::u8string to_end = u8"TAB";
  for (int i = 0; i < 59; ++i) to_end += u8" Down";
  to_end += u8" End ";
  // A Note of 31,200 bytes: the record ("apple", the Item) has room for 1,558.
  const std::string big = long_note(400, 77);
  const size_t room = 32767 - (2 + 5 + 1 + big.size() + 1);
  std::u8string fits, too_long;
  for (size_t i = 0; i + 1 < room; ++i) fits += (i % 60 == 59) ? u8"\\n" : u8"p";
  too_long = fits + u8"pp";
  fits += u8"p";
  const struct {
    const char* what;
    std::string note;
    std::u8string keys;
    bool stored;
  } cases[] = {
      {"8 bytes at the end of a line of 59 rows and 70 bytes", line + "\n", to_end + u8"paste \"1234567\\t\"", true},
      {"9 bytes there", line + "\n", to_end + u8"paste \"12345678\\t\"", false},
      {"a line break and more there: the line is refused, not cut", line + "\n", to_end + u8"paste \"123456789\\nb\"",
       false},
      {"a paste that fills the record", big, u8"TAB paste \"" + fits + u8"\"", true},
      {"one byte more", big, u8"TAB paste \"" + too_long + u8"\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh({{"apple", c.note}});
    const unsigned long bells = con_screen().bells;
    EXPECT_EQ(edit(MODE_EDIT, c.keys + u8" F10"), c.stored ? MODE_SAVED : MODE_BROWSE);
    EXPECT_EQ(con_screen().bells, bells + (c.stored ? 0 : 1));
    if (c.stored) EXPECT_NE(records().at(0).note, c.note);
    else EXPECT_EQ(records().at(0).note, c.note);
  }
}

}  // namespace
