// B-tree engine against SQLite: insert, find, walk and delete N keys, one
// operation per call on each side.
//
// SQLite: a table with an index on the key, one statement per operation in
// autocommit, journal_mode=WAL, synchronous=OFF. The engine: the cbt entry
// points on one index file with the default pool (5 buffers of 512 bytes),
// flushed after every insert and delete, as SQLite commits each statement.
// Both walks read each entry's key and reference.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "storage/btree/btree_internal.h"  // resets the cursor and reads the file header, as a probe
#include "support/bench_table.h"
#include "support/sqlite_peer.h"

namespace {

// The multiplier spreads the numbers out: i = 2 gives 15838, so "key000015838". 1000000007 is
// prime and 7919 is not a multiple of it, so no two keys are equal while n stays at or below the
// modulus. The later counts and deletes rely on that.
std::vector<std::string> make_keys(long n, unsigned seed) {
  std::vector<std::string> keys;
  keys.reserve(static_cast<size_t>(n));
  char buf[32];
  for (long i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "key%09ld", i * 7919 % 1000000007L);
    keys.emplace_back(buf);
  }
  // A fixed seed repeats the same order on every run of one build.
  std::shuffle(keys.begin(), keys.end(), std::mt19937(seed));
  return keys;
}

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// SQLite failures end here too; the btree_error values then printed come from the engine and do
// not describe them.
void die(const char* what) {
  std::fprintf(stderr, "benchmark failed: %s (btree_error %d at %d)\n", what, btree_error, btree_error_at);
  std::exit(1);
}

// The peer: a table with an index on the key.
struct sqlite_side : sqlite_peer {
  sqlite3_stmt* ins;
  sqlite3_stmt* sel;
  sqlite3_stmt* del;

  // The table must exist before the statements are prepared, since SQLite resolves table and
  // column names while compiling them.
  explicit sqlite_side(const std::string& path) : sqlite_peer(path) {
    exec("CREATE TABLE t(k BLOB, r INTEGER)");
    exec("CREATE INDEX t_k ON t(k)");
    ins = prepare("INSERT INTO t(k, r) VALUES(?, ?)");
    sel = prepare("SELECT r FROM t WHERE k = ?");
    del = prepare("DELETE FROM t WHERE k = ?");
  }
  // Steps a statement to its end; the number of rows it gave.
  long run(sqlite3_stmt* st) {
    long rows = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) ++rows;
    // An INSERT or DELETE goes straight to SQLITE_DONE and gives 0 rows, so any other result that
    // is not a row is an error.
    if (rc != SQLITE_DONE) die(sqlite3_errmsg(db));
    // A statement has to be reset before its parameters can be bound again.
    sqlite3_reset(st);
    return rows;
  }
};

void run(long n, const std::string& dir) {
  std::vector<std::string> keys = make_keys(n, 42);
  std::vector<std::string> probe = keys;
  // Finds use another order than the inserts, so they do not simply repeat the insertion sequence.
  std::shuffle(probe.begin(), probe.end(), std::mt19937(7));

  std::string idx = "C:" + dir + "/BENCH.IDX";
  btree_handle* h = cbtcreate(idx.c_str(), nullptr, 0);
  if (h == nullptr) die("cbtcreate");
  sqlite_side sq(dir + "/bench.sqlite");

  table_header("B-tree engine vs SQLite, N = " + std::to_string(n), "jev", "sqlite");

  double ours = seconds([&] {
    // The reference stored with a key is its position in keys; the delete loop passes the same
    // number back with the same key.
    for (long i = 0; i < n; ++i)
      if (cbtinsert(h, bytes(keys[i]), static_cast<int16_t>(keys[i].size()), static_cast<int32_t>(i), 0) != 1 ||
          cbtflush(h) != 1)
        die("cbtinsert");
  });
  double peer = seconds([&] {
    for (long i = 0; i < n; ++i) {
      // SQLITE_STATIC makes SQLite use the bytes in place, so keys must stay unchanged until the
      // statement has run.
      sqlite3_bind_blob(sq.ins, 1, keys[i].data(), static_cast<int>(keys[i].size()), SQLITE_STATIC);
      sqlite3_bind_int64(sq.ins, 2, i);
      sq.run(sq.ins);
    }
  });
  table_row("insert (random order)", n, ours, peer);

  long found = 0;
  ours = seconds([&] {
    for (const auto& k : probe) {
      int32_t ref = 0;
      // Only a return of 2 counts as a hit. Misses are just not counted, and the total is checked
      // once the clock has stopped.
      if (cbtfind(h, bytes(k), static_cast<int16_t>(k.size()), &ref) == 2) ++found;
    }
  });
  if (found != n) die("cbtfind missed keys");
  found = 0;
  peer = seconds([&] {
    for (const auto& k : probe) {
      sqlite3_bind_blob(sq.sel, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
      found += sq.run(sq.sel);
    }
  });
  if (found != n) die("sqlite find missed keys");
  table_row("find (random order)", n, ours, peer);

  long walked = 0;
  // Each entry adds its fourth key byte and its reference: "key000015838" with reference 5 adds 48
  // + 5 = 53. The sums make both walks read the data and show that they saw the same entries,
  // though not in which order.
  long sum_ours = 0, sum_peer = 0;
  ours = seconds([&] {
    int32_t ref = 0;
    uint8_t key[64];
    // The finds used this same handle, so the position is set by hand for cbtnext to begin at the
    // first entry; the count check below would expose a walk that began elsewhere.
    h->current = position{-2, -1, -1};
    while (cbtnext(h, &ref) == 1) {
      if (cbtkey(h, key, sizeof key) != 1) die("cbtkey");
      sum_ours += key[3] + ref;
      ++walked;
    }
  });
  if (walked != n) die("walk count");
  walked = 0;
  peer = seconds([&] {
    // Compiling this query falls inside the timed part, unlike the statements prepared by the
    // constructor.
    sqlite3_stmt* st = sq.prepare("SELECT k, r FROM t ORDER BY k");
    while (sqlite3_step(st) == SQLITE_ROW) {
      sum_peer += static_cast<const uint8_t*>(sqlite3_column_blob(st, 0))[3] + sqlite3_column_int(st, 1);
      ++walked;
    }
  });
  if (sum_ours != sum_peer) die("the walks read different entries");
  if (walked != n) die("sqlite walk count");
  table_row("walk in key order", n, ours, peer);

  ours = seconds([&] {
    for (long i = 0; i < n; ++i) {
      const auto& k = keys[i];
      if (cbtdelete(h, bytes(k), static_cast<int16_t>(k.size()), static_cast<int32_t>(i)) != 1 || cbtflush(h) != 1)
        die("cbtdelete");
    }
  });
  // An empty tree has root 0 and height 0, so this shows that the deletes also released the last
  // node from the tree.
  if (h->file->root != 0 || h->file->height != 0) die("tree not empty after deleting every key");
  peer = seconds([&] {
    for (const auto& k : keys) {
      sqlite3_bind_blob(sq.del, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
      sq.run(sq.del);
    }
  });
  // run counts the rows of the query, so 0 means the table is empty.
  if (sq.run(sq.prepare("SELECT r FROM t")) != 0) die("sqlite rows left after deleting every key");
  table_row("delete (random order)", n, ours, peer);
  cbtclose(h);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = bench_folder();
  // The engine is set up once, before the first cbtcreate, and shut down after the last size has
  // closed its index.
  if (cbtinit(0, 0) != 1) die("cbtinit");
  std::vector<long> sizes = {10000, 100000};
  // A size on the command line replaces both defaults.
  if (argc > 1) sizes = {std::atol(argv[1])};
  for (long n : sizes) run(n, dir);
  cbtexit();
  std::string cleanup = "rm -rf " + dir;
  if (std::system(cleanup.c_str()) != 0) return 1;
  return 0;
}
