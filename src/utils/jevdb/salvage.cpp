// Salvage; see salvage.h.
#include "utils/jevdb/salvage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "storage/isam/isam_internal.h"
#include "utils/jevdb/make_db.h"

namespace {

const std::vector<std::string> NOTE_FIELDS = {"Item", "Title", "Note"};

struct index_definition {
  int number;
  std::string name;
  std::vector<std::string> keys;
};

struct layout {
  std::vector<std::string> fields;
  int32_t data_start = 0;
  std::vector<index_definition> indexes;
};

int16_t word_at(const std::string& bytes, size_t at) {
  return static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

// The fields named by a data file header: T, N and N zero-terminated names
// filling T bytes exactly.
bool header_fields(const std::string& bytes, layout& l) {
  if (bytes.size() < 4) return false;
  const int t = word_at(bytes, 0), n = word_at(bytes, 2);
  if (t < 1 || n < 1 || n > t || bytes.size() < static_cast<size_t>(4 + t) || bytes[static_cast<size_t>(3 + t)] != 0)
    return false;
  std::vector<std::string> names;
  for (size_t at = 4; at < static_cast<size_t>(4 + t);) {
    size_t end = bytes.find('\0', at);
    names.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  if (static_cast<int>(names.size()) != n) return false;
  l.fields = names;
  l.data_start = 4 + t;
  return true;
}

// The record of `fields` values at an address: its length word and values
// inside the file, each value ending with a zero byte, at most two bytes
// after the last. The values, or none.
bool record_at(const std::string& bytes, size_t at, size_t fields, std::vector<std::string>* values) {
  if (at + 2 > bytes.size()) return false;
  const int w = word_at(bytes, at);
  if (w <= 0 || at + 2 + static_cast<size_t>(w) > bytes.size()) return false;
  size_t pos = at + 2;
  const size_t end = pos + static_cast<size_t>(w);
  if (values != nullptr) values->clear();
  for (size_t i = 0; i < fields; ++i) {
    const void* zero = std::memchr(bytes.data() + pos, 0, end - pos);
    if (zero == nullptr) return false;
    const size_t z = static_cast<size_t>(static_cast<const char*>(zero) - bytes.data());
    if (values != nullptr) values->push_back(bytes.substr(pos, z - pos));
    pos = z + 1;
  }
  return end - pos <= 2;
}

// A free chunk at an address: a negative length word whose chunk ends inside
// the file.
bool free_chunk_at(const std::string& bytes, size_t at) {
  if (at + 2 > bytes.size()) return false;
  const int w = word_at(bytes, at);
  return w < 0 && at + 2 + static_cast<size_t>(-w) <= bytes.size();
}

bool is_note_header(const std::vector<std::string>& values) {
  return values.size() == 3 && values[1] == "\x01" && values[2].size() >= 18 && values[2][7] == ',';
}

// The index definitions of the directory, in the order of their numbers.
bool directory_indexes(const char* name, bool exact, layout& l) {
  isam_db* db = isamopenread(name, exact ? exact_compare : nullptr);
  if (db == nullptr) return false;
  bool read = db->directory != nullptr;
  for (isam_index* ix = db->indexes; read && ix != nullptr; ix = ix->next) {
    if (ix->number == 0) continue;  // the Physical Index is every database's
    index_definition d{ix->number, ix->name, {}};
    for (int i = 0; i < ix->key_count; ++i) {
      const int f = ix->key_fields[i];
      if (f < 0 || static_cast<size_t>(f) >= l.fields.size()) read = false;
      else d.keys.push_back(l.fields[static_cast<size_t>(f)]);
    }
    l.indexes.push_back(d);
  }
  isamclose(db);
  std::sort(l.indexes.begin(), l.indexes.end(),
            [](const index_definition& a, const index_definition& b) { return a.number < b.number; });
  if (!read) l.indexes.clear();
  return read;
}

}  // namespace

int salvage_database(const char* damaged, const char* fresh, bool exact, int (*fail)(const std::string& what),
                     salvage_result& result) {
  std::string data, index, fresh_data, fresh_index;
  if (!isam_data_file_name(damaged, data) || !isam_index_file_name(damaged, index)) return fail(std::string("cannot open ") + damaged);
  if (!isam_data_file_name(fresh, fresh_data) || !isam_index_file_name(fresh, fresh_index))
    return fail(std::string("cannot create ") + fresh);
  if (database_name_taken(fresh, "salvage")) return 1;
  // The damaged data file as it is (a journal it has is rolled back first
  // when the database can be opened at all).
  layout l;
  if (isam_db* probe = isamopenread(damaged, exact ? exact_compare : nullptr)) isamclose(probe);
  else if (isam_in_use) {
    std::fprintf(stderr, "%s: in use by another process%s\n", damaged, holder_text().c_str());
    return 1;
  }
  int fd = dos_open(data.c_str(), DOS_READ);
  if (fd < 0) return fail(std::string("cannot open ") + damaged);
  std::string bytes(static_cast<size_t>(std::max<int64_t>(dos_file_length(fd), 0)), '\0');
  const bool read = bytes.empty() || dos_pread_exact(fd, 0, bytes.data(), bytes.size()) == 1;
  dos_close(fd);
  if (!read) return fail(std::string("cannot read ") + damaged);

  const bool named = header_fields(bytes, l);
  if (!named) {
    // A note database's header is 20 bytes long.
    l.fields = NOTE_FIELDS;
    l.data_start = 20;
  }
  result.directory = named && directory_indexes(damaged, exact, l);

  // The walk of the data file.
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> values;
  for (size_t at = static_cast<size_t>(l.data_start); at < bytes.size();) {
    if (record_at(bytes, at, l.fields.size(), &values)) {
      records.push_back(values);
      at += 2 + static_cast<size_t>(word_at(bytes, at));
    } else if (free_chunk_at(bytes, at)) {
      at += 2 + static_cast<size_t>(-word_at(bytes, at));
    } else {
      // Past the damage: on to the next place a sound record begins.
      size_t next = at + 1;
      while (next < bytes.size() && !record_at(bytes, next, l.fields.size(), nullptr)) ++next;
      result.skipped_bytes += static_cast<long>(next - at);
      at = next;
    }
  }
  const bool note = l.fields == NOTE_FIELDS && !records.empty() && is_note_header(records.front());
  if (!result.directory && note) l.indexes = {{1, "Title", {"Title"}}};
  result.note_title = !result.directory && note;

  const btree_compare compare = exact ? exact_compare : nullptr;
  int status = 0;
  isam_db* db = make_database(fresh, l.fields, l.indexes, compare, fail, status, source_mode(data));
  if (db == nullptr) return status;
  if (note) {
    // The header record first, counting the notes recovered.
    char count[24];  // room for any long
    std::snprintf(count, sizeof count, "%7ld", static_cast<long>(records.size()) - 1);
    records.front()[2].replace(0, 7, count);
  }
  isambegin(db);
  for (size_t i = 0; status == 0 && i < records.size(); ++i) {
    std::vector<const char*> v;
    for (const auto& s : records[i]) v.push_back(s.c_str());
    if (isamadd(db, nullptr, v.data()) != 1) status = fail("record " + std::to_string(i + 1));
  }
  if (status != 0) isamabort(db);
  if (isamend(db) != 1 && status == 0) status = fail("the records cannot be stored");
  if (isamforce(db, 1) != 1 && status == 0) status = fail("the files cannot be forced to the disk");
  if (isamclose(db) != 1 && status == 0) status = fail("close");
  if (status != 0) {
    dos_delete(fresh_data.c_str());
    dos_delete(fresh_index.c_str());
    std::fprintf(stderr, "jevdb: %s not made\n", fresh);
    return status;
  }
  result.records = static_cast<long>(records.size());
  return 0;
}
