// Find word from one scan of the data file (see find_scan.h).
//
// A scan keeps the Title-index place of every matching record and of the
// header record. The last scan's places stay for later searches for the same
// word and fields while the database's stamp is unchanged (no record was
// added, deleted or rewritten); they are sorted in Title order when first
// used again, so a repeat is a binary search.
#include "tools/find_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#include "shell/note_db.h"
#include "tools/sjis_search.h"

namespace {

// The largest record key the scan builds: longer than any key the index can
// hold.
constexpr int KEY_MAX = 4096;

struct learned {
  isam_db* db = nullptr;
  uint64_t stamp = 0;
  std::string word;
  bool titles_only = false;
  int32_t header_position = 0;
  bool have_header = false;
  find_spot header;
  std::vector<find_spot> matches;
  bool sorted = false;
};
learned g_last;

struct scan_context {
  isam_db* db;
  isam_index* ix;
  const char* word;
  size_t n;
  bool titles_only;
  learned* out;
  find_tick tick;
  void* tick_context;
  double start;
  bool key_failed = false;
  size_t rare = SIZE_MAX;  // the word's byte least frequent in the first block
};

// The place in the word of the byte that the block holds least often: memchr
// for it skips most of a block at memory speed, and few of its places need the
// whole word compared (a Japanese word's lead bytes are in most characters of
// the text, its trail bytes in few).
size_t rarest_byte(const char* word, size_t n, const char* bytes, int length) {
  uint32_t count[256] = {};
  for (int i = 0; i < length; ++i) ++count[static_cast<uint8_t>(bytes[i])];
  size_t best = 0;
  for (size_t i = 1; i < n; ++i)
    if (count[static_cast<uint8_t>(word[i])] < count[static_cast<uint8_t>(word[best])]) best = i;
  return best;
}

// True when the block holds the word's bytes anywhere.
bool block_holds(const scan_context& c, const char* bytes, size_t length) {
  const char b = c.word[c.rare];
  for (size_t from = c.rare; from + c.n - c.rare <= length;) {
    const void* hit = std::memchr(bytes + from, b, length - (c.n - c.rare) + 1 - from);
    if (hit == nullptr) return false;
    const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - bytes);
    if (std::memcmp(bytes + at - c.rare, c.word, c.n) == 0) return true;
    from = at + 1;
  }
  return false;
}

bool keep_spot(scan_context& c, int32_t address, const char* bytes, int length, find_spot& spot) {
  uint8_t key[KEY_MAX];
  const int len = isamrecordkey(c.db, c.ix, bytes, length, key, KEY_MAX);
  if (len < 0) {
    c.key_failed = true;
    return false;
  }
  spot.key.assign(reinterpret_cast<const char*>(key), static_cast<size_t>(len));
  spot.address = address;
  return true;
}

// A block without the word's bytes holds no match; the header record is
// wanted wherever it is.
int filter(void* context, int32_t offset, const char* bytes, int length) {
  auto& c = *static_cast<scan_context*>(context);
  if (c.tick != nullptr && find_clock() - c.start >= find_tick_after) c.tick(c.tick_context);
  const int32_t header = c.out->header_position;
  if (header >= offset && header - offset < length) return 1;
  if (c.rare == SIZE_MAX) c.rare = rarest_byte(c.word, c.n, bytes, length);
  return block_holds(c, bytes, static_cast<size_t>(length)) ? 1 : 0;
}

int visit(void* context, int32_t address, const char* bytes, int length) {
  auto& c = *static_cast<scan_context*>(context);
  if (address == c.out->header_position) {
    c.out->have_header = keep_spot(c, address, bytes, length, c.out->header);
    return c.key_failed ? 0 : 1;
  }
  if (!find_in_record(bytes, length, c.word, c.n, c.titles_only)) return 1;
  find_spot spot;
  if (!keep_spot(c, address, bytes, length, spot)) return 0;
  c.out->matches.push_back(std::move(spot));
  return 1;
}

int order(isam_index* ix, const find_spot& a, const find_spot& b) {
  return isamkeyorder(ix, reinterpret_cast<const uint8_t*>(a.key.data()), static_cast<int>(a.key.size()), a.address,
                      reinterpret_cast<const uint8_t*>(b.key.data()), static_cast<int>(b.key.size()), b.address);
}

// One field's value from pos: its length up to its zero byte or the end.
int field_length(const char* bytes, int length, int pos) {
  const void* z = std::memchr(bytes + pos, 0, static_cast<size_t>(length - pos));
  return (z == nullptr ? length : static_cast<int>(static_cast<const char*>(z) - bytes)) - pos;
}

}  // namespace

double find_tick_after = 0.15;
long find_walk_records = 4096;

double find_clock() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool find_scan_knows(note_db* db, const char* word, bool titles_only) {
  const learned& l = g_last;
  return l.db == db->database && l.stamp == isamstamp(db->database) && l.word == word &&
         l.titles_only == titles_only && l.header_position == db->header_position;
}

bool find_in_record(const char* bytes, int length, const char* word, size_t n, bool titles_only) {
  int pos = 0;
  for (int field = 0; field < 3 && pos < length; ++field) {
    const int len = field_length(bytes, length, pos);
    if (field > 0 && sjis_find(bytes + pos, static_cast<size_t>(len), word, n) != nullptr) return true;
    if (field == 1 && titles_only) return false;
    pos += len + 1;
  }
  return false;
}

void find_scan_forget() { g_last = learned{}; }

void find_scan_drop(int32_t address) {
  auto& m = g_last.matches;
  m.erase(std::remove_if(m.begin(), m.end(), [address](const find_spot& f) { return f.address == address; }), m.end());
}

int find_scan(note_db* db, const char* word, bool titles_only, bool down, const find_spot* from, find_spot* hit,
              find_tick tick, void* tick_context) {
  isam_db* d = db->database;
  isam_index* ix = db->index;
  learned& l = g_last;
  if (!find_scan_knows(db, word, titles_only)) {
    find_scan_forget();
    l.header_position = db->header_position;
    scan_context c{d, ix, word, std::strlen(word), titles_only, &l, tick, tick_context, find_clock()};
    const int r = isamscanfiltered(d, visit, filter, &c);
    if (r != 1 || c.key_failed) {
      // isamerr tells why: the scan's error, or 11 for a key too long.
      const int error = isamerr;
      find_scan_forget();
      isamerr = error;
      return -1;
    }
    l.db = d;
    l.stamp = isamstamp(d);
    l.word = word;
    l.titles_only = titles_only;
  } else if (!l.sorted) {
    std::sort(l.matches.begin(), l.matches.end(),
              [ix](const find_spot& a, const find_spot& b) { return order(ix, a, b) < 0; });
    l.sorted = true;
  }

  // The matches after the header and after (down) or before (up) `from`.
  auto after_header = [&](const find_spot& m) { return !l.have_header || order(ix, m, l.header) > 0; };
  auto wanted = [&](const find_spot& m) {
    if (!after_header(m)) return false;
    if (from == nullptr) return true;
    const int c = order(ix, m, *from);
    return down ? c > 0 : c < 0;
  };
  const find_spot* best = nullptr;
  if (l.sorted) {
    // Sorted: the first wanted match going down, the last going up.
    auto less = [ix](const find_spot& a, const find_spot& b) { return order(ix, a, b) < 0; };
    if (down) {
      auto it = from != nullptr ? std::upper_bound(l.matches.begin(), l.matches.end(), *from, less) : l.matches.begin();
      for (; it != l.matches.end() && best == nullptr; ++it)
        if (wanted(*it)) best = &*it;
    } else {
      auto it = from != nullptr ? std::lower_bound(l.matches.begin(), l.matches.end(), *from, less) : l.matches.end();
      if (it != l.matches.begin() && wanted(*(it - 1))) best = &*(it - 1);
    }
  } else {
    for (const find_spot& m : l.matches) {
      if (!wanted(m)) continue;
      if (best == nullptr || (down ? order(ix, m, *best) < 0 : order(ix, m, *best) > 0)) best = &m;
    }
  }
  if (best == nullptr) return 0;
  *hit = *best;
  return 1;
}
