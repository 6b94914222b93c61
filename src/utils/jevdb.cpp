// jevdb: the storage engine's command-line utility for note databases and any
// other database of the engine: create, index, add, delete, list, find, dump,
// load, check, stat.
//
// Field values are raw bytes (Shift-JIS in note databases), or UTF-8 with
// --utf8, one record a line with values separated by TAB and TAB, LF, CR and
// backslash escaped (utils/jevdb/record_text.h). Messages are UTF-8. Exit
// status: 0 success, 1 a failed operation, a fault found by check or no
// record found by find, 2 a usage error.
#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/host_code.h"
#include "platform/signals.h"
#include "history/history.h"
#include "notes/note_header.h"
#include "storage/isam/isam.h"
#include "storage/verify/db_check.h"
#include "utils/jevdb/dump.h"
#include "utils/jevdb/list.h"
#include "utils/jevdb/history_cmd.h"
#include "utils/jevdb/record_text.h"
#include "utils/jevdb/make_db.h"
#include "utils/jevdb/salvage.h"

namespace {

const char USAGE[] =
    "usage: jevdb [-x] [--utf8] [--sync] COMMAND DB ...\n"
    "       jevdb --help | --version\n"
    "  create DB FIELD...        create a database with these fields\n"
    "  index DB INDEX FIELD...   create an index on these key fields\n"
    "  add DB INDEX              add records from standard input (values separated by TAB)\n"
    "  delete DB INDEX           delete the records whose keys are read from standard input\n"
    "  list DB INDEX             write every record in index order (\"Physical Index\": file order)\n"
    "  find DB INDEX KEY...      write the records whose key equals the KEY values, in index order\n"
    "  find --prefix DB INDEX KEY...  the records whose key starts with the KEY values\n"
    "  dump DB                   write the whole database as text: fields, indexes, records\n"
    "  load NEW                  make the new database NEW from a dump read from standard input\n"
    "  check [-v] DB             verify the index file and the data file (-v: where the code found each failure)\n"
    "  salvage DB NEW            make the new database NEW from every sound record of a damaged DB\n"
    "  stat DB                   blocks, free blocks, height, entries, records, free space\n"
    "  history DB [TITLE]        write the events of the note database's history (of one Title)\n"
    "  restore DB TIME TITLE     store the version of TITLE that the event at TIME keeps as the note\n"
    "  dump --history DB, load --history NEW   the history too, after the records\n"
    "  -x                        exact (case-sensitive) key comparison\n"
    "  --utf8                    values are UTF-8 text on input and output (Shift-JIS in the database)\n"
    "  --sync                    add, delete: every line on the disk before the next is read\n"
    "  --no-history              add, delete, load, restore: record no events in the history\n"
    "One record a line; inside a value TAB, LF, CR and backslash are written \\t \\n \\r \\\\,\n"
    "and \\xHH stands for the byte HH.\n"
    "Note databases whose case letter is N use the exact comparison by themselves.\n";

bool g_exact = false;
bool g_utf8 = false;
bool g_sync = false;  // --sync: every input line of add and delete on the disk before the next
bool g_verbose = false;  // check -v: where the code found the failures behind the faults
bool g_no_history = false;  // --no-history: a note database's changes record no events

// A terminating signal came: the loops stop between two records.
bool interrupted() { return signals_pending() != 0; }

// isamerrmsg is Shift-JIS; the utility speaks UTF-8.
std::string utf8(const char* sjis) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return sjis;
  std::string in = sjis, out(in.size() * 3 + 4, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}

// what may quote names and input (an index name from a dump): its control
// bytes are written \xHH.
// The record manager's message is followed by the failure's cause when it
// has one (a full disk, a file that may not be written, a device error, a
// damaged file with the place in the code that found it).
// What failed, the record manager's message (with its cause) and its number.
int fail_as(const std::string& what, const std::string& message, int code) {
  std::fprintf(stderr, "jevdb: %s: %s (error %d)\n", shown_text(what).c_str(), utf8(message.c_str()).c_str(), code);
  return 1;
}

int fail(const std::string& what) { return fail_as(what, isamfailmsg(isamerr), isamerr); }

// A history problem or a restore's refusal, on standard error.
void warn(const std::string& text) { std::fprintf(stderr, "jevdb: %s\n", utf8(text.c_str()).c_str()); }

int usage() {
  std::fputs(USAGE, stderr);
  return 2;
}

// A line of standard input that cannot be taken: reported, the run goes on.
void skip_line(long number, const std::string& why) {
  std::fprintf(stderr, "jevdb: line %ld: %s, skipped\n", number, shown_text(why).c_str());
}

// A note database: the fields Item, Title and Note, and as first record the
// header record (Title the single byte 0x01). Its case letter (byte 34), or 0
// when the file is no note database.
int note_case_letter(const char* name) {
  std::string path, index_path;
  if (!isamfilenames(name, path, index_path)) return 0;
  int fd = dos_open_own(path.c_str(), DOS_READ);  // as the record manager opens it
  if (fd < 0) return 0;
  uint8_t h[40] = {};
  long got = dos_read(fd, h, sizeof h);
  dos_close(fd);
  static const char NOTE_HEADER[] = "\x10\x00\x03\x00Item\0Title\0Note\0";
  bool note_db = got >= 35 && std::memcmp(h, NOTE_HEADER, 20) == 0 && h[22] != 0 && h[23] == 0 &&
                 h[24] == 0x01 && h[25] == 0;
  return note_db ? h[34] : 0;
}

// The comparison a database's indexes use: exact for -x and for note
// databases with case letter N, else the engine's default.
btree_compare comparison_for(const char* name) {
  if (g_exact) return exact_compare;
  return note_case_letter(name) == 'N' ? exact_compare : nullptr;
}

// A note database keeps its number of notes in its header record, the
// record at header (notes/note_header.h); adding and deleting keep it true.
// The count is read once per run and kept in memory (count, -1 until read),
// written through on every change; a run stops at the first unit that
// fails, so the file never holds another count meanwhile.
bool adjust_note_count(isam_db* db, int32_t header, int delta, long& count) {
  if (count < 0 && !note_header_read_count(db, header, count)) return false;
  long next = count + delta;
  if (next < 0) next = 0;
  if (next > 9999999) next = 9999999;
  if (!note_header_write_count(db, header, next)) return false;
  count = next;
  return true;
}

// Reads one line of standard input without its line end (CR LF or LF).
// Standard input is read in large blocks.
bool read_line(std::string& line) {
  static std::vector<char> block(1 << 16);
  static size_t at = 0, end = 0;
  static bool eof = false;
  line.clear();
  for (;;) {
    if (at == end) {
      if (eof) return !line.empty();
      ssize_t r = ::read(0, block.data(), block.size());
      if (r < 0 && errno == EINTR) {
        if (interrupted()) return false;
        continue;
      }
      if (r <= 0) {
        eof = true;
        continue;
      }
      at = 0;
      end = static_cast<size_t>(r);
    }
    const char* from = block.data() + at;
    const auto* nl = static_cast<const char*>(std::memchr(from, '\n', end - at));
    if (nl == nullptr) {
      line.append(from, end - at);
      at = end;
      continue;
    }
    line.append(from, static_cast<size_t>(nl - from));
    at += static_cast<size_t>(nl - from) + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }
}

// The input lines of add and delete as units of the record manager: lines
// grouped so that a kill leaves the records of exactly a prefix of the
// lines; with --sync every line is a unit of its own, on the disk before the
// next is read. At the end of the run everything is forced to the disk.
struct line_units {
  isam_db* db = nullptr;
  long first = 0;  // the open unit's first line, 0 when none is open
  long last = 0;
  const char* verb = "stored";  // what the lines of a unit rolled back are not
  static constexpr long GROUP = 1000;

  // Before the work of a line.
  history* hist = nullptr;  // the events of the lines go in a unit of their own, committed first
  void start(long number) {
    if (first == 0 && isambegin(db) == 1) {
      first = number;
      if (hist != nullptr) history_begin(hist);
    }
    last = number;
  }
  // Commits the open unit: 1, or -1 when it was rolled back (reported).
  int commit() {
    if (first == 0) return 1;
    const long from = first;
    first = 0;
    // The lines' changes are kept only when their events are: a history that
    // cannot take them rolls the group back, and its failure is the one told.
    if (hist != nullptr && history_end(hist) != 1) {
      const int code = isamerr;
      const std::string message = isamfailmsg(code);
      isamabort(db);
      isamend(db);
      fail_as("lines " + std::to_string(from) + " to " + std::to_string(last) + " are not " + verb, message, code);
      return -1;
    }
    if (isamend(db) == 1) return 1;
    fail("lines " + std::to_string(from) + " to " + std::to_string(last) + " are not " + verb);
    return -1;
  }
  // After the work of a line.
  int done() { return g_sync || last - first + 1 >= GROUP ? commit() : 1; }
  // The end of the run: 0, or 1 when the last unit or the forcing failed.
  int finish() {
    if (commit() < 0) return 1;
    if (hist != nullptr && history_force(hist, 1) != 1) return fail("the history cannot be forced to the disk");
    return isamforce(db, 1) == 1 ? 0 : fail("the files cannot be forced to the disk");
  }
};

struct open_db {
  isam_db* db = nullptr;
  isam_index* index = nullptr;
  bool note = false;  // a note database: its header record counts the notes
  int32_t header = 0;  // that header record's address
  long note_count = -1;  // that count while the run changes it, -1 until read
  btree_compare compare = nullptr;  // the comparison it was opened with
  history* hist = nullptr;  // a note database's history while add or delete changes it
  ~open_db() {
    history_close(hist);
    if (db != nullptr) isamclose(db);
  }
};

// A database that could not be opened or created: held by another process,
// or the record manager's error.
int open_failure(const char* what, const char* name) {
  if (isam_journal_problem != ISAM_JOURNAL_SOUND) {
    std::fprintf(stderr, "%s\n", isamjournalmessage(name).c_str());
    return 1;
  }
  if (isam_file_refused != 0) {
    std::fprintf(stderr, "jevdb: %s%s: its %s file is another user's link, a link to another user's file or no plain file; it is not opened\n",
                 what, shown_text(name).c_str(), isam_file_refused == 1 ? "data" : "index");
    return 1;
  }
  if (!isam_in_use) return fail(std::string(what) + name);
  std::fprintf(stderr, "%s: in use by another process%s\n", name, holder_text().c_str());
  return 1;
}

// Whether the open database is a note database (the fields Item, Title and
// Note, and a Title index whose first record is a header record), and where
// its header record is: found as the program finds it, wherever it lies in
// the data file. A header that cannot be read fails a writer; a reader (a
// check of damaged files) goes on without it.
int find_note_header(open_db& o, bool reading = false) {
  o.note = false;
  o.header = 0;
  isam_index* title = isamindex(o.db, "Title");
  if (title == nullptr || isamfieldcount(o.db) != 3 || std::strcmp(isamfieldname(o.db, 0), "Item") != 0 ||
      std::strcmp(isamfieldname(o.db, 1), "Title") != 0 || std::strcmp(isamfieldname(o.db, 2), "Note") != 0)
    return 0;
  const int found = note_header_find(o.db, title, o.header);
  if (found == -1 && !reading) return fail("the header record cannot be read");
  o.note = found == 1;
  return 0;
}

// The comparison the open database asks for: a note database's case letter
// N compares exactly (also when its header record is not the first record
// of the file, where comparison_for looks).
btree_compare wanted_compare(const open_db& o) {
  if (g_exact || !o.note) return o.compare;
  return note_header_letter(o.db, o.header) == 'N' ? exact_compare : nullptr;
}

// Opens for writing, or with reading for reading only (a shared lock).
int open_with_index(open_db& o, const char* name, const char* index, bool reading = false) {
  o.compare = comparison_for(name);
  o.db = reading ? isamopenread(name, o.compare) : isamopen(name, o.compare);
  if (o.db == nullptr) return open_failure("cannot open ", name);
  // A reader goes on without a journal it may not use, and says so.
  if (isam_journal_problem != ISAM_JOURNAL_SOUND) std::fprintf(stderr, "%s\n", isamjournalmessage(name).c_str());
  if (int r = find_note_header(o, reading)) return r;
  if (const btree_compare wanted = wanted_compare(o); wanted != o.compare) {
    const int closed = isamclose(o.db);
    o.db = nullptr;
    if (closed != 1) return fail("close");
    o.compare = wanted;
    o.db = reading ? isamopenread(name, o.compare) : isamopen(name, o.compare);
    if (o.db == nullptr) return open_failure("cannot open ", name);
    if (int r = find_note_header(o, reading)) return r;
  }
  if (index != nullptr) {
    o.index = isamindex(o.db, index);
    if (o.index == nullptr) return fail(std::string("no index ") + index);
  }
  return 0;
}

// add and delete keep a note database's count in its header record, found
// through the Title index: a file that begins as a note database but whose
// Title index does not begin with its header record would get the count
// written into the wrong place, so it is refused (check tells more).
int refuse_lost_header(const open_db& o, const char* name) {
  if (o.note || note_case_letter(name) == 0) return 0;
  std::fprintf(stderr,
               "jevdb: %s: a note database whose first record in Title order is no header record: its count cannot be "
               "kept; nothing changed (see jevdb check)\n",
               shown_text(name).c_str());
  return 1;
}

// The values of line number of standard input; with --utf8 a byte order mark
// at the start of the input (as some editors write one) is dropped.
bool line_record(std::string_view line, long number, std::vector<std::string>& values, std::string& error) {
  if (g_utf8 && number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
  return text_record(line, g_utf8, values, error);
}

// The lines of list and find, gathered in one buffer and written to
// standard output in large pieces; what is gathered is written when the
// command ends, however it ends.
struct record_output {
  std::string buffer;
  std::vector<std::string_view> parts;
  ~record_output() { flush(); }
  void flush() {
    if (!buffer.empty()) std::fwrite(buffer.data(), 1, buffer.size(), stdout);
    buffer.clear();
  }
  // Writes a record read into values as one line of text.
  void write(isam_db* db, char* const* values) {
    parts.clear();
    for (int i = 0; i < isamfieldcount(db); ++i) {
      const char* v = values[i];
      parts.emplace_back(v != nullptr ? v : "");
    }
    append_record_text(buffer, parts.data(), parts.size(), g_utf8);
    buffer += '\n';
    if (buffer.size() >= (1u << 16)) flush();
  }
};

// After a record was added to a database that was no note database: when
// that record made it one (its header record, first in the file), the count
// in the header becomes the number of notes in the file, every later add of
// the run counts, and the database is opened again when its case letter asks
// for another Title order than the one it was opened with (only the header's
// key is in the index yet, and it sorts first in both orders).
int take_new_header(open_db& o, const char* name, const char* index) {
  if (int r = find_note_header(o)) return r;
  if (!o.note) return 0;
  isam_index* physical = isamindex(o.db, "Physical Index");
  if (physical == nullptr) return fail("no index Physical Index");
  long records = 0;
  int r = isamfirst(o.db, physical);
  for (; r == 1; r = isamnext(o.db, physical)) ++records;
  if (r == -1) return fail("walk");
  if (!note_header_write_count(o.db, o.header, records - 1)) return fail("the note count cannot be written");
  if (wanted_compare(o) == o.compare) return 0;
  if (isamclose(o.db) != 1) {
    o.db = nullptr;
    return fail("close");
  }
  o.db = nullptr;
  o.index = nullptr;
  return open_with_index(o, name, index);
}

int cmd_create(int argc, char** argv) {
  if (argc < 2) return usage();
  // Creating over a database would empty it and lose every record: a name
  // whose files exist is refused (a database another process holds says so).
  std::string data, index;
  if (isamfilenames(argv[0], data, index) && (dos_file_exists(data.c_str()) || dos_file_exists(index.c_str()))) {
    isam_db* held = isamopenread(argv[0], nullptr);
    if (held == nullptr && isam_in_use) return open_failure("cannot create ", argv[0]);
    if (held != nullptr) isamclose(held);
  }
  if (database_name_taken(argv[0], "create")) return 1;
  std::vector<const char*> fields(argv + 1, argv + argc);
  fields.push_back(nullptr);
  isam_db* db = isamcreate(argv[0], 512, fields.data(), g_exact ? exact_compare : nullptr, static_cast<int>(dos_create_mode()));
  if (db == nullptr && isam_name_taken != 0 && database_name_taken(argv[0], "create")) return 1;
  if (db == nullptr) return open_failure("cannot create ", argv[0]);
  return isamclose(db) == 1 ? 0 : fail("close");
}

int cmd_index(int argc, char** argv) {
  if (argc < 3) return usage();
  open_db o;
  if (int r = open_with_index(o, argv[0], nullptr)) return r;
  std::vector<const char*> fields(argv + 2, argv + argc);
  fields.push_back(nullptr);
  std::vector<char> buffer(32768);
  // The index is one unit, forced to the disk at its end.
  isamforce(o.db, 1);
  if (isamcreateindex(o.db, argv[1], fields.data(), buffer.data(), comparison_for(argv[0])) != 1)
    return fail(std::string("cannot create index ") + argv[1]);
  if (isamflush(o.db) != 1) return fail("flush");
  return isamforce(o.db, 1) == 1 ? 0 : fail("the files cannot be forced to the disk");
}

int cmd_add(int argc, char** argv) {
  if (argc != 2) return usage();
  open_db o;
  if (int r = open_with_index(o, argv[0], argv[1])) return r;
  if (int r = refuse_lost_header(o, argv[0])) return r;
  int n = isamfieldcount(o.db);
  int status = 0;
  std::string line, error;
  std::vector<std::string> values;
  line_units units;
  units.db = o.db;
  units.hist = o.hist = o.note && !g_no_history ? jevdb_history_open(o.db, g_sync, warn) : nullptr;
  isamforce(o.db, g_sync ? 1 : 0);
  for (long number = 1; !interrupted() && read_line(line); ++number) {
    if (!line_record(line, number, values, error)) {
      skip_line(number, error);
      status = 1;
      continue;
    }
    if (static_cast<int>(values.size()) > n) {
      std::fprintf(stderr, "jevdb: line %ld: %zu values for %d fields, skipped\n", number, values.size(), n);
      status = 1;
      continue;
    }
    values.resize(static_cast<size_t>(n));
    // A note database never holds an empty Title key (it would sort before
    // the header record): an empty Title is stored as a line break, as jev
    // stores it.
    if (o.note && n == 3 && values[1].empty()) values[1] = "\n";
    size_t length = 0;
    bool has_zero = false;
    for (const auto& v : values) {
      length += v.size() + 1;
      has_zero = has_zero || v.find('\0') != std::string::npos;
    }
    if (has_zero) {
      std::fprintf(stderr, "jevdb: line %ld: a value holds a zero byte, skipped\n", number);
      status = 1;
      continue;
    }
    if (length > 32767) {
      std::fprintf(stderr, "jevdb: line %ld: record of %zu bytes is longer than 32767, skipped\n", number, length);
      status = 1;
      continue;
    }
    std::vector<const char*> ptrs;
    for (const auto& v : values) ptrs.push_back(v.c_str());
    units.start(number);
    if (o.hist != nullptr && history_record(o.hist, HISTORY_ADDED, ptrs[1], ptrs[2]) != 1) {
      // No note goes in without its event: the lines before it are kept.
      fail("line " + std::to_string(number) + ": the history");
      isamabort(o.db);
      units.commit();
      return 1;
    }
    if (isamadd(o.db, o.index, ptrs.data()) != 1) {
      fail("line " + std::to_string(number));
      // A record refused before anything was written leaves the unit whole.
      if (units.commit() < 0) return 1;
      status = 1;
      continue;
    }
    if (o.note && !adjust_note_count(o.db, o.header, 1, o.note_count)) {
      // The add goes back with its group, which is named as not stored: the
      // count stays true.
      fail("the note count cannot be written");
      isamabort(o.db);
      units.commit();
      return 1;
    }
    // Only a record of Title 0x01 can be a note database's header record;
    // the file is looked at when it is on the disk.
    if (!o.note && n == 3 && values[1] == "\x01") {
      if (units.commit() < 0) return 1;
      if (int r = take_new_header(o, argv[0], argv[1])) return r;
      units.db = o.db;
      isamforce(o.db, g_sync ? 1 : 0);
    }
    if (units.done() < 0) return 1;
  }
  if (int r = units.finish()) return r;
  return status;
}

int cmd_delete(int argc, char** argv) {
  if (argc != 2) return usage();
  open_db o;
  if (int r = open_with_index(o, argv[0], argv[1])) return r;
  if (int r = refuse_lost_header(o, argv[0])) return r;
  std::vector<char> buffer(32768);
  int status = 0;
  std::string line, error;
  std::vector<std::string> keys;
  line_units units;
  units.db = o.db;
  units.verb = "deleted";
  units.hist = o.hist = o.note && !g_no_history ? jevdb_history_open(o.db, g_sync, warn) : nullptr;
  isamforce(o.db, g_sync ? 1 : 0);
  // A line whose key cannot be looked up ends the run: the deletes of its
  // group before it are committed (the failure changed nothing), or, when
  // the commit fails, the group's lines are named as not deleted; no delete
  // is ever dropped unsaid.
  const auto stop = [&](long number) {
    fail("line " + std::to_string(number));
    units.commit();
    return 1;
  };
  for (long number = 1; !interrupted() && read_line(line); ++number) {
    if (!line_record(line, number, keys, error)) {
      skip_line(number, error);
      status = 1;
      continue;
    }
    keys.resize(static_cast<size_t>(isamkeycount(o.index)));
    std::vector<const char*> ptrs;
    for (const auto& k : keys) ptrs.push_back(k.c_str());
    int r = isamfind(o.db, o.index, ptrs.data());
    if (r == -1) return stop(number);
    if (r != 2) {
      std::fprintf(stderr, "jevdb: line %ld: key not found\n", number);
      status = 1;
      continue;
    }
    // A note database's header record is the program's own: without it jev
    // cannot open the database, and the count would go into another record.
    int32_t at = 0;
    if (o.note && cbtcurrent(isamhandle(o.index), &at) != 1) return stop(number);
    if (o.note && at == o.header) {
      std::fprintf(stderr,
                   "jevdb: line %ld: the header record of a note database (it counts the notes) is never deleted, "
                   "skipped\n",
                   number);
      status = 1;
      continue;
    }
    units.start(number);
    if (o.hist != nullptr && jevdb_history_deleting(o.db, o.index, o.hist) != 1) {
      // The note stays while its event cannot be stored.
      fail("line " + std::to_string(number) + ": the history");
      isamabort(o.db);
      units.commit();
      return 1;
    }
    if (isamdelete(o.db, o.index, buffer.data()) != 1) {
      // A record refused before anything was written leaves the unit whole.
      fail("line " + std::to_string(number));
      if (units.commit() < 0) return 1;
      status = 1;
      continue;
    }
    if (o.note && !adjust_note_count(o.db, o.header, -1, o.note_count)) {
      // The delete goes back with its group: the count stays true.
      fail("the note count cannot be written");
      isamabort(o.db);
      units.commit();
      return 1;
    }
    if (units.done() < 0) return 1;
  }
  if (int r = units.finish()) return r;
  return status;
}

// A data file larger than the read-ahead is listed through windows of this
// many bytes (utils/jevdb/list.h): a few reads of the whole file in large
// blocks instead of a read for every record.
constexpr size_t LIST_WINDOW = 64u << 20;

int cmd_list(int argc, char** argv) {
  if (argc != 2) return usage();
  open_db o;
  if (int r = open_with_index(o, argv[0], argv[1], true)) return r;
  std::vector<char> buffer(32768);
  std::vector<char*> values(static_cast<size_t>(isamfieldcount(o.db)) + 1);
  record_output out;
  isamreadahead(o.db);  // every record is read, in index order: from memory
  long skip = 0;  // records listed through the windows
  const int64_t length = dos_file_length(isamdatafile(o.db));
  if (isamindexnumber(o.index) != 0 && length > static_cast<int64_t>(ISAM_READ_AHEAD_MAX)) {
    const window_listing w = list_through_windows(o.db, o.index, LIST_WINDOW, [&](char* const* v) {
      if (interrupted()) return false;
      out.write(o.db, v);
      return true;
    });
    if (w.done) return 0;
    skip = w.listed;
  }
  // Record by record, from the first one the windows did not list.
  int r = isamfirst(o.db, o.index);
  for (; r == 1 && skip > 0; r = isamnext(o.db, o.index)) --skip;
  for (; r == 1 && !interrupted(); r = isamnext(o.db, o.index)) {
    if (isamread(o.db, o.index, values.data(), buffer.data(), static_cast<int>(buffer.size())) != 1)
      return fail("read");
    out.write(o.db, values.data());
  }
  out.flush();
  if (r == -1) return fail("walk");
  return 0;
}

// find [--prefix] DB INDEX KEY...: the records whose first key fields equal
// the KEY values (with --prefix: the last given one only has to start with
// its value), compared as the index compares, in index order.
int cmd_find(int argc, char** argv) {
  bool prefix = argc > 0 && std::strcmp(argv[0], "--prefix") == 0;
  if (prefix) --argc, ++argv;
  if (argc < 3) return usage();
  open_db o;
  if (int r = open_with_index(o, argv[0], argv[1], true)) return r;
  if (isamindexnumber(o.index) == 0) {
    std::fprintf(stderr, "jevdb: the Physical Index has no keys to find\n");
    return 2;
  }
  size_t given = static_cast<size_t>(argc - 2);
  if (given > static_cast<size_t>(isamkeycount(o.index))) {
    std::fprintf(stderr, "jevdb: index %s has %d key fields\n", argv[1], isamkeycount(o.index));
    return 2;
  }
  std::vector<std::string> keys(given);
  std::string error;
  for (size_t k = 0; k < given; ++k) {
    bool read = text_value(argv[2 + k], g_utf8, keys[k], error);
    if (read && keys[k].find('\0') != std::string::npos) {
      read = false;
      error = "a key holds a zero byte";
    }
    if (!read) {
      std::fprintf(stderr, "jevdb: key %zu: %s\n", k + 1, error.c_str());
      return 2;
    }
  }
  // The search key: the given values, then empty ones, which sort first.
  std::vector<std::string> search = keys;
  search.resize(static_cast<size_t>(isamkeycount(o.index)));
  std::vector<const char*> ptrs;
  for (const auto& k : search) ptrs.push_back(k.c_str());
  int r = isamfind(o.db, o.index, ptrs.data());
  if (r == -1) return fail("find");
  btree_compare compare = o.compare != nullptr ? o.compare : default_compare;
  std::vector<char> buffer(32768);
  std::vector<char*> values(static_cast<size_t>(isamfieldcount(o.db)) + 1);
  long found = 0;
  record_output out;
  for (r = isamstate(o.index); r == 1 && !interrupted(); r = isamnext(o.db, o.index)) {
    if (isamread(o.db, o.index, values.data(), buffer.data(), static_cast<int>(buffer.size())) != 1)
      return fail("read");
    bool match = true;
    for (size_t k = 0; k < given && match; ++k) {
      const char* v = values[static_cast<size_t>(isamkeyfield(o.index, static_cast<int>(k)))];
      std::string_view value = v != nullptr ? v : "";
      const std::string& key = keys[k];
      if (prefix && k + 1 == given) {
        if (value.size() < key.size()) {
          match = false;
          break;
        }
        value = value.substr(0, key.size());
      }
      match = compare(reinterpret_cast<const uint8_t*>(value.data()), static_cast<int16_t>(value.size()),
                      reinterpret_cast<const uint8_t*>(key.data()), static_cast<int16_t>(key.size())) == 0;
    }
    if (!match) break;
    out.write(o.db, values.data());
    ++found;
  }
  out.flush();
  if (r == -1) return fail("walk");
  return found > 0 ? 0 : 1;
}

bool g_history = false;  // dump, load: --history

// load --history: the records' part of the dump ends with its end line.
bool dump_part_line(std::string& line) {
  static bool ended = false;
  if (ended || !read_line(line)) return false;
  ended = line.rfind("end\t", 0) == 0;
  return true;
}

int cmd_dump(int argc, char** argv) {
  if (argc != 1) return usage();
  open_db o;
  if (int r = open_with_index(o, argv[0], nullptr, true)) return r;
  if (int r = dump_database(o.db, o.compare == exact_compare, g_utf8, fail)) return r;
  return g_history ? jevdb_dump_history(argv[0], g_utf8, fail, warn) : 0;
}

int cmd_history(int argc, char** argv) {
  if (argc != 1 && argc != 2) return usage();
  std::string title, error;
  if (argc == 2 && !text_value(argv[1], g_utf8, title, error)) {
    std::fprintf(stderr, "jevdb: the Title: %s\n", error.c_str());
    return 2;
  }
  return jevdb_history_list(argv[0], argc == 2 ? title.c_str() : nullptr, g_utf8, fail, warn);
}

int cmd_restore(int argc, char** argv) {
  if (argc != 3) return usage();
  return jevdb_restore(argv[0], argv[1], argv[2], g_utf8, g_sync, !g_no_history, comparison_for(argv[0]), fail, warn);
}

int cmd_load(int argc, char** argv) {
  if (argc != 1) return usage();
  bool exact = false;
  if (int r = load_database(argv[0], g_history ? dump_part_line : read_line, fail, exact)) return r;
  if ((g_history || !g_no_history) && note_case_letter(argv[0]) != 0)
    if (int r = jevdb_load_history(argv[0], g_history, read_line, fail, warn)) return r;
  // A note database whose case letter is N compares exactly by itself.
  if (exact && note_case_letter(argv[0]) != 'N')
    std::fprintf(stderr, "jevdb: %s: its indexes compare exactly: give -x to every command on it\n", argv[0]);
  return 0;
}

int cmd_salvage(int argc, char** argv) {
  if (argc != 2) return usage();
  salvage_result r;
  std::string fresh;
  program_name_of(argv[1], fresh);
  if (int status = salvage_database(argv[0], fresh.c_str(), comparison_for(argv[0]) == exact_compare, fail, r))
    return status;
  std::printf("salvage: %ld records recovered, %ld bytes skipped, %ld deleted records skipped, %ld doubtful records "
              "left out; %s\n",
              r.records, r.skipped_bytes, r.freed, r.doubtful,
              r.directory    ? "the indexes as in the index file"
              : r.note_title ? "the index file unreadable: the Title index of a note database"
                             : "the index file unreadable: no index");
  return 0;
}

// The open found the journal of a change that had not reached the files
// whole (the program that made it was killed or lost power) and undid it.
void report_rollback() {
  if (isam_rolled_back) std::printf("journal: an unfinished change was rolled back\n");
}

// A note database's own rules: its header record comes first in Title order
// (the program finds it there), and its count is the number of notes.
void check_note_header(isam_db* db, long records, std::vector<std::string>& faults) {
  isam_index* title = isamindex(db, "Title");
  if (title == nullptr) {
    faults.push_back("note database: no Title index");
    return;
  }
  int32_t header = 0;
  const int found = note_header_find(db, title, header);
  if (found == 0) {
    faults.push_back("note database: the header record is not the first in Title order");
    return;
  }
  long counted = 0;
  if (found != 1 || !note_header_read_count(db, header, counted)) {
    faults.push_back("note database: the header record cannot be read");
    return;
  }
  if (counted != records - 1)
    faults.push_back("note database: the header counts " + std::to_string(counted) + " notes, the file holds " +
                     std::to_string(records - 1));
}

// check -v: the places in the code that found the last failures of the
// record manager and of the B-tree engine (a damaged block, a read that
// failed), for a report of the fault.
void print_failure_sites() {
  const std::string manager = isamfailsite(), engine = btree_site_text(btree_error_site);
  if (!manager.empty()) std::printf("site: %s\n", manager.c_str());
  if (!engine.empty() && engine != manager) std::printf("site: %s (the B-tree engine's last failure)\n", engine.c_str());
}

int cmd_check(int argc, char** argv) {
  if (argc != 1) return usage();
  open_db o;
  if (int r = open_with_index(o, argv[0], nullptr, true)) return r;
  report_rollback();
  // A journal the open may not use is kept beside the files: it may hold a
  // unit that never reached them whole, and every writer refuses the
  // database while it is there.
  const std::string journal = isamjournalmessage(argv[0]);
  db_check_result result = db_check(o.db);
  if (result.faults.empty() && (o.note || note_case_letter(argv[0]) != 0))
    check_note_header(o.db, result.stats.records, result.faults);
  if (!journal.empty()) result.faults.push_back(journal + " (kept, not applied: the files may hold a change that did not finish)");
  for (const auto& fault : result.faults) std::printf("%s\n", shown_text(fault).c_str());
  if (result.faults.empty()) std::printf("ok: %ld records, %ld free chunks\n", result.stats.records, result.stats.free_chunks);
  else if (g_verbose) print_failure_sites();
  return result.faults.empty() ? 0 : 1;
}

int cmd_stat(int argc, char** argv) {
  if (argc != 1) return usage();
  open_db o;
  if (int r = open_with_index(o, argv[0], nullptr, true)) return r;
  report_rollback();
  db_check_result result = db_check(o.db);
  const db_stats& s = result.stats;
  std::printf("blocks       %ld\n", s.blocks);
  std::printf("free blocks  %ld\n", s.free_blocks);
  std::printf("height       %d\n", s.height);
  std::printf("entries      %ld\n", s.entries);
  std::printf("records      %ld\n", s.records);
  std::printf("free chunks  %ld (%ld bytes)\n", s.free_chunks, s.free_bytes);
  for (const auto& fault : result.faults) std::printf("fault: %s\n", shown_text(fault).c_str());
  return result.faults.empty() ? 0 : 1;
}

}  // namespace

int run(int argc, char** argv) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if (option == "--version") {
      std::puts("jevdb " JEV_VERSION);
      return 0;
    }
    if (option == "-x") {
      g_exact = true;
    } else if (option == "--utf8") {
      g_utf8 = true;
    } else if (option == "--sync") {
      g_sync = true;
    } else if (option == "--no-history") {
      g_no_history = true;
    } else {
      return usage();
    }
  }
  if (i + 1 >= argc) return usage();
  std::string cmd = argv[i];
  int rest = argc - i - 1;
  char** args = argv + i + 1;
  // --sync may also follow the command, and -v check.
  if (rest > 1 && std::strcmp(args[0], "--sync") == 0) {
    g_sync = true;
    --rest;
    ++args;
  }
  if (rest > 1 && cmd == "check" && std::strcmp(args[0], "-v") == 0) {
    g_verbose = true;
    --rest;
    ++args;
  }
  if (rest > 1 && std::strcmp(args[0], "--history") == 0 && (cmd == "dump" || cmd == "load")) {
    g_history = true;
    --rest;
    ++args;
  }
  // The database name comes in the host's charset; the storage engine's
  // names are the program's (Shift-JIS).
  std::string db_name;
  program_name_of(args[0], db_name);
  args[0] = db_name.data();
  if (cmd == "create") return cmd_create(rest, args);
  if (cmd == "index") return cmd_index(rest, args);
  if (cmd == "add") return cmd_add(rest, args);
  if (cmd == "delete") return cmd_delete(rest, args);
  if (cmd == "list") return cmd_list(rest, args);
  if (cmd == "find") return cmd_find(rest, args);
  if (cmd == "dump") return cmd_dump(rest, args);
  if (cmd == "load") return cmd_load(rest, args);
  if (cmd == "check") return cmd_check(rest, args);
  if (cmd == "salvage") return cmd_salvage(rest, args);
  if (cmd == "stat") return cmd_stat(rest, args);
  if (cmd == "history") return cmd_history(rest, args);
  if (cmd == "restore") return cmd_restore(rest, args);
  return usage();
}

// SIGINT, SIGTERM, SIGHUP and SIGQUIT end a run between two records (or
// input lines): the command closes its database as on any other end, and
// the exit status is 128 + the signal.
//
// Memory that cannot be had ends the run with "out of memory" and status 1:
// the databases the command had open are closed on the way out, each unit
// not ended dropped, as at any failure. When it runs out where no exception
// can go on (in a close on the way out), the run ends at once without
// closing, as after a kill: every completed unit is in the files, a commit
// cut short is put back by its journal at the next open.
namespace {

[[noreturn]] void out_of_memory() {
  std::fputs("jevdb: out of memory\n", stderr);
  std::_Exit(1);
}

[[noreturn]] void on_terminate() {
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
      out_of_memory();
    } catch (...) {
    }
  }
  std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(on_terminate);
  signals_install(signal_hooks{nullptr, nullptr}, false);
  int status;
  try {
    status = run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("jevdb: out of memory\n", stderr);
    return 1;
  }
  if (const int sig = signals_pending()) return 128 + sig;
  return status;
}
