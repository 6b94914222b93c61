// Record manager against SQLite, on note records as the application stores
// them: add N records one at a time with a flush after each, find each title,
// walk the Title index in order reading every record, delete every other
// record.
//
// SQLite: a table (item, title, note) with an index on the title, one
// statement per operation in autocommit, journal_mode=WAL, synchronous=OFF;
// its walk reads every column. Data: the generated dictionary notes
// (support/note_gen.h). Sizes: 10,000 and 100,000 (or the sizes given on the
// command line).
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "storage/isam/isam.h"
#include "support/bench_table.h"
#include "support/note_gen.h"
#include "support/sqlite_peer.h"

namespace {

using note = gen_note;

void die(const char* what) {
  std::fprintf(stderr, "benchmark failed: %s (isamerr %d)\n", what, isamerr);
  std::exit(1);
}

// The peer: a table of notes with an index on the title.
struct sqlite_side : sqlite_peer {
  sqlite3_stmt* ins;
  sqlite3_stmt* sel;
  sqlite3_stmt* del;
  explicit sqlite_side(const std::string& path) : sqlite_peer(path) {
    exec("CREATE TABLE notes(item BLOB, title BLOB, note BLOB)");
    exec("CREATE INDEX notes_title ON notes(title)");
    ins = prepare("INSERT INTO notes(item, title, note) VALUES(?, ?, ?)");
    sel = prepare("SELECT rowid FROM notes WHERE title = ?");
    // Titles may repeat, so the rowid picks out the one row to delete while the title keeps the
    // index in use.
    del = prepare("DELETE FROM notes WHERE title = ? AND rowid = ?");
  }
};

void run(const std::vector<note>& all, long n, const std::string& dir, const char* source) {
  // Takes the first n notes, so n must not exceed all.size(); main generates enough for the
  // largest size.
  std::vector<note> notes(all.begin(), all.begin() + n);
  table_header("Record manager vs SQLite, " + std::to_string(n) + " notes (" + source + ")", "jev", "sqlite");

  std::string name = "C:" + dir + "/BENCH";
  const char* fields[] = {"Item", "Title", "Note", nullptr};
  isam_db* db = isamcreate(name.c_str(), 512, fields, nullptr);
  if (db == nullptr) die("isamcreate");
  const char* key[] = {"Title", nullptr};
  // One buffer serves the index creation, every record read and every delete.
  std::vector<char> buffer(32768);
  if (isamcreateindex(db, "Title", key, buffer.data(), nullptr) != 1) die("isamcreateindex");
  isam_index* title = isamindex(db, "Title");
  sqlite_side sq(dir + "/bench.sqlite");

  // Holds the index reference of each note as it was added, so that the delete loop can tell
  // records with equal titles apart.
  std::vector<int32_t> addresses(static_cast<size_t>(n));
  double ours = seconds([&] {
    for (long i = 0; i < n; ++i) {
      const char* v[] = {" ", notes[i].title.c_str(), notes[i].note.c_str()};
      if (isamadd(db, title, v) != 1) die("isamadd");
      if (isamflush(db) != 1) die("isamflush");
      // Must follow the add directly, while the index still stands on the new entry. The call is
      // inside the timed loop and counts towards the engine's time.
      cbtcurrent(isamhandle(title), &addresses[static_cast<size_t>(i)]);
    }
  });
  std::vector<sqlite3_int64> rowids(static_cast<size_t>(n));
  double peer = seconds([&] {
    for (long i = 0; i < n; ++i) {
      sqlite3_bind_blob(sq.ins, 1, " ", 1, SQLITE_STATIC);
      sqlite3_bind_blob(sq.ins, 2, notes[i].title.data(), static_cast<int>(notes[i].title.size()), SQLITE_STATIC);
      sqlite3_bind_blob(sq.ins, 3, notes[i].note.data(), static_cast<int>(notes[i].note.size()), SQLITE_STATIC);
      if (sqlite3_step(sq.ins) != SQLITE_DONE) die("sqlite insert");
      sqlite3_reset(sq.ins);
      // The peer's counterpart of addresses: the rowid has to be taken before the next INSERT
      // replaces it.
      rowids[static_cast<size_t>(i)] = sqlite3_last_insert_rowid(sq.db);
    }
  });
  table_row("add + flush each", n, ours, peer);

  long found = 0;
  ours = seconds([&] {
    for (long i = 0; i < n; ++i) {
      const char* k[] = {notes[i].title.c_str()};
      // With repeated titles this proves that the title is present, not that this particular note
      // was reached.
      if (isamfind(db, title, k) == 2) ++found;
    }
  });
  if (found != n) die("isamfind missed titles");
  found = 0;
  peer = seconds([&] {
    for (long i = 0; i < n; ++i) {
      sqlite3_bind_blob(sq.sel, 1, notes[i].title.data(), static_cast<int>(notes[i].title.size()), SQLITE_STATIC);
      // One row is enough for a hit; the reset then ends the query without stepping through
      // further rows of the same title.
      if (sqlite3_step(sq.sel) == SQLITE_ROW) ++found;
      sqlite3_reset(sq.sel);
    }
  });
  if (found != n) die("sqlite missed titles");
  table_row("find each title", n, ours, peer);

  long walked = 0;
  // Total field lengths in bytes: a note with " ", "abc" and "de" adds 1 + 3 + 2 = 6. The engine's
  // side uses strlen and SQLite's the stored length, so they agree only while no text holds a zero
  // byte.
  size_t sum_ours = 0, sum_peer = 0;
  ours = seconds([&] {
    std::vector<char*> values(4);
    for (int r = isamfirst(db, title); r == 1; r = isamnext(db, title)) {
      // The lengths are added up before the next isamread is given the same buffer.
      if (isamread(db, title, values.data(), buffer.data(), static_cast<int>(buffer.size())) != 1) die("isamread");
      for (int c = 0; c < 3; ++c) sum_ours += values[c] != nullptr ? std::strlen(values[c]) : 0;
      ++walked;
    }
  });
  if (walked != n) die("walk count");
  walked = 0;
  peer = seconds([&] {
    sqlite3_stmt* st = sq.prepare("SELECT item, title, note FROM notes ORDER BY title");
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int c = 0; c < 3; ++c) {
        // Asking for the blob makes SQLite fetch the column's value, so the peer reads the
        // contents as the engine does; the pointer itself is not needed.
        sqlite3_column_blob(st, c);
        sum_peer += static_cast<size_t>(sqlite3_column_bytes(st, c));
      }
      ++walked;
    }
  });
  // An error also ends the stepping loop, and a short count is how it would show.
  if (walked != n) die("sqlite walk count");
  if (sum_ours != sum_peer) die("the walks read different bytes");
  table_row("walk Title order, read", n, ours, peer);

  long deleted = 0;
  ours = seconds([&] {
    // Even positions only, so n = 5 deletes notes 0, 2 and 4. The row below is therefore reported
    // for deleted, not for n.
    for (long i = 0; i < n; i += 2) {
      const char* k[] = {notes[i].title.c_str()};
      if (isamfind(db, title, k) != 2) die("find for delete");
      int32_t a = 0;
      // The find may land on another note with the same title. If two share one at addresses 100
      // and 180 and the second is wanted, a find that stops at 100 is followed by one isamnext to
      // 180, where the loop ends.
      while (cbtcurrent(isamhandle(title), &a) == 1 && a != addresses[static_cast<size_t>(i)])
        if (isamnext(db, title) != 1) die("step to the record");
      // Deletes the record the index stands on, which is why the loop above has to settle the
      // position first.
      if (isamdelete(db, title, buffer.data()) != 1) die("isamdelete");
      if (isamflush(db) != 1) die("isamflush");
      ++deleted;
    }
  });
  peer = seconds([&] {
    for (long i = 0; i < n; i += 2) {
      sqlite3_bind_blob(sq.del, 1, notes[i].title.data(), static_cast<int>(notes[i].title.size()), SQLITE_STATIC);
      // Title and rowid come from the same position i, so each DELETE names exactly the row
      // inserted for that note.
      sqlite3_bind_int64(sq.del, 2, rowids[static_cast<size_t>(i)]);
      if (sqlite3_step(sq.del) != SQLITE_DONE) die("sqlite delete");
      sqlite3_reset(sq.del);
    }
  });
  table_row("delete every other + flush", deleted, ours, peer);
  isamclose(db);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = bench_folder();
  std::vector<long> sizes;
  // Every argument is a size, and the runs follow the order given.
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
  if (sizes.empty()) sizes = {10000, 100000};
  long most = 0;
  for (long n : sizes) most = n > most ? n : most;
  // The notes are generated once for the largest size, outside the timings; smaller runs use the
  // beginning of the same list.
  const std::vector<note> all = generate_notes(most, 5);
  for (long n : sizes) run(all, n, dir, "generated dictionary notes");
  isamexit();
  std::string cleanup = "rm -rf " + dir;
  // The exit status also reports whether the benchmark folder could be removed.
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
