// Note databases against SQLite on generated dictionary notes (267,000 and
// 1,000,000 of them, the same on every run): each row does the same work on
// both sides and prints both times and JEV time / SQLite time.
//
//   load         jevdb add of every note (a process; it commits a unit of
//                1000 lines at a time) vs SQLite WAL, synchronous=OFF, a
//                transaction of 1000 INSERTs at a time
//   add          20,000 more notes added one at a time as the program stores
//                a note (a unit each, flushed) vs SQLite WAL,
//                synchronous=OFF, one autocommit INSERT each; the two take
//                turns of 2,000
//   add --sync   500 more through jevdb --sync add (each line on the disk
//                before the next) vs SQLite synchronous=FULL, autocommit,
//                in WAL mode and in its default rollback-journal mode
//                (when jevdb takes --sync)
//   list         jevdb list (a process; Title order, every record read and
//                written as text to /dev/null) vs SELECT item, title, note
//                ORDER BY title, each row written the same way
//   check        jevdb check (a process) vs PRAGMA integrity_check
//   walk         the Title-order walk of the program (every record read, as
//                a full F4 search without the scan did) vs SELECT ... ORDER BY
//                title reading every column
//   finds        10,000 random titles: find and read the record vs SELECT
//                item, title, note WHERE title = ? reading every column
//   find word    F4 for a word no note holds (a scan of every record) vs
//                SELECT count(*) ... WHERE instr(title, ?) OR instr(note, ?)
//                and vs grep -F -c over an export of the same text
//
// Quick rows run 5 times and print the median. The goals of the work on
// speed are printed at the end of each set.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "shell/note_db.h"
#include "support/bench_table.h"
#include "support/note_gen.h"
#include "support/sqlite_peer.h"
#include "tools/find_scan.h"
#include "utils/jevdb/record_text.h"

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "benchmark failed: %s (isamerr %d)\n", what.c_str(), isamerr);
  std::exit(1);
}

double median_of(int runs, const std::function<void()>& work) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) t.push_back(seconds(work));
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

void run_command(const std::string& command) {
  if (std::system(command.c_str()) != 0) die("command failed: " + command);
}

bool jevdb_takes_sync() {
  const std::string probe = std::string(JEV_JEVDB) + " --help 2>&1 | grep -q -- --sync";
  return std::system(probe.c_str()) == 0;
}

void write_file(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0)
    die("cannot write " + path);
}

// jevdb's input: one record a line, Item, Title and Note.
std::string add_lines(const std::vector<gen_note>& notes, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    out += record_text({" ", notes[i].title, notes[i].note}, false);
    out += '\n';
  }
  return out;
}

struct peer : sqlite_peer {
  sqlite3_stmt* ins;
  explicit peer(const std::string& path) : sqlite_peer(path) {
    exec("CREATE TABLE notes(item BLOB, title BLOB, note BLOB)");
    exec("CREATE INDEX notes_title ON notes(title)");
    ins = prepare("INSERT INTO notes(item, title, note) VALUES(?, ?, ?)");
  }
  void insert(const gen_note& n) {
    sqlite3_bind_blob(ins, 1, " ", 1, SQLITE_STATIC);
    sqlite3_bind_blob(ins, 2, n.title.data(), static_cast<int>(n.title.size()), SQLITE_STATIC);
    sqlite3_bind_blob(ins, 3, n.note.data(), static_cast<int>(n.note.size()), SQLITE_STATIC);
    if (sqlite3_step(ins) != SQLITE_DONE) fail("sqlite insert");
    sqlite3_reset(ins);
  }
};

// Every column of a row, touched as the engine's read touches a record.
size_t row_bytes(sqlite3_stmt* st) {
  size_t n = 0;
  for (int c = 0; c < 3; ++c) {
    const void* b = sqlite3_column_blob(st, c);
    const int len = sqlite3_column_bytes(st, c);
    if (b != nullptr && len > 0) n += static_cast<size_t>(len) + static_cast<const uint8_t*>(b)[len - 1];
  }
  return n;
}

size_t record_bytes() {
  size_t n = 0;
  for (int c = 0; c < 3; ++c) {
    const char* v = rec_fields[c];
    const size_t len = v != nullptr ? std::strlen(v) : 0;
    if (len > 0) n += len + static_cast<uint8_t>(v[len - 1]);
  }
  return n;
}

void goal(const char* what, double ratio, double limit) {
  std::printf("  goal %-52s %6.2f <= %4.2f  %s\n", what, ratio, limit, ratio <= limit ? "met" : "NOT MET");
}

constexpr size_t SYNC_ADDS = 500;
constexpr size_t SINGLE_ADDS = 20000;
constexpr size_t SINGLE_TURN = 2000;  // SINGLE_ADDS is a multiple of it
constexpr long UNIT_LINES = 1000;  // jevdb add's unit

void run_set(long n, const std::string& dir, bool sync_rows) {
  const size_t base = static_cast<size_t>(n);
  const std::vector<gen_note> notes = generate_notes(n + static_cast<long>(SYNC_ADDS + SINGLE_ADDS), 19);
  const std::string tag = std::to_string(n);
  const std::string dos_name = "C:" + dir + "/N" + tag;
  const std::string jevdb = JEV_JEVDB;
  write_file(dir + "/add.txt", add_lines(notes, 0, base));
  write_file(dir + "/more.txt", add_lines(notes, base, base + SYNC_ADDS));

  table_header("Note database vs SQLite, " + tag + " generated notes", "jev", "sqlite");

  note_db db{};
  note_db_construct(&db);
  if (note_create(&db, dos_name.c_str(), 'N') != 1) die("note_create");
  peer sq(dir + "/notes" + tag + ".sqlite");

  const double load_jev = seconds([&] { run_command(jevdb + " add " + dos_name + " Title < " + dir + "/add.txt"); });
  const double load_peer = seconds([&] {
    for (long i = 0; i < n; ++i) {
      if (i % UNIT_LINES == 0) sq.exec("BEGIN");
      sq.insert(notes[static_cast<size_t>(i)]);
      if (i % UNIT_LINES == UNIT_LINES - 1 || i == n - 1) sq.exec("COMMIT");
    }
  });
  table_row("load: jevdb add, 1000 a unit", n, load_jev, load_peer);
  // The same load against SQLite committing every INSERT (WAL,
  // synchronous=OFF): as safe against a process kill as jevdb add, whose
  // every unit is complete or rolled back; a table of its own, dropped after.
  double load_autocommit = 0;
  {
    peer single(dir + "/single" + tag + ".sqlite");
    load_autocommit = seconds([&] {
      for (long i = 0; i < n; ++i) single.insert(notes[static_cast<size_t>(i)]);
    });
  }
  table_row("load vs autocommit", n, load_jev, load_autocommit);

  size_t next = base;
  double sync_ratio = -1;
  if (sync_rows) {
    if (jevdb_takes_sync()) {
      const double jev =
          seconds([&] { run_command(jevdb + " --sync add " + dos_name + " Title < " + dir + "/more.txt"); });
      sq.exec("PRAGMA synchronous=FULL");
      const double other = seconds([&] {
        for (size_t i = base; i < base + SYNC_ADDS; ++i) sq.insert(notes[i]);
      });
      table_row("jevdb --sync add vs FULL", static_cast<long>(SYNC_ADDS), jev, other);
      // The same adds against SQLite's defaults, a rollback journal
      // (journal_mode=DELETE) with synchronous=FULL, on the same table; the
      // rows are taken out again (untimed) so that the later rows compare
      // equal tables.
      sq.exec("PRAGMA journal_mode=DELETE");
      const double rollback = seconds([&] {
        for (size_t i = base; i < base + SYNC_ADDS; ++i) sq.insert(notes[i]);
      });
      const std::string drop = "DELETE FROM notes WHERE rowid > (SELECT max(rowid) FROM notes) - " + std::to_string(SYNC_ADDS);
      sq.exec(drop.c_str());
      sq.exec("PRAGMA journal_mode=WAL");
      sq.exec("PRAGMA synchronous=OFF");
      table_row("jevdb --sync add vs DELETE+FULL", static_cast<long>(SYNC_ADDS), jev, rollback);
      sync_ratio = jev / rollback;
      next += SYNC_ADDS;
    } else {
      std::printf("%-28s (jevdb has no --sync)\n", "jevdb --sync add vs FULL");
    }
  }

  // Both sides write the records as jevdb list does.
  const double list_jev =
      median_of(5, [&] { run_command(jevdb + " list " + dos_name + " Title > /dev/null"); });
  const double list_peer = median_of(5, [&] {
    FILE* out = std::fopen("/dev/null", "w");
    sqlite3_stmt* st = sq.prepare("SELECT item, title, note FROM notes ORDER BY title");
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::string_view> v;
      for (int c = 0; c < 3; ++c)
        v.emplace_back(static_cast<const char*>(sqlite3_column_blob(st, c)),
                       static_cast<size_t>(sqlite3_column_bytes(st, c)));
      std::string line = record_text(v, false);
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), out);
    }
    sqlite3_reset(st);
    std::fclose(out);
  });
  table_row("list (process)", n, list_jev, list_peer);

  // The whole database verified: every index block, every record and its
  // keys, the free space; the data file read in pieces.
  const double check_jev = median_of(3, [&] { run_command(jevdb + " check " + dos_name + " > /dev/null"); });
  const double check_peer = median_of(3, [&] { sq.exec("PRAGMA integrity_check"); });
  table_row("check vs integrity_check", n, check_jev, check_peer);

  if (note_open(&db, dos_name.c_str(), "Title") != 1) die("note_open");
  // One record at a time, as the program stores a note: a unit of its own,
  // flushed; SQLite commits each INSERT. Both sides add the same notes in
  // turns of SINGLE_TURN, so that both meet the same moods of the machine
  // (the kernel writing dirty pages back, mostly); the times are summed.
  const size_t singles_from = next;
  double add_jev = 0, add_peer = 0;
  for (size_t turn = singles_from; turn < singles_from + SINGLE_ADDS; turn += SINGLE_TURN) {
    add_jev += seconds([&] {
      for (size_t i = turn; i < turn + SINGLE_TURN; ++i) {
        rec_fields[0] = const_cast<char*>(" ");
        rec_fields[1] = const_cast<char*>(notes[i].title.c_str());
        rec_fields[2] = const_cast<char*>(notes[i].note.c_str());
        if (note_add(&db) != 1) die("note_add");
      }
    });
    add_peer += seconds([&] {
      for (size_t i = turn; i < turn + SINGLE_TURN; ++i) sq.insert(notes[i]);
    });
  }
  table_row("add, a unit each", static_cast<long>(SINGLE_ADDS), add_jev, add_peer);
  next += SINGLE_ADDS;

  size_t touched_jev = 0, touched_peer = 0;
  long walked = 0;
  const double walk_jev = median_of(5, [&] {
    walked = 0;
    for (int r = note_to_first(&db); r == 1; r = isamnext(db.database, db.index)) {
      if (note_read_current(&db) != 1) die("read current");
      touched_jev += record_bytes();
      ++walked;
    }
  });
  if (walked != static_cast<long>(next)) die("walk count " + std::to_string(walked));
  const double walk_peer = median_of(5, [&] {
    sqlite3_stmt* st = sq.prepare("SELECT item, title, note FROM notes ORDER BY title");
    while (sqlite3_step(st) == SQLITE_ROW) touched_peer += row_bytes(st);
    sqlite3_reset(st);
  });
  table_row("walk, Title order, read", walked, walk_jev, walk_peer);

  std::mt19937 rng(23);
  std::vector<size_t> probes;
  for (int i = 0; i < 10000; ++i) probes.push_back(rng() % static_cast<size_t>(n));
  long hits = 0;
  const double find_jev = median_of(5, [&] {
    for (size_t p : probes) {
      const char* k[] = {notes[p].title.c_str()};
      if (isamfind(db.database, db.index, k) != 2 || note_read_current(&db) != 1) die("find");
      touched_jev += record_bytes();
      ++hits;
    }
  });
  sqlite3_stmt* sel = sq.prepare("SELECT item, title, note FROM notes WHERE title = ?");
  const double find_peer = median_of(5, [&] {
    for (size_t p : probes) {
      sqlite3_bind_blob(sel, 1, notes[p].title.data(), static_cast<int>(notes[p].title.size()), SQLITE_STATIC);
      if (sqlite3_step(sel) != SQLITE_ROW) die("sqlite find");
      touched_peer += row_bytes(sel);
      sqlite3_reset(sel);
    }
  });
  table_row("10k finds + record read", 10000, find_jev, find_peer);

  // A word no note holds: every record is examined.
  std::string export_text;
  for (size_t i = 0; i < next; ++i) export_text += notes[i].title + '\t' + notes[i].note;
  write_file(dir + "/export.txt", export_text);
  const std::string word = GEN_ABSENT_WORD;
  const double word_jev = median_of(5, [&] {
    find_scan_forget();
    find_spot hit;
    if (find_scan(&db, word.c_str(), false, true, nullptr, &hit, nullptr, nullptr) != 0) die("find word matched");
  });
  sqlite3_stmt* scan = sq.prepare("SELECT count(*) FROM notes WHERE instr(title, ?1) > 0 OR instr(note, ?1) > 0");
  const double word_peer = median_of(5, [&] {
    sqlite3_bind_blob(scan, 1, word.data(), static_cast<int>(word.size()), SQLITE_STATIC);
    if (sqlite3_step(scan) != SQLITE_ROW || sqlite3_column_int(scan, 0) != 0) die("sqlite instr matched");
    sqlite3_reset(scan);
  });
  const std::string grep = "LC_ALL=C grep -F -c -e '" + word + "' " + dir + "/export.txt > /dev/null";
  const double word_grep = median_of(5, [&] {
    // grep's status 1 is "no line matched", as wanted.
    if (std::system(grep.c_str()) != 256) die("grep matched or failed");
  });
  table_row("find word, no match", walked, word_jev, word_peer);
  std::printf("%-28s %9ld  %9.3fs %10.2f  %9.3fs %10.2f  %7.2f  (grep -F)\n", "find word vs grep -F", walked,
              word_jev, word_jev * 1e6 / static_cast<double>(walked), word_grep,
              word_grep * 1e6 / static_cast<double>(walked), word_jev / word_grep);
  if (touched_jev == 0 || touched_peer == 0) die("nothing read");

  goal("find word <= SQLite instr() scan", word_jev / word_peer, 1.0);
  goal("find word <= 3x grep -F", word_jev / word_grep, 3.0);
  goal("jevdb list <= 0.8x SQLite ordered walk", list_jev / list_peer, 0.8);
  goal("Title-order walk <= 0.8x SQLite ordered walk", walk_jev / walk_peer, 0.8);
  goal("add, a unit each <= 0.67x SQLite autocommit", add_jev / add_peer, 0.67);
  goal("jevdb add <= 0.67x SQLite autocommit", load_jev / load_autocommit, 0.67);
  if (sync_ratio >= 0) goal("jevdb --sync add <= 0.67x SQLite's defaults", sync_ratio, 0.67);
  note_close(&db);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = bench_folder();
  setenv("JEV_DRIVES", "C=/", 1);  // the utility sees the same drive table
  std::vector<long> sizes = {267000, 1000000};
  if (argc > 1) sizes.assign(1, std::atol(argv[1]));
  for (long n : sizes) run_set(n, dir, n == sizes.front());
  isamexit();
  const std::string cleanup = "rm -rf " + dir;
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
