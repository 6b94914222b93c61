// F5: one record per line. The Title is the line up to and including the
// first occurrence of the separator the user types, the Note the rest of the
// line. A test pass over the whole file, which adds nothing, must succeed
// before the user is asked to go on; lines beginning with ";" are comments.
#include <cstdio>
#include <cstring>
#include <string>

#include "browser/browse_page.h"
#include "console/console.h"
#include "console/dialogs.h"
#include "platform/glyphs.h"
#include "platform/text_file.h"
#include "shell/failure.h"
#include "shell/note_db.h"
#include "texts/texts.h"
#include "tools/import.h"
#include "tools/import_common.h"
#include "tools/sjis_search.h"

namespace {

constexpr int SEPARATOR_MAX = 60;
// The longest line: Item, Title and Note with their three terminators fill
// rec_buffer exactly.
constexpr long LINE_MAX = REC_BUFFER_SIZE - 4;

// The Title index's key is the index number, the Title and a zero byte; the
// B-tree takes keys of up to cbt_key_limit of its block size.
constexpr size_t TITLE_KEY_MAX = cbt_key_limit(NOTE_BLOCK_SIZE) - 2;

enum pass_result { PASS_OK, PASS_NO_SEPARATOR, PASS_TOO_LONG, PASS_TITLE_TOO_LONG };

struct pass_state {
  const char* separator;
  bool adding;
  long line_number;  // of the line the pass stopped at
};

// One pass over the file from its beginning. Each line is read into
// rec_buffer behind the Item; in an adding pass its Title gets its
// terminator by moving the Note one byte on, which the line limit leaves
// room for.
pass_result run_pass(text_file* f, browse_page* page, pass_state& st) {
  write_string(COUNT_LABEL);
  import_set_item();
  char* const line = rec_buffer + 2;
  const size_t separator_length = std::strlen(st.separator);
  long count = 1;
  st.line_number = 0;
  pass_result result = PASS_OK;
  // Room for one byte more than the limit, so that a longer line shows.
  while (text_gets(f, line, static_cast<int>(LINE_MAX + 2)) == 1) {
    ++st.line_number;
    size_t n = std::strlen(line);
    const bool had_break = n > 0 && line[n - 1] == '\n';
    if (!had_break && n > static_cast<size_t>(LINE_MAX)) {
      result = PASS_TOO_LONG;  // its rest would read as lines of their own
      break;
    }
    if (line[0] == ';') continue;
    if (had_break) line[--n] = 0;
    const char* at = sjis_find(line, n, st.separator, separator_length);
    if (at == nullptr) {
      if (!had_break) break;  // the file's last line: the pass is done
      result = PASS_NO_SEPARATOR;
      break;
    }
    // Every line the adding pass could not add stops the test pass.
    if (static_cast<size_t>(at - line) + separator_length > TITLE_KEY_MAX) {
      result = PASS_TITLE_TOO_LONG;
      break;
    }
    if (st.adding) {
      char* title_end = line + (at - line) + separator_length;
      std::memmove(title_end + 1, title_end, n - static_cast<size_t>(title_end - line) + 1);
      *title_end = 0;
      rec_fields[0] = rec_buffer;
      rec_fields[1] = line;
      rec_fields[2] = title_end + 1;
      rec_fields[3] = nullptr;
      if (note_add(page->database) != 1) {
        fatal_exit_after(F5_ADD_FAILED);
      }
    }
    import_show_count(count++);
    poll_signal();  // a terminating signal ends the run between two lines
  }
  note_to_first(page->database);
  return result;
}

// The separator as typed with every "\t" (a single-byte backslash, then t)
// made a TAB, so TAB-separated text can be read.
std::string separator_of(const char* typed) {
  std::string out;
  for (size_t i = 0; typed[i] != 0; ++i) {
    const auto c = static_cast<unsigned char>(typed[i]);
    if (sjis_lead(c) && typed[i + 1] != 0) {
      out += typed[i];
      out += typed[++i];
    } else if (c == '\\' && typed[i + 1] == 't') {
      out += '\t';
      ++i;
    } else {
      out += typed[i];
    }
  }
  return out;
}

}  // namespace

void import_by_separator(browse_page* page) {
  char name[IMPORT_NAME_MAX + 1];
  text_file* f = import_open(page, name);
  if (f == nullptr) return;
  import_blank_line();
  char separator[SEPARATOR_MAX + 1];
  const int ending = read_line(1, 1, SEPARATOR_PROMPT, separator, SEPARATOR_MAX, true);
  if (ending != KEY_RET || separator[0] == 0) {
    text_close(f);
    import_blank_line();
    return;
  }
  write_string(SEPARATOR_CHECK);
  const std::string wanted = separator_of(separator);
  pass_state st{wanted.c_str(), false, 0};
  const pass_result test = run_pass(f, page, st);
  if (test != PASS_OK) {
    if (test == PASS_NO_SEPARATOR) std::printf(SEPARATOR_NOT_FOUND, separator);
    else if (test == PASS_TITLE_TOO_LONG) std::printf(TITLE_N_TOO_LONG, st.line_number);
    else std::printf(LINE_N_TOO_LONG, st.line_number);
    read_key();
    text_close(f);
    page->cursor_row = 0;
    import_blank_line();
    return;
  }
  import_blank_line();
  go_to(1, 1);
  const int question = write_string(SEPARATOR_TEST_PASSED);
  const key_pair k = read_key();
  if (k.second != 0 || (k.key != 'Y' && k.key != 'y')) {
    import_finish(page, f, true, IMPORT_STOPPED);
    return;
  }
  go_to(1, 1);
  write_blanks(question);
  go_to(1, 1);
  write_string(IMPORT_STORING);
  // Back to the beginning of the file: it is opened afresh, read as the
  // test pass read it.
  f = import_reopen(page, name, f);
  if (f == nullptr) return;
  st.adding = true;
  note_run run(page->database);
  run_pass(f, page, st);
  import_finish(page, f, true, run.end() == 1 ? PRESS_A_KEY : isamfailmsg(isamerr).c_str());
}
