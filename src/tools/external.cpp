// The external editor: the exchange file written, the editor run on it, and
// the record replaced by what the file holds when the editor saved it.
#include "tools/external.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "browser/browse_page.h"
#include "console/console.h"
#include "console/dialogs.h"
#include "platform/file_time.h"
#include "platform/file_trust.h"
#include "platform/files.h"
#include "platform/glyphs.h"
#include "platform/run_command.h"
#include "platform/text_file.h"
#include "shell/definition.h"
#include "shell/failure.h"
#include "shell/note_db.h"
#include "texts/texts.h"
#include "tools/import_common.h"
#include "tools/working_file.h"

const char* const DEFAULT_EDITOR_COMMAND = "${VISUAL:-${EDITOR:-vi}} TMP";
// Bytes of a command named in the message that it could not be run.
constexpr size_t NOT_RUN_SHOWN_MAX = 60;

namespace {

// The exchange file of this run of the tool, in the private folder.
working_file exchange;
constexpr int SEPARATOR_BYTES = 78;
// The longest record the application reads back whole: Item, Title and
// Note with their terminators in rec_buffer, one byte short of its size.
constexpr int RECORD_MAX = REC_BUFFER_SIZE - 1;

const char* field_text(const char* field) { return field != nullptr ? field : ""; }

// Title, separator and Note of the current record (as last read into
// rec_fields) in a new private exchange file; false when it cannot be
// created or written whole (it is removed then), so that a partial file is
// never taken back. Something other than the user's leftover file under its
// name is refused with a message and nothing is written through it.
bool write_exchange() {
  std::string why;
  text_file* f = working_file_create(exchange, &why);
  if (f == nullptr) {
    const std::string text = IS_PIECE + (why.empty() ? std::string(CANNOT_MAKE_REASON) : why) + CANNOT_USE_END;
    tell_line_one(working_message(exchange, text).c_str());
    return false;
  }
  text_set_code(f, text_output_code);
  const char* title = field_text(rec_fields[1]);
  char separator[SEPARATOR_BYTES + 2];
  std::memset(separator, '=', SEPARATOR_BYTES);
  separator[SEPARATOR_BYTES] = '\n';
  separator[SEPARATOR_BYTES + 1] = '\0';
  if (std::strcmp(title, "\n") != 0) text_puts(f, title);
  text_puts(f, "\n");
  text_puts(f, separator);
  text_puts(f, field_text(rec_fields[2]));
  if (text_close(f) == 1) return true;
  dos_delete(exchange.dos.c_str());
  return false;
}

// The text taken back from the exchange file.
struct exchange_text {
  char title[EXCHANGE_TITLE_BYTES + 1];
  int title_length;
  char note[EXCHANGE_NOTE_BYTES + 1];
  int note_length;
};
exchange_text taken;

bool ends_line(const char* chunk) {
  const size_t n = std::strlen(chunk);
  return n > 0 && chunk[n - 1] == '\n';
}

// Reads to the end of the current line: 1, 0 at the end of the file, -1 on
// a read error.
int skip_line(text_file* f) {
  char chunk[256];
  for (;;) {
    const int r = text_gets(f, chunk, sizeof chunk);
    if (r != 1) return r;
    if (ends_line(chunk)) return 1;
  }
}

// The bytes of s (n of them) that make whole characters within max bytes:
// a cut never leaves half a double-byte character behind (a lead byte that
// ends the text stays as it is).
int whole_chars(const char* s, int n, int max) {
  int i = 0;
  while (i < n) {
    const int w = sjis_lead(static_cast<uint8_t>(s[i])) && i + 1 < n ? 2 : 1;
    if (i + w > max || i + w > n) break;
    i += w;
  }
  return i;
}

// Line 1 into the title, without its line break.
bool read_title(text_file* f) {
  char chunk[EXCHANGE_TITLE_BYTES + 2];
  taken.title_length = 0;
  taken.title[0] = '\0';
  const int r = text_gets(f, chunk, sizeof chunk);
  if (r < 0) return false;
  if (r == 0) return true;
  int n = static_cast<int>(std::strlen(chunk));
  const bool whole = ends_line(chunk);
  if (whole) --n;
  n = whole_chars(chunk, n, EXCHANGE_TITLE_BYTES);
  std::memcpy(taken.title, chunk, static_cast<size_t>(n));
  taken.title[n] = '\0';
  taken.title_length = n;
  return whole || skip_line(f) >= 0;
}

// The rest of the file into the note, up to room bytes: 1, 0 when the file
// holds more (nothing of it is to be stored), -1 on a read error.
int read_note(text_file* f, int room) {
  char* p = taken.note;
  int left = room;
  *p = '\0';
  while (left > 0) {
    const int r = text_gets(f, p, left + 1);
    if (r < 0) return -1;
    if (r == 0) break;
    const int n = static_cast<int>(std::strlen(p));
    p += n;
    left -= n;
  }
  taken.note_length = room - left;
  taken.note[taken.note_length] = '\0';
  if (left > 0) return 1;
  char more[2];
  const int r = text_gets(f, more, sizeof more);
  return r < 0 ? -1 : r == 1 ? 0 : 1;
}

// Characters of the exchange file read back that had no Shift-JIS form.
long taken_unmapped = 0;

// The exchange file opened for reading back, through a descriptor checked to
// be the file the program wrote or the one the editor left under its name: a
// plain file of the user's own with one name, never a symbolic link, never
// waited on (a FIFO). Whether it is the same file as written is not asked:
// an editor such as vim saves by writing a new file and renaming it over
// TMP. A link planted while the editor ran fails these checks (a symbolic
// one is not opened, another user's file is not the user's, a hard link to a
// private file has two names): it is refused with a message on line 1 and
// -2 is returned. -1 when there is nothing to read (no TMP any more).
int open_exchange() {
  file_trust why = TRUST_SYMLINK;
  const int fd = dos_open_found(exchange.dos.c_str(), false);
  if (fd == -1) return -1;
  if (fd >= 0) {
    why = trust_of_fd(fd, true, false);
    if (why == TRUST_OK) return fd;
    dos_close(fd);
  }
  tell_line_one(working_message(exchange, std::string(IS_PIECE) + trust_reason(why) + NOT_TAKEN_END).c_str());
  return -2;
}

// The whole exchange file read back from its descriptor (closed here);
// false when it cannot be read, or holds a zero byte (its text would be cut
// there) or a Note longer than the record can hold: those are refused with
// a message naming the file, which is kept for the user.
bool read_exchange(int fd) {
  const int nul = text_fd_holds_nul(fd);
  if (nul == 1) tell_line_one(working_message(exchange, HAS_NUL_NOT_TAKEN).c_str());
  if (nul != 0) {
    dos_close(fd);
    return false;
  }
  text_file* f = text_read_fd(fd, true);
  if (f == nullptr) return false;
  bool ok = read_title(f) && skip_line(f) >= 0;
  if (ok) {
    // Item (2), Title and Note, each with its terminator.
    int room = RECORD_MAX - 2 - (taken.title_length + 1) - 1;
    if (room > EXCHANGE_NOTE_BYTES) room = EXCHANGE_NOTE_BYTES;
    const int r = read_note(f, room);
    ok = r == 1;
    if (r == 0) tell_line_one(working_message(exchange, LEFT_THERE, RECORD_TOO_LONG_IN).c_str());
  }
  taken_unmapped = text_unmapped(f);
  text_close(f);
  return ok;
}


// The kept Item and the text taken back, back to back in rec_buffer, with
// rec_fields pointing at them; read_exchange has kept them within the
// buffer.
void build_record(char item) {
  char* p = rec_buffer;
  rec_fields[0] = p;
  *p++ = item;
  *p++ = '\0';
  rec_fields[1] = p;
  std::memcpy(p, taken.title, static_cast<size_t>(taken.title_length) + 1);
  p += taken.title_length + 1;
  rec_fields[2] = p;
  std::memcpy(p, taken.note, static_cast<size_t>(taken.note_length) + 1);
  rec_fields[3] = nullptr;
}

bool word_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The command with every whole word TMP replaced by the exchange file's
// host path in single quotes (a quote in it as '\''), so that the shell
// hands the editor that path whatever the folder's name holds.
std::string with_exchange_path(const char* command) {
  std::string quoted = "'";
  for (char c : exchange.host) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  const std::string text = command;
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, 3, "TMP") == 0 && (i == 0 || !word_byte(text[i - 1])) &&
        (i + 3 == text.size() || !word_byte(text[i + 3]))) {
      out += quoted;
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

bool command_not_run(int status) { return status == -1 || status == 126 || status == 127; }

// Names the command that could not be run on line 1 (the default one as
// the shell expands it), cut to fit the line, and waits for a key.
void show_not_run(const char* command) {
  std::string shown = command;
  if (command == DEFAULT_EDITOR_COMMAND) {
    const char* visual = std::getenv("VISUAL");
    const char* editor = std::getenv("EDITOR");
    shown = std::string(visual != nullptr && *visual ? visual : editor != nullptr && *editor ? editor : "vi") + " TMP";
  }
  size_t n = 0;
  while (n < shown.size()) {
    const size_t size = sjis_lead(static_cast<uint8_t>(shown[n])) && n + 1 < shown.size() ? 2 : 1;
    if (n + size > NOT_RUN_SHOWN_MAX) break;
    n += size;
  }
  go_to(1, 1);
  write_string("[");
  write_text(shown.substr(0, n).c_str());
  write_string(CANNOT_RUN_END);
  read_key();
}

}  // namespace

namespace {

// The record handed to the editor and, when the editor saved the exchange
// file, replaced by what it holds: true when the file is done with (stored,
// not saved, not written), false when it keeps text the user may want (it
// was refused or could not be read).
bool hand_over(note_db* db) {
  if (!write_exchange()) return true;
  file_time before{};
  int fd = open_exchange();
  if (fd < 0) return fd == -1;
  const int stamped = dos_file_time(fd, &before);
  dos_close(fd);
  if (stamped != 1) return true;
  // A save right after the file was written must still change its stamp.
  file_time_settle(before);

  const char* command = editor_command != nullptr ? editor_command : DEFAULT_EDITOR_COMMAND;
  cursor_block();
  clear_screen();
  const int status = run_command(with_exchange_path(command).c_str());
  cursor_hide();
  if (command_not_run(status)) {
    // The shell says 127 for a command it cannot find and 126 for one it
    // cannot execute; -1: the shell itself did not start.
    show_not_run(command);
    return true;
  }

  fd = open_exchange();
  if (fd < 0) return fd == -1;
  file_time after{};
  if (dos_file_time(fd, &after) != 1 || same_file_time(before, after)) {
    dos_close(fd);
    return true;
  }
  if (!read_exchange(fd)) return false;
  // The delete works in rec_buffer and overwrites the fields read there.
  const char item = field_text(rec_fields[0])[0];
  const int32_t count = db->record_count;
  isambegin(db->database);  // the old version goes and the new comes in one unit
  note_delete_for_replace(db);
  build_record(item != '\0' ? item : ' ');
  int stored = note_add(db);
  const int error = isamerr;
  // The unit ends either way: a failed add puts the delete back too.
  if (isamend(db->database) != 1 && stored == 1) stored = -1;
  if (stored != 1) {
    const int cause = stored == 1 || error == 0 ? isamerr : error;
    // Only a unit that could not be put back leaves a database that takes
    // no further change: then the program ends, the text kept in the file.
    if (isam_unit_pending(db->database)) {
      isamerr = cause;
      isamperror();
      write_string(" CANNOT_ADD\r\n");
      fatal_exit();
    }
    // The database is as it was (the old version stored); the edited text
    // stays in the exchange file, named on line 1.
    db->record_count = count;
    tell_line_one(working_message(exchange, failure_cause_suffix(cause), std::string(isamerrmsg(cause)) + NOT_STORED_KEPT).c_str());
    return false;
  }
  if (taken_unmapped > 0) {
    go_to(1, 1);
    write_string(unmapped_note(taken_unmapped).c_str());
    write_string(PRESS_A_KEY);
    read_key();
  }
  return true;
}

}  // namespace

void edit_externally(browse_page* page) {
  exchange = working_file_of("TMP");
  if (exchange.dos.empty()) {
    tell_line_one(working_folder_refused(EXTERNAL_EDITOR_REFUSED).c_str());
    return;
  }
  if (hand_over(page->database)) dos_delete(exchange.dos.c_str());
}
