// F6: records introduced by "Category:" lines. The file reads
//   Title
//   Category: ...            (the rest of this line is not stored)
//   Note lines ...
//   next Title
//   Category: ...
// so the last line before a "Category:" line is the next record's Title and
// the lines before it are the current record's Note (its final line break
// removed). At the end of the file that last line is dropped.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "browser/browse_page.h"
#include "console/console.h"
#include "console/dialogs.h"
#include "platform/text_file.h"
#include "shell/note_db.h"
#include "texts/texts.h"
#include "tools/import.h"
#include "tools/import_common.h"

namespace {

// Lines are read up to 255 bytes at a time; a longer line reads as several.
constexpr int LINE_SIZE = 256;

bool is_category(const char* line) { return std::strncmp(line, "Category:", 9) == 0; }

// A "Category:" line longer than a read: the rest of it is not stored either.
void skip_rest_of_line(text_file* f, char* line) {
  while (std::strchr(line, '\n') == nullptr && text_gets(f, line, LINE_SIZE) == 1) {
  }
}

void strip_break(char* line) {
  size_t n = std::strlen(line);
  if (n > 0 && line[n - 1] == '\n') line[n - 1] = 0;
}

enum collect_end { AT_CATEGORY, AT_END, TOO_LONG };

// Collects the Note of the record whose Title stands at rec_buffer + 2:
// every line up to the next "Category:" line or the end of the file goes
// behind the Title, except the last one, which is left in `last` (empty when
// there was none). The Note is terminated, its final line break removed.
// TOO_LONG when the Note would not fit rec_buffer; nothing is written past it.
collect_end collect(text_file* f, char*& line, char*& last) {
  char* const title = rec_buffer + 2;
  char* const note = title + std::strlen(title) + 1;
  // Room for the Note's text, its terminator kept free. The collected text
  // may take the terminator's byte too while it ends with the line break
  // that is removed at the end.
  const size_t room = static_cast<size_t>(rec_buffer + REC_BUFFER_SIZE - note) - 1;
  size_t length = 0;
  size_t last_length = 0;
  bool have_last = false;
  last[0] = 0;
  collect_end end = AT_END;
  while (text_gets(f, line, LINE_SIZE) == 1) {
    if (is_category(line)) {
      skip_rest_of_line(f, line);
      end = AT_CATEGORY;
      break;
    }
    if (have_last) {
      if (length + last_length > room + 1) return TOO_LONG;
      std::memcpy(note + length, last, last_length);
      length += last_length;
    }
    std::swap(line, last);
    last_length = std::strlen(last);
    have_last = true;
  }
  if (length > 0 && note[length - 1] == '\n') --length;
  if (length > room) return TOO_LONG;
  note[length] = 0;
  rec_fields[0] = rec_buffer;
  rec_fields[1] = title;
  rec_fields[2] = note;
  rec_fields[3] = nullptr;
  return end;
}

}  // namespace

void import_by_category(browse_page* page) {
  char name[IMPORT_NAME_MAX + 1];
  text_file* f = import_open(page, name);
  if (f == nullptr) return;
  char buffers[2][LINE_SIZE];
  char* line = buffers[0];
  char* last = buffers[1];
  import_set_item();
  char* const title = rec_buffer + 2;
  if (text_gets(f, title, LINE_SIZE) != 1) title[0] = 0;
  strip_break(title);
  if (text_gets(f, line, LINE_SIZE) != 1 || !is_category(line)) fatal_exit();  // not this format
  skip_rest_of_line(f, line);
  write_string(COUNT_LABEL);
  long count = 0;
  note_run run(page->database);
  for (;;) {
    const collect_end end = collect(f, line, last);
    if (end == TOO_LONG) {
      char message[64];
      std::snprintf(message, sizeof message, RECORD_N_TOO_LONG, count + 1);
      import_finish(page, f, true, run.end() == 1 ? message : isamfailmsg(isamerr).c_str());
      return;
    }
    if (note_add(page->database) != 1) {
      write_string(F6_ADD_FAILED);
      std::exit(FATAL_EXIT_STATUS);
    }
    import_show_count(++count);
    poll_signal();  // a terminating signal ends the run between two records
    if (end == AT_END) break;
    strip_break(last);
    std::memcpy(title, last, std::strlen(last) + 1);
  }
  import_finish(page, f, true, run.end() == 1 ? PRESS_A_KEY : isamfailmsg(isamerr).c_str());
}
