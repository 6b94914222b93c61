// Database verifier; see db_check.h.
#include "storage/verify/db_check.h"

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "platform/files.h"
#include "storage/isam/isam_internal.h"
#include "storage/verify/tree_check.h"

namespace {

// The database whose keys the order below is for.
isam_db* g_db = nullptr;

// Picks the order for a key by its first byte. For an index kind it searches g_db's list, so g_db
// must be set by then; an index that is not open, or a byte no index has, falls back to
// exact_compare.
btree_compare compare_of_kind(uint8_t kind) {
  if (kind == 0x00) return default_compare;
  if (kind == 0xFE || kind == 0xFF) return exact_compare;
  for (isam_index* ix = g_db->indexes; ix != nullptr; ix = ix->next)
    if (ix->handle != nullptr && static_cast<uint8_t>(ix->number) == kind) return ix->handle->compare;
  return exact_compare;
}

// Keys of one kind compare by that kind's order; keys of different kinds (or
// an empty key) by their first byte.
int kind_order(const uint8_t* a, int16_t la, const uint8_t* b, int16_t lb) {
  // The length tests come first because a[0] and b[0] may only be read from keys that are not
  // empty. The whole key is passed on, kind byte included.
  if (la > 0 && lb > 0 && a[0] == b[0]) return compare_of_kind(a[0])(a, la, b, lb);
  return exact_compare(a, la > 0 ? 1 : 0, b, lb > 0 ? 1 : 0);
}

// Gives the signed value in decimal, so 26 becomes "26". The longest result, "-2147483648", takes
// 12 bytes with its terminator and fits the buffer.
std::string hex32(int32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%ld", static_cast<long>(v));
  return b;
}

// The bytes 01 2C give 1 * 256 + 44 = 300. The cast stops a byte of 0x80 or more from being
// sign-extended into the higher bits. The caller makes sure that from + n stays within the key.
uint32_t big_endian(const std::string& k, size_t from, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(k[from + i]);
  return v;
}

// Field values in file order; fewer than field_count when a field was not terminated within its
// record.
struct data_record {
  std::vector<std::string> values;
};

// Walks the data file from its data start to its end.
void check_data_file(isam_db* db, db_check_result& res, std::map<int32_t, data_record>& records,
                     std::set<std::pair<int32_t, uint32_t>>& chunks) {
  int64_t size = dos_file_length(db->data_file);
  if (size < 0) {
    res.faults.push_back("data file: its length cannot be read");
    return;
  }
  // The whole file is held in memory, so an index into bytes is also a file position.
  std::string bytes(static_cast<size_t>(size), '\0');
  if (dos_seek(db->data_file, 0, DOS_SEEK_SET) != 0 ||
      (size > 0 && dos_read_exact(db->data_file, bytes.data(), bytes.size()) < 0)) {
    res.faults.push_back("data file: cannot be read");
    return;
  }
  // 64-bit, so that pos + 2 + len cannot overflow near the end of a large file.
  int64_t pos = db->data_start;
  while (pos < size) {
    if (pos + 2 > size) {
      res.faults.push_back("data file: a length word cut by the file end at " + hex32(static_cast<int32_t>(pos)));
      return;
    }
    // The length word is little-endian and signed: positive for a record, negative for a free
    // chunk. F6 FF reads as -10, a free chunk of 10 bytes.
    auto w = static_cast<int16_t>(static_cast<uint8_t>(bytes[pos]) | (static_cast<uint8_t>(bytes[pos + 1]) << 8));
    // Widened before negation, so that -32768 gives 32768.
    int64_t len = w < 0 ? -static_cast<int64_t>(w) : w;
    std::string where = "data file at " + hex32(static_cast<int32_t>(pos));
    if (w == 0) {
      res.faults.push_back(where + ": a zero length word");
      return;
    }
    // With a length that cannot be right, the start of the next item is unknown, so the walk ends
    // here. What was collected before stays in the maps.
    if (pos + 2 + len > size) {
      res.faults.push_back(where + ": " + std::to_string(len) + " bytes run past the file end");
      return;
    }
    if (w < 0) {
      chunks.insert({static_cast<int32_t>(pos), static_cast<uint32_t>(len)});
    } else {
      data_record r;
      size_t p = static_cast<size_t>(pos) + 2, end = p + static_cast<size_t>(len);
      for (int i = 0; i < db->field_count; ++i) {
        // The search may run on into the next record, hence the test of z against end.
        size_t z = bytes.find('\0', p);
        if (z == std::string::npos || z >= end) {
          // Only this record's fields are given up; its length word still leads to the next item.
          res.faults.push_back(where + ": field " + std::to_string(i + 1) + " not terminated within the record");
          break;
        }
        r.values.push_back(bytes.substr(p, z - p));
        p = z + 1;
      }
      // Up to two bytes may follow the last field. With a length of 10, the fields "ab" and "cde"
      // take 3 + 4 bytes with their terminators and leave 3, which is reported; a length of 9
      // leaves 2 and passes.
      if (static_cast<int>(r.values.size()) == db->field_count && end - p > 2)
        res.faults.push_back(where + ": " + std::to_string(end - p) + " bytes after the last field");
      // Stored even when a fault was found, so that index keys naming this position still find a
      // record.
      records[static_cast<int32_t>(pos)] = r;
    }
    // The length does not count its own word: a chunk of 10 bytes at 100 is followed by the next
    // item at 112.
    pos += 2 + len;
  }
}

}  // namespace

// Collects faults instead of stopping at the first, except where later steps would build on
// something broken. The data file is walked first because its records and chunks are what the
// index keys are compared with.
db_check_result db_check(isam_db* db) {
  db_check_result res;
  std::map<int32_t, data_record> records;
  std::set<std::pair<int32_t, uint32_t>> chunks;
  check_data_file(db, res, records, chunks);
  res.stats.records = static_cast<long>(records.size());
  res.stats.free_chunks = static_cast<long>(chunks.size());
  for (const auto& c : chunks) res.stats.free_bytes += static_cast<long>(c.second);

  if (db->index_name == nullptr || db->directory == nullptr) {
    // The record manager could not open the index part; say why, from the
    // tree itself when the file opens as one.
    std::string name;
    // There is no index list to choose an order by here, so the file is opened and checked in
    // plain exact_compare order.
    btree_handle* h = isam_index_file_name(db->data_name, name) ? cbtopen(name.c_str(), exact_compare) : nullptr;
    if (h == nullptr) {
      res.faults.push_back("index file: cannot be opened (B-tree error class " + std::to_string(btree_error) + ")");
      return res;
    }
    tree_check_options opt;
    opt.compare = exact_compare;
    opt.equal_keys_share = false;
    tree_check_result tree = tree_check(h, opt);
    res.faults.push_back("index file: " + (tree.ok ? std::string("its directory cannot be read") : tree.message));
    cbtclose(h);
    return res;
  }
  // A comparison receives nothing but two keys and their lengths, so kind_order finds the database
  // through g_db, which is set just for this tree walk.
  g_db = db;
  tree_check_options opt;
  opt.compare = kind_order;
  tree_check_result tree = tree_check(db->directory, opt);
  g_db = nullptr;
  index_file* f = db->directory->file;
  // Block numbers start at 0 with the header, hence one more than last_block.
  res.stats.blocks = static_cast<long>(f->last_block) + 1;
  res.stats.free_blocks = tree.free_blocks;
  res.stats.height = f->height;
  res.stats.entries = static_cast<long>(tree.entries.size());
  // The checker stops at its first violation, so the entry list may be incomplete and comparing it
  // with the records would report faults that are not there.
  if (!tree.ok) {
    res.faults.push_back("index file: " + tree.message);
    return res;
  }

  // Sort the entries by kind.
  std::set<std::pair<int32_t, uint32_t>> size_keys, address_keys;
  // Points into tree.entries, which must not change while these lists are in use.
  std::map<int, std::vector<const tree_entry*>> index_keys;
  std::set<int> directory_numbers;
  for (const auto& e : tree.entries) {
    if (e.key.empty()) {
      res.faults.push_back("index file: an empty key");
      continue;
    }
    auto kind = static_cast<uint8_t>(e.key[0]);
    // Both kinds of free-space key are turned into the (position, length) pairs that chunks holds.
    // A chunk of 10 bytes at 100 has the size key FF 00 0A with ref 100 and the address key FE 00
    // 00 00 64 with ref 10.
    if (kind == 0xFF && e.key.size() == 3) {
      size_keys.insert({e.ref, big_endian(e.key, 1, 2)});
    } else if (kind == 0xFE && e.key.size() == 5) {
      address_keys.insert({static_cast<int32_t>(big_endian(e.key, 1, 4)), static_cast<uint32_t>(e.ref)});
    } else if (kind == 0x00) {
      directory_numbers.insert(e.ref & 0xFFFF);
    } else {
      // Also takes keys starting with FE or FF whose length does not fit their kind.
      index_keys[kind].push_back(&e);
    }
  }
  if (size_keys != chunks)
    res.faults.push_back("free space: the size keys do not describe the free chunks (" +
                         std::to_string(size_keys.size()) + " keys, " + std::to_string(chunks.size()) + " chunks)");
  if (address_keys != chunks)
    res.faults.push_back("free space: the address keys do not describe the free chunks (" +
                         std::to_string(address_keys.size()) + " keys, " + std::to_string(chunks.size()) + " chunks)");

  // One pointer per field and a last one that stays null; refilled for each key.
  std::vector<char*> values(static_cast<size_t>(db->field_count) + 1);
  for (isam_index* ix = db->indexes; ix != nullptr; ix = ix->next) {
    if (!directory_numbers.count(ix->number)) res.faults.push_back("index " + std::string(ix->name) + ": no directory entry");
    if (ix->handle == nullptr) continue;
    auto kind = static_cast<uint8_t>(ix->number);
    std::map<int32_t, int> seen;
    for (const tree_entry* e : index_keys[kind]) {
      std::string where = "index " + std::string(ix->name) + ", record " + hex32(e->ref);
      auto r = records.find(e->ref);
      if (r == records.end()) {
        res.faults.push_back(where + ": the key names no record");
        continue;
      }
      ++seen[e->ref];
      // Fields missing from a short record are passed as null.
      for (int i = 0; i < db->field_count; ++i)
        values[static_cast<size_t>(i)] = i < static_cast<int>(r->second.values.size()) ? r->second.values[i].data() : nullptr;
      int len = isam_build_key(ix, values.data());
      if (len < 0) {
        res.faults.push_back(where + ": no key can be built from the record");
        continue;
      }
      // The built key lies in isam_key until the next build. The index's own comparison decides,
      // so keys that differ in bytes but compare equal are accepted.
      if (ix->handle->compare(isam_key, static_cast<int16_t>(len), reinterpret_cast<const uint8_t*>(e->key.data()),
                              static_cast<int16_t>(e->key.size())) != 0)
        res.faults.push_back(where + ": the key differs from the record's");
    }
    for (const auto& r : records) {
      // 0 means the record is missing from the index, 2 or more that it is entered repeatedly.
      int n = seen.count(r.first) ? seen[r.first] : 0;
      if (n != 1)
        res.faults.push_back("index " + std::string(ix->name) + ", record " + hex32(r.first) + ": " +
                             std::to_string(n) + " keys");
    }
    // Whatever is left after the loop belongs to no index checked here.
    index_keys.erase(kind);
  }
  for (const auto& k : index_keys)
    res.faults.push_back("index file: " + std::to_string(k.second.size()) + " keys of no index (first byte " +
                         std::to_string(k.first) + ")");
  isamerr = 0;
  return res;
}
