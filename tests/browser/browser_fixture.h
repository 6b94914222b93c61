// The browser in process on a headless console: a prepared database, the
// page drawn as the mode loop draws it, keys in, the screen out.
//
//   show(numbered_notes(30));          // MEMO, frame and page drawn
//   EXPECT_EQ(browse(u8"Down F2"), MODE_ADD);
//   EXPECT_EQ(title(1), "t02");        // row 1's title area
//
// Incremental drawing is checked by painting: paint() fills the list and
// preview lines with '~'; after a command, cells still holding '~' were not
// written (or were only moved by a scroll).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browser/browse_page.h"
#include "shell/note_db.h"
#include "support/note_build.h"
#include "support/session.h"
#include "support/temp_dir.h"

struct browser_fixture : ::testing::Test {
  temp_drive drive;
  std::unique_ptr<session> s;
  note_db db{};
  browse_page page{};
  bool constructed = false;

  void SetUp() override;
  void TearDown() override;

  // Builds MEMO from the notes, opens it and draws frame and page on a
  // screen of the given lines, as the mode loop does before the browser runs.
  void show(const std::vector<stored_note>& notes, char letter = 'S', int lines = 25, const char* name = "memo");
  // The same for a database already on the drive (one a test has damaged).
  void show_existing(int lines = 25, const char* name = "memo");
  // Clears the screen and draws the frame and the page again (previous mode
  // MODE_ADD, as after a redraw).
  void redraw();
  // Appends the keys and runs the browser until it returns.
  int browse(std::u8string_view keys);

  // Cells of a line (1-based columns from..to) in UTF-8, trailing blanks removed.
  std::string cells(int line, int from, int to) const;
  // Row r's title area (narrow: columns 2..23, wide: 2..80).
  std::string title(int row) const;
  uint8_t mark(int row) const { return s->cell(1, row + 2); }
  // The reverse columns of row r's line ("2-23"), "" when none.
  std::string highlight(int row) const { return s->rev(row + 2); }
  // The preview title (line 2 from column 25) and note line k (line k + 4).
  std::string preview_title() const { return cells(2, 25, 80); }
  std::string preview_line(int k) const { return cells(k + 4, 25, 80); }
  // The title of the record the Title index stands on, read afresh (UTF-8).
  std::string current();

  // Every note in Title order as stored (the index comes back to the
  // current record, which is read again), and their Item bytes.
  std::vector<stored_note> records();
  std::string items();
  std::vector<std::string> titles();
  // The header record's counts, read through the browsed database.
  long count() { return note_read_count(&db); }
  long selected() { return note_read_selected(&db); }

  void paint();
  // How many cells of a line, columns from..to, were written since paint().
  int written(int line, int from, int to) const;
};

// The browser's key bar as it shows: its brackets turn reverse on and off.
inline std::string browser_key_bar() {
  std::string bar = U8(u8"   [ Help ] [ Add  ] [Filter] [ Find ]  [Read】] [ Read*] [ Read1] [ Write]  [ Open ] [ Mark ]");
  std::string shown;
  for (char c : bar)
    if (c != '[' && c != ']') shown += c;
  return shown;
}

// Shift-JIS from a UTF-8 literal, for titles and notes.
inline std::string J(std::u8string_view s) { return sjis(s); }
