// Random edits against a model: the Note as plain strings with the cursor
// as (line, row, column) and its screen row, where every operation is
// worked out afresh on the strings. After each step the editor's rebuilt
// text, cursor, screen row and undo store equal the model's, every line
// obeys the fold rule, and the screen equals a full redraw.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <sstream>

#include "editor/note_check.h"
#include "console/console.h"
#include "platform/glyphs.h"

namespace {

// run_model loads one random text into a real editor and into text_model, then applies the same
// weighted random operation to both and compares them after every step. The model stores no fold
// table: it asks reference_rows for the row starts whenever it needs them, so it cannot inherit a
// stale fold from the editor. One generator, seeded by the caller, supplies the text and the
// operations, so a failing seed replays the same run. An operation has to change both sides, or
// the next comparison fails.
bool lead(char c) { return sjis_lead(static_cast<uint8_t>(c)); }

struct text_model {
  std::vector<std::string> lines{""};
  // row counts rows within the line and col bytes within the row. col may equal the row's length,
  // so after a full row the cursor can stand at column 78 or at column 0 of the next row, two
  // places with the same offset.
  int line = 0, row = 0, col = 0, screen_row = 0;
  int note_rows;
  // A stack of bytes with the next one to give back at the end. A line break is "\n", and a
  // double-byte character lies trail byte first.
  std::string undo;

  explicit text_model(int rows) : note_rows(rows) {}

  std::vector<int> starts() const { return reference_rows(lines[line]); }
  int rows_of(int l) const { return static_cast<int>(reference_rows(lines[l]).size()); }
  int row_begin(int r) const { return starts()[r]; }
  int row_len(int r) const {
    std::vector<int> s = starts();
    int end = r + 1 < static_cast<int>(s.size()) ? s[r + 1] : static_cast<int>(lines[line].size());
    return end - s[r];
  }
  int offset() const { return row_begin(row) + col; }
  int width(int at) const {
    const std::string& t = lines[line];
    // A lead byte that ends the line counts as one byte, so no caller steps past the end of the
    // line.
    return lead(t[at]) && at + 1 < static_cast<int>(t.size()) ? 2 : 1;
  }
  bool at_last_row() const { return line + 1 == static_cast<int>(lines.size()) && row + 1 == rows_of(line); }
  bool at_first_row() const { return line == 0 && row == 0; }
  void screen_down() { screen_row = std::min(screen_row + 1, note_rows - 1); }
  void screen_up() { screen_row = std::max(screen_row - 1, 0); }
  // The caller must have ruled out the last row of the text, or line would run past the end of
  // lines.
  void next_row() {
    if (row + 1 < rows_of(line)) ++row;
    else ++line, row = 0;
    screen_down();
  }
  void prev_row() {
    if (row > 0) --row;
    else --line, row = rows_of(line) - 1;
    screen_up();
  }
  // Column starts of the characters of the cursor's row.
  std::vector<int> char_columns() const {
    std::vector<int> cols;
    int b = row_begin(row);
    for (int c = 0; c < row_len(row); c += width(b + c)) cols.push_back(c);
    return cols;
  }
  // Used after moving up or down. A column past the row goes to its end, and one inside a
  // character goes back to its start: in "aあb" the characters start at 0, 1 and 3, so column 2
  // becomes 1.
  void clamp() {
    if (col >= row_len(row)) {
      col = row_len(row);
      return;
    }
    int fit = 0;
    for (int c : char_columns()) if (c <= col) fit = c;
    col = fit;
  }
  // Puts the cursor on the row of the current line holding offset at.
  void place(int at, int preferred) {
    std::vector<int> s = starts();
    // A deletion can pull the character at this offset up into the row above. With 77 single bytes
    // in row 0 and あcd in row 1, deleting あ moves the second row's start from 77 to 78, so offset
    // 77 now lies in row 0. Row 0 starts at 0 and is always kept, so r is not negative.
    int r = preferred < static_cast<int>(s.size()) && s[preferred] <= at ? preferred : preferred - 1;
    screen_row = std::max(screen_row - (row - r), 0);
    row = r;
    col = at - s[r];
  }
  void record(const std::string& bytes) {
    // A character is recorded whole or not at all, so a lead byte in the store always has its
    // trail byte beneath it.
    if (undo.size() + bytes.size() > 1024) return;
    undo.append(bytes.rbegin(), bytes.rend());
  }

  void right() {
    if (col < row_len(row)) {
      col += width(offset());
    } else if (!at_last_row()) {
      col = 0;
      next_row();
    }
  }
  void left() {
    if (col == 0) {
      if (at_first_row()) return;
      prev_row();
      col = row_len(row);
      return;
    }
    int before = 0;
    for (int c : char_columns()) if (c < col) before = c;
    col = before;
  }
  void up() {
    if (at_first_row()) return;
    prev_row();
    clamp();
  }
  void down() {
    if (at_last_row()) return;
    next_row();
    clamp();
  }
  void insert(const std::string& ch) {
    // Taken before the text changes, because the insertion can move the row starts that offset()
    // is computed from.
    int at = offset();
    lines[line].insert(at, ch);
    // The cursor goes after the character, on the row that holds it.
    std::vector<int> s = starts();
    int r = 0;
    while (r + 1 < static_cast<int>(s.size()) && s[r + 1] <= at) ++r;
    // The character may land in another row than the cursor's: あ typed after 77 bytes starts row 1
    // and leaves the cursor at column 2 there, while a single byte typed in front of it goes up
    // into row 0.
    if (r > row) screen_down();
    if (r < row) screen_up();
    row = r;
    col = at + static_cast<int>(ch.size()) - s[r];
  }
  void split() {
    std::string& t = lines[line];
    int at = offset();
    if (t.empty() || (row == 0 && col == 0)) {
      // The empty line goes in before the cursor's line, which moves down by one, so the shared
      // ++line below still ends on the old text.
      lines.insert(lines.begin() + line, "");
      screen_down();
    } else if (at == static_cast<int>(t.size())) {
      lines.insert(lines.begin() + line + 1, "");
      screen_down();
    } else if (col > 0) {
      // Copied out before lines.insert, which may move the strings and leave t dangling.
      std::string tail = t.substr(at);
      t.resize(at);
      lines.insert(lines.begin() + line + 1, tail);
      screen_down();
    } else {
      std::string tail = t.substr(at);
      t.resize(at);
      // The empty line takes the screen row the cursor was on and the cursor stays on it, so there
      // is no screen_down here.
      lines.insert(lines.begin() + line + 1, {"", tail});
    }
    ++line;
    row = col = 0;
  }
  void del() {
    std::string& t = lines[line];
    int at = offset();
    if (at == static_cast<int>(t.size())) {
      if (line + 1 == static_cast<int>(lines.size())) return;
      if (t.empty()) {
        // Erasing the empty line gives the same text as joining, and line now names the one that
        // followed.
        lines.erase(lines.begin() + line);
      } else {
        t += lines[line + 1];
        lines.erase(lines.begin() + line + 1);
      }
      record("\n");
      return;
    }
    // After a full row DEL just steps to the next row; nothing is deleted or recorded.
    if (col == 78) {
      right();
      return;
    }
    int n = width(at);
    record(t.substr(at, n));
    t.erase(at, n);
    place(at, row);
  }
  void backspace() {
    if (at_first_row() && col == 0) return;
    // At the start of a row that follows a row of 77 bytes, the character
    // before the cursor is that row's last one.
    const bool row_start = row > 0 && col == 0;
    left();
    // left() stops after the 77th byte, where DEL would take the character after the cut, so a
    // second step is needed. After a full row the column is 78, and del() merely moves forward
    // again.
    if (row_start && col < 78) left();
    del();
  }
  void take_back() {
    if (undo.empty()) return;
    std::string ch(1, undo.back());
    undo.pop_back();
    if (ch == "\n") {
      split();
    } else {
      if (lead(ch[0]) && !undo.empty()) {
        ch += undo.back();
        undo.pop_back();
      }
      insert(ch);
    }
    // Both insert and split leave the cursor behind what they put back; one step left stands in
    // front of it.
    left();
  }
  std::string text() const {
    std::string t;
    for (const std::string& l : lines) t += l + "\n";
    return t;
  }
};

// Characters the edits type: ASCII, half-width katakana, and double-byte
// characters, some with the trail byte 0x5C.
const char* const SINGLES[] = {"a", "b", "z", "0", "\xB1", "\xDF"};
// Most of these trail bytes are also ASCII values, so code that looks at a byte without the lead
// byte before it would take it for a character of its own.
const char* const DOUBLES[] = {"\x82\xA0", "\x8A\xBF", "\x83\x5C", "\x95\x5C", "\x81\x5B", "\xE0\x40", "\xFC\x4B"};

// At most 6 lines of 240 double-byte characters make 2880 bytes, and 600 steps add at most 1200.
// Even joined into one line, 4080 bytes stay under 60 rows, so the editor's refusal of a 61st row,
// which the model does not have, is not reached.
std::string random_text(std::mt19937& rng) {
  std::string t;
  int lines = std::uniform_int_distribution<>(0, 6)(rng);
  for (int i = 0; i < lines; ++i) {
    int chars = std::uniform_int_distribution<>(0, 3)(rng) == 0 ? 0 : std::uniform_int_distribution<>(1, 240)(rng);
    for (int c = 0; c < chars; ++c) {
      // 7 and 6 are the lengths of the two arrays, here and in OPERATIONS, and must change with
      // them.
      t += rng() % 3 == 0 ? DOUBLES[rng() % 7] : SINGLES[rng() % 6];
    }
    t += "\n";
  }
  return t;
}

// The operations of a random run, with their weights: mostly typing, so
// that lines grow over several rows.
struct operation {
  const char* name;
  int weight;
  void (*apply)(note_editor& ed, text_model& m, std::mt19937& rng);
};

void insert_one_of(note_editor& ed, text_model& m, const std::string& ch) {
  note_insert_char(&ed, static_cast<uint8_t>(ch[0]), ch.size() == 2 ? static_cast<uint8_t>(ch[1]) : 0);
  m.insert(ch);
}

const operation OPERATIONS[] = {
    {"insert single", 30, [](note_editor& ed, text_model& m, std::mt19937& rng) { insert_one_of(ed, m, SINGLES[rng() % 6]); }},
    {"insert double", 20, [](note_editor& ed, text_model& m, std::mt19937& rng) { insert_one_of(ed, m, DOUBLES[rng() % 7]); }},
    {"split", 3, [](note_editor& ed, text_model& m, std::mt19937&) { note_split_line(&ed), m.split(); }},
    {"delete", 8, [](note_editor& ed, text_model& m, std::mt19937&) { note_delete_char(&ed), m.del(); }},
    {"backspace", 7, [](note_editor& ed, text_model& m, std::mt19937&) { note_backspace(&ed), m.backspace(); }},
    {"take back", 5, [](note_editor& ed, text_model& m, std::mt19937&) { note_take_back(&ed), m.take_back(); }},
    {"right", 5, [](note_editor& ed, text_model& m, std::mt19937&) { note_cursor_right(&ed), m.right(); }},
    {"left", 5, [](note_editor& ed, text_model& m, std::mt19937&) { note_cursor_left(&ed), m.left(); }},
    {"up", 6, [](note_editor& ed, text_model& m, std::mt19937&) { note_cursor_up(&ed), m.up(); }},
    {"down", 6, [](note_editor& ed, text_model& m, std::mt19937&) { note_cursor_down(&ed), m.down(); }},
    {"home", 3, [](note_editor& ed, text_model& m, std::mt19937&) { note_row_start(&ed), m.col = 0; }},
    {"end", 2, [](note_editor& ed, text_model& m, std::mt19937&) { note_row_end(&ed), m.col = m.row_len(m.row); }},
};
const int TOTAL_WEIGHT = [] {
  int sum = 0;
  for (const operation& op : OPERATIONS) sum += op.weight;
  return sum;
}();

// An editor released on every way out of a test.
struct scoped_editor {
  note_editor ed;
  // The editor is built in place in ed, so the release below passes 0 and not RELEASE_SELF, which
  // the tests use for an editor that note_editor_create allocated.
  scoped_editor() { note_editor_create(&ed, nullptr, static_cast<int16_t>(list_rows - 2)); }
  ~scoped_editor() { note_editor_release(&ed, 0); }
};

void run_model(int lines, unsigned seed, int steps) {
  session s(lines);
  scoped_editor scoped;
  note_editor& ed = scoped.ed;
  text_model m(ed.note_rows);
  std::mt19937 rng(seed);
  std::string start = random_text(rng);
  ASSERT_EQ(note_load(&ed, start.c_str()), 1);
  note_draw_all(&ed);
  m.lines = text_lines(start.empty() ? std::string("\n") : start);

  std::deque<std::string> recent;
  for (int step = 0; step < steps; ++step) {
    int pick = std::uniform_int_distribution<>(0, TOTAL_WEIGHT - 1)(rng);
    const operation* op = OPERATIONS;
    while (pick >= op->weight) pick -= (op++)->weight;
    op->apply(ed, m, rng);
    recent.push_back(op->name);
    if (recent.size() > 12) recent.pop_front();
    std::ostringstream where;
    where << "seed " << seed << ", " << lines << " lines, step " << step << "; last operations:";
    for (const std::string& r : recent) where << " " << r;
    SCOPED_TRACE(where.str());

    ASSERT_EQ(note_text(ed), m.text());
    ASSERT_TRUE(editor_consistent(ed));
    ASSERT_EQ(cursor_of(ed), (note_cursor{m.line, m.row, m.col}));
    ASSERT_EQ(ed.screen_row, m.screen_row);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(ed.undo_store), ed.undo_top), m.undo);
    ASSERT_TRUE(screen_is_full_redraw(ed));
  }
}

TEST(EditModel, RandomEditsMatchTheModelOnAFullScreen) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    run_model(25, seed, 600);
    // An ASSERT inside run_model returns from that function alone, so the loop has to look for the
    // failure itself.
    if (HasFatalFailure()) return;
  }
}

TEST(EditModel, RandomEditsMatchTheModelOnASmallScreen) {
  for (unsigned seed = 101; seed <= 130; ++seed) {
    run_model(7, seed, 600);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
