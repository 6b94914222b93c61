// Salvage; see salvage.h.
#include "utils/jevdb/salvage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "platform/files.h"
#include "storage/isam/isam.h"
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
// after the last. The values (or none), and the bytes the length word and
// the values take (used: the record without its bytes of no meaning).
bool record_at(file_window& win, size_t at, size_t fields, std::vector<std::string>* values, size_t* used = nullptr) {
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
  if (used != nullptr) *used = pos;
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

// The free chunks the index file's free-space keys describe: each chunk
// whose size key and address key agree (a key damaged on its own claims
// nothing), as spans of the data file in the order of their addresses.
struct free_spans {
  bool read = false;                            // the keys could be read
  std::vector<std::pair<size_t, size_t>> span;  // [start, end)
  std::vector<size_t> reach;                    // the furthest end of span[0..i]

  // The end of the free span that holds at, or 0 when none does.
  size_t holding(size_t at) const {
    auto after = std::upper_bound(span.begin(), span.end(), std::make_pair(at, SIZE_MAX));
    if (after == span.begin()) return 0;
    const size_t r = reach[static_cast<size_t>(after - span.begin()) - 1];
    return r > at ? r : 0;
  }
  // The start of the first free span that begins after at (SIZE_MAX: none).
  size_t next_start(size_t at) const {
    auto after = std::upper_bound(span.begin(), span.end(), std::make_pair(at, SIZE_MAX));
    return after == span.end() ? SIZE_MAX : after->first;
  }
  // Whether the bytes [at, end) touch free space.
  bool touches(size_t at, size_t end) const { return holding(at) != 0 || next_start(at) < end; }
};

// Reads the free-space keys, the last entries of the index file's tree (the
// size keys after the address keys), walking back from its last entry.
free_spans read_free_spans(const std::string& index_file) {
  free_spans f;
  btree_handle* h = cbtopen(index_file.c_str(), exact_compare);
  if (h == nullptr) return f;
  std::vector<std::pair<size_t, size_t>> sized, addressed;  // (address, size)
  int32_t ref = 0;
  int r = cbtlast(h, &ref);
  while (r == 1) {
    uint8_t k[6];
    int len = 0;
    if (cbtkeylen(h, &len) != 1 || cbtkey(h, k, sizeof k) != 1) {
      r = -1;
      break;
    }
    if (len == 3 && k[0] == 0xFF) {
      sized.push_back({static_cast<uint32_t>(ref), static_cast<size_t>((k[1] << 8) | k[2])});
    } else if (len == 5 && k[0] == 0xFE) {
      const uint32_t a = (static_cast<uint32_t>(k[1]) << 24) | (static_cast<uint32_t>(k[2]) << 16) |
                         (static_cast<uint32_t>(k[3]) << 8) | k[4];
      addressed.push_back({a, static_cast<uint32_t>(ref)});
    } else if (k[0] < 0xFE || len == 0) {
      r = -3;  // the keys before them are no free-space keys
      break;
    }
    r = cbtprev(h, &ref);
  }
  cbtclose(h);
  if (r != -2 && r != -3) return f;  // the walk broke off: the keys cannot be read
  std::sort(sized.begin(), sized.end());
  std::sort(addressed.begin(), addressed.end());
  std::set_intersection(sized.begin(), sized.end(), addressed.begin(), addressed.end(), std::back_inserter(f.span));
  for (auto& s : f.span) {
    s.second = s.first + 2 + s.second;
    f.reach.push_back(std::max(s.second, f.reach.empty() ? 0 : f.reach.back()));
  }
  f.read = true;
  return f;
}

// Whether the end of a chunk is where a record (a chunk, a free span of the
// keys) begins or the file ends.
bool chunk_ends_well(file_window& win, size_t end, size_t fields, const free_spans* free) {
  return end == static_cast<size_t>(win.length()) || record_at(win, end, fields, nullptr) ||
         free_chunk_at(win, end) != 0 || (free != nullptr && free->holding(end) != 0);
}

// The source database open for reading, for the keys that tell a record
// found past damaged bytes from bytes that only look like one: such a record
// is taken when a key of one of its indexes names it.
struct key_source {
  isam_db* db = nullptr;

  // True when no index can tell (none can be read), or one names the record.
  bool names(size_t at, const std::vector<std::string>& values) const {
    if (db == nullptr || isamindexname(db) == nullptr) return true;
    const auto fields = static_cast<size_t>(isamfieldcount(db));
    std::vector<const char*> v(fields + 1, nullptr);
    for (size_t i = 0; i < values.size() && i < fields; ++i) v[i] = values[i].c_str();
    bool any = false;
    for (isam_index* ix = isamnextindex(db, nullptr); ix != nullptr; ix = isamnextindex(db, ix)) {
      if (isamhandle(ix) == nullptr) continue;
      any = true;
      if (isamholdskey(db, ix, v.data(), static_cast<int32_t>(at)) == 1) return true;
    }
    isamerr = 0;
    return !any;
  }
};

// What a walk found besides the records it handed over.
struct walk_counts {
  long skipped_bytes = 0;  // bytes of no sound record and no free chunk
  long freed = 0;          // whole records inside free space: deleted ones
  long doubtful = 0;       // records past damaged bytes that no key names
};

// The walk of the data file from the data start: every record recovered is
// handed to take (false stops the walk). A record is recovered when it is
// whole, lies outside the free space the keys describe (or, without them,
// is not inside a chunk the data file marks free), and, when it was found
// past damaged bytes, a key names it (when keys can be read). False when the
// file cannot be read.
template <typename take_record>
bool walk_records(int fd, int64_t length, size_t data_start, size_t fields, const free_spans& free,
                  const key_source& keys, walk_counts& counts, take_record take) {
  file_window win(fd, length);
  const auto size = static_cast<size_t>(length);
  std::vector<std::string> values;
  counts = walk_counts{};
  // in_step: at was reached from the data start by stepping over records
  // and free chunks; floor: where a search for the next record may begin;
  // resume: the end of the values of the record taken last (a length word
  // made longer by damage may hide the start of the next record there).
  bool in_step = true;
  size_t floor = data_start, resume = data_start;
  for (size_t at = data_start; at < size;) {
    if (free.read) {
      if (const size_t end = free.holding(at)) {
        if (record_at(win, at, fields, nullptr)) ++counts.freed;
        at = floor = end;
        in_step = true;
        continue;
      }
    }
    size_t used = 0;
    if (record_at(win, at, fields, &values, &used)) {
      const bool freed = free.read && free.touches(at, at + used);
      if (!freed && (in_step || keys.names(at, values))) {
        if (!take(values)) return true;
        resume = floor = at + used;
        at += 2 + static_cast<size_t>(word_of(win.at(static_cast<int64_t>(at), 2)));
        in_step = true;
        continue;
      }
      if (freed) ++counts.freed;
      else ++counts.doubtful;
    } else if (size_t chunk = free_chunk_at(win, at)) {
      // A chunk the keys do not describe (they describe every chunk of a
      // sound file) is passed over only when it holds none they describe and
      // a record, a chunk or the file's end follows it: a length word of a
      // record damaged into a negative one would otherwise hide the records
      // after it.
      if (!free.read ||
          (in_step && free.next_start(at) >= at + 2 + chunk && chunk_ends_well(win, at + 2 + chunk, fields, &free))) {
        at = floor = at + 2 + chunk;
        continue;
      }
    }
    // Past the damage: on to the next place a sound record (or, without the
    // keys, a free chunk followed by one) begins, from just after the end of
    // the last record's values when that lies before at.
    size_t next = std::max(in_step ? std::min(at + 1, resume) : at + 1, floor);
    if (next == at) ++next;
    const size_t free_next = !free.read ? SIZE_MAX : free.holding(next) ? next : free.next_start(next);
    while (next < size && next < free_next) {
      // No record begins where two zero bytes do (its length word would be
      // 0), so a run of zeros (a hole of a sparse file) is passed over at once.
      const int64_t nonzero = win.next_nonzero(static_cast<int64_t>(next));
      if (nonzero < 0) return false;
      if (static_cast<size_t>(nonzero) > next + 1) next = std::min(static_cast<size_t>(nonzero) - 1, free_next);
      if (next >= free_next || record_at(win, next, fields, nullptr)) break;
      if (!free.read) {
        const size_t chunk = free_chunk_at(win, next);
        if (chunk != 0 && chunk_ends_well(win, next + 2 + chunk, fields, nullptr)) break;
      }
      ++next;
    }
    next = std::min(next, std::min(free_next, size));
    if (next > at) counts.skipped_bytes += static_cast<long>(next - at);
    at = next;
    floor = next + 1;
    in_step = false;
  }
  return true;
}

bool is_note_header(const std::vector<std::string>& values) {
  return values.size() == 3 && values[1] == "\x01" && values[2].size() >= 18 && values[2][7] == ',';
}

// The index definitions of the directory, in the order of their numbers;
// false when the directory cannot be read or an entry of it is damaged:
// not one entry of number 0 (the Physical Index), an index number that
// cannot begin a record key or is taken twice, an index of no key field or
// of a field the data file does not name, a name taken twice.
bool directory_indexes(isam_db* db, layout& l) {
  if (db == nullptr || isamindexname(db) == nullptr) return false;
  bool read = true;
  int physical = 0;
  std::vector<int> numbers;
  std::vector<std::string> names;
  for (isam_index* ix = isamnextindex(db, nullptr); read && ix != nullptr; ix = isamnextindex(db, ix)) {
    const int number = isamindexnumber(ix);
    if (number == 0) {  // the Physical Index is every database's
      read = ++physical == 1;
      continue;
    }
    index_definition d{number, isamindextitle(ix), {}};
    read = number > 0 && number < 0xFE && isamkeycount(ix) > 0 &&
           std::find(numbers.begin(), numbers.end(), number) == numbers.end() &&
           std::find(names.begin(), names.end(), d.name) == names.end() && d.name != "Physical Index";
    numbers.push_back(number);
    names.push_back(d.name);
    for (int i = 0; read && i < isamkeycount(ix); ++i) {
      const int f = isamkeyfield(ix, i);
      if (f < 0 || static_cast<size_t>(f) >= l.fields.size()) read = false;
      else d.keys.push_back(l.fields[static_cast<size_t>(f)]);
    }
    l.indexes.push_back(d);
  }
  std::sort(l.indexes.begin(), l.indexes.end(),
            [](const index_definition& a, const index_definition& b) { return a.number < b.number; });
  if (!read || physical != 1) l.indexes.clear();
  return read && physical == 1;
}

// Whether the indexes are a note database's: a Title index of the Title.
bool has_title_index(const layout& l) {
  return std::any_of(l.indexes.begin(), l.indexes.end(), [](const index_definition& d) {
    return d.name == "Title" && d.keys == std::vector<std::string>{"Title"};
  });
}

}  // namespace

int salvage_database(const char* damaged, const char* fresh, bool exact, int (*fail)(const std::string& what),
                     salvage_result& result) {
  std::string data, index;
  if (!isamfilenames(damaged, data, index)) return fail(std::string("cannot open ") + damaged);
  new_database building;  // NEW, made under a temporary name
  if (int r = new_database_start(fresh, "salvage", building, fail)) return r;
  // The damaged data file as it is (a journal it has is rolled back first
  // when the database can be opened at all).
  // It stays open (under its read lock) for its keys while it is read.
  layout l;
  struct source_db {
    key_source keys;
    ~source_db() {
      if (keys.db != nullptr) isamclose(keys.db);
    }
  } source;
  source.keys.db = isamopenread(damaged, exact ? exact_compare : nullptr);
  if (source.keys.db == nullptr && isam_in_use) {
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
  result.directory = named && directory_indexes(source.keys.db, l);
  const free_spans free = read_free_spans(index);

  // The walk of the data file, twice: the first counts the records and finds
  // the first one (a note database's header record counts the notes), the
  // second stores them; no record is kept between the two.
  long records = 0;
  walk_counts counts;
  std::vector<std::string> first;
  if (!walk_records(fd, length, static_cast<size_t>(l.data_start), l.fields.size(), free, source.keys, counts,
                    [&](std::vector<std::string>& values) {
                      if (records++ == 0) first = values;
                      return true;
                    })) {
    dos_close(fd);
    return fail(std::string("cannot read ") + damaged);
  }
  result.skipped_bytes = counts.skipped_bytes;
  result.freed = counts.freed;
  result.doubtful = counts.doubtful;
  const bool note = l.fields == NOTE_FIELDS && records > 0 && is_note_header(first);
  // A note database's directory without its Title index is damaged: the
  // new database gets the Title index, as when none can be read.
  if (result.directory && note && !has_title_index(l)) {
    result.directory = false;
    l.indexes.clear();
  }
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
    } else if (note && values[1].empty()) {
      // An empty Title key would sort before the header record: it is
      // stored as the line break jev stores for it.
      values[1] = "\n";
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
    read = walk_records(fd, length, static_cast<size_t>(l.data_start), l.fields.size(), free, source.keys, counts,
                        store);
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
