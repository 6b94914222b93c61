// Database verifier; see db_check.h.
#include "storage/verify/db_check.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "platform/files.h"
#include "storage/isam/isam_internal.h"
#include "storage/verify/file_window.h"
#include "storage/verify/tree_check.h"

namespace {

// The database whose keys the order below is for.
isam_db* g_db = nullptr;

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
  if (la > 0 && lb > 0 && a[0] == b[0]) return compare_of_kind(a[0])(a, la, b, lb);
  return exact_compare(a, la > 0 ? 1 : 0, b, lb > 0 ? 1 : 0);
}

std::string hex32(int32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%ld", static_cast<long>(v));
  return b;
}

uint32_t big_endian(const std::string& k, size_t from, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(k[from + i]);
  return v;
}

// What becomes of a key of an index when the data file is walked.
enum key_outcome : uint8_t { NAMES_NO_RECORD, NO_KEY_BUILT, DIFFERS, MATCHES };

// One index's keys, matched against the records as the walk meets them in
// file order, so that no record is kept: the outcome of each key (in the
// tree's order) and the records whose keys do not number one.
struct index_pass {
  isam_index* ix = nullptr;
  std::vector<const tree_entry*> keys;  // in tree order
  std::vector<uint32_t> by_ref;         // positions in keys, in the order of their refs
  size_t next = 0;                      // the first of by_ref the walk has not passed
  std::vector<uint8_t> outcome;         // per key
  std::vector<std::pair<int32_t, int>> miscounted;  // record, its number of keys

  void prepare() {
    outcome.assign(keys.size(), NAMES_NO_RECORD);
    by_ref.resize(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) by_ref[i] = static_cast<uint32_t>(i);
    std::stable_sort(by_ref.begin(), by_ref.end(),
                     [this](uint32_t a, uint32_t b) { return keys[a]->ref < keys[b]->ref; });
  }

  // The record at pos with its values (null past the values it has).
  void meet(int64_t pos, const char* const* values) {
    while (next < by_ref.size() && keys[by_ref[next]]->ref < pos) ++next;
    int n = 0;
    for (; next < by_ref.size() && keys[by_ref[next]]->ref == pos; ++next, ++n) {
      const tree_entry* e = keys[by_ref[next]];
      const int len = isam_build_key(ix, values);
      if (len < 0) outcome[by_ref[next]] = NO_KEY_BUILT;
      else
        outcome[by_ref[next]] = ix->handle->compare(isam_key, static_cast<int16_t>(len),
                                                    reinterpret_cast<const uint8_t*>(e->key.data()),
                                                    static_cast<int16_t>(e->key.size())) != 0
                                    ? DIFFERS
                                    : MATCHES;
    }
    if (n != 1) miscounted.push_back({static_cast<int32_t>(pos), n});
  }
};

// What the walk counts of the free chunks: all of them, and those that a
// size key and an address key describe.
struct chunk_count {
  const std::set<std::pair<int32_t, uint32_t>>* size_keys = nullptr;
  const std::set<std::pair<int32_t, uint32_t>>* address_keys = nullptr;
  long chunks = 0, sized = 0, addressed = 0;
};

// Walks the data file from its data start to its end through a window,
// handing every record to the index passes.
void check_data_file(isam_db* db, db_check_result& res, std::vector<index_pass>& passes, chunk_count& count) {
  int64_t size = dos_file_length(db->data_file);
  if (size < 0) {
    res.faults.push_back("data file: its length cannot be read");
    return;
  }
  file_window window(db->data_file, size);
  std::vector<const char*> values(static_cast<size_t>(db->field_count) + 1);
  int64_t pos = db->data_start;
  while (pos < size) {
    if (pos + 2 > size) {
      res.faults.push_back("data file: a length word cut by the file end at " + hex32(static_cast<int32_t>(pos)));
      return;
    }
    const char* word = window.at(pos, 2);
    if (word == nullptr) {
      res.faults.push_back("data file: cannot be read");
      return;
    }
    auto w = static_cast<int16_t>(static_cast<uint8_t>(word[0]) | (static_cast<uint8_t>(word[1]) << 8));
    int64_t len = w < 0 ? -static_cast<int64_t>(w) : w;
    std::string where = "data file at " + hex32(static_cast<int32_t>(pos));
    if (w == 0) {
      res.faults.push_back(where + ": a zero length word");
      return;
    }
    if (pos + 2 + len > size) {
      res.faults.push_back(where + ": " + std::to_string(len) + " bytes run past the file end");
      return;
    }
    if (w < 0) {
      const std::pair<int32_t, uint32_t> chunk{static_cast<int32_t>(pos), static_cast<uint32_t>(len)};
      ++count.chunks;
      count.sized += static_cast<long>(count.size_keys->count(chunk));
      count.addressed += static_cast<long>(count.address_keys->count(chunk));
      res.stats.free_bytes += static_cast<long>(len);
    } else {
      const char* bytes = window.at(pos, static_cast<size_t>(2 + len));
      if (bytes == nullptr) {
        res.faults.push_back("data file: cannot be read");
        return;
      }
      const char* p = bytes + 2;
      const char* end = p + len;
      std::fill(values.begin(), values.end(), nullptr);
      int found = 0;
      for (; found < db->field_count; ++found) {
        const auto* z = static_cast<const char*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
        if (z == nullptr) {
          res.faults.push_back(where + ": field " + std::to_string(found + 1) + " not terminated within the record");
          break;
        }
        values[static_cast<size_t>(found)] = p;
        p = z + 1;
      }
      if (found == db->field_count && end - p > 2)
        res.faults.push_back(where + ": " + std::to_string(end - p) + " bytes after the last field");
      ++res.stats.records;
      for (index_pass& ip : passes) ip.meet(pos, values.data());
    }
    pos += 2 + len;
  }
}

}  // namespace

db_check_result db_check(isam_db* db) {
  db_check_result res;
  std::vector<index_pass> passes;
  std::set<std::pair<int32_t, uint32_t>> size_keys, address_keys;
  chunk_count count{&size_keys, &address_keys};

  if (db->index_name == nullptr || db->directory == nullptr) {
    check_data_file(db, res, passes, count);
    res.stats.free_chunks = count.chunks;
    // The record manager could not open the index part; say why, from the
    // tree itself when the file opens as one.
    std::string name;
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
  // The tree first, so that the walk of the data file can match each record
  // to its keys as it passes; the faults keep their order all the same: the
  // data file's, then the index file's.
  g_db = db;
  tree_check_options opt;
  opt.compare = kind_order;
  tree_check_result tree = tree_check(db->directory, opt);
  g_db = nullptr;
  index_file* f = db->directory->file;
  res.stats.blocks = static_cast<long>(f->last_block) + 1;
  res.stats.free_blocks = tree.free_blocks;
  res.stats.height = f->height;
  res.stats.entries = static_cast<long>(tree.entries.size());

  // Sort the entries by kind.
  std::vector<std::string> key_faults;
  std::map<int, std::vector<const tree_entry*>> index_keys;
  std::set<int> directory_numbers;
  if (tree.ok) {
    for (const auto& e : tree.entries) {
      if (e.key.empty()) {
        key_faults.push_back("index file: an empty key");
        continue;
      }
      auto kind = static_cast<uint8_t>(e.key[0]);
      if (kind == 0xFF && e.key.size() == 3) {
        size_keys.insert({e.ref, big_endian(e.key, 1, 2)});
      } else if (kind == 0xFE && e.key.size() == 5) {
        address_keys.insert({static_cast<int32_t>(big_endian(e.key, 1, 4)), static_cast<uint32_t>(e.ref)});
      } else if (kind == 0x00) {
        directory_numbers.insert(e.ref & 0xFFFF);
      } else {
        index_keys[kind].push_back(&e);
      }
    }
    // Each index with a handle takes the keys of its kind (a later index of
    // the same kind finds none left).
    for (isam_index* ix = db->indexes; ix != nullptr; ix = ix->next) {
      if (ix->handle == nullptr) continue;
      auto kind = static_cast<uint8_t>(ix->number);
      index_pass ip;
      ip.ix = ix;
      auto k = index_keys.find(kind);
      if (k != index_keys.end()) {
        ip.keys = std::move(k->second);
        index_keys.erase(k);
      }
      ip.prepare();
      passes.push_back(std::move(ip));
    }
  }
  check_data_file(db, res, passes, count);
  res.stats.free_chunks = count.chunks;
  if (!tree.ok) {
    res.faults.push_back("index file: " + tree.message);
    return res;
  }
  res.faults.insert(res.faults.end(), key_faults.begin(), key_faults.end());
  if (static_cast<long>(size_keys.size()) != count.chunks || count.sized != count.chunks)
    res.faults.push_back("free space: the size keys do not describe the free chunks (" +
                         std::to_string(size_keys.size()) + " keys, " + std::to_string(count.chunks) + " chunks)");
  if (static_cast<long>(address_keys.size()) != count.chunks || count.addressed != count.chunks)
    res.faults.push_back("free space: the address keys do not describe the free chunks (" +
                         std::to_string(address_keys.size()) + " keys, " + std::to_string(count.chunks) + " chunks)");

  size_t next_pass = 0;
  for (isam_index* ix = db->indexes; ix != nullptr; ix = ix->next) {
    if (!directory_numbers.count(ix->number)) res.faults.push_back("index " + std::string(ix->name) + ": no directory entry");
    if (ix->handle == nullptr) continue;
    const index_pass& ip = passes[next_pass++];
    for (size_t i = 0; i < ip.keys.size(); ++i) {
      if (ip.outcome[i] == MATCHES) continue;
      std::string where = "index " + std::string(ix->name) + ", record " + hex32(ip.keys[i]->ref);
      res.faults.push_back(where + (ip.outcome[i] == NAMES_NO_RECORD ? ": the key names no record"
                                    : ip.outcome[i] == NO_KEY_BUILT  ? ": no key can be built from the record"
                                                                     : ": the key differs from the record's"));
    }
    for (const auto& r : ip.miscounted)
      res.faults.push_back("index " + std::string(ix->name) + ", record " + hex32(r.first) + ": " +
                           std::to_string(r.second) + " keys");
  }
  for (const auto& k : index_keys)
    res.faults.push_back("index file: " + std::to_string(k.second.size()) + " keys of no index (first byte " +
                         std::to_string(k.first) + ")");
  isamerr = 0;
  return res;
}
