// The file dialogue and the closing dialogue of the bulk imports.
#include "tools/import_common.h"

#include <cstdio>

#include "browser/browse_page.h"
#include "console/console.h"
#include "console/dialogs.h"
#include "platform/text_file.h"
#include "shell/definition.h"
#include "shell/note_db.h"
#include "texts/texts.h"

void import_blank_line() {
  go_to(1, 1);
  write_blanks(60);
}

void import_cannot_open(browse_page* page, const char* name) {
  import_blank_line();
  go_to(1, 1);
  write_string(CANNOT_OPEN);
  write_text(name);
  read_key();
  page->cursor_row = 0;
  import_blank_line();
}

// A file with a zero byte is no text file (a UTF-16 file, a program): its
// lines would be cut at the zero. It is refused before anything is added.
bool refuse_binary(browse_page* page, const char* name) {
  const int nul = text_holds_nul(name);
  if (nul == 0) return false;
  if (nul < 0) {
    import_cannot_open(page, name);
    return true;
  }
  import_blank_line();
  go_to(1, 1);
  write_string(FILE_HAS_NUL);
  write_text(name);
  read_key();
  page->cursor_row = 0;
  import_blank_line();
  return true;
}

text_file* import_open(browse_page* page, char* name) {
  const int ending = read_line(1, 1, IMPORT_NAME_PROMPT, name, IMPORT_NAME_MAX);
  if (ending != KEY_RET || name[0] == 0) {
    import_blank_line();
    return nullptr;
  }
  // A zero byte is told first: such a file is in neither encoding either.
  if (refuse_binary(page, name)) return nullptr;
  long line = 0;
  text_file* f = text_open_import(name, definition_import_code(), &line);
  if (f == nullptr && line > 0) {
    import_blank_line();
    go_to(1, 1);
    char message[80];
    std::snprintf(message, sizeof message, LINE_N_NOT_TEXT, line);
    write_string(message);
    read_key();
    page->cursor_row = 0;
    import_blank_line();
    return nullptr;
  }
  if (f == nullptr) import_cannot_open(page, name);
  return f;
}

text_file* import_reopen(browse_page* page, const char* name, text_file* f) {
  const int code = text_code_of(f);
  text_close(f);
  f = text_open_import(name, code, nullptr);
  if (f == nullptr) import_cannot_open(page, name);
  return f;
}

std::string unmapped_note(long n, long invalid) {
  char note[120];
  if (n > 0 && invalid > 0)
    std::snprintf(note, sizeof note, UNMAPPED_BOTH, n, invalid);
  else if (n > 0)
    std::snprintf(note, sizeof note, UNMAPPED_SHIFT_JIS, n);
  else if (invalid > 0)
    std::snprintf(note, sizeof note, UNMAPPED_UTF8, invalid);
  else
    return "";
  return note;
}

void import_finish(browse_page* page, text_file* f, bool to_first, const char* message) {
  import_blank_line();
  const std::string note = unmapped_note(text_unmapped(f), text_invalid(f));
  text_close(f);
  if (to_first) note_to_first(page->database);
  go_to(1, 1);
  write_string(note.c_str());
  write_string(message);
  read_key();
  page->cursor_row = 0;
  import_blank_line();
}

void import_set_item() {
  rec_buffer[0] = ' ';
  rec_buffer[1] = 0;
}

void import_show_count(long n) { write_progress_count(n); }
