// Checks for the edit buffer's tests: the structure of a note_editor, the
// fold rule on every line, and the Note area against a full redraw.
//
// The full redraw is built apart from the editor: the rebuilt text is cut
// into lines and rows here (reference_rows), the rows are written from
// column 1 on a second text screen with the cursor's row on its screen
// row, and every cell of the console's screen must equal it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/edit_buffer.h"
#include "support/session.h"

// The rebuilt Note text.
std::string note_text(const note_editor& ed);

// The lines of a rebuilt text (each ended by a line break in it).
std::vector<std::string> text_lines(const std::string& text);
// Start offsets of the rows of one line: characters taken while the row
// stays within 78 bytes.
std::vector<int> reference_rows(const std::string& line);

// The fold rule holds on l: no table up to 78 bytes; otherwise a table of
// 2..60 row starts, the first 0, every row 1..78 bytes, every boundary at a
// character's start, and no row that could have taken the next character.
testing::AssertionResult fold_rule_holds(const edit_line& l);

// Every invariant of the editor: the list, each line's text and fold rule,
// row start, column map and column of the cursor, the screen row.
testing::AssertionResult editor_consistent(const note_editor& ed);

// The cursor as (line number, row index, column), and its row's number
// counted from the first row of the Note.
struct note_cursor {
  int line, row, column;
  bool operator==(const note_cursor&) const = default;
};
note_cursor cursor_of(const note_editor& ed);
std::ostream& operator<<(std::ostream& os, const note_cursor& c);

// The console's screen equals a full redraw of the editor's text with the
// cursor's row on its screen row; nothing outside the Note area is written.
testing::AssertionResult screen_is_full_redraw(const note_editor& ed);

// A session with an editor on its screen: note rows = list_rows - 2.
struct note_fixture : testing::Test {
  explicit note_fixture(int lines = 25);
  ~note_fixture() override;
  // A fresh editor on the Shift-JIS text, its Note area drawn.
  void open(const std::string& text);
  // Types Shift-JIS text: characters with insert, line breaks with split.
  void type(const std::string& text);
  // The text of screen row r of the Note area (UTF-8).
  std::string note_row(int r) const;

  session s;
  note_editor ed;
};
