// Listing through windows of the data file; see list.h.
#include "utils/jevdb/list.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// An index entry: the record's address and its place in index order.
struct entry {
  int32_t address;
  uint32_t rank;
};

// What a scan of the data file does with each record it meets: the entries
// sorted by address are taken in step with the scan, which meets records in
// address order. An entry passed over names no record the scan met.
struct scan_step {
  const std::vector<entry>* sorted = nullptr;
  size_t next = 0;
  bool missed = false;  // an entry named no record
  bool enough = false;  // take had every record it wanted
  bool failed = false;  // take found the file changed
  // 1 to go on, 0 when it has every record it wants, -1 to give up.
  std::function<int(uint32_t rank, const char* bytes, int length)> take;

  static int visit(void* context, int32_t address, const char* bytes, int length) {
    auto* s = static_cast<scan_step*>(context);
    const std::vector<entry>& e = *s->sorted;
    while (s->next < e.size() && e[s->next].address < address) {
      s->missed = true;
      ++s->next;
    }
    for (; s->next < e.size() && e[s->next].address == address; ++s->next) {
      const int t = s->take(e[s->next].rank, bytes, length);
      if (t <= 0) {
        (t == 0 ? s->enough : s->failed) = true;
        return 0;
      }
    }
    return s->next < e.size() ? 1 : 0;
  }
  // Scans the file: whether every entry met its record (or take had every
  // record it wanted first).
  bool run(isam_db* db) {
    next = 0;
    missed = enough = failed = false;
    const int r = isamscan(db, visit, this);
    if (r < 0 || failed || missed) return false;
    return enough || next == sorted->size();
  }
};

}  // namespace

window_listing list_through_windows(isam_db* db, isam_index* index, size_t window_bytes,
                                    const std::function<bool(char* const* values)>& put) {
  window_listing result;
  // The addresses in index order.
  std::vector<entry> sorted;
  btree_handle* tree = isamhandle(index);
  int r = tree != nullptr ? isamfirst(db, index) : -1;
  for (; r == 1; r = isamnext(db, index)) {
    int32_t address = 0;
    if (cbtcurrent(tree, &address) != 1) return result;
    sorted.push_back({address, static_cast<uint32_t>(sorted.size())});
  }
  if (r != -3) return result;  // the walk failed: the caller meets it
  const size_t count = sorted.size();
  std::sort(sorted.begin(), sorted.end(),
            [](const entry& a, const entry& b) { return a.address != b.address ? a.address < b.address : a.rank < b.rank; });
  // Every record's length, by its place in index order.
  std::vector<int> length(count, 0);
  scan_step step;
  step.sorted = &sorted;
  step.take = [&](uint32_t rank, const char*, int n) {
    length[rank] = n;
    return 1;
  };
  if (!step.run(db)) return result;
  const int fields = isamfieldcount(db);
  std::vector<char*> values(static_cast<size_t>(fields) + 1);
  std::vector<char> window;
  std::vector<size_t> at;  // where each record of the window begins in it
  for (size_t first = 0; first < count;) {
    // The window: the records from first on whose bytes (and a zero byte
    // each) fit; at least one.
    size_t last = first, bytes = 0;
    at.clear();
    while (last < count && (last == first || bytes + static_cast<size_t>(length[last]) + 1 <= window_bytes)) {
      at.push_back(bytes);
      bytes += static_cast<size_t>(length[last]) + 1;
      ++last;
    }
    window.resize(bytes);
    size_t wanted = last - first;
    step.take = [&](uint32_t rank, const char* from, int n) {
      if (rank < first || rank >= last) return 1;
      // A record whose length is not what the first scan saw: the file
      // changed meanwhile.
      if (n != length[rank]) return -1;
      char* to = window.data() + at[rank - first];
      std::memcpy(to, from, static_cast<size_t>(n));
      to[n] = 0;
      return --wanted > 0 ? 1 : 0;
    };
    if (!step.run(db)) return result;
    for (size_t k = first; k < last; ++k) {
      // Split as the record manager splits a record it reads.
      char* record = window.data() + at[k - first];
      int i = 0, pos = 0;
      while (i < fields && pos < length[k]) {
        values[static_cast<size_t>(i++)] = record + pos;
        pos += static_cast<int>(std::strlen(record + pos)) + 1;
      }
      while (i <= fields) values[static_cast<size_t>(i++)] = nullptr;
      if (!put(values.data())) {
        result.done = true;
        return result;
      }
      ++result.listed;
    }
    first = last;
  }
  result.done = true;
  return result;
}
