// Loading a Note text into lines and rebuilding it; buffer sizes; the undo
// store's limit; running out of memory; a line over 60 rows.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "console/console.h"
#include "console/dialogs.h"
#include "platform/console_host.h"
#include "editor/note_check.h"

namespace {

// Parentheses pick the count-and-fill constructor of std::string; n must not be negative, as it
// turns into an unsigned size.
std::string times(int n, char c) { return std::string(n, c); }

// Walks the next chain and copies each line by its length, so the result doesn't depend on a
// terminator. An editor with no first_line gives an empty vector, while a loaded empty text gives
// one empty string.
std::vector<std::string> lines_of(const note_editor& ed) {
  std::vector<std::string> lines;
  for (const edit_line* l = ed.first_line; l != nullptr; l = l->next) lines.emplace_back(l->text, l->length);
  return lines;
}

// One text, the lines it must load into, and the text the rebuild must give. rebuilt differs from
// text where the last line had no line break.
struct load_case {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
  std::string rebuilt;
};

using edit_load = note_fixture;

using EditLoad = edit_load;

// The rebuild writes a line break after each line, the last one included, so "a\nb" comes back as
// "a\nb\n" and an empty text as "\n". A final line break in the input ends its line and starts no
// further one: "a\n\n" is two lines, not three.
TEST_F(EditLoad, TextBecomesLinesAndComesBackWithALineBreakAfterEach) {
  const load_case cases[] = {
      {"empty", "", {""}, "\n"},
      {"one line break", "\n", {""}, "\n"},
      {"two lines", "a\nb\n", {"a", "b"}, "a\nb\n"},
      {"an empty last line", "a\n\n", {"a", ""}, "a\n\n"},
      {"no final line break", "a\nb", {"a", "b"}, "a\nb\n"},
      {"a trail byte 0x5C", "\x83\x5C\n", {"\x83\x5C"}, "\x83\x5C\n"},
      {"a lead byte at the end", "a\x82", {"a\x82"}, "a\x82\n"},
      // A lead byte never takes a line break into its line.
      {"a lead byte before a line break", "a\x82\nb\n", {"a\x82", "b"}, "a\x82\nb\n"},
  };
  for (const load_case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.text);
    EXPECT_EQ(lines_of(ed), c.lines);
    EXPECT_EQ(note_text(ed), c.rebuilt);
    EXPECT_TRUE(editor_consistent(ed));
    EXPECT_TRUE(screen_is_full_redraw(ed));
  }
}

// A row holds 78 bytes. The 100 bytes take rows of 78 and 22, the 180 bytes take 78, 78 and 24,
// and 60 * 78 bytes fill exactly the 60 rows a line may have.
TEST_F(EditLoad, LongLinesAreFoldedWhenLoaded) {
  std::string dbl = sjis(u8"漢");
  std::string text = times(100, 'a') + "\n";
  for (int i = 0; i < 60; ++i) text += "b" + dbl;  // 180 bytes, cut before doubles
  text += "\n" + times(60 * 78, 'c') + "\n";
  open(text);
  const edit_line* l = ed.first_line;
  EXPECT_EQ(l->fold_count, 2);
  EXPECT_EQ(l->next->fold_count, 3);
  EXPECT_EQ(l->next->next->fold_count, 60);
  EXPECT_TRUE(editor_consistent(ed));
  EXPECT_TRUE(screen_is_full_redraw(ed));
  EXPECT_EQ(note_text(ed), text);
}

TEST_F(EditLoad, RebuildIntoAShortBufferStopsAtItsEnd) {
  open("abc\ndef\n");
  char out[6];
  // The fill makes a missing terminator show up as x after the text.
  memset(out, 'x', sizeof out);
  // The result is the full length needed, 8 bytes here, whatever the buffer holds. Of the 6 bytes,
  // 5 take text and the last takes the terminator.
  EXPECT_EQ(note_rebuild(&ed, out, sizeof out), 8);
  EXPECT_STREQ(out, "abc\nd");
  // A null buffer of size 0 just measures the text.
  EXPECT_EQ(note_rebuild(&ed, nullptr, 0), 8);
}

TEST_F(EditLoad, BuffersGrowInStepsOf78Bytes) {
  open(times(156, 'a') + "\n" + times(157, 'b') + "\n");
  // A loaded line keeps a byte to spare: 156 bytes fit in 157, but 157 bytes need the next step,
  // 157 + 78 = 235.
  EXPECT_EQ(ed.first_line->capacity, 157);
  EXPECT_EQ(ed.first_line->next->capacity, 235);
  // 156 bytes are two rows, so one step down stays in the first line and reaches its second row.
  note_cursor_down(&ed);
  note_row_end(&ed);      // the end of the first line
  note_split_line(&ed);   // a new line: 158 bytes
  EXPECT_EQ(ed.current_line->capacity, 158);
  // Typing into it: 157 bytes still fit, the 158th takes a new buffer.
  type(times(157, 'x'));
  EXPECT_EQ(ed.current_line->capacity, 158);
  type("x");
  EXPECT_EQ(ed.current_line->capacity, 236);
  // Joining two lines takes the smallest 158 + 78k that holds both.
  note_delete_char(&ed);
  EXPECT_EQ(ed.current_line->length, 158 + 157);
  // The 315 bytes don't fit in 158 + 78 * 2 = 314, so a third step is needed, which gives 392.
  EXPECT_EQ(ed.current_line->capacity, 158 + 78 * 3);
  EXPECT_TRUE(editor_consistent(ed));
  EXPECT_TRUE(screen_is_full_redraw(ed));
}

// The store has room for whole characters or nothing. With 1023 bytes in it a double-byte
// character would end at 1025 and is left out, yet the single byte deleted after it still fits.
// Deleting goes on when the store is full; that text just can't be taken back.
TEST_F(EditLoad, TheUndoStoreKeeps1024BytesAndThenRecordsNothing) {
  open(times(1023, 'a') + sjis(u8"あ") + "bcd\n");
  for (int i = 0; i < 1023; ++i) note_delete_char(&ed);
  EXPECT_EQ(ed.undo_top, 1023);
  note_delete_char(&ed);  // the double-byte character does not fit
  EXPECT_EQ(ed.undo_top, 1023);
  note_delete_char(&ed);  // b fills the store
  EXPECT_EQ(ed.undo_top, 1024);
  note_delete_char(&ed);  // c is not recorded
  EXPECT_EQ(note_text(ed), "d\n");
  // The newest recorded character is b, so the c deleted after it stays lost, and so does the
  // double-byte character between a and b.
  note_take_back(&ed);
  EXPECT_EQ(note_text(ed), "bd\n");
  note_take_back(&ed);
  EXPECT_EQ(note_text(ed), "abd\n");
  EXPECT_EQ(ed.undo_top, 1022);
  EXPECT_TRUE(screen_is_full_redraw(ed));
}

// Fails the first allocation of a load, then the second and so on, until a load gets through. Each
// failed load must leave the editor without lines, and the number of failures must equal the
// number of allocations the load makes.
TEST(EditMemory, ALoadThatRunsOutOfMemoryFailsAndKeepsNothing) {
  session s;
  std::string text = "first\n" + times(300, 'a') + "\n\nlast";
  int failures = 0;
  for (int nth = 1;; ++nth) {
    // A new editor for each round, made before the failure is set, so that the count covers the
    // load alone.
    note_editor* ed = note_editor_create(nullptr, nullptr, 21);
    ASSERT_NE(ed, nullptr);
    note_fail_allocation(nth);
    int ok = note_load(ed, text.c_str());
    // 0 switches the failure off before the checks and the next round's editor.
    note_fail_allocation(0);
    if (ok == 1) {
      EXPECT_EQ(note_text(*ed), text + "\n");
      note_editor_release(ed, RELEASE_SELF);
      break;
    }
    ++failures;
    EXPECT_EQ(ed->first_line, nullptr) << "allocation " << nth;
    note_editor_release(ed, RELEASE_SELF);
    // Ends the loop if the load never succeeds.
    ASSERT_LT(nth, 100);
  }
  // Four lines of two allocations each, two grown buffers, a fold table.
  EXPECT_EQ(failures, 11);
  // Creating the editor can fail too, and then gives null.
  note_fail_allocation(1);
  EXPECT_EQ(note_editor_create(nullptr, nullptr, 21), nullptr);
  note_fail_allocation(0);
}

// setup puts the cursor in place while memory is still available; edit then runs with its first
// allocation failing.
struct memory_case {
  const char* name;
  std::string text;
  void (*setup)(note_editor*);
  void (*edit)(note_editor*);
};

// Goes to the last row of the cursor's line, then to the end of that row. A fold_count of 0 means
// an unfolded line, which counts as one row; without that case the loop would compare with 0 rows.
void to_end(note_editor* ed) {
  while (ed->row_index + 1 < (ed->current_line->fold_count != 0 ? ed->current_line->fold_count : 1)) note_cursor_down(ed);
  note_row_end(ed);
}
void to_third_column(note_editor* ed) {
  for (int i = 0; i < 3; ++i) note_cursor_right(ed);
}

// Each text sits right at the point where the edit needs memory: 156 bytes fill their 157-byte
// buffer, and 78 bytes fill one row, so a further byte needs a fold table.
TEST_F(EditLoad, RunningOutOfMemoryWhileEditingIsTheNoMemoryExit) {
  const memory_case cases[] = {
      {"a larger line buffer", times(156, 'a') + "\n", to_end, [](note_editor* ed) { note_insert_char(ed, 'x', 0); }},
      {"a new line", "abc\n", to_end, note_split_line},
      {"a split", "abcdef\n", to_third_column, note_split_line},
      {"a join", "abc\ndef\n", to_end, note_delete_char},
      {"a fold table", times(78, 'a') + "\n", to_end, [](note_editor* ed) { note_insert_char(ed, 'x', 0); }},
  };
  for (const memory_case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.text);
    c.setup(&ed);
    s.keys("RET");
    // The block runs in a child process, so the failure set inside it doesn't touch the parent's
    // allocations or its editor.
    EXPECT_EXIT(
        {
          note_fail_allocation(1);
          c.edit(&ed);
        },
        testing::ExitedWithCode(FATAL_EXIT_STATUS), "");
    std::vector<std::string> snaps = s.snaps();
    ASSERT_FALSE(snaps.empty());
    EXPECT_NE(snaps.back().find(U8(u8"\nno memory exitです")), std::string::npos) << snaps.back();
  }
}

// 60 * 78 + 1 = 4681 bytes need a 61st row. Loading such a line is fatal, while an edit that would
// make one is refused and the program goes on.
TEST_F(EditLoad, ALineOver60RowsEndsTheProgram) {
  s.keys("RET");
  EXPECT_EXIT(open(times(60 * 78, 'a') + "b\n"), testing::ExitedWithCode(FATAL_EXIT_STATUS), "");
  std::vector<std::string> snaps = s.snaps();
  ASSERT_FALSE(snaps.empty());
  EXPECT_NE(snaps.back().find(U8(u8"over fold count..<60> exitです")), std::string::npos) << snaps.back();
}

TEST_F(EditLoad, ChangesThatWouldNeedA61stRowAreRefusedAndChangeNothing) {
  const std::string full = times(60 * 78, 'a');  // exactly 60 rows
  const std::string dbl = sjis(u8"漢");
  struct refuse_case {
    const char* name;
    std::string text;
    std::function<void(note_editor*)> move;  // puts the cursor in place
    std::function<void(note_editor*)> edit;
  } cases[] = {
      {"a byte typed at the end", full + "\n", [](note_editor* e) { note_cursor_down(e); note_row_end(e); },
       [](note_editor* e) { note_insert_char(e, 'b', 0); }},
      {"a byte typed in the middle", full + "\n", [](note_editor* e) { note_cursor_right(e); },
       [](note_editor* e) { note_insert_char(e, 'b', 0); }},
      {"a double-byte character", full + "\n", [](note_editor*) {},
       [dbl](note_editor* e) { note_insert_char(e, static_cast<uint8_t>(dbl[0]), static_cast<uint8_t>(dbl[1])); }},
      // 59 rows of 77 bytes and a double-byte character each: one more
      // single byte in front of them pushes a character into a 61st row.
      {"a byte that moves the double-byte characters", [&] {
         // Each round is a full row of 76 + 2 bytes. With a b in front, row 0 ends after 77 bytes,
         // each later row starts with the double-byte character pushed out of the one above, and
         // the last of them has no row left.
         std::string t;
         for (int i = 0; i < 60; ++i) t += times(76, 'c') + dbl;
         return t + "\n";
       }(), [](note_editor*) {}, [](note_editor* e) { note_insert_char(e, 'b', 0); }},
      {"DEL joining two long lines", times(30 * 78, 'a') + "\n" + times(30 * 78 + 1, 'b') + "\n",
       [](note_editor* e) { note_row_end(e); for (int i = 0; i < 29; ++i) note_cursor_down(e); note_row_end(e); },
       [](note_editor* e) { note_delete_char(e); }},
      {"BS joining two long lines", times(30 * 78, 'a') + "\n" + times(30 * 78 + 1, 'b') + "\n",
       [](note_editor* e) { for (int i = 0; i < 30; ++i) note_cursor_down(e); note_row_start(e); },
       [](note_editor* e) { note_backspace(e); }},
  };
  for (const refuse_case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.text);
    c.move(&ed);
    // The state is taken after the cursor moves, so any difference found below comes from the
    // edit.
    const std::string before = note_text(ed);
    const std::string screen = s.text();
    const int column = ed.column, row = ed.screen_row, index = ed.row_index;
    const edit_line* line = ed.current_line;
    const unsigned long bells = con_screen().bells;
    c.edit(&ed);
    EXPECT_EQ(con_screen().bells, bells + 1) << "a bell";
    EXPECT_EQ(note_text(ed), before);
    EXPECT_EQ(s.text(), screen);
    EXPECT_EQ(ed.modified, 0);
    // The same line object, not just the same text: a refused join must not have replaced the
    // line.
    EXPECT_EQ(ed.current_line, line);
    EXPECT_EQ(ed.column, column);
    EXPECT_EQ(ed.screen_row, row);
    EXPECT_EQ(ed.row_index, index);
    EXPECT_TRUE(editor_consistent(ed));
  }
}

// Deleting the x leaves 4679 bytes and the typed a makes it 4680 again, so giving the x back would
// need a 61st row. The refusal must come before the store is popped, or the character would be
// lost.
TEST_F(EditLoad, TakeBackThatWouldNeedA61stRowKeepsTheCharacter) {
  open("x" + times(60 * 78 - 1, 'a') + "\n");
  note_delete_char(&ed);  // the x goes to the undo store
  for (int i = 0; i < 59; ++i) note_cursor_down(&ed);
  note_row_end(&ed);
  type("a");  // the line holds 60 rows again
  const std::string before = note_text(ed);
  note_take_back(&ed);
  EXPECT_EQ(note_text(ed), before) << "refused";
  ASSERT_EQ(ed.undo_top, 1);
  EXPECT_EQ(ed.undo_store[0], 'x') << "still there to give back";
  EXPECT_TRUE(editor_consistent(ed));
}

// The limit holds for each line by itself, so a long line between two short ones is enough to fail
// the text. A line of 4680 bytes fits with or without its line break.
TEST(EditNoteTextFits, CountsTheRowsOfEveryLine) {
  const std::string dbl = sjis(u8"漢");
  std::string sixty_one_of_77;
  for (int i = 0; i < 60; ++i) sixty_one_of_77 += times(77, 'c') + dbl;
  const struct {
    std::string text;
    bool fits;
  } cases[] = {
      {"", true},
      {times(60 * 78, 'a'), true},
      {times(60 * 78, 'a') + "\n", true},
      {times(60 * 78 + 1, 'a'), false},
      {"x\n" + times(60 * 78 + 1, 'a') + "\ny\n", false},
      {times(60 * 77, 'c'), true},
      {sixty_one_of_77, false},  // 4740 bytes, each row cut before a double-byte character
  };
  for (const auto& c : cases) EXPECT_EQ(note_text_fits(c.text.c_str()), c.fits) << c.text.size();
}

}  // namespace
