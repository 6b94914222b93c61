// jevdb: the storage engine's command-line utility for note databases and any
// other database of the engine: create, index, add, delete, list, check, stat.
//
// Field values are raw bytes (Shift-JIS in note databases), one record a line
// with values separated by TAB. Messages are UTF-8. Exit status: 0 success,
// 1 a failed operation or a fault found by check, 2 a usage error.
#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/signals.h"
#include "storage/isam/isam_internal.h"
#include "storage/verify/db_check.h"

namespace {

const char USAGE[] =
    "usage: jevdb [-x] COMMAND DB ...\n"
    "  create DB FIELD...        create a database with these fields\n"
    "  index DB INDEX FIELD...   create an index on these key fields\n"
    "  add DB INDEX              add records from standard input (values separated by TAB)\n"
    "  delete DB INDEX           delete the records whose keys are read from standard input\n"
    "  list DB INDEX             write every record in index order (\"Physical Index\": file order)\n"
    "  check DB                  verify the index file and the data file\n"
    "  stat DB                   blocks, free blocks, height, entries, records, free space\n"
    "  -x                        exact (case-sensitive) key comparison\n"
    "Note databases whose case letter is N use the exact comparison by themselves.\n";

bool g_exact = false;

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

int fail(const std::string& what) {
  std::fprintf(stderr, "jevdb: %s: %s (error %d)\n", what.c_str(), utf8(isamerrmsg(isamerr)).c_str(), isamerr);
  return 1;
}

int usage() {
  std::fputs(USAGE, stderr);
  return 2;
}

// A note database: the fields Item, Title and Note, and as first record the
// header record (Title the single byte 0x01). Its case letter (byte 34), or 0
// when the file is no note database.
int note_case_letter(const char* name) {
  std::string path;
  if (!isam_data_file_name(name, path)) return 0;
  int fd = dos_open(path.c_str(), DOS_READ);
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

// A note database keeps its number of notes in its header record (7
// characters at byte 26 of the data file); adding and deleting keep it true.
constexpr int32_t NOTE_COUNT_AT = 26;

bool adjust_note_count(isam_db* db, int delta) {
  int fd = isamdatafile(db);
  char text[8] = {};
  if (dos_seek(fd, NOTE_COUNT_AT, DOS_SEEK_SET) != NOTE_COUNT_AT || dos_read_exact(fd, text, 7) < 0) return false;
  long count = std::strtol(text, nullptr, 10) + delta;
  if (count < 0) count = 0;
  if (count > 9999999) count = 9999999;
  char out[24];
  std::snprintf(out, sizeof out, "%7ld", count);
  return dos_seek(fd, NOTE_COUNT_AT, DOS_SEEK_SET) == NOTE_COUNT_AT && dos_write_exact(fd, out, 7) == 1;
}

// Splits a line at TAB characters.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

// Reads one line of standard input without its line end (CR LF or LF).
bool read_line(std::string& line) {
  if (!std::getline(std::cin, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

struct open_db {
  isam_db* db = nullptr;
  isam_index* index = nullptr;
  bool note = false;  // a note database: its header record counts the notes
  ~open_db() {
    if (db != nullptr) isamclose(db);
  }
};

int open_with_index(open_db& o, const char* name, const char* index) {
  o.db = isamopen(name, comparison_for(name));
  if (o.db == nullptr) return fail(std::string("cannot open ") + name);
  o.note = note_case_letter(name) != 0;
  if (index != nullptr) {
    o.index = isamindex(o.db, index);
    if (o.index == nullptr) return fail(std::string("no index ") + index);
  }
  return 0;
}

int cmd_create(int argc, char** argv) {
  if (argc < 2) return usage();
  std::vector<const char*> fields(argv + 1, argv + argc);
  fields.push_back(nullptr);
  isam_db* db = isamcreate(argv[0], 512, fields.data(), g_exact ? exact_compare : nullptr);
  if (db == nullptr) return fail(std::string("cannot create ") + argv[0]);
  return isamclose(db) == 1 ? 0 : fail("close");
}

int cmd_index(int argc, char** argv) {
  if (argc < 3) return usage();
  open_db o;
  if (int r = open_with_index(o, argv[0], nullptr)) return r;
  std::vector<const char*> fields(argv + 2, argv + argc);
  fields.push_back(nullptr);
  std::vector<char> buffer(32768);
  if (isamcreateindex(o.db, argv[1], fields.data(), buffer.data(), comparison_for(argv[0])) != 1)
    return fail(std::string("cannot create index ") + argv[1]);
  return isamflush(o.db) == 1 ? 0 : fail("flush");
}

int cmd_add(int argc, char** argv) {
  if (argc != 2) return usage();
  open_db o;
  if (int r = open_with_index(o, argv[0], argv[1])) return r;
  int n = o.db->field_count;
  int status = 0;
  std::string line;
  for (long number = 1; !interrupted() && read_line(line); ++number) {
    std::vector<std::string> values = split_tabs(line);
    if (static_cast<int>(values.size()) > n) {
      std::fprintf(stderr, "jevdb: line %ld: %zu values for %d fields, skipped\n", number, values.size(), n);
      status = 1;
      continue;
    }
    values.resize(static_cast<size_t>(n));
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
    if (isamadd(o.db, o.index, ptrs.data()) != 1) {
      fail("line " + std::to_string(number));
      status = 1;
      continue;
    }
    if (o.note && !adjust_note_count(o.db, 1)) return fail("the note count cannot be written");
    if (isamflush(o.db) != 1) return fail("flush");
  }
  return status;
}

int cmd_delete(int argc, char** argv) {
  if (argc != 2) return usage();
  open_db o;
  if (int r = open_with_index(o, argv[0], argv[1])) return r;
  std::vector<char> buffer(32768);
  int status = 0;
  std::string line;
  for (long number = 1; !interrupted() && read_line(line); ++number) {
    std::vector<std::string> keys = split_tabs(line);
    keys.resize(static_cast<size_t>(o.index->key_count));
    std::vector<const char*> ptrs;
    for (const auto& k : keys) ptrs.push_back(k.c_str());
    int r = isamfind(o.db, o.index, ptrs.data());
    if (r == -1) return fail("line " + std::to_string(number));
    if (r != 2) {
      std::fprintf(stderr, "jevdb: line %ld: key not found\n", number);
      status = 1;
      continue;
    }
    if (isamdelete(o.db, o.index, buffer.data()) != 1) return fail("line " + std::to_string(number));
    if (o.note && !adjust_note_count(o.db, -1)) return fail("the note count cannot be written");
    if (isamflush(o.db) != 1) return fail("flush");
  }
  return status;
}

int cmd_list(int argc, char** argv) {
  if (argc != 2) return usage();
  open_db o;
  if (int r = open_with_index(o, argv[0], argv[1])) return r;
  std::vector<char> buffer(32768);
  std::vector<char*> values(static_cast<size_t>(o.db->field_count) + 1);
  int r = isamfirst(o.db, o.index);
  for (; r == 1 && !interrupted(); r = isamnext(o.db, o.index)) {
    int len = 0;
    if (isamreclen(o.db, o.index, &len) != 1) return fail("read");
    if (isamread(o.db, o.index, values.data(), buffer.data(), static_cast<int>(buffer.size())) != 1)
      return fail("read");
    std::string out;
    for (int i = 0; i < o.db->field_count; ++i) {
      if (i > 0) out += '\t';
      if (values[static_cast<size_t>(i)] != nullptr) out += values[static_cast<size_t>(i)];
    }
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  if (r == -1) return fail("walk");
  return 0;
}

int cmd_check(int argc, char** argv) {
  if (argc != 1) return usage();
  open_db o;
  if (int r = open_with_index(o, argv[0], nullptr)) return r;
  db_check_result result = db_check(o.db);
  for (const auto& fault : result.faults) std::printf("%s\n", fault.c_str());
  if (result.faults.empty()) std::printf("ok: %ld records, %ld free chunks\n", result.stats.records, result.stats.free_chunks);
  return result.faults.empty() ? 0 : 1;
}

int cmd_stat(int argc, char** argv) {
  if (argc != 1) return usage();
  open_db o;
  if (int r = open_with_index(o, argv[0], nullptr)) return r;
  db_check_result result = db_check(o.db);
  const db_stats& s = result.stats;
  std::printf("blocks       %ld\n", s.blocks);
  std::printf("free blocks  %ld\n", s.free_blocks);
  std::printf("height       %d\n", s.height);
  std::printf("entries      %ld\n", s.entries);
  std::printf("records      %ld\n", s.records);
  std::printf("free chunks  %ld (%ld bytes)\n", s.free_chunks, s.free_bytes);
  for (const auto& fault : result.faults) std::printf("fault: %s\n", fault.c_str());
  return result.faults.empty() ? 0 : 1;
}

}  // namespace

int run(int argc, char** argv) {
  int i = 1;
  if (i < argc && std::strcmp(argv[i], "-x") == 0) {
    g_exact = true;
    ++i;
  }
  if (i + 1 >= argc) return usage();
  std::string cmd = argv[i];
  int rest = argc - i - 1;
  char** args = argv + i + 1;
  if (cmd == "create") return cmd_create(rest, args);
  if (cmd == "index") return cmd_index(rest, args);
  if (cmd == "add") return cmd_add(rest, args);
  if (cmd == "delete") return cmd_delete(rest, args);
  if (cmd == "list") return cmd_list(rest, args);
  if (cmd == "check") return cmd_check(rest, args);
  if (cmd == "stat") return cmd_stat(rest, args);
  return usage();
}

// SIGINT, SIGTERM, SIGHUP and SIGQUIT end a run between two records (or
// input lines): the command closes its database as on any other end, and
// the exit status is 128 + the signal.
int main(int argc, char** argv) {
  signals_install(signal_hooks{nullptr, nullptr}, false);
  const int status = run(argc, argv);
  if (const int sig = signals_pending()) return 128 + sig;
  return status;
}
