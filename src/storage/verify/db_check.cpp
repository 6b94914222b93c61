// Database verifier; see db_check.h.
#include "storage/verify/db_check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>

#include "platform/files.h"
#include "storage/isam/isam_internal.h"
#include "storage/verify/file_window.h"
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
  long chunks = 0, sized = 0, addressed = 0;
};

// The walk of the whole check: the tree's entries in memory, sorted by the
// records they name (memory in proportion to the index).
struct entries_walk {
  std::vector<index_pass>& passes;
  const std::set<std::pair<int32_t, uint32_t>>& size_keys;
  const std::set<std::pair<int32_t, uint32_t>>& address_keys;
  chunk_count count;

  void chunk(int32_t pos, uint32_t len) {
    ++count.chunks;
    count.sized += static_cast<long>(size_keys.count({pos, len}));
    count.addressed += static_cast<long>(address_keys.count({pos, len}));
  }
  void record(int64_t pos, const char* const* values) {
    for (index_pass& ip : passes) ip.meet(pos, values);
  }
};

// Walks the data file from its data start to its end through a window,
// handing every record and free chunk to the walk.
template <class walk>
void check_data_file(isam_db* db, db_check_result& res, walk& walker) {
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
      walker.chunk(static_cast<int32_t>(pos), static_cast<uint32_t>(len));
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
      walker.record(pos, values.data());
    }
    pos += 2 + len;
  }
}

// The check of a database whose index part is open, keeping the tree's
// entries in memory: every fault with the keys and records it concerns.
// (The index file's walk and the data file's walk, as in db_check.)
db_check_result check_with_entries(isam_db* db) {
  db_check_result res;
  std::vector<index_pass> passes;
  std::set<std::pair<int32_t, uint32_t>> size_keys, address_keys;
  entries_walk walk{passes, size_keys, address_keys, {}};
  chunk_count& count = walk.count;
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
  res.stats.entries = static_cast<long>(tree.entry_count);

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
  check_data_file(db, res, walk);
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

// A number for an entry (its key's bytes and its ref), well mixed: the sums
// of these over the tree's keys and over the keys built from the data file
// agree when the two hold the same entries, and a difference shows in the
// sums but for a chance of one in 2^64. With fold, a to z count as A to Z,
// as default_compare counts them: keys equal under it have one number.
// The numbers start from a value drawn afresh in each process, so that no
// file can be made whose damage leaves the sums equal on purpose.
uint64_t hash_start() {
  static const uint64_t start = [] {
    std::random_device source;
    return (static_cast<uint64_t>(source()) << 32 ^ source()) | 1;
  }();
  return start;
}

uint64_t entry_hash(const uint8_t* key, int16_t length, int32_t ref, bool fold = false) {
  uint64_t h = 0xcbf29ce484222325ULL ^ hash_start();
  for (int16_t i = 0; i < length; ++i) {
    uint8_t b = key[i];
    if (fold && b >= 'a' && b <= 'z') b = static_cast<uint8_t>(b - 32);
    h = (h ^ b) * 0x100000001b3ULL;
  }
  h ^= static_cast<uint64_t>(static_cast<uint32_t>(ref)) * 0x9e3779b97f4a7c15ULL;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

// The keys of a free chunk: its size key and its address key.
struct chunk_keys {
  uint8_t size_key[3];
  uint8_t address_key[5];
  chunk_keys(int32_t pos, uint32_t len) {
    const auto at = static_cast<uint32_t>(pos);
    const uint8_t s[3] = {0xFF, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
    const uint8_t a[5] = {0xFE, static_cast<uint8_t>(at >> 24), static_cast<uint8_t>(at >> 16),
                          static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at)};
    std::memcpy(size_key, s, sizeof s);
    std::memcpy(address_key, a, sizeof a);
  }
};

// What the walk of the tree counts of its entries when it keeps none, and
// the sums of their numbers by kind.
struct key_census {
  long empty = 0;         // keys of no bytes
  long size_keys = 0;     // 0xFF and two bytes of size
  long address_keys = 0;  // 0xFE and four bytes of address
  uint64_t size_sum = 0, address_sum = 0;
  std::set<int> directory_numbers;
  std::array<long, 256> of_kind{};  // the other keys, by their first byte
  std::array<uint64_t, 256> sum_of_kind{};
  std::array<int8_t, 256> fold_of_kind = fold_table();  // 1: its order is default_compare's

  static std::array<int8_t, 256> fold_table() {
    std::array<int8_t, 256> t{};
    t.fill(-1);  // not looked up yet
    return t;
  }
  bool fold(uint8_t kind) {
    if (fold_of_kind[kind] < 0) fold_of_kind[kind] = compare_of_kind(kind) == default_compare ? 1 : 0;
    return fold_of_kind[kind] == 1;
  }

  static void take(void* context, const uint8_t* key, int16_t length, int32_t ref) {
    auto* c = static_cast<key_census*>(context);
    if (length <= 0) {
      ++c->empty;
    } else if (key[0] == 0xFF && length == 3) {
      ++c->size_keys;
      c->size_sum += entry_hash(key, length, ref);
    } else if (key[0] == 0xFE && length == 5) {
      ++c->address_keys;
      c->address_sum += entry_hash(key, length, ref);
    } else if (key[0] == 0x00) {
      c->directory_numbers.insert(ref & 0xFFFF);
    } else {
      ++c->of_kind[key[0]];
      c->sum_of_kind[key[0]] += entry_hash(key, length, ref, c->fold(key[0]));
    }
  }
};

// One index's keys as the data file's walk finds them.
struct key_pass {
  isam_index* ix = nullptr;
  long keys = 0;        // in the tree, of its kind
  uint64_t sum = 0;     // their numbers (entry_hash)
  long matched = 0;     // records whose key the walk found
  uint64_t built = 0;   // the numbers of the keys built from the records
  bool fold = false;    // the index's order is default_compare's
};

// The first walk: each record's keys built and their numbers summed, as the
// free chunks' keys. Its sums equal to the tree's say that the keys and the
// records agree; sums that differ (or a key that cannot be built) say only
// that they may not: a key equal to its record's under an order of the
// index's own need not have the same bytes.
struct sum_walk {
  std::vector<key_pass>& passes;
  chunk_count count;
  uint64_t size_sum = 0, address_sum = 0;
  bool built = true;

  void chunk(int32_t pos, uint32_t len) {
    ++count.chunks;
    const chunk_keys k(pos, len);
    size_sum += entry_hash(k.size_key, 3, pos);
    address_sum += entry_hash(k.address_key, 5, static_cast<int32_t>(len));
  }
  void record(int64_t pos, const char* const* values) {
    for (key_pass& kp : passes) {
      const int len = isam_build_key(kp.ix, values);
      if (len < 0) {
        built = false;
        continue;
      }
      ++kp.matched;
      kp.built += entry_hash(isam_key, static_cast<int16_t>(len), static_cast<int32_t>(pos), kp.fold);
    }
  }
};

// The second walk, when the sums differ: each record's key and each free
// chunk's keys looked up in the tree, as the order of each index finds
// them. It counts the free chunks that keys describe, and can say that an
// index's keys and the records agree, not where they differ: any record
// without its key ends its lookups (sound false).
struct lookup_walk {
  lookup_walk(btree_handle* t, std::vector<key_pass>& p) : tree(t), passes(p) {}
  btree_handle* tree;  // null: nothing to look up (a tree with faults)
  std::vector<key_pass>& passes;
  chunk_count count;
  bool sound = true;
  std::string found;  // the key the tree holds for the record

  bool holds(const uint8_t* key, int16_t length, int32_t ref, std::string* stored = nullptr) {
    const int r = tree_find(tree, kind_order, key, length, ref, stored);
    if (r < 0) sound = false;
    return r == 1;
  }
  void chunk(int32_t pos, uint32_t len) {
    ++count.chunks;
    if (tree == nullptr) return;
    const chunk_keys k(pos, len);
    count.sized += holds(k.size_key, 3, pos) ? 1 : 0;
    count.addressed += holds(k.address_key, 5, static_cast<int32_t>(len)) ? 1 : 0;
  }
  void record(int64_t pos, const char* const* values) {
    if (tree == nullptr || !sound) return;
    for (key_pass& kp : passes) {
      const int len = isam_build_key(kp.ix, values);
      if (len < 0 || !holds(isam_key, static_cast<int16_t>(len), static_cast<int32_t>(pos), &found) ||
          kp.ix->handle->compare(isam_key, static_cast<int16_t>(len), reinterpret_cast<const uint8_t*>(found.data()),
                                 static_cast<int16_t>(found.size())) != 0) {
        sound = false;
        return;
      }
      ++kp.matched;
    }
  }
};

// The faults of a database whose index keys agree with its records, after
// the data file's own: the tree's keys that no walk matches to a record
// (the same as check_with_entries gives, in its order).
void census_faults(isam_db* db, const key_census& census, const std::array<long, 256>& unclaimed,
                   const chunk_count& count, db_check_result& res) {
  for (long i = 0; i < census.empty; ++i) res.faults.push_back("index file: an empty key");
  if (census.size_keys != count.chunks || count.sized != count.chunks)
    res.faults.push_back("free space: the size keys do not describe the free chunks (" +
                         std::to_string(census.size_keys) + " keys, " + std::to_string(count.chunks) + " chunks)");
  if (census.address_keys != count.chunks || count.addressed != count.chunks)
    res.faults.push_back("free space: the address keys do not describe the free chunks (" +
                         std::to_string(census.address_keys) + " keys, " + std::to_string(count.chunks) + " chunks)");
  for (isam_index* ix = db->indexes; ix != nullptr; ix = ix->next)
    if (!census.directory_numbers.count(ix->number))
      res.faults.push_back("index " + std::string(ix->name) + ": no directory entry");
  for (size_t kind = 0; kind < unclaimed.size(); ++kind)
    if (unclaimed[kind] > 0)
      res.faults.push_back("index file: " + std::to_string(unclaimed[kind]) + " keys of no index (first byte " +
                           std::to_string(kind) + ")");
}

}  // namespace

db_check_result db_check_with_entries(isam_db* db) {
  if (db->index_name == nullptr || db->directory == nullptr) return db_check(db);
  return check_with_entries(db);
}

db_check_result db_check(isam_db* db) {
  db_check_result res;
  std::vector<key_pass> passes;
  if (db->index_name == nullptr || db->directory == nullptr) {
    lookup_walk walk(nullptr, passes);
    check_data_file(db, res, walk);
    res.stats.free_chunks = walk.count.chunks;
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
    opt.each_entry = [](void*, const uint8_t*, int16_t, int32_t) {};  // only its faults are asked for
    tree_check_result tree = tree_check(h, opt);
    res.faults.push_back("index file: " + (tree.ok ? std::string("its directory cannot be read") : tree.message));
    cbtclose(h);
    return res;
  }
  // The tree first, counting its keys by kind and summing their numbers,
  // keeping none; then the data file in file order, the keys of each record
  // and each free chunk built and summed the same way. Memory: the window
  // over the data file and a few bytes a block of the index. Sums that
  // agree end the check. Sums that differ send a second walk that looks
  // each record's keys up in the tree; when that one finds the keys and the
  // records of an index differing, the check that keeps the entries says
  // which. The faults keep their order all the same: the data file's, then
  // the index file's.
  key_census census;
  g_db = db;
  tree_check_options opt;
  opt.compare = kind_order;
  opt.each_entry = key_census::take;
  opt.context = &census;
  tree_check_result tree = tree_check(db->directory, opt);
  index_file* f = db->directory->file;
  res.stats.blocks = static_cast<long>(f->last_block) + 1;
  res.stats.free_blocks = tree.free_blocks;
  res.stats.height = f->height;
  res.stats.entries = static_cast<long>(tree.entry_count);
  const db_stats tree_stats = res.stats;

  std::array<long, 256> unclaimed = census.of_kind;
  if (tree.ok) {
    // Each index with a handle takes the keys of its kind (a later index of
    // the same kind finds none left).
    for (isam_index* ix = db->indexes; ix != nullptr; ix = ix->next) {
      if (ix->handle == nullptr) continue;
      const auto kind = static_cast<uint8_t>(ix->number);
      passes.push_back({ix, unclaimed[kind], unclaimed[kind] > 0 ? census.sum_of_kind[kind] : 0, 0, 0,
                        ix->handle->compare == default_compare});
      unclaimed[kind] = 0;
    }
  } else {
    lookup_walk walk(nullptr, passes);
    check_data_file(db, res, walk);
    g_db = nullptr;
    res.stats.free_chunks = walk.count.chunks;
    res.faults.push_back("index file: " + tree.message);
    return res;
  }

  sum_walk sums{passes, {}};
  check_data_file(db, res, sums);
  bool agree = sums.built;
  for (const key_pass& kp : passes)
    agree = agree && kp.keys == res.stats.records && kp.matched == kp.keys && kp.built == kp.sum;
  chunk_count count = sums.count;
  if (census.size_keys == count.chunks && sums.size_sum == census.size_sum) count.sized = count.chunks;
  if (census.address_keys == count.chunks && sums.address_sum == census.address_sum) count.addressed = count.chunks;
  if (!agree || count.sized != count.chunks || count.addressed != count.chunks) {
    res = db_check_result{};
    res.stats = tree_stats;
    for (key_pass& kp : passes) kp.matched = 0;
    lookup_walk walk(db->directory, passes);
    check_data_file(db, res, walk);
    agree = walk.sound;
    for (const key_pass& kp : passes) agree = agree && kp.matched == kp.keys && kp.matched == res.stats.records;
    count = walk.count;
  }
  g_db = nullptr;
  if (!agree) return check_with_entries(db);
  res.stats.free_chunks = count.chunks;
  census_faults(db, census, unclaimed, count, res);
  isamerr = 0;
  return res;
}
