// The Note part: every key of its table reaches the edit buffer, the paste
// of the record clipboard, and the hand-over between the two parts.
#include <gtest/gtest.h>

#include "browser/clipboard.h"
#include "editor/editor_fixture.h"
#include "platform/console_host.h"
#include "shell/mode_loop.h"
#include "support/program_run.h"

namespace {

using editor_note = editor_fixture;

struct note_case {
  std::u8string keys;  // after TAB, then F10
  std::u8string note;  // stored afterwards; empty: nothing registered
};

using EditorNote = editor_note;

// TAB puts the cursor before "red", so "ab" gives "abred". In the BS C-U case, BS takes the "d"
// away and C-U puts it back with the cursor still before it, which is why the "!" lands between
// "re" and "d".
TEST_F(EditorNote, EachKeyActsOnTheNote) {
  const note_case cases[] = {
      {u8"\"ab\"", u8"abred\nblue\n"},
      {u8"\"あ\" Left \"x\"", u8"xあred\nblue\n"},
      {u8"End RET \"x\"", u8"red\nx\nblue\n"},
      {u8"Right RET", u8"r\ned\nblue\n"},
      {u8"Right Del", u8"rd\nblue\n"},
      {u8"Right C-G", u8"rd\nblue\n"},
      {u8"End Del", u8"redblue\n"},
      {u8"Down BS", u8"redblue\n"},
      {u8"End BS C-U \"!\"", u8"re!d\nblue\n"},
      {u8"Down \"z\"", u8"red\nzblue\n"},
      {u8"Down Up End \"z\"", u8"redz\nblue\n"},
      {u8"End Home \"z\"", u8"zred\nblue\n"},
      {u8"Right Right Left \"z\"", u8"rzed\nblue\n"},
      {u8"C-D", u8"00-01-01(土) red\nblue\n"},
      {u8"C-T", u8"09:05:09red\nblue\n"},
      {u8"Up Left BS C-U", u8""},  // nothing to move to or delete
      {u8"F3 F4 F5 F8 PgUp PgDn Ins C-L C-E C-Y", u8""},
  };
  for (const note_case& c : cases) {
    SCOPED_TRACE(U8(c.keys));
    // A database for each case, so that no case starts from the Note stored by the one before.
    fresh({{"apple", "red\nblue\n"}});
    const int r = edit(MODE_EDIT, u8"TAB " + c.keys + u8" F10");
    // An empty expectation means that F10 found nothing changed: the editor returns to the browser
    // and the Note stays as it was.
    if (c.note.empty()) {
      EXPECT_EQ(r, MODE_BROWSE);
      EXPECT_EQ(records().at(0).note, "red\nblue\n");
    } else {
      EXPECT_EQ(r, MODE_SAVED);
      EXPECT_EQ(records().at(0).note, J(c.note));
      EXPECT_EQ(records().at(0).title, "apple");
    }
  }
}

// The Title is pasted as a line of its own, followed by the Note, and a missing last line break is
// added: "fig" and "sweet" become "fig\nsweet\n". A Title that is itself "\n" gives one empty
// line, not two. Inside a line the paste splits it: "red" with the cursor after "r" becomes "rx",
// "y" and "ed".
TEST_F(EditorNote, PasteInsertsTheClipboardsTitleAndNoteOnLinesOfTheirOwn) {
  struct paste_case {
    const char* name;
    const char *item, *title, *note;  // the clipboard (null: empty)
    std::u8string keys;
    std::string stored;  // empty: nothing registered
  } cases[] = {
      {"empty clipboard", nullptr, nullptr, nullptr, u8"TAB C-V", ""},
      {"header copy in the Title", nullptr, nullptr, nullptr, u8"C-C TAB C-V", "apple\nred\n"},
      {"header copy in the Note", nullptr, nullptr, nullptr, u8"TAB C-C C-V", "apple\nred\n"},
      {"a whole record", " ", "cherry", "dark red\nsmall\n", u8"TAB C-V", "cherry\ndark red\nsmall\nred\n"},
      {"a Note without its last line break", " ", "fig", "sweet", u8"TAB C-V", "fig\nsweet\nred\n"},
      {"an empty stored Title", " ", "\n", "plain\n", u8"TAB C-V", "\nplain\nred\n"},
      {"in the middle of a line", " ", "x", "y\n", u8"TAB Right C-V", "rx\ny\ned\n"},
  };
  for (const paste_case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh({{"apple", "red\n"}});
    // This has to follow fresh(), which releases the clipboard. The cases without an item either
    // paste from the empty clipboard or fill it with C-C in the editor.
    if (c.item != nullptr) clipboard_copy(c.item, c.title, c.note);
    const int r = edit(MODE_EDIT, c.keys + u8" F10");
    EXPECT_EQ(r, c.stored.empty() ? MODE_BROWSE : MODE_SAVED);
    EXPECT_EQ(records().at(0).note, c.stored.empty() ? "red\n" : c.stored);
    EXPECT_EQ(records().at(0).title, "apple");
  }
}

// A typed character without a Shift-JIS form rings the bell and is told on
// line 1 until the next key, which puts line 1 back; nothing is stored for
// it and the text typed around it is kept.
TEST_F(EditorNote, ATypedCharacterWithoutAShiftJisFormIsToldAndNotStored) {
  fresh({{"apple", "red\nblue\n"}});
  const unsigned long bells = con_screen().bells;
  const std::u8string keys = u8"snap \"x𠮷\" snap \"田\" snap \"y\" TAB \"a😀\" snap \"b\" F10";
  EXPECT_EQ(edit(MODE_EDIT, keys), MODE_SAVED);
  EXPECT_EQ(con_screen().bells, bells + 2);
  ASSERT_EQ(s->snaps().size(), 4u);
  const std::string before = dump_line(s->snaps()[0], 1);
  const std::string told = U8(u8"Shift-JISにない文字です (U+20BB7)");
  const std::string told_emoji = U8(u8"Shift-JISにない文字です (U+1F600)");
  EXPECT_EQ(dump_line(s->snaps()[1], 1).substr(0, told.size()), told);
  EXPECT_EQ(dump_line(s->snaps()[2], 1), before) << "line 1 back at the next key";
  EXPECT_EQ(dump_line(s->snaps()[3], 1).substr(0, told_emoji.size()), told_emoji);
  EXPECT_EQ(records().at(0).title, J(u8"x田y")) << "the first key typed replaces the Title";
  EXPECT_EQ(records().at(0).note, "abred\nblue\n");
}

// A line may take 60 rows of 78 bytes, 4680 in all, and this one has 4672. The date text is 13
// bytes in Shift-JIS, so none of it goes in at the line's end, while after RET it has a line to
// itself. The paste that fits ends in two line breaks: its own, and the one that ended the line
// before.
TEST_F(EditorNote, TypedTextThatWouldNeedA61stRowIsRefusedWhole) {
  // A line of 59 full rows and 70 bytes: 8 more bytes fit, a ninth does not.
  const std::string line(59 * 78 + 70, 'a');
  std::u8string to_end = u8"TAB";
  // Down moves by screen rows, not by stored lines: 59 of them lead from the first row of the line
  // to its 60th.
  for (int i = 0; i < 59; ++i) to_end += u8" Down";
  to_end += u8" End ";
  struct refuse_case {
    const char* name;
    const char* title;  // the clipboard's Title (null: nothing copied)
    std::u8string keys;
    std::string stored;  // "" when nothing is registered
  } cases[] = {
      {"a paste that fits", "12345678", u8"C-V", line + "12345678\n\n"},
      {"a paste one byte too long", "123456789", u8"C-V", ""},
      {"the date text", nullptr, u8"C-D", ""},
      {"the date text on a line of its own", nullptr, u8"RET C-D", line + "\n" + J(u8"00-01-01(土) ") + "\n"},
  };
  for (const refuse_case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh({{"apple", line + "\n"}});
    if (c.title != nullptr) clipboard_copy(" ", c.title, "");
    // The console's count keeps running over the cases, so only the difference counts: one bell
    // for a refusal, none otherwise.
    const unsigned long bells = con_screen().bells;
    EXPECT_EQ(edit(MODE_EDIT, to_end + c.keys + u8" F10"), c.stored.empty() ? MODE_BROWSE : MODE_SAVED);
    EXPECT_EQ(records().at(0).note, c.stored.empty() ? line + "\n" : c.stored);
    EXPECT_EQ(con_screen().bells, bells + (c.stored.empty() ? 1 : 0));
  }
}

// At the line's start 9 and 4672 bytes would make 4681, one too many for a single line. With the
// split, the pasted text ends one line and the old text starts the next, and both fit. After Down
// the cursor stands at byte 78, so the first line becomes 78 + 9 bytes.
TEST_F(EditorNote, APasteWithLineBreaksIntoAFullLineSplitsItFirst) {
  // A line of 59 full rows and 70 bytes: the paste's first line does not fit
  // into it beside the rest of the line, but once the line is split it does.
  const std::string line(59 * 78 + 70, 'a');
  // At 4681 bytes this line cannot fit even alone, so the paste is refused as a whole: the Title
  // "x", which would have fitted, is not inserted either.
  const std::string too_long(60 * 78 + 1, 'b');
  struct split_case {
    const char* name;
    std::u8string keys;
    const char *title, *note;  // the clipboard
    std::string stored;        // "" when nothing may change
  } cases[] = {
      {"at the line's start", u8"TAB C-V", "123456789", "", "123456789\n" + line + "\n"},
      {"inside the line", u8"TAB Right Right C-V", "123456789", "x", "aa123456789\nx\n" + line.substr(2) + "\n"},
      {"at the start of its second row", u8"TAB Down C-V", "123456789", "",
       line.substr(0, 78) + "123456789\n" + line.substr(78) + "\n"},
      {"a pasted line longer than 60 rows", u8"TAB Right C-V", "x", too_long.c_str(), ""},
  };
  for (const split_case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh({{"apple", line + "\n"}});
    clipboard_copy(" ", c.title, c.note);
    const unsigned long bells = con_screen().bells;
    EXPECT_EQ(edit(MODE_EDIT, c.keys + u8" F10"), c.stored.empty() ? MODE_BROWSE : MODE_SAVED);
    EXPECT_EQ(records().at(0).note, c.stored.empty() ? line + "\n" : c.stored);
    EXPECT_EQ(con_screen().bells, bells + (c.stored.empty() ? 1 : 0));
  }
}

TEST_F(EditorNote, AHeaderCopyHoldsTheTitleAloneAndKeepsTheSelection) {
  show({{"apple", "red\n"}});
  EXPECT_EQ(edit(MODE_EDIT, u8"C-C snap F9"), MODE_BROWSE);
  EXPECT_STREQ(clipboard.item, "");
  EXPECT_STREQ(clipboard.title, "apple");
  EXPECT_STREQ(clipboard.note, "");
  EXPECT_NE(s->snaps().at(0).find("rev 2: 1-5\n"), std::string::npos) << s->snaps().at(0);
  // Replaces the first copy, so that finding "apple" again proves the second C-C copied.
  clipboard_copy(" ", "old", "old\n");
  EXPECT_EQ(edit(MODE_EDIT, u8"Left Left C-C F9"), MODE_BROWSE);
  EXPECT_STREQ(clipboard.title, "apple") << "the whole Title, wherever the cursor is";
}

TEST_F(EditorNote, TabAndRetHandOverBetweenTheParts) {
  show({{"apple", "red\n"}});
  // TAB from the Note selects the Title again: the next character replaces it.
  EXPECT_EQ(edit(MODE_EDIT, u8"TAB \"x\" TAB snap \"y\" F10"), MODE_SAVED);
  EXPECT_NE(s->snaps().at(0).find("rev 2: 1-5\n"), std::string::npos) << s->snaps().at(0);
  EXPECT_NE(s->snaps().at(0).find("cursor 6,2 block"), std::string::npos) << s->snaps().at(0);
  EXPECT_EQ(records().at(0).title, "y");
  EXPECT_EQ(records().at(0).note, "xred\n");
  // RET in the Title unselects it and goes to the Note.
  EXPECT_EQ(edit(MODE_EDIT, u8"RET snap \"z\" F10"), MODE_SAVED);
  EXPECT_EQ(s->snaps().back().find("rev 2:"), std::string::npos) << s->snaps().back();
  EXPECT_NE(s->snaps().back().find("cursor 1,4 block"), std::string::npos) << s->snaps().back();
  EXPECT_EQ(records().at(0).title, "y");
  EXPECT_EQ(records().at(0).note, "zxred\n");
}

TEST_F(EditorNote, EscInTheNoteQuitsAsF9) {
  show({{"apple", "red\n"}});
  EXPECT_EQ(edit(MODE_EDIT, u8"TAB ESC"), MODE_BROWSE) << "nothing changed: no question";
  // The "x" makes the first ESC ask, the ESC at the question goes back to the Note, "y" is typed
  // after the "x", and the last ESC asks again and is answered with "N".
  EXPECT_EQ(edit(MODE_EDIT, u8"TAB \"x\" ESC snap ESC \"y\" ESC \"N\""), MODE_BROWSE);
  EXPECT_EQ(dump_line(s->snaps().at(0), 1).find(U8(u8"登録しますか(Y/N):")), 0u) << s->snaps().at(0);
  // edit() clears the screen before a run and not after it, so the dropped text can still be read
  // here.
  EXPECT_EQ(note_row(0), "xyred") << "ESC at the question went on in the Note";
  EXPECT_EQ(records().at(0).note, "red\n");
}

}  // namespace
