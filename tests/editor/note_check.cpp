// Structure, fold-rule and full-redraw checks of the edit buffer's tests.
#include "editor/note_check.h"

#include <cstring>
#include <ostream>

#include "console/console.h"
#include "platform/console_host.h"
#include "platform/glyphs.h"
#include "platform/screen.h"

namespace {

// These checks judge a note_editor by working out its expected state a second time. One path walks
// the linked lines, tests each against the fold rule and then holds the cursor's fields against
// the row they name. The other takes the text out of the editor, cuts it into rows with its own
// folding and compares the console with a second screen drawn from them. Both stop at the first
// mismatch and return a message that locates it. The fixture at the end gives tests an editor to
// load, type into and check.
bool lead(char c) { return sjis_lead(static_cast<uint8_t>(c)); }

// Width of the character at i of a text of n bytes.
int width_at(const char* t, int i, int n) { return lead(t[i]) && i + 1 < n ? 2 : 1; }

}  // namespace

// The first call, with no buffer, only yields the length; the second fills a buffer with one byte
// more for the terminator, which resize then cuts off.
std::string note_text(const note_editor& ed) {
  int32_t n = note_rebuild(&ed, nullptr, 0);
  std::string text(n + 1, '\0');
  note_rebuild(&ed, text.data(), n + 1);
  text.resize(n);
  return text;
}

// Text after the last line break is dropped, so "a\nb\n" gives "a" and "b", and "\n" gives one
// empty line.
std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) {
    lines.push_back(text.substr(from, at - from));
  }
  return lines;
}

// An empty line still has one row, at 0. For 79 single bytes the second row starts at 78; if a
// double-byte character begins at 77, it would end at 79, so the row closes with 77 bytes and the
// next starts at 77.
std::vector<int> reference_rows(const std::string& line) {
  std::vector<int> starts{0};
  int n = static_cast<int>(line.size());
  for (int i = 0; i < n;) {
    int w = width_at(line.data(), i, n);
    if (i + w - starts.back() > 78) starts.push_back(i);
    i += w;
  }
  return starts;
}

testing::AssertionResult fold_rule_holds(const edit_line& l) {
  if (l.length <= 78) {
    if (l.fold_count != 0 || l.fold_table != nullptr) {
      return testing::AssertionFailure() << "a line of " << l.length << " bytes has a fold table";
    }
    return testing::AssertionSuccess();
  }
  // This must come before any read of fold_table, since it rules out a null table.
  if (l.fold_count < 2 || l.fold_count > 60 || l.fold_table == nullptr) {
    return testing::AssertionFailure() << "a line of " << l.length << " bytes has fold count " << l.fold_count;
  }
  if (l.fold_table[0] != 0) return testing::AssertionFailure() << "the first row starts at " << l.fold_table[0];
  // Character starts of the line.
  std::vector<bool> starts(l.length + 1, false);
  // A lead byte in the last position counts as one byte wide, so the walk ends exactly at the
  // length and never beyond it. The extra entry for the length lets the last row's end pass the
  // same test as the others.
  for (int i = 0; i < l.length; i += width_at(l.text, i, l.length)) starts[i] = true;
  starts[l.length] = true;
  for (int r = 0; r < l.fold_count; ++r) {
    int begin = l.fold_table[r];
    int end = r + 1 < l.fold_count ? l.fold_table[r + 1] : l.length;
    if (end - begin < 1 || end - begin > 78) {
      return testing::AssertionFailure() << "row " << r << " has " << end - begin << " bytes";
    }
    if (!starts[end]) return testing::AssertionFailure() << "row " << r << " ends inside a character at " << end;
    // A 77-byte row is right before a double-byte character (79 bytes) but wrong before a
    // single-byte one (78). The last row has no next character and is exempt.
    if (r + 1 < l.fold_count && end - begin + width_at(l.text, end, l.length) <= 78) {
      return testing::AssertionFailure() << "row " << r << " of " << end - begin << " bytes could take the next character";
    }
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult editor_consistent(const note_editor& ed) {
  if (ed.first_line == nullptr || ed.first_line->prev != nullptr) {
    return testing::AssertionFailure() << "the first line is missing or has a previous line";
  }
  bool current_found = false;
  int n = 0;
  for (const edit_line* l = ed.first_line; l != nullptr; l = l->next, ++n) {
    // Together with the back links, this shows that walking from either end meets the same lines.
    if (l->next == nullptr && l != ed.last_line) return testing::AssertionFailure() << "the list ends before the last line";
    if (l->next != nullptr && l->next->prev != l) return testing::AssertionFailure() << "line " << n << ": broken back link";
    // The extra byte is the terminator's. Checking it first keeps the read of text[length] inside
    // the line's capacity.
    if (l->length < 0 || l->length + 1 > l->capacity) {
      return testing::AssertionFailure() << "line " << n << ": length " << l->length << " capacity " << l->capacity;
    }
    if (l->text[l->length] != '\0') return testing::AssertionFailure() << "line " << n << " is not terminated";
    // Line breaks exist only between lines of the list; one inside a line would make the rebuilt
    // text split into more lines than the editor has.
    if (memchr(l->text, '\n', l->length) != nullptr) return testing::AssertionFailure() << "line " << n << " holds a line break";
    testing::AssertionResult fold = fold_rule_holds(*l);
    if (!fold) return testing::AssertionFailure() << "line " << n << ": " << fold.message();
    if (l == ed.current_line) current_found = true;
  }
  if (!current_found) return testing::AssertionFailure() << "the current line is not in the list";
  const edit_line* c = ed.current_line;
  // A fold count of 0 means the line is one row without a table, so row 0 is taken to begin at 0
  // without touching fold_table.
  int rows = c->fold_count != 0 ? c->fold_count : 1;
  if (ed.row_index < 0 || ed.row_index >= rows) return testing::AssertionFailure() << "row index " << ed.row_index << " of " << rows;
  int begin = ed.row_index == 0 ? 0 : c->fold_table[ed.row_index];
  int end = ed.row_index + 1 < rows ? c->fold_table[ed.row_index + 1] : c->length;
  if (ed.row_start != begin) return testing::AssertionFailure() << "row start " << ed.row_start << ", the row starts at " << begin;
  uint8_t map[80];
  column_map_build(map, c->text + begin, end - begin);
  // All 80 entries are compared, so entries past the end of the row must match a fresh build too.
  if (memcmp(map, ed.column_map, 80) != 0) return testing::AssertionFailure() << "the column map is not the cursor row's";
  // The column may equal the row's length, which puts the cursor just after its last character.
  // The bound also keeps the column_map lookup below in range, as a row has at most 78 bytes.
  if (ed.column < 0 || ed.column > end - begin) {
    return testing::AssertionFailure() << "column " << ed.column << " in a row of " << end - begin << " bytes";
  }
  if (ed.column_map[ed.column] == MAP_TRAIL) return testing::AssertionFailure() << "the cursor rests on a trail byte";
  if (ed.screen_row < 0 || ed.screen_row >= ed.note_rows) return testing::AssertionFailure() << "screen row " << ed.screen_row;
  return testing::AssertionSuccess();
}

// If the current line is not in the list, the result is the number of lines, one past the last
// index; editor_consistent reports that state.
note_cursor cursor_of(const note_editor& ed) {
  int line = 0;
  for (const edit_line* l = ed.first_line; l != nullptr && l != ed.current_line; l = l->next) ++line;
  return note_cursor{line, ed.row_index, ed.column};
}

std::ostream& operator<<(std::ostream& os, const note_cursor& c) {
  return os << "(line " << c.line << ", row " << c.row << ", column " << c.column << ")";
}

testing::AssertionResult screen_is_full_redraw(const note_editor& ed) {
  std::vector<std::string> rows;
  int cursor_row = -1;
  note_cursor cur = cursor_of(ed);
  std::vector<std::string> lines = text_lines(note_text(ed));
  for (size_t i = 0; i < lines.size(); ++i) {
    std::vector<int> starts = reference_rows(lines[i]);
    // Rows gathered so far belong to the earlier lines, so adding the cursor's row within its own
    // line gives its number from the top of the Note.
    if (static_cast<int>(i) == cur.line) cursor_row = static_cast<int>(rows.size()) + cur.row;
    for (size_t r = 0; r < starts.size(); ++r) {
      size_t end = r + 1 < starts.size() ? starts[r + 1] : lines[i].size();
      rows.push_back(lines[i].substr(starts[r], end - starts[r]));
    }
  }
  const text_screen& now = con_screen();
  text_screen fresh;
  screen_init(fresh, now.lines);
  // Number of the Note row that belongs at the top of the area: with the cursor on row 30 and
  // screen row 4, it is 26. A negative value would need rows above the first one.
  int top = cursor_row - ed.screen_row;
  if (cursor_row < 0 || top < 0) {
    return testing::AssertionFailure() << "the cursor's row " << cursor_row << " cannot be on screen row " << ed.screen_row;
  }
  // Screen rows past the end of the Note are not written and stay as screen_init left them, so
  // remains of deleted rows on the console show up as differences.
  for (int s = 0; s < ed.note_rows && top + s < static_cast<int>(rows.size()); ++s) {
    screen_goto(fresh, 1, NOTE_TOP_LINE + s);
    for (char b : rows[top + s]) screen_write(fresh, static_cast<uint8_t>(b));
  }
  // The loop covers the whole screen, not just the Note area, and reverse video as well as
  // characters. A Title or banner drawn on the console would therefore fail the check.
  for (int y = 0; y < now.lines; ++y) {
    if (memcmp(now.cell[y], fresh.cell[y], SCREEN_COLUMNS) != 0 || memcmp(now.rev[y], fresh.rev[y], SCREEN_COLUMNS) != 0) {
      return testing::AssertionFailure() << "screen line " << y + 1 << " is\n  [" << screen_line_text(now, y)
                                         << "]\na full redraw shows\n  [" << screen_line_text(fresh, y) << "]";
    }
  }
  return testing::AssertionSuccess();
}

// The session is constructed before this body runs, so list_rows is read with it in place. The
// destructor releases the editor while the session still exists.
note_fixture::note_fixture(int lines) : s(lines) { note_editor_create(&ed, nullptr, static_cast<int16_t>(list_rows - 2)); }

note_fixture::~note_fixture() { note_editor_release(&ed, 0); }

// Starting from a new editor keeps cursor and scroll state of an earlier text out of the test. A
// failed load ends only this function, before drawing; the calling test goes on.
void note_fixture::open(const std::string& text) {
  note_editor_release(&ed, 0);
  note_editor_create(&ed, nullptr, static_cast<int16_t>(list_rows - 2));
  ASSERT_EQ(note_load(&ed, text.c_str()), 1);
  note_draw_all(&ed);
}

void note_fixture::type(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (c == '\n') {
      note_split_line(&ed);
    } else if (sjis_lead(c) && i + 1 < text.size()) {
      // The trail byte is consumed together with its lead byte, so it is never taken for a
      // character of its own. A lead byte that ends the text goes in alone with 0 as its second
      // byte.
      note_insert_char(&ed, c, static_cast<uint8_t>(text[++i]));
    } else {
      note_insert_char(&ed, c, 0);
    }
  }
}

std::string note_fixture::note_row(int r) const { return s.line(NOTE_TOP_LINE + r); }
