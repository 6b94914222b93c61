// Salvage; see salvage.h.
#include "utils/jevdb/salvage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/files.h"
#include "storage/isam/isam_internal.h"
#include "storage/verify/file_window.h"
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

// The bytes a record at an address may take: its length word and values,
// as far as the file goes. Null when they cannot be read.
const char* span_at(file_window& w, size_t at, size_t& n) {
  const int64_t left = w.length() - static_cast<int64_t>(at);
  n = left < static_cast<int64_t>(file_window::SPAN) ? static_cast<size_t>(left) : file_window::SPAN;
  return w.at(static_cast<int64_t>(at), n);
}

int16_t word_of(const char* p) {
  return static_cast<int16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
}

// The record of `fields` values at an address: its length word and values
// inside the file, each value ending with a zero byte, at most two bytes
// after the last. The values, or none.
bool record_at(file_window& win, size_t at, size_t fields, std::vector<std::string>* values) {
  size_t n = 0;
  const char* bytes = at + 2 <= static_cast<size_t>(win.length()) ? span_at(win, at, n) : nullptr;
  if (bytes == nullptr) return false;
  const int w = word_of(bytes);
  if (w <= 0 || 2 + static_cast<size_t>(w) > n) return false;
  size_t pos = 2;
  const size_t end = pos + static_cast<size_t>(w);
  if (values != nullptr) values->clear();
  for (size_t i = 0; i < fields; ++i) {
    const void* zero = std::memchr(bytes + pos, 0, end - pos);
    if (zero == nullptr) return false;
    const size_t z = static_cast<size_t>(static_cast<const char*>(zero) - bytes);
    if (values != nullptr) values->emplace_back(bytes + pos, z - pos);
    pos = z + 1;
  }
  return end - pos <= 2;
}

// A free chunk at an address: a negative length word whose chunk ends inside
// the file. Its length, or 0.
size_t free_chunk_at(file_window& win, size_t at) {
  const char* p = at + 2 <= static_cast<size_t>(win.length()) ? win.at(static_cast<int64_t>(at), 2) : nullptr;
  if (p == nullptr) return 0;
  const int w = word_of(p);
  return w < 0 && at + 2 + static_cast<size_t>(-w) <= static_cast<size_t>(win.length()) ? static_cast<size_t>(-w) : 0;
}

// The walk of the data file from the data start: every sound record is
// handed to take (false stops the walk), and the bytes of no sound record
// are counted. False when the file cannot be read.
template <typename take_record>
bool walk_records(int fd, int64_t length, size_t data_start, size_t fields, long& skipped, take_record take) {
  file_window win(fd, length);
  const auto size = static_cast<size_t>(length);
  std::vector<std::string> values;
  skipped = 0;
  for (size_t at = data_start; at < size;) {
    if (record_at(win, at, fields, &values)) {
      if (!take(values)) return true;
      at += 2 + static_cast<size_t>(word_of(win.at(static_cast<int64_t>(at), 2)));
    } else if (size_t chunk = free_chunk_at(win, at)) {
      at += 2 + chunk;
    } else {
      // Past the damage: on to the next place a sound record begins. No
      // record begins where two zero bytes do (its length word would be 0),
      // so a run of zeros (a hole of a sparse file) is passed over at once.
      size_t next = at + 1;
      while (next < size) {
        const int64_t nonzero = win.next_nonzero(static_cast<int64_t>(next));
        if (nonzero < 0) return false;
        if (static_cast<size_t>(nonzero) > next + 1) next = static_cast<size_t>(nonzero) - 1;
        if (record_at(win, next, fields, nullptr)) break;
        ++next;
      }
      skipped += static_cast<long>(next - at);
      at = next;
    }
  }
  return true;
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
  std::string data, index;
  if (!isam_data_file_name(damaged, data) || !isam_index_file_name(damaged, index)) return fail(std::string("cannot open ") + damaged);
  new_database building;  // NEW, made under a temporary name
  if (int r = new_database_start(fresh, "salvage", building, fail)) return r;
  // The damaged data file as it is (a journal it has is rolled back first
  // when the database can be opened at all).
  layout l;
  if (isam_db* probe = isamopenread(damaged, exact ? exact_compare : nullptr)) isamclose(probe);
  else if (isam_in_use) {
    std::fprintf(stderr, "%s: in use by another process%s\n", damaged, holder_text().c_str());
    return 1;
  }
  int fd = dos_open_own(data.c_str(), DOS_READ);
  if (fd < 0) return fail(std::string("cannot open ") + damaged);
  const int64_t length = std::max<int64_t>(dos_file_length(fd), 0);
  // The header of fields: at most 4 + 32767 bytes.
  std::string head(static_cast<size_t>(std::min<int64_t>(length, 4 + 32767)), '\0');
  if (!head.empty() && dos_pread_exact(fd, 0, head.data(), head.size()) != 1) {
    dos_close(fd);
    return fail(std::string("cannot read ") + damaged);
  }

  const bool named = header_fields(head, l);
  if (!named) {
    // A note database's header is 20 bytes long.
    l.fields = NOTE_FIELDS;
    l.data_start = 20;
  }
  result.directory = named && directory_indexes(damaged, exact, l);

  // The walk of the data file, twice: the first counts the records and finds
  // the first one (a note database's header record counts the notes), the
  // second stores them; no record is kept between the two.
  long records = 0, skipped = 0;
  std::vector<std::string> first;
  if (!walk_records(fd, length, static_cast<size_t>(l.data_start), l.fields.size(), skipped,
                    [&](std::vector<std::string>& values) {
                      if (records++ == 0) first = values;
                      return true;
                    })) {
    dos_close(fd);
    return fail(std::string("cannot read ") + damaged);
  }
  result.skipped_bytes = skipped;
  const bool note = l.fields == NOTE_FIELDS && records > 0 && is_note_header(first);
  if (!result.directory && note) l.indexes = {{1, "Title", {"Title"}}};
  result.note_title = !result.directory && note;

  const btree_compare compare = exact ? exact_compare : nullptr;
  int status = 0;
  isam_db* db = make_database(building.temp.c_str(), l.fields, l.indexes, compare, fail, status, source_mode(data));
  if (db == nullptr) {
    dos_close(fd);
    return status;
  }
  // The records are stored in units of at most 1000 records or 4 MB of
  // them, so that the writes a unit holds in memory do not grow with the file.
  constexpr long UNIT_RECORDS = 1000;
  constexpr size_t UNIT_BYTES = 4 << 20;
  long stored = 0, in_unit = 0;
  size_t unit_bytes = 0;
  auto remove_fresh = [&] { new_database_drop(building); };
  // A unit not ended is dropped, and the files of NEW go.
  auto discard = [&] {
    isamabort(db);
    isamend(db);
    isamclose(db);
    remove_fresh();
  };
  auto store = [&](std::vector<std::string>& values) {
    if (stored == records) return false;  // the file grew since
    if (stored == 0 && note) {
      // The header record first, counting the notes recovered.
      char count[24];  // room for any long
      std::snprintf(count, sizeof count, "%7ld", records - 1);
      values[2].replace(0, 7, count);
    }
    std::vector<const char*> v;
    for (const auto& s : values) {
      v.push_back(s.c_str());
      unit_bytes += s.size() + 1;
    }
    ++stored;
    ++in_unit;
    if (isamadd(db, nullptr, v.data()) != 1) {
      status = fail("record " + std::to_string(stored));
      return false;
    }
    if ((in_unit == UNIT_RECORDS || unit_bytes >= UNIT_BYTES) && stored < records) {
      in_unit = 0;
      unit_bytes = 0;
      if (isamend(db) != 1) {
        status = fail("the records cannot be stored");
        return false;
      }
      isambegin(db);
    }
    return true;
  };
  isambegin(db);
  bool read = false;
  try {
    read = walk_records(fd, length, static_cast<size_t>(l.data_start), l.fields.size(), skipped, store);
  } catch (const std::bad_alloc&) {
    // Memory that runs out on the way leaves no half-made database behind.
    dos_close(fd);
    discard();
    throw;
  }
  dos_close(fd);
  if (status == 0 && (!read || stored != records)) status = fail(std::string("cannot read ") + damaged);
  if (status != 0) {
    discard();
    return status;
  }
  if (isamend(db) != 1) status = fail("the records cannot be stored");
  if (isamforce(db, 1) != 1 && status == 0) status = fail("the files cannot be forced to the disk");
  if (isamclose(db) != 1 && status == 0) status = fail("close");
  if (status != 0) {
    remove_fresh();
    return status;
  }
  if (int r = new_database_finish(building, "salvage")) return r;
  result.records = records;
  return 0;
}
