// A headless console session for UI tests: scripted keys in, the virtual
// screen out.
//
//   session s;                        // 25 lines, list_rows 23, blank screen
//   s.keys(u8"F1 \"あい\" RET snap ESC");  // key script syntax (JEV_KEYS)
//   run_the_code_under_test();        // it reads those keys
//   EXPECT_EQ(s.line(1), U8(u8"..."));  // screen line 1 as UTF-8
//   EXPECT_EQ(s.rev(2), "2-23");        // reverse columns of line 2
//   s.snaps()[0]                        // the dump taken at `snap`
//
// While a session lives, stdout and stderr text goes to its screen, as the
// program's does (GoogleTest's own output is let through). The console's
// state is reset at the start: a blank screen with the cursor at (1, 1) in
// the start shape, `list_rows` = lines - 2, no prompt width.
//
// Running out of keys is a test failure: the reader gets ESC (up to 100
// times, so the code under test can unwind) and the failure names the
// screen. Death tests (EXPECT_EXIT) see the last dump the dying program
// writes in screen_file().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"
#include "support/text.h"

struct session {
  explicit session(int lines = 25);
  ~session();
  session(const session&) = delete;
  session& operator=(const session&) = delete;

  // Appends keys in the key script syntax; a bad script fails the test.
  void keys(std::u8string_view script);
  void keys(std::string_view script_utf8);
  // Keys not yet read.
  size_t keys_left() const;

  // Screen line n (1-based) in UTF-8, trailing blanks removed.
  std::string line(int n) const;
  // Every line, each followed by LF.
  std::string text() const;
  // True when some line holds the text (UTF-8).
  bool shows(std::u8string_view text) const;
  // The reverse runs of line n: "A-B,C-D" (1-based columns) or "".
  std::string rev(int n) const;
  // The raw byte of a cell (1-based).
  uint8_t cell(int col, int line) const;
  int cursor_col() const;
  int cursor_line() const;
  std::string shape() const;  // "hidden", "block" or "normal"
  // The current screen in the dump format.
  std::string dump() const;
  // The dumps written so far (by `snap`, or by an ending program).
  std::vector<std::string> snaps() const;
  std::string screen_file() const { return dir_.at("screen.txt"); }

 private:
  temp_dir dir_;
};
