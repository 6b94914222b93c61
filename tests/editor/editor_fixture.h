// The record editor in process on a headless console: a prepared database
// browsed as the mode loop does, the editor opened on it, keys in, the
// screen and the stored records out.
//
//   show({{"apple", "red\n"}});            // MEMO, the browser's page drawn
//   EXPECT_EQ(edit(MODE_EDIT, u8"TAB \"x\" F10"), MODE_SAVED);
//   EXPECT_EQ(records()[0].note, "xred\n");
//
// The clock stands at 2000-01-01 09:05:09 (a Saturday).
#pragma once

#include <string>
#include <vector>

#include "browser/browser_fixture.h"

struct editor_fixture : browser_fixture {
  void SetUp() override;
  void TearDown() override;

  // show() on a database of its own: the one shown before is closed and its
  // files, the backup files and the clipboard are gone (for tables of cases).
  void fresh(const std::vector<stored_note>& notes);

  // Clears the screen, draws the editor banner and runs the editor with the
  // keys, as the mode loop opens it.
  int edit(int mode, std::u8string_view keys);
  // Runs the whole mode loop (browser and editor) with the keys; they must
  // leave the browser with ESC "Y".
  void loop(std::u8string_view keys);

  // The Title on line 2 and Note screen row r (UTF-8, trailing blanks cut).
  std::string title_shown() const { return s->line(2); }
  std::string note_row(int r) const;
  // A file in the current directory (C:\), "" when missing.
  bool exists(const char* name) const;
  std::string file(const char* name) const { return read_host_file(drive.at(name)); }
};

// Every note of a closed database in Title order, read through a handle of
// its own (an empty Note read as "").
std::vector<stored_note> stored_notes(const char* name);

// A Shift-JIS Note of `lines` lines of `width` bytes each ('a' .. 'z'),
// each followed by a line break.
std::string long_note(int lines, int width);
