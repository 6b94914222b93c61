// The in-process editor fixture.
#include "editor/editor_fixture.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "browser/browse_page.h"
#include "browser/clipboard.h"
#include "console/console.h"
#include "editor/edit_buffer.h"
#include "editor/editor.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "shell/mode_loop.h"

void editor_fixture::SetUp() {
  browser_fixture::SetUp();
  // edit() calls edit_record itself; anything that opens the editor through the editor_run hook
  // gets the same function until TearDown() clears it.
  editor_run = edit_record;
  struct tm t {};
  // tm_year counts from 1900 and tm_mon from 0, so 100 and 0 mean January 2000; tm_isdst at -1
  // leaves mktime to decide on summer time.
  t.tm_year = 100;
  t.tm_mon = 0;
  t.tm_mday = 1;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 9;
  t.tm_isdst = -1;
  clock_set_for_test(mktime(&t));
}

void editor_fixture::TearDown() {
  dos_fault_clear();
  clock_set_for_test(0);
  editor_run = nullptr;
  browser_fixture::TearDown();
}

void editor_fixture::fresh(const std::vector<stored_note>& notes) {
  if (constructed) page_destroy(&page, 0);
  constructed = false;
  // The database is closed before its files are removed. A file that does not exist yet only makes
  // std::remove return an error, which is ignored.
  note_close(&db);
  for (const char* name : {"MEMO.DB", "MEMO.IDX"}) std::remove(drive.at(name).c_str());
  for (const char* kind : {"TMP_0", "TMP_1"}) std::remove(drive.working_found(kind).c_str());
  clipboard_release();
  show(notes);
}

int editor_fixture::edit(int mode, std::u8string_view keys) {
  s->keys(keys);
  clear_screen();
  page_draw_editor_banner();
  int r = edit_record(&page, mode);
  EXPECT_EQ(s->keys_left(), 0u) << "the editor closed before its keys were read";
  return r;
}

void editor_fixture::loop(std::u8string_view keys) {
  s->keys(keys);
  run_mode_loop(&db);
  EXPECT_EQ(s->keys_left(), 0u);
}

std::string editor_fixture::note_row(int r) const { return s->line(NOTE_TOP_LINE + r); }

bool editor_fixture::exists(const char* name) const {
  struct stat st;
  return stat(drive.at(name).c_str(), &st) == 0;
}

std::string long_note(int lines, int width) {
  std::string note;
  // The letter starts again at 'a' after 26 lines. Each line takes width + 1 bytes, so
  // long_note(400, 77) is 31,200 bytes.
  for (int i = 0; i < lines; ++i) note += std::string(width, static_cast<char>('a' + i % 26)) + "\n";
  return note;
}

std::vector<stored_note> stored_notes(const char* name) {
  note_db d;
  note_db_construct(&d);
  std::vector<stored_note> out;
  if (note_open(&d, name, "Title") != 1) return out;
  for (int r = note_to_first(&d); r == 1; r = isamnext(d.database, d.index)) {
    if (note_read_current(&d) != 1) break;
    // Fields 1, 2 and 0 fill the stored_note in that order; a null field 2 becomes "" because a
    // std::string cannot be built from a null pointer.
    out.push_back({rec_fields[1], rec_fields[2] != nullptr ? rec_fields[2] : "", rec_fields[0]});
  }
  note_db_destroy(&d, 0);
  return out;
}
