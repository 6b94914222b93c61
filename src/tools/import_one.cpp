// F7: one record from the whole file. The first line after any leading line
// breaks is the Title (at most 78 bytes); everything after it, line breaks
// included, is the Note.
#include <cstring>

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

namespace {

// The file is read at once into rec_buffer behind the Item; a longer file
// is refused whole ("レコードが長すぎます"), nothing of it stored. With the
// Title's terminator inserted the record (Item, Title, Note and their zeros)
// still fits rec_buffer.
constexpr long WHOLE_FILE_MAX = 32757;
constexpr long TITLE_MAX = 78;

// Reads up to `max` bytes in text mode into buf (room for max + 1); returns
// the count, or -1 when the file holds more. A zero byte in the file ends
// the text read so far there.
long read_whole(text_file* f, char* buf, long max) {
  long n = 0;
  buf[0] = 0;
  while (n < max && text_gets(f, buf + n, static_cast<int>(max - n + 1)) == 1)
    n += static_cast<long>(std::strlen(buf + n));
  char more[2];
  if (n == max && text_gets(f, more, sizeof more) == 1) return -1;
  return n;
}

}  // namespace

void import_one(browse_page* page) {
  char name[IMPORT_NAME_MAX + 1];
  text_file* f = import_open(page, name);
  if (f == nullptr) return;
  import_set_item();
  char* data = rec_buffer + 2;
  const long n = read_whole(f, data, WHOLE_FILE_MAX);
  if (n < 0) {
    import_finish(page, f, false, RECORD_TOO_LONG);
    return;
  }
  if (n == 0) {
    import_finish(page, f, false, NO_INPUT_DATA);
    return;
  }
  long start = 0;
  while (start < n && data[start] == '\n') ++start;
  long end = start;
  // The Title ends at its line break or at 78 bytes, never inside a
  // character.
  while (end < n && data[end] != '\n') {
    const long w = sjis_lead(static_cast<uint8_t>(data[end])) && end + 1 < n && data[end + 1] != '\n' ? 2 : 1;
    if (end - start + w > TITLE_MAX) break;
    end += w;
  }
  char* note;
  if (end < n && data[end] == '\n') {
    data[end] = 0;  // the line break between Title and Note becomes the terminator
    note = data + end + 1;
  } else {
    // Cut at 78 bytes (or the data ended): the Note starts with the next byte,
    // moved one place on to make room for the Title's terminator.
    std::memmove(data + end + 1, data + end, static_cast<size_t>(n - end + 1));
    data[end] = 0;
    note = data + end + 1;
  }
  rec_fields[0] = rec_buffer;
  rec_fields[1] = data + start;
  rec_fields[2] = note;
  rec_fields[3] = nullptr;
  if (note_add(page->database) != 1) {
    fatal_exit_after(F7_ADD_FAILED);
  }
  import_finish(page, f, true, PRESS_A_KEY);
}
