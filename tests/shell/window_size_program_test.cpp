// The screen following the window's size in the real program, headless: the
// key script's size steps stand for the terminal's resizes. The list, the
// preview, the editor and the prompts, up and down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/editor_fixture.h"
#include "support/note_build.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

// The screen lines of a dump (without its header, reverse runs and end).
std::vector<std::string> screen_lines_of(const std::string& dump) {
  std::vector<std::string> lines;
  size_t at = dump.find('\n') + 1;
  while (at < dump.size()) {
    const size_t end = dump.find('\n', at);
    const std::string line = dump.substr(at, end - at);
    if (line == "---" || line.rfind("rev ", 0) == 0) break;
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// "COL,LINE SHAPE" of a dump's header.
std::string cursor_of(const std::string& dump) {
  const size_t at = dump.find(" cursor ") + 8;
  return dump.substr(at, dump.find(" ---") - at);
}

// A dump without its header line (which counts the dumps).
std::string body(const std::string& dump) { return dump.substr(dump.find('\n') + 1); }

const std::string LONG_LINE(200, 'w');

std::vector<stored_note> fifty_notes() {
  std::vector<stored_note> notes = numbered_notes(50);
  notes[1].note = "one\n" + LONG_LINE + "\nthree\nfour\n";
  return notes;
}

// The preview's note lines for a screen of `cols` columns: each stored line
// cut into pieces of cols - 24 bytes.
std::vector<std::string> preview_lines(const std::string& note, int cols) {
  const size_t width = static_cast<size_t>(cols - 24);
  std::vector<std::string> out;
  size_t at = 0;
  while (at < note.size()) {
    const size_t nl = note.find('\n', at);
    const std::string line = note.substr(at, nl - at);
    for (size_t p = 0; p < line.size() || p == 0; p += width) out.push_back(line.substr(p, width));
    at = nl + 1;
  }
  return out;
}

// The list takes every size it is given, up and down: its rows, the
// preview as wide as the screen and as tall as the list, the key bar and
// the count on the last line, the cursor row kept; back at 80 x 25 the
// screen is byte for byte the one it started with.
TEST(WindowSizeProgram, TheListAndThePreviewFollowEverySize) {
  temp_drive drive;
  const std::vector<stored_note> notes = fifty_notes();
  build_notes("memo", 'S', notes);
  struct {
    int cols, rows;
  } sizes[] = {{80, 25}, {120, 40}, {80, 12}, {200, 50}, {81, 5}, {80, 25}};
  std::string script = "Down ";
  for (const auto& s : sizes) script += "size " + std::to_string(s.cols) + "x" + std::to_string(s.rows) + " snap ";
  headless_program jev(JEV_PROGRAM, drive.path);
  jev.run("memo", script + "ESC \"Y\"");
  EXPECT_EQ(jev.status, 0);
  const std::vector<std::string> d = jev.dumps();
  ASSERT_EQ(d.size(), std::size(sizes) + 1);
  for (size_t i = 0; i < std::size(sizes); ++i) {
    const int cols = sizes[i].cols, rows = sizes[i].rows;
    SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
    const int lines = rows > 42 ? 42 : rows;  // the list's tables hold 40 rows
    const std::vector<std::string> screen = screen_lines_of(d[i]);
    ASSERT_EQ(static_cast<int>(screen.size()), lines) << d[i];
    EXPECT_EQ(screen.back().substr(screen.back().size() - 5), "   50") << d[i];
    EXPECT_NE(d[i].find("rev 3: 2-23"), std::string::npos) << "the cursor row\n" << d[i];
    for (int r = 0; r < lines - 2; ++r)
      EXPECT_EQ(screen[r + 1].substr(1, notes[r].title.size()), notes[r].title) << "row " << r << "\n" << d[i];
    EXPECT_EQ(screen[2], std::string(" ") + notes[1].title + std::string(22 - notes[1].title.size(), ' ') + U8(u8"├") +
                             [&] {
                               std::string rule;
                               for (int c = 0; c < cols - 24; ++c) rule += U8(u8"─");
                               return rule;
                             }())
        << d[i];
    const std::vector<std::string> want = preview_lines(notes[1].note, cols);
    for (int k = 0; k <= lines - 5; ++k) {
      const std::string shown = screen[k + 3].size() > 26 ? screen[k + 3].substr(26) : "";
      EXPECT_EQ(shown, k < static_cast<int>(want.size()) ? want[k] : "") << "preview line " << k << "\n" << d[i];
    }
  }
  EXPECT_EQ(body(d[5]), body(d[0])) << "80 x 25 again\n" << d[5];
}

// A resize while a prompt or a question waits keeps the screen as it stands
// (the prompt, what was typed, the cursor), the lines it loses cut and the
// lines it gains blank; the list takes the size once the prompt has ended.
TEST(WindowSizeProgram, APromptStaysWholeThroughAResize) {
  struct {
    const char* opens;  // keys that open the prompt and type into it
    const char* size;
    int rows;
    const char* ends;   // keys that end it, back in the list
  } cases[] = {
      {"F4 \"ban\"", "120x30", 30, "ESC"},
      {"F4 \"ban\" Left", "80x10", 10, "ESC"},
      {"ESC", "90x40", 40, "\"N\""},
      {"ESC", "80x6", 6, "\"N\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.opens) + " " + c.size);
    temp_drive drive;
    build_notes("memo", 'S', fifty_notes());
    headless_program jev(JEV_PROGRAM, drive.path);
    jev.run("memo", std::string(c.opens) + " snap size " + c.size + " snap " + c.ends + " snap ESC \"Y\"");
    EXPECT_EQ(jev.status, 0);
    const std::vector<std::string> d = jev.dumps();
    ASSERT_EQ(d.size(), 4u);
    const std::vector<std::string> before = screen_lines_of(d[0]), during = screen_lines_of(d[1]),
                                   after = screen_lines_of(d[2]);
    ASSERT_EQ(static_cast<int>(during.size()), c.rows) << d[1];
    EXPECT_EQ(cursor_of(d[1]), cursor_of(d[0])) << d[1];
    for (int y = 0; y < c.rows; ++y)
      EXPECT_EQ(during[y], y < 25 ? before[y] : "") << "line " << y + 1 << "\n" << d[1];
    ASSERT_EQ(static_cast<int>(after.size()), c.rows) << d[2];
    EXPECT_EQ(after.back().substr(after.back().size() - 5), "   50") << d[2];
    EXPECT_NE(after[0], before[0]) << "the prompt is gone\n" << d[2];
  }
}

// The editor takes the new size with what it holds: the Note area as tall
// as the screen allows (its rows 78 columns wide on any width), the key bar
// on the last line, the cursor on its character (higher on screen when the
// area shrank below it); the Note it stores has the line ends it had, with
// only the typed character added.
TEST(WindowSizeProgram, TheEditorFollowsTheSizeAndStoresTheNoteItHad) {
  temp_drive drive;
  build_notes("memo", 'S', fifty_notes());
  headless_program jev(JEV_PROGRAM, drive.path);
  // The cursor after "three", on Note row 4 (the long line folds into three rows).
  jev.run("memo",
          "Down RET TAB Down Down Down Down End snap size 200x50 snap size 80x6 snap size 100x25 snap "
          "\"!\" snap F10 ESC \"Y\"");
  EXPECT_EQ(jev.status, 0);
  const std::vector<std::string> d = jev.dumps();
  ASSERT_EQ(d.size(), 6u);
  const std::vector<std::string> start = screen_lines_of(d[0]);
  ASSERT_EQ(start.size(), 25u) << d[0];
  EXPECT_EQ(start[7], "three") << d[0];
  EXPECT_EQ(cursor_of(d[0]).substr(0, 5), "6,8 b") << d[0];

  struct {
    size_t dump;
    int lines;
    int cursor_line;
    std::vector<std::string> area;  // the Note area's first lines
  } cases[] = {
      {1, 42, 8, {"one", LONG_LINE.substr(0, 78), LONG_LINE.substr(78, 78), LONG_LINE.substr(156), "three", "four", ""}},
      {2, 6, 5, {LONG_LINE.substr(156), "three"}},
      {3, 25, 5, {LONG_LINE.substr(156), "three", "four", ""}},
      {4, 25, 5, {LONG_LINE.substr(156), "three!", "four", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dump);
    const std::vector<std::string> screen = screen_lines_of(d[c.dump]);
    ASSERT_EQ(static_cast<int>(screen.size()), c.lines) << d[c.dump];
    EXPECT_EQ(screen[1], start[1]) << "the Title\n" << d[c.dump];
    EXPECT_EQ(screen.back(), start.back()) << "the key bar\n" << d[c.dump];
    for (size_t k = 0; k < c.area.size(); ++k) EXPECT_EQ(screen[3 + k], c.area[k]) << k << "\n" << d[c.dump];
    const std::string cursor = std::to_string(c.dump == 4 ? 7 : 6) + "," + std::to_string(c.cursor_line);
    EXPECT_EQ(cursor_of(d[c.dump]).substr(0, cursor.size() + 1), cursor + " ") << d[c.dump];
  }
  const std::vector<stored_note> stored = stored_notes("memo");
  ASSERT_EQ(stored.size(), 50u);
  EXPECT_EQ(stored[1].note, "one\n" + LONG_LINE + "\nthree!\nfour\n");
}

// A window smaller than 80 x 5 leaves the screen at its last usable size.
TEST(WindowSizeProgram, ASizeTooSmallKeepsTheLastUsableOne) {
  temp_drive drive;
  build_notes("memo", 'S', fifty_notes());
  headless_program jev(JEV_PROGRAM, drive.path);
  jev.run("memo", "size 100x30 snap size 79x30 snap size 100x4 snap size 60x2 Down snap ESC \"Y\"");
  EXPECT_EQ(jev.status, 0);
  const std::vector<std::string> d = jev.dumps();
  ASSERT_EQ(d.size(), 5u);
  for (size_t i = 1; i < 3; ++i) EXPECT_EQ(body(d[i]), body(d[0])) << d[i];
  EXPECT_EQ(screen_lines_of(d[3]).size(), 30u) << "a key still works\n" << d[3];
  EXPECT_NE(d[3].find("rev 3: 2-23"), std::string::npos) << d[3];
}

}  // namespace

namespace {

// The run's dumps from the first after `skip`, without their headers.
std::vector<std::string> bodies(const std::vector<std::string>& d, size_t skip) {
  std::vector<std::string> out;
  for (size_t i = skip; i < d.size(); ++i) out.push_back(body(d[i]));
  return out;
}

// The filter (F3) takes a new size while it is open: its screen is the one
// a filter opened at that size and moved the same way draws (the matches,
// the current one highlighted on its row or on the last row left, the
// preview and the key line on the new last line), the next key moves as it
// would there, and ESC gives the browser laid out for that size.
TEST(WindowSizeProgram, TheFilterTakesTheNewSizeWhileOpen) {
  struct {
    const char* typed;
    int downs;
    const char* size;
    int lines;
  } cases[] = {
      {"\"1\"", 2, "120x40", 40},
      {"\"1\"", 2, "80x10", 10},
      {"\"1\"", 9, "80x6", 6},   // the current match's row is lost: it is on the last row
      {"\"1\"", 9, "200x50", 42},
      {"\"zz\"", 0, "100x8", 8},  // nothing matches
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " " + std::to_string(c.downs) + " " + c.size);
    std::string moves;
    for (int i = 0; i < c.downs; ++i) moves += "Down ";
    const std::string after = "snap Down snap ESC snap ESC \"Y\"";
    temp_drive drive;
    build_notes("memo", 'S', fifty_notes());
    headless_program resized(JEV_PROGRAM, drive.path);
    resized.run("memo", std::string("F3 ") + c.typed + " " + moves + "snap size " + c.size + " " + after);
    EXPECT_EQ(resized.status, 0);
    std::vector<std::string> d = resized.dumps();  // the next run writes the same screen file
    headless_program fresh(JEV_PROGRAM, drive.path);
    fresh.run("memo", std::string("size ") + c.size + " F3 " + c.typed + " " + moves + after);
    EXPECT_EQ(fresh.status, 0);
    std::vector<std::string> want = fresh.dumps();
    ASSERT_EQ(d.size(), 5u);
    ASSERT_EQ(want.size(), 4u);
    want.pop_back();  // the one at the end
    d.pop_back();
    EXPECT_EQ(screen_lines_of(d[1]).size(), static_cast<size_t>(c.lines)) << d[1];
    EXPECT_EQ(bodies(d, 1), bodies(want, 0));
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(cursor_of(d[i + 1]), cursor_of(want[i])) << i;
  }
}

}  // namespace

namespace {

// The dialog's part of a dump: columns 2-78 of lines 1-10, and the reverse
// runs on those lines.
std::string chooser_box_of(const std::string& dump) {
  std::string out;
  const std::vector<std::string> lines = screen_lines_of(dump);
  for (size_t y = 0; y < 10 && y < lines.size(); ++y) out += (lines[y].size() > 1 ? lines[y].substr(1, 77) : "") + "\n";
  for (size_t at = dump.find("\nrev "); at != std::string::npos; at = dump.find("\nrev ", at + 1)) {
    const int line = std::stoi(dump.substr(at + 5));
    if (line <= 10) out += dump.substr(at + 1, dump.find('\n', at + 1) - at - 1) + "\n";
  }
  return out;
}

// The chooser (F9) takes a new size while it is open: the dialog is drawn
// again whole as it stood (the typed name, the focused list's highlight)
// alone on the cleared screen, nothing of the old screen left below it; the
// keys go on; ESC gives the browser laid out for the new size. On a screen
// too short for the dialog it ends, saying so until a key.
TEST(WindowSizeProgram, TheChooserTakesTheNewSizeWhileOpen) {
  struct {
    const char* keys;  // in the dialog before the resize
    const char* size;
    int lines;
  } cases[] = {
      {"", "120x40", 40},
      {"\"ab\" TAB", "80x12", 12},
      {"TAB TAB", "200x50", 50},
      {"TAB TAB TAB", "80x10", 10},  // the OK button focused
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + " " + c.size);
    temp_drive drive;
    build_notes("memo", 'S', fifty_notes());
    headless_program resized(JEV_PROGRAM, drive.path);
    resized.run("memo", std::string("F9 ") + c.keys + " snap size " + c.size + " snap TAB snap ESC snap ESC \"Y\"");
    EXPECT_EQ(resized.status, 0);
    const std::vector<std::string> d = resized.dumps();
    headless_program fresh(JEV_PROGRAM, drive.path);
    fresh.run("memo", std::string("size ") + c.size + " snap F9 " + c.keys + " snap TAB snap ESC ESC \"Y\"");
    EXPECT_EQ(fresh.status, 0);
    const std::vector<std::string> want = fresh.dumps();
    ASSERT_EQ(d.size(), 5u);
    ASSERT_EQ(want.size(), 4u);
    const int rows = c.lines > 42 ? 42 : c.lines;
    for (size_t i = 1; i <= 2; ++i) {
      const std::vector<std::string> screen = screen_lines_of(d[i]);
      ASSERT_EQ(static_cast<int>(screen.size()), rows) << d[i];
      EXPECT_EQ(chooser_box_of(d[i]), chooser_box_of(want[i])) << d[i] << want[i];
      EXPECT_EQ(cursor_of(d[i]), cursor_of(want[i])) << d[i];
      for (int y = 10; y < rows; ++y) EXPECT_EQ(screen[y], "") << "line " << y + 1 << "\n" << d[i];
    }
    EXPECT_EQ(body(d[3]), body(want[0])) << "the browser at the new size\n" << d[3];
  }

  temp_drive drive;
  build_notes("memo", 'S', fifty_notes());
  headless_program shrunk(JEV_PROGRAM, drive.path);
  shrunk.run("memo", "F9 TAB snap size 80x8 snap Down snap ESC \"Y\"");
  EXPECT_EQ(shrunk.status, 0);
  const std::vector<std::string> d = shrunk.dumps();
  headless_program fresh(JEV_PROGRAM, drive.path);
  fresh.run("memo", "size 80x8 snap ESC \"Y\"");
  const std::vector<std::string> want = fresh.dumps();
  ASSERT_EQ(d.size(), 4u);
  ASSERT_EQ(want.size(), 2u);
  std::vector<std::string> told(8, "");
  told[0] = U8(u8"画面が10行未満なのでﾌｧｲﾙ選択はできません");
  EXPECT_EQ(screen_lines_of(d[1]), told) << d[1];
  EXPECT_EQ(body(d[2]), body(want[0])) << "the browser at 80 x 8 after the key\n" << d[2];
}

}  // namespace
