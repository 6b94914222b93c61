// A whole database as text; see dump.h.
#include "utils/jevdb/dump.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "storage/isam/isam.h"
#include "utils/jevdb/make_db.h"
#include "utils/jevdb/record_text.h"

namespace {

// Turns an open database into lines of TAB-separated text and builds a new database from such
// lines. Dumping writes the head (encoding, fields, indexes), then walks the records and closes
// with their count. Loading runs the same order backwards: read_head collects the whole head
// before make_database creates anything, and read_records then adds records until the end line.
// The two readers share the line number and the parts of the current line, so the line that ends
// the head is the first one read_records handles.
constexpr int RECORD_BUFFER = 32768;
constexpr size_t RECORD_MAX = 32767;

void put_line(const std::vector<std::string_view>& parts, bool utf8) {
  std::string line = record_text(parts, utf8);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// what may quote the dump's text: its control bytes are written \xHH.
int message(long number, const std::string& what) {
  const std::string shown = shown_text(what);
  if (number > 0) {
    std::fprintf(stderr, "jevdb: dump line %ld: %s\n", number, shown.c_str());
  } else {
    std::fprintf(stderr, "jevdb: %s\n", shown.c_str());
  }
  return 1;
}

// The members name and keys are what make_database reads from each index, so they must keep these
// names.
struct index_plan {
  std::string name;
  bool exact;
  std::vector<std::string> keys;
};

// What a dump holds before its records.
struct dump_head {
  bool utf8 = false;
  std::vector<std::string> fields;
  std::vector<index_plan> indexes;
};

// The parts of the next line; false at the end of the input.
bool next_parts(dump_read_line read_line, bool utf8, long& number, std::vector<std::string>& parts,
                std::string& error) {
  std::string line;
  if (!read_line(line)) return false;
  ++number;
  // A line that cannot be decoded still counts as read: it returns true with parts empty and the
  // reason in error. A good line has at least one part, even when blank, so empty parts can only
  // mean a bad line.
  if (!text_record(line, utf8, parts, error)) parts.clear();
  return true;
}

}  // namespace

int dump_database(isam_db* db, bool exact, bool utf8, dump_fail fail) {
  if (isamindexname(db) == nullptr) {
    message(0, "the index file cannot be read: the dump holds no index");
  }
  put_line({"dump", "1", utf8 ? "utf-8" : "sjis"}, false);
  std::vector<std::string_view> parts = {"fields"};
  for (int i = 0; i < isamfieldcount(db); ++i) parts.emplace_back(isamfieldname(db, i));
  put_line(parts, utf8);
  std::vector<const isam_index*> indexes;
  isam_index* physical = nullptr;
  for (isam_index* ix = isamnextindex(db, nullptr); ix != nullptr; ix = isamnextindex(db, ix)) {
    if (isamindexnumber(ix) == 0) {
      physical = ix;
    } else {
      indexes.push_back(ix);
    }
  }
  std::sort(indexes.begin(), indexes.end(),
            [](const isam_index* a, const isam_index* b) { return isamindexnumber(a) < isamindexnumber(b); });
  for (const isam_index* ix : indexes) {
    parts = {"index", isamindextitle(ix), exact ? "exact" : "fold"};
    for (int k = 0; k < isamkeycount(ix); ++k) parts.emplace_back(isamfieldname(db, isamkeyfield(ix, k)));
    put_line(parts, utf8);
  }
  if (physical == nullptr) return message(0, "the database has no Physical Index");
  std::vector<char> buffer(RECORD_BUFFER);
  std::vector<char*> values(static_cast<size_t>(isamfieldcount(db)) + 1);
  long records = 0;
  int r = isamfirst(db, physical);
  for (; r == 1; r = isamnext(db, physical)) {
    if (isamread(db, physical, values.data(), buffer.data(), static_cast<int>(buffer.size())) != 1) return fail("read");
    parts = {"record"};
    for (int i = 0; i < isamfieldcount(db); ++i) {
      const char* v = values[static_cast<size_t>(i)];
      parts.emplace_back(v != nullptr ? v : "");
    }
    put_line(parts, utf8);
    ++records;
  }
  if (r == -1) return fail("walk");
  std::string count = std::to_string(records);
  put_line({"end", count}, false);
  if (std::fflush(stdout) != 0) return message(0, "standard output cannot be written");
  return isamindexname(db) == nullptr ? 1 : 0;
}

namespace {

// Reads the dump's lines up to its first record (kept in parts).
int read_head(dump_read_line read_line, dump_head& head, long& number, std::vector<std::string>& parts) {
  std::string error;
  // The encoding is not known until this line is read, so it is decoded as Shift-JIS; its expected
  // words are plain ASCII.
  if (!next_parts(read_line, false, number, parts, error)) return message(0, "the dump is empty");
  if (parts.size() != 3 || parts[0] != "dump" || parts[1] != "1" || (parts[2] != "sjis" && parts[2] != "utf-8"))
    return message(number, "not a dump of jevdb (it begins with \"dump TAB 1 TAB sjis\" or utf-8)");
  head.utf8 = parts[2] == "utf-8";
  for (;;) {
    if (!next_parts(read_line, head.utf8, number, parts, error)) return message(number, "the dump ends before its records");
    if (parts.empty()) return message(number, error);
    if (parts[0] == "fields") {
      if (!head.fields.empty() || parts.size() < 2) return message(number, "a second or empty fields line");
      head.fields.assign(parts.begin() + 1, parts.end());
    } else if (parts[0] == "index") {
      if (head.fields.empty()) return message(number, "an index before the fields");
      if (parts.size() < 4 || (parts[2] != "exact" && parts[2] != "fold"))
        return message(number, "an index line is: index, name, exact or fold, key fields");
      head.indexes.push_back({parts[1], parts[2] == "exact", {parts.begin() + 3, parts.end()}});
      // Comparing with the first index is enough, since each earlier one passed the same test.
      // load_database relies on this when it takes one comparison for the whole database from the
      // first index.
      if (head.indexes.back().exact != head.indexes.front().exact)
        return message(number, "the indexes of one database compare alike (all exact or all fold)");
    } else if (parts[0] == "record" || parts[0] == "end") {
      if (head.fields.empty()) return message(number, "records before the fields");
      return 0;
    } else {
      return message(number, "unknown line \"" + parts[0] + "\"");
    }
  }
}

// The records of a load as units of the record manager, as add groups its
// lines: a unit a record would write the journal and the files for every
// record. A run that fails drops the whole new database, so a unit left
// open by a failure is only undone.
struct record_units {
  isam_db* db;
  long open = 0;  // records in the open unit, 0 when none is open
  static constexpr long GROUP = 1000;
  ~record_units() {
    if (open > 0) {
      isamabort(db);
      isamend(db);
    }
  }
  // Before a record is added.
  void start() {
    if (open == 0 && isambegin(db) != 1) return;  // then every add is a unit of its own
    ++open;
  }
  // Commits the open unit: 1, or -1.
  int commit() {
    if (open == 0) return 1;
    open = 0;
    return isamend(db);
  }
  // After a record was added.
  int done() { return open >= GROUP ? commit() : 1; }
};

// Adds the records, from the one already in parts to the end line.
int read_records(isam_db* db, dump_read_line read_line, bool utf8, long& number, std::vector<std::string>& parts,
                 dump_fail fail) {
  std::string error;
  long records = 0;
  record_units units{db};
  std::vector<const char*> values;
  for (;;) {
    if (parts.empty()) return message(number, error);
    if (parts[0] == "end") {
      if (parts.size() != 2 || parts[1] != std::to_string(records))
        return message(number, "the end line does not count " + std::to_string(records) + " records");
      if (units.commit() != 1) return fail("dump line " + std::to_string(number));
      if (next_parts(read_line, utf8, number, parts, error)) return message(number, "text after the end line");
      return 0;
    }
    if (parts[0] != "record") return message(number, "a record line was expected");
    const int fields = isamfieldcount(db);
    if (parts.size() != static_cast<size_t>(fields) + 1)
      return message(number, std::to_string(parts.size() - 1) + " values for " + std::to_string(fields) + " fields");
    size_t length = 0;
    values.clear();
    for (size_t i = 1; i < parts.size(); ++i) {
      if (parts[i].find('\0') != std::string::npos) return message(number, "a value holds a zero byte");
      length += parts[i].size() + 1;
      values.push_back(parts[i].c_str());
    }
    if (length > RECORD_MAX) return message(number, "a record longer than 32767 bytes");
    units.start();
    if (isamadd(db, nullptr, values.data()) != 1) return fail("dump line " + std::to_string(number));
    if (units.done() != 1) return fail("dump line " + std::to_string(number));
    ++records;
    if (!next_parts(read_line, utf8, number, parts, error)) return message(number, "the dump ends before its end line");
  }
}

}  // namespace

int load_database(const char* name, dump_read_line read_line, dump_fail fail, bool& exact) {
  new_database fresh;
  if (int r = new_database_start(name, "load", fresh, fail)) return r;
  dump_head head;
  long number = 0;
  std::vector<std::string> parts;
  if (int r = read_head(read_line, head, number, parts)) return r;
  exact = !head.indexes.empty() && head.indexes.front().exact;
  btree_compare compare = exact ? exact_compare : nullptr;
  int status = 0;
  // The dump's own file gives its permission bits; from a pipe (whose
  // source cannot be known) the new database is the user's alone.
  struct stat in;
  const int mode = ::fstat(0, &in) == 0 && S_ISREG(in.st_mode) ? static_cast<int>(in.st_mode & 0666) : 0600;
  isam_db* db = make_database(fresh.temp.c_str(), head.fields, head.indexes, compare, fail, status, mode);
  if (db == nullptr) return status;
  if (status == 0) status = read_records(db, read_line, head.utf8, number, parts, fail);
  if (status == 0 && isamflush(db) != 1) status = fail("flush");
  // Every record on the disk before the files take NEW's names.
  if (status == 0 && isamforce(db, 1) != 1) status = fail("the files cannot be forced to the disk");
  if (isamclose(db) != 1 && status == 0) status = fail("close");
  if (status != 0) {
    new_database_drop(fresh);
    return status;
  }
  return new_database_finish(fresh, "load");
}
