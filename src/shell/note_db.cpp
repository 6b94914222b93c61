// Note database handle: create, recognise, open and close note databases,
// read and add notes, and the header record's fields in place.
#include "shell/note_db.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "console/console.h"
#include "history/history.h"
#include "console/dialogs.h"
#include "notes/note_header.h"
#include "platform/files.h"
#include "platform/glyphs.h"
#include "platform/host_code.h"
#include "texts/texts.h"

char* rec_fields[4];
char rec_buffer[REC_BUFFER_SIZE];
btree_compare key_compare = nullptr;
int16_t page_rows = 0;

const char* const NOTE_FIELDS[] = {"Item", "Title", "Note", nullptr};

namespace {

const char* const TITLE_KEY[] = {"Title", nullptr};
const char HEADER_TITLE[] = "\x01";
const char HEADER_NOTE[] = "      0,N,      0,                 ";

// Seeks in the data file; a failure ends the program through the fatal exit.
void seek_or_die(note_db* self, int32_t offset) {
  if (dos_seek(isamdatafile(self->database), offset, DOS_SEEK_SET) != offset) fatal_exit();
}

void read_at(note_db* self, int32_t offset, char* buf, int n) {
  seek_or_die(self, offset);
  if (dos_read_exact(isamdatafile(self->database), buf, static_cast<size_t>(n)) < 0) fatal_exit();
}

void write_at(note_db* self, int32_t offset, const char* buf, int n) {
  seek_or_die(self, offset);
  if (dos_write_exact(isamdatafile(self->database), buf, static_cast<size_t>(n)) < 0) fatal_exit();
}

// A 7-character number with leading spaces.
int32_t parse7(const char* s) {
  char t[8];
  std::memcpy(t, s, 7);
  t[7] = 0;
  return static_cast<int32_t>(std::strtol(t, nullptr, 10));
}

// First entry of the Title index is the header record (note_header_find, as
// jevdb finds it): remember the cursor there and its record address, then
// step to the first note. False when that first record is no header record:
// its bytes are never taken for the header's fields.
bool locate_header(note_db* self) {
  int32_t address = 0;
  const int found = note_header_find(self->database, self->index, address);
  if (found == -1) std::exit(FATAL_EXIT_STATUS);
  if (found == 0) return false;
  cbtwhere(isamhandle(self->index), &self->header_block, &self->header_index);
  self->header_position = address;
  isamnext(self->database, self->index);
  return true;
}

bool ends_with_db(const char* s) {
  size_t n = std::strlen(s);
  if (n < 3) return false;
  const char* e = s + n - 3;
  return e[0] == '.' && (e[1] == 'D' || e[1] == 'd') && (e[2] == 'B' || e[2] == 'b');
}

}  // namespace

note_db* note_db_construct(note_db* self) {
  if (self == nullptr) {
    self = static_cast<note_db*>(std::malloc(sizeof(note_db)));
    if (self == nullptr) no_memory();
  }
  std::memset(self, 0, sizeof *self);
  return self;
}

void note_db_destroy(note_db* self, int flags) {
  if (self == nullptr) return;
  if (self->database != nullptr) note_close(self);
  if (flags & 1) std::free(self);
}

// The limits the messages below name.
static_assert(DB_NAME_MAX == 78 && ISAM_NAME_MAX == 1023);

const char* note_name_problem(const char* name) {
  if (name[0] == 0) return nullptr;  // no name: opening it says so
  if (name_has_stand_in(name)) return NO_SHIFT_JIS_FORM;
  // A current directory whose host name has no Shift-JIS form: no DOS path
  // reaches a file in it.
  if (name_has_stand_in(dos_absolute(name))) return PATH_NOT_IN_SHIFT_JIS;
  std::string host;
  if (!host_name_of(name, host)) return NAME_NOT_FOR_HOST;
  const size_t n = std::strlen(name) + (ends_with_db(name) ? 0 : 3);
  if (n > DB_NAME_MAX) return NAME_TOO_LONG;
  if (isamnamecheck(name) == ISAM_NAME_TOO_LONG) return PATH_TOO_LONG;
  return nullptr;
}

int note_kind_check(const char* name) {
  // The name buffers hold 80 bytes; DB_NAME_MAX keeps every name that is
  // let in below that.
  char path[80];
  size_t n = std::strlen(name);
  bool append = !ends_with_db(name);
  if (n + (append ? 3 : 0) > sizeof path - 1) return 0xFF;
  std::memcpy(path, name, n + 1);
  if (append) std::strcat(path, ".DB");
  // As the record manager opens it: never through another user's link, never
  // a FIFO or a device.
  int fd = dos_open_own(path, DOS_READ);
  if (fd < 0) return 0xFF;
  unsigned char head[40] = {};
  long got = dos_read(fd, head, sizeof head);
  dos_close(fd);
  if (got < 35) return 0;
  return head[34];
}

int note_create(note_db* self, const char* name, char letter) {
  // A name the files cannot take is refused before anything is created.
  if (const char* why = note_name_problem(name)) {
    write_string(why);
    write_string("\r\n");
    return 0;
  }
  char path[80];
  std::snprintf(path, sizeof path, "%s", name);
  for (size_t i = 0; path[i] != 0; ++i) {
    auto c = static_cast<unsigned char>(path[i]);
    if (sjis_lead(c) && path[i + 1] != 0) {
      ++i;
      continue;
    }
    if (c >= 'a' && c <= 'z') path[i] = static_cast<char>(c - 32);
  }
  if (std::strstr(path, ".DB") == nullptr && std::strlen(path) + 3 < sizeof path) std::strcat(path, ".DB");
  int probe = dos_open_own(path, DOS_READ);
  if (probe >= 0) dos_close(probe);
  if (probe >= 0 || probe == DOS_REFUSED) {
    write_string(DB_EXISTS);
    return 0;
  }
  key_compare = letter == 'N' ? exact_compare : nullptr;
  isam_db* db = isamcreate(path, NOTE_BLOCK_SIZE, NOTE_FIELDS, key_compare);
  if (db == nullptr && isam_name_taken == 1) {
    write_string(DB_EXISTS);
    return 0;
  }
  if (db == nullptr && isam_name_taken == 2) {
    // The index file's name is taken (a file or a link of it): nothing is
    // made, and the message names that file.
    std::string data, index;
    isamfilenames(path, data, index);
    const size_t slash = index.rfind('\\');
    write_string("[");
    write_text(index.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
    write_string(IDX_EXISTS);
    return 0;
  }
  if (db == nullptr) {
    write_string(INDEX_NOT_MADE);
    return 0;
  }
  if (isamcreateindex(db, "Title", TITLE_KEY, rec_buffer, key_compare) < 0) {
    isamclose(db);
    write_string(INDEX_NOT_MADE);
    return 0;
  }
  self->database = db;
  self->index = isamindex(db, "Title");
  rec_fields[0] = const_cast<char*>(" ");
  rec_fields[1] = const_cast<char*>(HEADER_TITLE);
  rec_fields[2] = const_cast<char*>(HEADER_NOTE);
  rec_fields[3] = nullptr;
  if (isamadd(db, self->index, rec_fields) != 1) {
    write_string(HEADER_NOT_ADDED);
    fatal_exit();
  }
  self->record_count = 0;
  if (!locate_header(self)) fatal_exit();
  note_write_case(self, letter);
  note_close(self);
  return 1;
}

bool note_units_forced = false;
int note_history_days = 0;
std::string note_history_problem;

namespace {

// The Title and Note a replace deletes (note_delete_for_replace), read
// before the delete.
std::string replaced_title;
std::string replaced_note;
bool replaced_known = false;

// Opens the history beside the open database, made with the data file's
// own permission bits; one that cannot be used leaves the database without
// one, and note_history_problem says why.
void note_history_attach(note_db* self) {
  note_history_problem.clear();
  self->hist = nullptr;
  self->replacing = false;
  if (note_history_days < 0) return;
  struct stat st{};
  const int mode = ::fstat(isamdatafile(self->database), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  const int saved = isamerr;
  self->hist = history_open(isamdataname(self->database), mode, false, note_history_problem);
  if (self->hist != nullptr) {
    history_force(self->hist, note_units_forced ? 1 : 0);
    if (note_history_days > 0) history_prune(self->hist, note_history_days);
  }
  isamerr = saved;
}

}  // namespace

note_run::note_run(note_db* d) : db(d) {
  if (db != nullptr && db->database != nullptr && note_units_forced) {
    if (db->hist != nullptr) history_force(db->hist, 0);
    isamforce(db->database, 0);
  }
}

note_run::~note_run() { end(); }

int note_run::end() {
  note_db* d = db;
  db = nullptr;
  if (d == nullptr || d->database == nullptr || !note_units_forced) return 1;
  // The events first: the history is never behind its notebook on the disk.
  if (d->hist != nullptr && history_force(d->hist, 1) != 1) return -1;
  return isamforce(d->database, 1);
}

int note_open(note_db* self, const char* name, const char* index_name) {
  int kind = note_kind_check(name);
  if (kind == 'N') key_compare = exact_compare;
  else if (kind == 'S') key_compare = nullptr;
  else if (kind == 0xFF) return 102;
  else return 103;
  isam_db* db = isamopen(name, key_compare);
  if (db == nullptr) return 0;
  isam_index* index = isamindex(db, index_name);
  // Without its Title index (an index file that cannot be opened) the
  // database cannot be browsed: the record manager could not open it.
  if (index == nullptr) {
    isamclose(db);
    return 0;
  }
  isamforce(db, note_units_forced ? 1 : 0);
  self->database = db;
  self->index = index;
  // A database whose first record in Title order is no header record is no
  // note database the program can keep.
  if (!locate_header(self)) {
    note_close(self);
    return 103;
  }
  self->record_count = note_read_count(self);
  note_history_attach(self);
  return 1;
}

void note_close(note_db* self) {
  history_close(self->hist);
  self->hist = nullptr;
  self->replacing = false;
  if (self->database != nullptr) isamclose(self->database);
  self->database = nullptr;
  self->index = nullptr;
}

bool note_holds_file(const note_db* self, const host_file_id& file) {
  if (self->database == nullptr || !file.valid) return false;
  if (same_file(file, file_id_of_fd(isamdatafile(self->database)))) return true;
  const int index_fd = isamindexfile(self->database);
  if (index_fd >= 0 && same_file(file, file_id_of_fd(index_fd))) return true;
  // Without a descriptor to ask, the index file's own name.
  const char* index_name = isamindexname(self->database);
  return index_name != nullptr && same_file(file, file_id_of_path(index_name));
}

bool note_is_own_database(const note_db* self, const char* name) {
  std::string data, index;
  const int saved = isamerr;
  const bool named = isamfilenames(name, data, index);
  isamerr = saved;
  if (!named) return false;
  return note_holds_file(self, file_id_of_path(data.c_str())) || note_holds_file(self, file_id_of_path(index.c_str()));
}

int note_to_first(note_db* self) {
  isamfirst(self->database, self->index);
  return isamnext(self->database, self->index);
}

int note_read_current(note_db* self) {
  int length = 0;
  int r = isamreadrecord(self->database, self->index, rec_fields, rec_buffer, REC_BUFFER_SIZE, &length);
  self->record_length = static_cast<int16_t>(length);
  return r;
}

int note_add(note_db* self) {
  // The count and the record are one unit: the count never counts a record
  // that is not there.
  int32_t before = self->record_count;
  // The event is stored before the note: a replace's delete came first in
  // the same unit of the database, which is not committed yet.
  const bool change = self->replacing;
  self->replacing = false;
  if (self->hist != nullptr) {
    const char* title = rec_fields[1] != nullptr && rec_fields[1][0] != 0 ? rec_fields[1] : "\n";
    // A replace under another Title is the old note's delete and the new
    // one's add: the old Title's versions end with what it held.
    const bool renamed = change && replaced_known && replaced_title != title;
    // Both events of a rename are one unit of the history.
    int recorded = renamed ? history_begin(self->hist) : 1;
    if (renamed && recorded == 1)
      recorded = history_record(self->hist, HISTORY_DELETED, replaced_title.c_str(), replaced_note.c_str());
    if (recorded == 1)
      recorded = history_record(self->hist, change && !renamed ? HISTORY_CHANGED : HISTORY_ADDED, title, rec_fields[2]);
    if (renamed) {
      // A failed event keeps its own cause, not the abort's.
      const int error = isamerr;
      if (recorded != 1) isamabort(history_database(self->hist));
      const int ended = history_end(self->hist);
      if (recorded != 1) isamerr = error;
      else if (ended != 1) recorded = -1;
    }
    if (recorded != 1) {
      // Without its event the change is not made: a replace's delete goes
      // back with the unit it is in.
      const int error = isamerr;
      if (change) isamabort(self->database);
      isamerr = error;
      return -1;
    }
  }
  isambegin(self->database);
  self->record_count = before + 1;
  note_write_count(self, self->record_count);
  if (rec_fields[1] != nullptr && rec_fields[1][0] == 0) rec_fields[1] = const_cast<char*>("\n");
  int r = isamadd(self->database, self->index, rec_fields);
  if (r != 1) isamabort(self->database);
  const int error = isamerr;
  if (isamend(self->database) != 1) {
    self->record_count = before;
    if (r == 1) return -1;
    isamerr = error;
  }
  return r;
}

void note_delete_for_replace(note_db* self) {
  self->replacing = true;
  // The version that goes, for its event when the Title changes.
  replaced_known = self->hist != nullptr && note_read_current(self) == 1;
  if (replaced_known) {
    replaced_title = rec_fields[1] != nullptr ? rec_fields[1] : "";
    replaced_note = rec_fields[2] != nullptr ? rec_fields[2] : "";
  }
  isambegin(self->database);
  if (isamdelete(self->database, self->index, rec_buffer) != 1) {
    write_string(CANNOT_DEL);
    std::exit(FATAL_EXIT_STATUS);
  }
  self->record_count -= 1;
  note_write_count(self, self->record_count);
  if (isamend(self->database) != 1) {
    self->record_count += 1;
    write_string(CANNOT_DEL);
    std::exit(FATAL_EXIT_STATUS);
  }
}

int note_history_deleting(note_db* self) {
  if (self->hist == nullptr) return 1;
  if (note_read_current(self) != 1) return -1;
  return history_record(self->hist, HISTORY_DELETED, rec_fields[1], rec_fields[2]);
}

int note_is_header(note_db* self) {
  int32_t block = -1;
  int16_t slot = -1;
  cbtwhere(isamhandle(self->index), &block, &slot);
  return block == self->header_block && slot == self->header_index ? 1 : 0;
}

int32_t note_read_count(note_db* self) {
  long count = 0;
  if (!note_header_read_count(self->database, self->header_position, count)) fatal_exit();
  return static_cast<int32_t>(count);
}

void note_write_count(note_db* self, int32_t n) {
  if (!note_header_write_count(self->database, self->header_position, n)) fatal_exit();
}

void note_write_case(note_db* self, char letter) { write_at(self, self->header_position + NOTE_LETTER_OFFSET, &letter, 1); }

int32_t note_read_selected(note_db* self) {
  char text[7];
  read_at(self, self->header_position + NOTE_SELECTED_OFFSET, text, 7);
  return parse7(text);
}

void note_write_selected(note_db* self, int32_t n) {
  char text[24];
  std::snprintf(text, sizeof text, "%7lu", static_cast<unsigned long>(static_cast<uint32_t>(n)));
  write_at(self, self->header_position + NOTE_SELECTED_OFFSET, text, 7);
}

int16_t note_page_rows(note_db* self, int n) {
  if (n == -1) {
    page_rows = 1;
    return 1;
  }
  int32_t count = note_read_count(self);
  if (count == 0) return 0;
  return static_cast<int16_t>(count < n ? count : n);
}

namespace {

// The data file offset of the current record's Item byte (after its length
// word).
int32_t item_offset(note_db* self) {
  int32_t address = 0;
  if (cbtcurrent(isamhandle(self->index), &address) != 1) std::exit(FATAL_EXIT_STATUS);
  return address + 2;
}

}  // namespace

uint8_t note_read_selection(note_db* self) {
  const int32_t at = item_offset(self);
  const int fd = isamdatafile(self->database);
  uint8_t flag = 0;
  if (dos_seek(fd, at, DOS_SEEK_SET) != at || dos_read_exact(fd, &flag, 1) < 0) std::exit(FATAL_EXIT_STATUS);
  return flag;
}

uint8_t note_set_selection(note_db* self, const char* request) {
  const int32_t at = item_offset(self);
  int fd = isamdatafile(self->database);
  uint8_t flag;
  if (request[0] != 0) {
    flag = static_cast<uint8_t>(request[0]);
  } else {
    flag = note_read_selection(self) == 0x20 ? 0x0E : 0x20;
  }
  if (dos_seek(fd, at, DOS_SEEK_SET) != at) std::exit(FATAL_EXIT_STATUS);
  if (dos_write_exact(fd, &flag, 1) < 0) fatal_exit();
  return flag;
}

void note_save_mark(note_db* self) {
  isamsetmark(self->database, self->index, 2);
  int32_t address = 0;
  self->mark_address = cbtcurrent(isamhandle(self->index), &address) == 1 ? address : 0;
}

void note_go_mark(note_db* self) {
  if (self->mark_address == 0) return;
  // The index keeps the mark's place when records come and go; after its
  // own record is deleted it names the next one, or the end.
  isamsetmark(self->database, self->index, 0);
  int32_t address = 0;
  if (isamgomark(self->database, self->index, 2) == 1 && cbtcurrent(isamhandle(self->index), &address) == 1 &&
      address == self->mark_address)
    return;
  self->mark_address = 0;
  isamgomark(self->database, self->index, 0);
}
