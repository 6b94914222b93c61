// The in-process browser fixture.
#include "browser_fixture.h"

#include <cstdio>
#include <cstring>

#include "browser/browser.h"
#include "browser/clipboard.h"
#include "console/console.h"
#include "shell/definition.h"
#include "shell/entry.h"
#include "shell/mode_loop.h"

// Puts process-wide state back to fixed values, so no test inherits what an earlier one left. The
// page is not built here but in show_existing, after the database is open.
void browser_fixture::SetUp() {
  page_rows = 0;
  preview_title_width = 40;
  select_all_next = 1;
  clipboard_release();
  browser_tools = {};
  editor_run = nullptr;
  picked_path[0] = 0;
  fallback_dir = {"", 0};
  std::snprintf(db_name, sizeof db_name, "memo");
  // Must equal the length of the name set above: 4 for "memo".
  db_name_length = 4;
  // The tools write the program's own Shift-JIS and CR LF, as code=sjis
  // makes them (a start-up run in this process may have left UTF-8).
  text_output_code = TEXT_SJIS;
  std::memset(horizontal_rule, 0x06, 80);
  horizontal_rule[80] = 0;
  note_db_construct(&db);
}

// The page goes before the database it was constructed on; a test that never showed a page has
// none to destroy.
void browser_fixture::TearDown() {
  if (constructed) page_destroy(&page, 0);
  constructed = false;
  note_db_destroy(&db, 0);
  clipboard_release();
}

void browser_fixture::show(const std::vector<stored_note>& notes, char letter, int lines, const char* name) {
  build_notes(name, letter, notes);
  show_existing(lines, name);
}

void browser_fixture::show_existing(int lines, const char* name) {
  s.reset();  // one session at a time: a session's end resets the console
  s = std::make_unique<session>(lines);
  // A failed open returns from this function with constructed unset, so TearDown leaves the page
  // alone.
  ASSERT_EQ(note_open(&db, name, "Title"), 1);
  page_rows = note_page_rows(&db, list_rows);
  page_construct(&page, &db);
  constructed = true;
  clear_screen();
  page_draw_frame(&page);
  page_load(&page, 0);
}

void browser_fixture::redraw() {
  clear_screen();
  page_draw_frame(&page);
  page_load(&page, MODE_ADD);
}

int browser_fixture::browse(std::u8string_view keys) {
  s->keys(keys);
  return run_browser(&page);
}

// Both end columns are included. Bytes are joined before conversion because a double-byte
// character spans two cells; an all-blank range gives an empty string, since npos + 1 is 0.
std::string browser_fixture::cells(int line, int from, int to) const {
  std::string bytes;
  for (int c = from; c <= to; ++c) bytes += static_cast<char>(s->cell(c, line));
  std::string text = utf8(bytes);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string browser_fixture::title(int row) const { return cells(row + 2, 2, page.wide ? 80 : 23); }

std::string browser_fixture::current() {
  if (note_read_current(&db) != 1) return "<none>";
  return utf8(rec_fields[1]);
}

// Walks the notes in index order and stops early at one that cannot be read. A mark keeps the
// caller's position over the walk.
std::vector<stored_note> browser_fixture::records() {
  std::vector<stored_note> out;
  isamsetmark(db.database, db.index, 1);
  for (int r = note_to_first(&db); r == 1; r = isamnext(db.database, db.index)) {
    if (note_read_current(&db) != 1) break;
    // An empty Note reads as null: the final zero byte is not read.
    out.push_back({rec_fields[1], rec_fields[2] != nullptr ? rec_fields[2] : "", rec_fields[0]});
  }
  isamgomark(db.database, db.index, 1);
  // Going back to the mark moves only the position; this read refills rec_fields, which the walk
  // overwrote.
  note_read_current(&db);
  return out;
}

std::string browser_fixture::items() {
  std::string out;
  for (const stored_note& n : records()) out += n.item;
  return out;
}

std::vector<std::string> browser_fixture::titles() {
  std::vector<std::string> out;
  for (const stored_note& n : records()) out.push_back(n.title);
  return out;
}

void browser_fixture::paint() {
  for (int y = 2; y <= list_rows + 1; ++y) {
    go_to(1, y);
    for (int c = 0; c < 80; ++c) write_byte('~');
  }
}

// A cell redrawn with '~' itself counts as untouched.
int browser_fixture::written(int line, int from, int to) const {
  int n = 0;
  for (int c = from; c <= to; ++c) n += s->cell(c, line) != '~' ? 1 : 0;
  return n;
}
