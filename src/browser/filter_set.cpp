// Filter sets: numbering the notes by the Title index, and testing every
// note (or, when a text narrows the last one, every earlier hit) for the
// words of a text.
//
// Examining notes: a set with many candidates reads the data file from end
// to end with the record manager's scan; few candidates (a narrowed set) are
// read one by one at their addresses, a few reads each instead of the whole
// file.
#include "browser/filter_set.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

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

// The scan's visit: the record at an address, its bytes as stored. Records
// come in address order, so the places in address order are followed with
// one cursor; a record no place has (the header record) is passed over.
struct scan_state {
  filter_set* set;
  const std::vector<std::string_view>* words;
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
  // Item, Title and Note, each ending with a zero byte (or the record's end).
  // Title, its zero byte and Note are searched as one text: no word holds a
  // zero byte, so no match runs from one field into the other, and the
  // Note's first byte starts a character in both readings (a lone lead byte
  // ending the Title takes the zero byte as its trail). One search a word
  // instead of two.
  const std::string_view all(bytes, static_cast<size_t>(length));
  std::string_view text;
  const size_t item_end = all.find('\0');
  if (item_end != std::string_view::npos) {
    text = all.substr(item_end + 1);
    const size_t title_end = text.find('\0');
    if (title_end != std::string_view::npos) text = text.substr(0, text.find('\0', title_end + 1));
  }
  for (std::string_view w : *st->words)
    if (!holds(text, w)) {
      clear_bit(s, p);
      --s->matches;
      break;
    }
  return 1;
}

int examine_by_scan(filter_set* s, note_db* db, const std::vector<std::string_view>& words) {
  scan_state st{s, &words};
  if (isamscan(db->database, visit, &st) != 1) return -1;
  if (st.met == s->by_address.size()) return 1;
  // An index key whose address holds no record: the record manager's I/O
  // error, as a read at that address would give.
  isamerr = 7;
  return -1;
}

}  // namespace

int filter_build(filter_set* set, note_db* db) {
  set->order.clear();
  set->by_address.clear();
  set->hits.clear();
  set->matches = 0;
  set->text.clear();
  set->narrowable = false;
  if (db->record_count > 0) set->order.reserve(static_cast<size_t>(db->record_count));
  // The walk reads every leaf of the Title index: learned at once, in large
  // reads, rather than one block at a time.
  isamlearnindex(db->database);
  isamsetmark(db->database, db->index, 1);
  // Keys only: the walk moves the cursor and reads no record.
  int r = note_to_first(db);
  int result = 1;
  while (r == 1) {
    int32_t address = 0;
    if (cbtcurrent(isamhandle(db->index), &address) != 1) {
      result = -1;
      break;
    }
    set->order.push_back(address);
    r = isamnext(db->database, db->index);
  }
  if (r == -1) result = -1;
  const int error = isamerr;
  isamgomark(db->database, db->index, 1);
  if (result != 1) {
    isamerr = error;
    set->order.clear();
    return -1;
  }
  set->by_address.resize(set->order.size());
  for (size_t p = 0; p < set->order.size(); ++p) set->by_address[p] = static_cast<int32_t>(p);
  std::sort(set->by_address.begin(), set->by_address.end(), [set](int32_t a, int32_t b) {
    return set->order[static_cast<size_t>(a)] < set->order[static_cast<size_t>(b)];
  });
  hold_all(set);
  set->narrowable = true;
  return 1;
}

int filter_apply(filter_set* set, note_db* db, const char* text) {
  const std::vector<std::string_view> words = words_of(text);
  const bool narrows = set->narrowable && std::string_view(text).starts_with(set->text);
  set->text = text;
  set->narrowable = false;
  if (!narrows || words.empty()) hold_all(set);
  const bool by_scan = set->matches >= set->one_by_one_below;
  if (!words.empty() && (by_scan ? examine_by_scan(set, db, words) : examine_one_by_one(set, db, words)) != 1) {
    std::fill(set->hits.begin(), set->hits.end(), 0);
    set->matches = 0;
    return -1;
  }
  set->narrowable = true;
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
