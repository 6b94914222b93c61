// Filter sets: numbering the notes by the Title index, and testing every
// note (or, when a text narrows the last one, every earlier hit) for the
// words of a text.
//
// Examining notes: a set with many candidates reads the data file from end
// to end, in segments read by threads side by side (examine_in_parallel);
// few candidates (a narrowed set) are
// read one by one at their addresses, a few reads each instead of the whole
// file.
#include "browser/filter_set.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/files.h"
#include "shell/note_db.h"
#include "tools/sjis_search.h"

namespace {

bool bit(const filter_set* s, int32_t p) { return (s->hits[static_cast<size_t>(p) >> 6] >> (p & 63)) & 1; }
void clear_bit(filter_set* s, int32_t p) { s->hits[static_cast<size_t>(p) >> 6] &= ~(uint64_t{1} << (p & 63)); }

// Every note holds: all bits of the places set.
void hold_all(filter_set* s) {
  const auto n = static_cast<int32_t>(s->order.size());
  s->hits.assign((static_cast<size_t>(n) + 63) / 64, ~uint64_t{0});
  if (n % 64 != 0) s->hits.back() = (uint64_t{1} << (n % 64)) - 1;
  s->matches = n;
}

// The blank-separated words of a text.
std::vector<std::string_view> words_of(const char* text) {
  std::vector<std::string_view> words;
  const char* p = text;
  for (;;) {
    while (*p == ' ') ++p;
    if (*p == 0) return words;
    const char* start = p;
    while (*p != 0 && *p != ' ') ++p;
    words.emplace_back(start, static_cast<size_t>(p - start));
  }
}

bool holds(std::string_view field, std::string_view word) {
  return sjis_find(field.data(), field.size(), word.data(), word.size()) != nullptr;
}

// Does a note with this Title and Note hold every word?
bool note_holds(std::string_view title, std::string_view note, const std::vector<std::string_view>& words) {
  for (std::string_view w : words)
    if (!holds(title, w) && !holds(note, w)) return false;
  return true;
}

std::string_view field(const char* value) { return value != nullptr ? std::string_view(value) : std::string_view(); }

// Reads each candidate at its address and clears the bits of those that do
// not hold the words.
int examine_one_by_one(filter_set* s, note_db* db, const std::vector<std::string_view>& words) {
  const auto n = static_cast<int32_t>(s->order.size());
  for (int32_t p = 0; p < n; ++p) {
    if (!bit(s, p)) continue;
    char* values[4] = {};
    if (isamreadat(db->database, s->order[static_cast<size_t>(p)], values, rec_buffer, REC_BUFFER_SIZE) != 1)
      return -1;
    if (!note_holds(field(values[1]), field(values[2]), words)) {
      clear_bit(s, p);
      --s->matches;
    }
  }
  return 1;
}

// A word and the byte of it that the text is searched for first: the one
// least frequent in the notes, so that few places need the whole word
// compared.
struct sought {
  std::string_view word;
  size_t anchor = 0;
};

// Does the text hold the word's bytes anywhere (on a character start or not)?
bool bytes_hold(std::string_view text, const sought& w) {
  const size_t n = w.word.size(), r = w.anchor;
  if (n > text.size()) return false;
  const char* const t = text.data();
  const char key = w.word[r];
  // The anchor of a match at i lies at i + r, for i = 0 .. size - n.
  for (size_t from = r; from + n - r <= text.size();) {
    const void* hit = std::memchr(t + from, key, text.size() - (n - r) + 1 - from);
    if (hit == nullptr) return false;
    const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - t);
    if (std::memcmp(t + at - r, w.word.data(), n) == 0) return true;
    from = at + 1;
  }
  return false;
}

// Does a record, its bytes as stored, hold every word? Item, Title and
// Note each end with a zero byte (or the record's end). Title, its zero byte
// and Note are searched as one text: no word holds a zero byte, so no match
// runs from one field into the other, and the Note's first byte starts a
// character in both readings (a lone lead byte ending the Title takes the
// zero byte as its trail). One search a word instead of two; the search for
// the word's bytes first passes over a text without them anywhere, whatever
// byte the word starts with.
bool record_holds(const char* bytes, int length, const std::vector<sought>& words) {
  const std::string_view all(bytes, static_cast<size_t>(length));
  std::string_view text;
  const size_t item_end = all.find('\0');
  if (item_end != std::string_view::npos) {
    text = all.substr(item_end + 1);
    const size_t title_end = text.find('\0');
    if (title_end != std::string_view::npos) text = text.substr(0, text.find('\0', title_end + 1));
  }
  for (const sought& w : words)
    if (!bytes_hold(text, w) || !holds(text, w.word)) return false;
  return true;
}

// The words with their anchors, by the byte counts of a sample of the data
// file (none: each word's first byte).
std::vector<sought> anchored(const std::vector<std::string_view>& words, const std::vector<uint32_t>& counts) {
  std::vector<sought> out;
  for (std::string_view w : words) {
    sought s{w, 0};
    if (counts.size() == 256)
      for (size_t i = 1; i < w.size(); ++i)
        if (counts[static_cast<uint8_t>(w[i])] < counts[static_cast<uint8_t>(w[s.anchor])]) s.anchor = i;
    out.push_back(s);
  }
  return out;
}

// The scan's visit: the record at an address, its bytes as stored. Records
// come in address order, so the places in address order are followed with
// one cursor; a record no place has (the header record) is passed over.
struct scan_state {
  filter_set* set;
  const std::vector<sought>* words;
  size_t next = 0;  // into by_address
  size_t met = 0;   // places whose record the scan handed over
};

int visit(void* context, int32_t address, const char* bytes, int length) {
  auto* st = static_cast<scan_state*>(context);
  filter_set* s = st->set;
  const size_t n = s->by_address.size();
  auto address_at = [s](size_t j) { return s->order[static_cast<size_t>(s->by_address[j])]; };
  while (st->next < n && address_at(st->next) < address) ++st->next;
  if (st->next == n || address_at(st->next) != address) return 1;
  const int32_t p = s->by_address[st->next++];
  ++st->met;
  if (!bit(s, p)) return 1;
  if (bit(s, p) && !record_holds(bytes, length, *st->words)) {
    clear_bit(s, p);
    --s->matches;
  }
  return 1;
}

// The parallel scan. The data file is cut into segments at record
// addresses the index names (the first segment starts where the records
// do); each thread walks the length words of its segment exactly as
// isamscan walks them, through its own descriptor and window, and must land
// on the next segment's first address: a walk from the start would pass
// there too, or miss that record and fail. So the result, an error
// included, is the one scan's. The threads read the file and the set and
// write only their own segment; the engine is not called meanwhile.
constexpr int64_t SEGMENT_WINDOW = 1 << 20;  // bytes a thread reads at a time
constexpr int MAX_THREADS = 8;

struct segment {
  int64_t from = 0, to = 0;     // the walk starts at `from` and must end at `to`
  size_t first = 0, last = 0;   // its places: by_address[first .. last)
  std::vector<int32_t> missed;  // candidates that do not hold the words
  size_t met = 0;
  bool failed = false;
};

bool read_at(int fd, int64_t at, char* to, int64_t n) {
  while (n > 0) {
    const ssize_t r = pread(fd, to, static_cast<size_t>(n), at);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    to += r;
    at += r;
    n -= r;
  }
  return true;
}

void scan_segment(int fd, int64_t end, const filter_set* s, const std::vector<sought>* words, segment* g) {
  std::vector<char> window(static_cast<size_t>(SEGMENT_WINDOW));
  int64_t base = 0, have = 0;
  auto load = [&](int64_t a) {
    base = a;
    have = end - a < SEGMENT_WINDOW ? end - a : SEGMENT_WINDOW;
    return a >= 0 && read_at(fd, base, window.data(), have);
  };
  auto address_at = [s](size_t j) { return s->order[static_cast<size_t>(s->by_address[j])]; };
  size_t next = g->first;
  int64_t a = g->from;
  while (a < g->to) {
    if (a + 2 > end || ((a < base || a + 2 > base + have) && !load(a))) break;
    const auto* w = reinterpret_cast<const uint8_t*>(window.data() + (a - base));
    const auto word = static_cast<int16_t>(w[0] | (w[1] << 8));
    if (word == 0) break;
    const int n = word < 0 ? -static_cast<int>(word) : word;
    if (a + 2 + n > end) break;
    if (word > 0) {
      if (a + 2 + n > base + have && !load(a)) break;
      while (next < g->last && address_at(next) < a) ++next;
      if (next < g->last && address_at(next) == a) {
        const int32_t p = s->by_address[next++];
        ++g->met;
        if (bit(s, p) && !record_holds(window.data() + (a - base) + 2, n, *words)) g->missed.push_back(p);
      }
    }
    a += n + 2;
  }
  g->failed = a != g->to;
}

// The segments for `threads` threads over the file from `start` to `end`,
// which holds the places by_address[first .. n): cut at the places'
// addresses nearest to equal shares of it.
std::vector<segment> segments_of(const filter_set* s, int64_t start, int64_t end, size_t first, size_t n,
                                 int threads) {
  auto address_at = [s](size_t j) { return static_cast<int64_t>(s->order[static_cast<size_t>(s->by_address[j])]); };
  std::vector<segment> out(1);
  out[0].from = start;
  out[0].first = first;
  for (int k = 1; k < threads; ++k) {
    const int64_t target = start + (end - start) * k / threads;
    size_t lo = out.back().first + 1, hi = n;  // the first place at or after target, past the last cut
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (address_at(mid) < target) lo = mid + 1;
      else hi = mid;
    }
    if (lo >= n) break;
    out.back().last = lo;
    out.back().to = address_at(lo);
    segment g;
    g.from = address_at(lo);
    g.first = lo;
    out.push_back(g);
  }
  out.back().last = n;
  out.back().to = end;
  return out;
}

int threads_for(const filter_set* s, int64_t bytes) {
  if (s->scan_threads > 0) return s->scan_threads;
  const int64_t by_size = bytes / s->segment_bytes_at_least;
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  const int most = std::min(MAX_THREADS, cores > 0 ? cores : 1);
  return static_cast<int>(std::clamp<int64_t>(by_size, 1, most));
}

// Examines the candidates by_address[first .. last) by the parallel scan,
// the file from where the records start (first = 0) or the first one's
// record to the next place's record (or the file's end): 1, -1 on a damaged
// or unreadable file (isamerr), 0 when no descriptors could be had (nothing
// examined). The ranges of a whole scan, one after the other, walk the file
// as the one scan does.
int examine_in_parallel(filter_set* s, note_db* db, const std::vector<std::string_view>& words, size_t first,
                        size_t last) {
  const int fd = isamdatafile(db->database);
  const int64_t file_end = dos_file_length(fd);
  if (file_end < 0) {
    isamerr = ISAM_IO;
    return -1;
  }
  auto address_at = [s](size_t j) { return static_cast<int64_t>(s->order[static_cast<size_t>(s->by_address[j])]); };
  const int64_t records = isamdatastart(db->database);
  const int64_t start = first == 0 ? records : address_at(first);
  const int64_t end = last == s->by_address.size() ? file_end : address_at(last);
  if (s->byte_counts.empty()) {
    // The byte counts of the file's first MB, once.
    std::vector<char> sample(static_cast<size_t>(std::clamp<int64_t>(file_end - records, 0, SEGMENT_WINDOW)));
    s->byte_counts.assign(256, 0);
    if (!read_at(fd, records, sample.data(), static_cast<int64_t>(sample.size()))) sample.clear();
    for (char c : sample) ++s->byte_counts[static_cast<uint8_t>(c)];
  }
  const std::vector<sought> keys = anchored(words, s->byte_counts);
  // As many threads for a range as for the whole file: a range is a piece
  // of a scan of it.
  std::vector<segment> parts = segments_of(s, start, end, first, last, threads_for(s, file_end - records));
  std::vector<int> fds;
  for (size_t k = 0; k < parts.size(); ++k) {
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) break;
    fds.push_back(own);
  }
  if (fds.size() != parts.size()) {
    // No descriptors to spare: nothing examined, the one scan reads instead.
    for (int own : fds) close(own);
    return 0;
  }
  bool ok = true;
  {
    std::vector<std::thread> threads;
    std::vector<size_t> refused;  // segments whose thread the system refused: read here
    for (size_t k = 1; k < parts.size(); ++k) {
      try {
        threads.emplace_back(scan_segment, fds[k], file_end, s, &keys, &parts[k]);
      } catch (const std::system_error&) {
        refused.push_back(k);
      }
    }
    scan_segment(fds[0], file_end, s, &keys, &parts[0]);
    for (std::thread& t : threads) t.join();
    for (size_t k : refused) scan_segment(fds[k], file_end, s, &keys, &parts[k]);
  }
  for (int own : fds) close(own);
  size_t met = 0;
  for (const segment& g : parts) {
    ok = ok && !g.failed;
    met += g.met;
  }
  // A walk that failed, or an index key whose address holds no record: the
  // record manager's I/O error, as the one scan gives.
  if (!ok || met != last - first) {
    isamerr = ISAM_IO;
    return -1;
  }
  for (const segment& g : parts)
    for (int32_t p : g.missed) clear_bit(s, p);
  for (const segment& g : parts) s->matches -= static_cast<int32_t>(g.missed.size());
  return 1;
}

// The one scan of the whole file through the record manager. Places already
// examined by ranges of the parallel scan are examined again to the same
// result.
int examine_by_one_scan(filter_set* s, note_db* db, const std::vector<std::string_view>& words) {
  const std::vector<sought> keys = anchored(words, {});
  scan_state st{s, &keys};
  if (isamscan(db->database, visit, &st) != 1) return -1;
  if (st.met == s->by_address.size()) return 1;
  // An index key whose address holds no record: the record manager's I/O
  // error, as a read at that address would give.
  isamerr = ISAM_IO;
  return -1;
}

// A failed examination: no note holds, nothing kept.
int apply_failed(filter_set* set) {
  std::fill(set->hits.begin(), set->hits.end(), 0);
  set->matches = 0;
  set->kept.clear();
  set->scanning = false;
  return -1;
}

}  // namespace

int filter_build_begin(filter_set* set, note_db* db, bool learn_index) {
  set->order.clear();
  set->by_address.clear();
  set->hits.clear();
  set->matches = 0;
  set->text.clear();
  set->narrowable = false;
  set->kept.clear();
  set->byte_counts.clear();
  if (db->record_count > 0) set->order.reserve(static_cast<size_t>(db->record_count));
  // The walk reads every leaf of the Title index: learned at once, in large
  // reads, rather than one block at a time, when the walk is done at once.
  if (learn_index) isamlearnindex(db->database);
  isamsetmark(db->database, db->index, 1);
  set->walking = true;
  set->walk_step = 0;
  set->walk_address = 0;
  const int at_first = note_to_first(db);
  if (at_first == 1) {
    set->walk_step = cbtcurrent(isamhandle(db->index), &set->walk_address);
    return 1;
  }
  // No note (the walk ends at once), or the record manager failed.
  set->walk_step = at_first == -1 ? -1 : -3;
  set->walk_error = isamerr;
  return at_first == -1 ? -1 : 1;
}

int filter_build_more(filter_set* set, note_db* db, int32_t n) {
  if (!set->walking) return 1;
  // Keys only: the walk moves the tree's cursor and reads no record. Each
  // step gives the next entry's address; the entry is the index's while its
  // key begins with the index's number (as isamnext decides). Between calls
  // the cursor stays where the walk left it: nothing else moves the Title
  // index while the filter is open. The mark puts the index back as it
  // stood when the walk ends.
  int result = 1;
  bool ended = false;
  if (set->walk_step == -1) {
    isamerr = set->walk_error;
    result = -1;
  } else if (set->walk_step == -3) {
    ended = true;
  } else {
    btree_handle* h = isamhandle(db->index);
    const auto number = static_cast<uint8_t>(isamindexnumber(db->index));
    int r = set->walk_step;
    int32_t address = set->walk_address;
    for (int32_t k = 0; k < n; ++k) {
      if (r == -3) {  // after the tree's last entry
        ended = true;
        break;
      }
      uint8_t first = 0;
      if (r != 1) {
        isamerr = ISAM_CBT;
        result = -1;
        break;
      }
      if (cbtkey(h, &first, 1) != 1) {
        isamerr = ISAM_NO_CURRENT;
        result = -1;
        break;
      }
      if (first != number) {
        ended = true;
        break;
      }
      set->order.push_back(address);
      r = cbtnext(h, &address);
    }
    set->walk_step = r;
    set->walk_address = address;
    if (result == 1 && !ended) return 0;
  }
  set->walking = false;
  const int error = isamerr;
  isamgomark(db->database, db->index, 1);
  if (result != 1) {
    isamerr = error;
    set->order.clear();
    return -1;
  }
  // The places in address order: each packed under its address, sorted as
  // plain numbers (addresses are not negative).
  std::vector<uint64_t> packed(set->order.size());
  for (size_t p = 0; p < set->order.size(); ++p)
    packed[p] = (static_cast<uint64_t>(static_cast<uint32_t>(set->order[p])) << 32) | p;
  std::sort(packed.begin(), packed.end());
  set->by_address.resize(packed.size());
  for (size_t j = 0; j < packed.size(); ++j) set->by_address[j] = static_cast<int32_t>(packed[j] & 0xFFFFFFFFu);
  hold_all(set);
  set->narrowable = true;
  return 1;
}

void filter_build_stop(filter_set* set, note_db* db) {
  if (!set->walking) return;
  set->walking = false;
  isamgomark(db->database, db->index, 1);
}

int filter_build(filter_set* set, note_db* db) {
  if (filter_build_begin(set, db) != 1) {
    const int error = isamerr;
    filter_build_stop(set, db);
    set->order.clear();
    isamerr = error;
    return -1;
  }
  return filter_build_more(set, db, INT32_MAX);
}

bool filter_knows(const filter_set* set, const char* text) {
  if (set->walking || set->scanning) return false;
  const std::string_view t(text);
  if (words_of(text).empty()) return true;
  if (!set->narrowable) return false;
  if (t == set->text) return true;
  for (const filter_set::kept_hits& k : set->kept)
    if (k.text == t) return true;
  return false;
}

void filter_apply_stop(filter_set* set) {
  if (!set->scanning) return;
  set->scanning = false;
  if (set->scan_narrows && !set->kept.empty()) {
    // The hits it narrowed, as they were.
    filter_set::kept_hits& was = set->kept.back();
    set->hits = std::move(was.hits);
    set->matches = was.matches;
    set->text = std::move(was.text);
    set->kept.pop_back();
    set->narrowable = true;
  }
}

int filter_apply_begin(filter_set* set, note_db* db, const char* text) {
  filter_apply_stop(set);
  const std::vector<std::string_view> words = words_of(text);
  const std::string_view t(text);
  if (set->narrowable && t == set->text) return 1;  // its hits already
  if (set->narrowable) {
    // Back to a text the last was narrowed from: its hits as they were.
    auto was = std::find_if(set->kept.begin(), set->kept.end(), [t](const filter_set::kept_hits& k) { return k.text == t; });
    if (was != set->kept.end()) {
      set->hits = std::move(was->hits);
      set->matches = was->matches;
      set->text = std::move(was->text);
      set->kept.erase(was, set->kept.end());
      return 1;
    }
  }
  const bool narrows = set->narrowable && t.starts_with(set->text);
  if (narrows) set->kept.push_back({set->text, set->hits, set->matches});
  else set->kept.clear();
  set->text = text;
  set->narrowable = false;
  if (!narrows || words.empty()) hold_all(set);
  if (!words.empty()) {
    if (set->matches < set->one_by_one_below) {
      if (examine_one_by_one(set, db, words) != 1) return apply_failed(set);
    } else if (dos_fault_armed()) {
      // The injected faults of the tests count the reads of one thread:
      // with them the one scan reads, as the record manager does.
      if (examine_by_one_scan(set, db, words) != 1) return apply_failed(set);
    } else {
      set->scanning = true;
      set->scan_narrows = narrows;
      set->scan_next = 0;
      return 0;
    }
  }
  set->narrowable = true;
  return 1;
}

int filter_apply_more(filter_set* set, note_db* db, int64_t bytes) {
  if (!set->scanning) return set->narrowable ? 1 : -1;
  const std::vector<std::string_view> words = words_of(set->text.c_str());
  const size_t n = set->by_address.size(), first = set->scan_next;
  // The range: the places whose records begin before `bytes` past the first's.
  size_t last = n;
  if (first < n && bytes < INT64_MAX / 2) {
    const int64_t limit = static_cast<int64_t>(filter_address(set, set->by_address[first])) + bytes;
    const auto past = std::upper_bound(set->by_address.begin() + static_cast<std::ptrdiff_t>(first) + 1, set->by_address.end(), limit,
                                       [set](int64_t a, int32_t p) { return a < filter_address(set, p); });
    last = static_cast<size_t>(past - set->by_address.begin());
  }
  const int r = examine_in_parallel(set, db, words, first, last);
  if (r == 0) {
    // No descriptors to spare: the one scan, over the whole file.
    if (examine_by_one_scan(set, db, words) != 1) return apply_failed(set);
    last = n;
  } else if (r != 1) {
    return apply_failed(set);
  }
  set->scan_next = last;
  if (last < n) return 0;
  set->scanning = false;
  set->narrowable = true;
  return 1;
}

int filter_apply(filter_set* set, note_db* db, const char* text) {
  int r = filter_apply_begin(set, db, text);
  while (r == 0) r = filter_apply_more(set, db, INT64_MAX);
  return r;
}

int filter_first_hits(filter_set* set, note_db* db, const char* text, int want, int32_t tests,
                      std::vector<int32_t>* out) {
  out->clear();
  const std::vector<std::string_view> words = words_of(text);
  // The last text's hits serve as candidates when they are exact and the
  // text extends it; otherwise every note is one.
  const bool narrowed = !set->walking && set->narrowable && std::string_view(text).starts_with(set->text);
  int32_t p = narrowed ? filter_next(set, -1) : 0;
  while (static_cast<int>(out->size()) < want) {
    if (narrowed && p < 0) return 0;
    if (!narrowed && p >= static_cast<int32_t>(set->order.size())) {
      if (!set->walking) return 0;
      if (filter_build_more(set, db, set->walk_ahead) == -1) return -2;
      continue;
    }
    if (tests-- == 0) return 0;
    char* values[4] = {};
    if (!words.empty()) {
      if (isamreadat(db->database, set->order[static_cast<size_t>(p)], values, rec_buffer, REC_BUFFER_SIZE) != 1) return -1;
      if (note_holds(field(values[1]), field(values[2]), words)) out->push_back(p);
    } else {
      out->push_back(p);
    }
    p = narrowed ? filter_next(set, p) : p + 1;
  }
  return 1;
}

int32_t filter_notes_count(const filter_set* set) { return static_cast<int32_t>(set->order.size()); }

int32_t filter_next(const filter_set* set, int32_t p) {
  const auto n = static_cast<int32_t>(set->order.size());
  int32_t q = p + 1;
  if (q < 0) q = 0;
  while (q < n) {
    const uint64_t word = set->hits[static_cast<size_t>(q) >> 6] >> (q & 63);
    if (word != 0) {
      const int32_t found = q + std::countr_zero(word);
      return found < n ? found : -1;
    }
    q = (q | 63) + 1;
  }
  return -1;
}

int32_t filter_prev(const filter_set* set, int32_t p) {
  const auto n = static_cast<int32_t>(set->order.size());
  int32_t q = p - 1;
  if (q >= n) q = n - 1;
  while (q >= 0) {
    // The bits of places q & ~63 .. q of q's word.
    const uint64_t word = set->hits[static_cast<size_t>(q) >> 6] << (63 - (q & 63));
    if (word != 0) return q - std::countl_zero(word);
    q = (q & ~63) - 1;
  }
  return -1;
}

int32_t filter_address(const filter_set* set, int32_t p) { return set->order[static_cast<size_t>(p)]; }
