// The scan of a data file in file order and the Title order of the records it
// meets: every record once with its bytes, free chunks passed over, windows of
// the file crossed, a damaged file ending in an error; record keys, their
// order and positioning on them agree with the Title index.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "storage/isam/isam_internal.h"
#include "support/temp_dir.h"
#include "support/window_edges.h"

namespace {

const char* const FIELDS[] = {"Item", "Title", "Note", nullptr};
const char* const TITLE_KEY[] = {"Title", nullptr};

struct visited {
  int32_t address;
  std::string bytes;
  bool operator==(const visited&) const = default;
};

struct scan_log {
  std::vector<visited> seen;
  size_t stop_after = SIZE_MAX;
};

int log_visit(void* context, int32_t address, const char* bytes, int length) {
  auto* log = static_cast<scan_log*>(context);
  log->seen.push_back({address, std::string(bytes, static_cast<size_t>(length))});
  return log->seen.size() < log->stop_after ? 1 : 0;
}

// The records of a data file, read from the host file byte by byte.
std::vector<visited> records_of(const std::string& host) {
  const std::string d = read_host_file(host);
  auto u = [&](size_t i) { return static_cast<uint8_t>(d[i]); };
  std::vector<visited> out;
  size_t pos = 4 + static_cast<size_t>(u(0) | (u(1) << 8));
  while (pos + 2 <= d.size()) {
    auto w = static_cast<int16_t>(u(pos) | (u(pos + 1) << 8));
    if (w > 0) out.push_back({static_cast<int32_t>(pos), d.substr(pos + 2, static_cast<size_t>(w))});
    pos += static_cast<size_t>(w < 0 ? -w : w) + 2;
  }
  return out;
}

struct scan_fixture : ::testing::Test {
  temp_drive drive;
  isam_db* db = nullptr;
  isam_index* title = nullptr;
  char buffer[32767];

  void open_db(btree_compare compare) {
    db = isamcreate("C:\\NOTES", 512, FIELDS, compare);
    ASSERT_NE(db, nullptr) << isamerr;
    ASSERT_EQ(isamcreateindex(db, "Title", TITLE_KEY, buffer, compare), 1) << isamerr;
    title = isamindex(db, "Title");
    ASSERT_NE(title, nullptr);
  }
  void SetUp() override { open_db(nullptr); }
  void TearDown() override {
    if (db != nullptr) isamclose(db);
    isamexit();
  }
  std::string data() { return drive.at("NOTES.DB"); }
  void add(const std::string& t, const std::string& note) {
    const char* v[] = {" ", t.c_str(), note.c_str()};
    ASSERT_EQ(isamadd(db, title, v), 1) << isamerr;
  }
  // Deletes the record with this title through the Title index.
  void remove(const std::string& t) {
    const char* k[] = {t.c_str()};
    ASSERT_EQ(isamfind(db, title, k), 2);
    ASSERT_EQ(isamdelete(db, title, buffer), 1) << isamerr;
  }
  int scan(scan_log& log) { return isamscan(db, log_visit, &log); }
};

using IsamScan = scan_fixture;

TEST_F(IsamScan, EveryRecordOnceInFileOrderFreeChunksPassedOver) {
  scan_log empty;
  EXPECT_EQ(scan(empty), 1);
  EXPECT_TRUE(empty.seen.empty()) << "a database without records";

  // Records from a few bytes to nearly the largest, so that the file spans
  // several read windows and records straddle their edges.
  std::mt19937 rng(7);
  for (int i = 0; i < 90; ++i) {
    const int size = i % 3 == 0 ? 30000 : static_cast<int>(rng() % 3000);
    add("t" + std::to_string(i), std::string(static_cast<size_t>(size), static_cast<char>('a' + i % 26)));
  }
  for (int i : {0, 1, 5, 6, 7, 21, 40, 59}) remove("t" + std::to_string(i));
  add("reused", "x");  // into the largest free chunk, leaving a smaller one

  const auto want = records_of(data());
  ASSERT_GT(read_host_file(data()).size(), 3u * 256 * 1024);
  scan_log log;
  EXPECT_EQ(scan(log), 1);
  EXPECT_EQ(log.seen, want);

  scan_log stopped;
  stopped.stop_after = 3;
  EXPECT_EQ(scan(stopped), 0);
  EXPECT_EQ(stopped.seen, std::vector<visited>(want.begin(), want.begin() + 3));
}

struct marker_scan {
  scan_log log;
  int windows = 0;
};

int marker_visit(void* context, int32_t address, const char* bytes, int length) {
  return log_visit(&static_cast<marker_scan*>(context)->log, address, bytes, length);
}

// Windows that hold the marker's bytes are wanted, others are not.
int marker_filter(void* context, int32_t, const char* bytes, int length) {
  ++static_cast<marker_scan*>(context)->windows;
  return memmem(bytes, static_cast<size_t>(length), "ZQ", 2) != nullptr ? 1 : 0;
}

int refuse_all(void* context, int32_t, const char*, int) {
  ++static_cast<marker_scan*>(context)->windows;
  return 0;
}

TEST_F(IsamScan, AFilterPassesOverBlocksItRefuses) {
  // Big records so that some cross a block's end; the marker sits at the
  // very end of three, in blocks far apart.
  std::mt19937 rng(3);
  for (int i = 0; i < 200; ++i) {
    std::string note(static_cast<size_t>(i % 4 == 0 ? 29000 : rng() % 4000), 'n');
    if (i == 0 || i == 100 || i == 199) note += "ZQ";
    add("m" + std::to_string(i), note);
  }
  std::vector<visited> marked;
  for (const auto& v : records_of(data()))
    if (v.bytes.find("ZQ") != std::string::npos) marked.push_back(v);
  ASSERT_EQ(marked.size(), 3u);

  marker_scan m;
  EXPECT_EQ(isamscanfiltered(db, marker_visit, marker_filter, &m), 1);
  std::vector<visited> seen_marked;
  for (const auto& v : m.log.seen)
    if (v.bytes.find("ZQ") != std::string::npos) seen_marked.push_back(v);
  EXPECT_EQ(seen_marked, marked) << "every record holding the marker, once, in file order";
  EXPECT_LT(m.log.seen.size(), records_of(data()).size()) << "records of refused blocks are not visited";
  EXPECT_GE(m.windows, 3);

  marker_scan none;
  EXPECT_EQ(isamscanfiltered(db, marker_visit, refuse_all, &none), 1);
  EXPECT_TRUE(none.log.seen.empty());
  EXPECT_GE(none.windows, 3) << "records crossing a block's end are seen in a later block";
}

// The scan's read window, in bytes.
constexpr int64_t SCAN_WINDOW = 256 * 1024;

// The records seen are those of the file: the same addresses, each with
// exactly its stored bytes (compared one by one, so that a failure names the
// record instead of printing the file).
void expect_records(const std::vector<visited>& seen, const std::vector<visited>& want) {
  std::vector<int32_t> seen_at, want_at;
  for (const auto& v : seen) seen_at.push_back(v.address);
  for (const auto& v : want) want_at.push_back(v.address);
  ASSERT_EQ(seen_at, want_at);
  for (size_t i = 0; i < seen.size(); ++i)
    EXPECT_TRUE(seen[i].bytes == want[i].bytes) << "the bytes of the record at " << seen[i].address;
}

struct window_log {
  scan_log log;
  std::string file;            // the data file as stored
  std::vector<int64_t> bases;  // where each window the filter was shown starts
};

int window_visit(void* context, int32_t address, const char* bytes, int length) {
  return log_visit(&static_cast<window_log*>(context)->log, address, bytes, length);
}

// Takes every window, after checking that it holds the file's bytes there.
int window_taken(void* context, int32_t base, const char* bytes, int length) {
  auto* w = static_cast<window_log*>(context);
  w->bases.push_back(base);
  const auto from = static_cast<size_t>(base);
  EXPECT_EQ(static_cast<size_t>(length), std::min(static_cast<size_t>(SCAN_WINDOW), w->file.size() - from)) << base;
  EXPECT_TRUE(w->file.compare(from, static_cast<size_t>(length), bytes, static_cast<size_t>(length)) == 0)
      << "the window at " << base << " holds the file's bytes";
  return 1;
}

TEST_F(IsamScan, RecordsAtAWindowsEdgeAreReadWholeFromTheFile) {
  // A record ending exactly at the edge is taken from the window; one ending
  // a byte past it, and a length word cut by it, move the window (read from
  // the window, they would be read past its end: the sanitizers watch, and
  // the windows would start elsewhere).
  const std::vector<int64_t> bases = lay_out_window_edges(db, title, SCAN_WINDOW).bases;
  ASSERT_FALSE(bases.empty());
  const auto want = records_of(data());
  window_log w;
  w.file = read_host_file(data());
  EXPECT_EQ(isamscanfiltered(db, window_visit, window_taken, &w), 1);
  expect_records(w.log.seen, want);
  EXPECT_EQ(w.bases, bases) << "each window starts where the record or free chunk that did not fit begins";

  scan_log plain;
  EXPECT_EQ(scan(plain), 1);
  expect_records(plain.seen, want);
}

// Damage to the last record or what follows it, written into the host file.
struct damage_case {
  const char* what;
  void (*apply)(const std::string& host, size_t last);  // last: address of the last record
};

void put_word(const std::string& host, size_t at, int16_t w) {
  std::string d = read_host_file(host);
  d[at] = static_cast<char>(w & 0xFF);
  d[at + 1] = static_cast<char>((w >> 8) & 0xFF);
  write_host_file(host, d);
}

const damage_case DAMAGE[] = {
    {"length word 0", [](const std::string& h, size_t last) { put_word(h, last, 0); }},
    {"record past the end", [](const std::string& h, size_t last) { put_word(h, last, 3000); }},
    {"free chunk past the end", [](const std::string& h, size_t last) { put_word(h, last, -3000); }},
    {"file cut inside the record",
     [](const std::string& h, size_t last) { ASSERT_EQ(truncate(h.c_str(), static_cast<off_t>(last + 4)), 0); }},
    {"half a length word after it",
     [](const std::string& h, size_t) { write_host_file(h, read_host_file(h) + std::string(1, '\x05')); }},
};

TEST_F(IsamScan, DamagedFileEndsTheScanWithAnError) {
  for (const auto& c : DAMAGE) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < 5; ++i) add("d" + std::to_string(i), std::string(300, 'n'));
    auto before = records_of(data());
    c.apply(data(), static_cast<size_t>(before.back().address));
    scan_log log;
    EXPECT_EQ(scan(log), -1);
    EXPECT_EQ(isamerr, 7);
    const bool last_intact = std::string(c.what) == "half a length word after it";
    before.resize(before.size() - (last_intact ? 0 : 1));
    EXPECT_EQ(log.seen, before) << "the records before the damage, each once";
    isamclose(db);
    db = nullptr;
    isamexit();
    std::remove(data().c_str());
    std::remove(drive.at("NOTES.IDX").c_str());
    open_db(nullptr);
  }
}

// Records in Title order, as the Title index holds them: (key, address).
std::vector<std::pair<std::string, int32_t>> title_walk(isam_db* db, isam_index* ix) {
  std::vector<std::pair<std::string, int32_t>> out;
  uint8_t key[512];
  for (int r = isamfirst(db, ix); r == 1; r = isamnext(db, ix)) {
    int len = 0;
    int32_t a = 0;
    EXPECT_EQ(isamcurrentkey(db, ix, key, sizeof key, &len, &a), 1);
    out.emplace_back(std::string(reinterpret_cast<char*>(key), static_cast<size_t>(len)), a);
  }
  return out;
}

struct keyed {
  std::string key;
  int32_t address;
  isam_index* ix;
};

int collect_keys(void* context, int32_t address, const char* bytes, int length) {
  auto* out = static_cast<std::vector<keyed>*>(context);
  uint8_t key[512];
  isam_index* ix = out->front().ix;
  const int len = isamrecordkey(ix->owner, ix, bytes, length, key, sizeof key);
  EXPECT_GT(len, 0);
  out->push_back({std::string(reinterpret_cast<char*>(key), static_cast<size_t>(len)), address, ix});
  return 1;
}

TEST_F(IsamScan, KeysAndTheirOrderAreTheTitleIndexOrder) {
  for (btree_compare compare : {static_cast<btree_compare>(nullptr), &exact_compare}) {
    SCOPED_TRACE(compare == nullptr ? "case-folding comparison" : "exact comparison");
    isamclose(db);
    isamexit();
    std::remove(data().c_str());
    std::remove(drive.at("NOTES.IDX").c_str());
    open_db(compare);
    // Titles that differ only in letter case, duplicates, prefixes of each
    // other, double-byte ones, and an empty one.
    const char* titles[] = {"abc", "ABC", "Abc", "ab", "abcd", "b", "B", "abc", "\x88\x9f", "\x82\xa0", "", "z", "abc"};
    std::mt19937 rng(11);
    for (int round = 0; round < 3; ++round)
      for (const char* t : titles) add(t, std::string(rng() % 50, 'n'));
    remove("b");
    add("late", "n");

    std::vector<keyed> keys{{"", 0, title}};
    ASSERT_EQ(isamscan(db, collect_keys, &keys), 1);
    keys.erase(keys.begin());
    std::sort(keys.begin(), keys.end(), [](const keyed& a, const keyed& b) {
      return isamkeyorder(a.ix, reinterpret_cast<const uint8_t*>(a.key.data()), static_cast<int>(a.key.size()),
                          a.address, reinterpret_cast<const uint8_t*>(b.key.data()), static_cast<int>(b.key.size()),
                          b.address) < 0;
    });
    // The tree keeps one spelling of keys that compare equal, so keys are
    // compared under the comparison and the order by addresses.
    const auto walk = title_walk(db, title);
    std::vector<int32_t> sorted, walked;
    ASSERT_EQ(keys.size(), walk.size());
    for (size_t i = 0; i < keys.size(); ++i) {
      sorted.push_back(keys[i].address);
      walked.push_back(walk[i].second);
      const auto& a = keys[i].key;
      const auto& b = walk[i].first;
      EXPECT_EQ(isamhandle(title)->compare(reinterpret_cast<const uint8_t*>(a.data()), static_cast<int16_t>(a.size()),
                                           reinterpret_cast<const uint8_t*>(b.data()), static_cast<int16_t>(b.size())),
                0);
    }
    EXPECT_EQ(sorted, walked) << "the records in the same order";

    // Positioning on each record puts the index on it; a key the index does
    // not hold is refused.
    for (const auto& [key, address] : walk) {
      ASSERT_EQ(isamgoto(db, title, reinterpret_cast<const uint8_t*>(key.data()), static_cast<int>(key.size()), address),
                1);
      int32_t at = 0;
      ASSERT_EQ(cbtcurrent(isamhandle(title), &at), 1);
      EXPECT_EQ(at, address);
    }
    const auto& [k0, a0] = walk.front();
    EXPECT_EQ(isamgoto(db, title, reinterpret_cast<const uint8_t*>(k0.data()), static_cast<int>(k0.size()), a0 + 1),
              -1);
    EXPECT_EQ(isamerr, 10);
  }
}

}  // namespace
