// The speed goals, each measured beside its peer in one run, on generated
// notes of the size people write (see real_note_source in note_gen.h):
// 267,000 and 1,000,000 of them by default, BENCH_SIZES=10000,267000 (say)
// to choose, BENCH_SIZES=none for start-up alone; start-up is also timed at
// 10,000 notes, and at 10,000,000 dictionary-sized notes when
// BENCH_STARTUP_10M=1 (several GB of disk for a while, and minutes).
//
//   1 start-up   headless jev NAME with the keys ESC Y, a whole process,
//                vs a process that opens the SQLite copy and reads its first
//                screen (23 rows in Title order)
//   2 filter     F3, its first key, the next, BS, and (in a fresh F3) a
//                character no note holds, each key timed by JEV_KEY_TIMES,
//                vs SQLite's first page of the same filter (23 Titles in
//                Title order whose Title or Note holds the text)
//   3 find       F4 of a word many notes hold (RET timed) vs SQLite's walk
//                along the Title index to the first match; F4 of a word no
//                note holds vs grep -F -c over an export of the same text
//   4 check      jevdb check: its peak RSS (getrusage of the child) and time,
//                vs PRAGMA integrity_check in a child process
//   5 list, add  jevdb list vs SQLite's ordered SELECT and vs an LMDB cursor
//                walk, each writing the same lines to /dev/null; jevdb add of
//                the whole set vs LMDB reading and storing the same lines in
//                one transaction; jevdb load of a dump vs that jevdb add
//   6 --sync     jevdb --sync add of 1000 lines: forces (fsync, fdatasync,
//                msync, counted by strace -f) per line and time, vs SQLite
//                in WAL mode with synchronous=FULL, an INSERT each
//
// Medians of 5 runs (3 for check), whole processes where the user runs one.
// Every row prints JEV's figure, the peer's, JEV / peer and the goal with
// PASS or MISS. The sets are built in a temporary folder and removed at the
// end.
#include <fcntl.h>
#include <lmdb.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "shell/note_db.h"
#include "support/bench_table.h"
#include "support/note_gen.h"
#include "support/sqlite_peer.h"
#include "utils/jevdb/record_text.h"

namespace {

constexpr uint32_t SEED = 29;
constexpr long STARTUP_SMALL = 10000;
constexpr long STARTUP_10M = 10000000;
constexpr size_t SYNC_LINES = 1000;
constexpr int PAGE_ROWS = 23;
// jevdb check's time (seconds) at 267k and 1M notes before the work on its
// memory began, measured by this benchmark on the machine of the README's
// last run.
constexpr double CHECK_BEFORE_267K = 0.425;
constexpr double CHECK_BEFORE_1M = 1.814;

std::string g_dir;
const std::string JEVDB = JEV_JEVDB;
const std::string JEV = JEV_PROGRAM;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "benchmark failed: %s\n", what.c_str());
  std::exit(1);
}

double mono_s() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double median_of(int runs, const std::function<double()>& one) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) t.push_back(one());
  return median(t);
}

std::string read_file(const std::string& path) {
  std::string text;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return text;
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

void write_file(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0)
    die("cannot write " + path);
}

off_t file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// A child process: its wall time from just before the fork, the moment the
// fork began (CLOCK_MONOTONIC, as JEV_KEY_TIMES writes it), its peak RSS and
// its exit status.
struct proc_result {
  double seconds = 0, started = 0;
  long maxrss_kb = 0;
  int status = -1;
};

proc_result run_proc(const std::vector<std::string>& argv, const std::string& in = "/dev/null",
                     const std::string& out = "/dev/null", const std::vector<std::string>& env = {}) {
  proc_result r;
  r.started = mono_s();
  const pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    if (chdir(g_dir.c_str()) != 0) _exit(126);
    const int i = open(in.c_str(), O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (i < 0 || o < 0 || dup2(i, 0) < 0 || dup2(o, 1) < 0) _exit(126);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid) die("wait4");
  r.seconds = mono_s() - r.started;
  r.maxrss_kb = ru.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

proc_result run_ok(const std::vector<std::string>& argv, const std::string& in = "/dev/null",
                   const std::string& out = "/dev/null") {
  proc_result r = run_proc(argv, in, out);
  if (r.status != 0) die(argv[0] + " " + (argv.size() > 1 ? argv[1] : "") + ": status " + std::to_string(r.status));
  return r;
}

// ---- the table ----

void header(const std::string& title) {
  std::printf("\n%s\n", title.c_str());
  std::printf("%-34s %12s  %-24s %12s  %8s  %-14s %s\n", "goal / work", "jev", "peer", "peer's", "jev/peer",
              "goal", "");
}

std::string fig(double v, const char* unit) {
  char b[64];
  if (std::strcmp(unit, "ms") == 0) std::snprintf(b, sizeof b, "%.2f ms", v * 1e3);
  else if (std::strcmp(unit, "s") == 0) std::snprintf(b, sizeof b, "%.3f s", v);
  else if (std::strcmp(unit, "MB") == 0) std::snprintf(b, sizeof b, "%.1f MB", v);
  else std::snprintf(b, sizeof b, "%.2f %s", v, unit);
  return b;
}

// A row: JEV's figure, the peer's, the ratio, and the goal it is judged by
// (pass decided by the caller: a ratio or an absolute limit).
void row(const std::string& work, double jev, const std::string& peer, double other, const char* unit,
         const std::string& goal, bool pass) {
  char ratio[32] = "-";
  if (other > 0) std::snprintf(ratio, sizeof ratio, "%.2f", jev / other);
  std::printf("%-34s %12s  %-24s %12s  %8s  %-14s %s\n", work.c_str(), fig(jev, unit).c_str(), peer.c_str(),
              other > 0 ? fig(other, unit).c_str() : "-", ratio, goal.c_str(),
              goal.empty() ? "" : pass ? "PASS" : "MISS");
  std::fflush(stdout);
}

// ---- the sets ----

struct note_set {
  long n = 0;
  std::string name, dos_name, add, exported, sqlite, lmdb, more;
  double add_s = 0;  // jevdb add of the whole set
};

// jevdb's input line of a note: Item, Title and Note.
void add_line(std::string& out, const gen_note& g) {
  out += record_text({" ", g.title, g.note}, false);
  out += '\n';
}

struct peer_db : sqlite_peer {
  sqlite3_stmt* ins;
  explicit peer_db(const std::string& path) : sqlite_peer(path) {
    exec("CREATE TABLE notes(item BLOB, title BLOB, note BLOB)");
    exec("CREATE INDEX notes_title ON notes(title)");
    ins = prepare("INSERT INTO notes(item, title, note) VALUES(?, ?, ?)");
  }
  void insert(const std::string& item, const std::string& title, const std::string& note) {
    sqlite3_bind_blob(ins, 1, item.data(), static_cast<int>(item.size()), SQLITE_STATIC);
    sqlite3_bind_blob(ins, 2, title.data(), static_cast<int>(title.size()), SQLITE_STATIC);
    sqlite3_bind_blob(ins, 3, note.data(), static_cast<int>(note.size()), SQLITE_STATIC);
    if (sqlite3_step(ins) != SQLITE_DONE) fail("sqlite insert");
    sqlite3_reset(ins);
  }
};

// Calls f with the values of every line of a jevdb input file.
void each_record(const std::string& path, const std::function<void(const std::vector<std::string>&)>& f) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) die("cannot read " + path);
  char* line = nullptr;
  size_t cap = 0;
  ssize_t len;
  std::vector<std::string> values;
  std::string error;
  while ((len = getline(&line, &cap, in)) > 0) {
    if (line[len - 1] == '\n') --len;
    if (!text_record(std::string_view(line, static_cast<size_t>(len)), false, values, error)) die(error);
    f(values);
  }
  std::free(line);
  std::fclose(in);
}

// The notes of a set written as jevdb input (the first n, and SYNC_LINES
// more for --sync) and, real-size notes only, as plain text for grep; the
// JEV database made by jevdb add (timed), the SQLite copy (untimed, in one
// transaction). Small notes serve the start-up row only.
note_set build_set(long n, bool small_notes) {
  note_set s;
  s.n = n;
  s.name = std::to_string(n);
  s.name.insert(0, 1, 'N');
  s.dos_name = "C:" + g_dir + "/" + s.name;
  s.add = g_dir + "/add" + std::to_string(n) + ".txt";
  s.more = g_dir + "/more" + std::to_string(n) + ".txt";
  s.exported = g_dir + "/export" + std::to_string(n) + ".txt";
  s.sqlite = g_dir + "/notes" + std::to_string(n) + ".sqlite";
  s.lmdb = g_dir + "/lmdb" + std::to_string(n);
  {
    FILE* add = std::fopen(s.add.c_str(), "wb");
    FILE* more = std::fopen(s.more.c_str(), "wb");
    FILE* text = std::fopen(s.exported.c_str(), "wb");
    if (add == nullptr || more == nullptr || text == nullptr) die("cannot write the set's files");
    std::string buf, plain;
    auto put = [&](const gen_note& g, long i) {
      buf.clear();
      add_line(buf, g);
      std::fwrite(buf.data(), 1, buf.size(), i < n ? add : more);
      if (i < n && !small_notes) {
        plain = g.title + '\t' + g.note + '\n';
        std::fwrite(plain.data(), 1, plain.size(), text);
      }
    };
    const long total = n + static_cast<long>(SYNC_LINES);
    if (small_notes) {
      // Dictionary-sized notes, made in pieces so that ten million fit.
      for (long from = 0; from < total; from += 1000000) {
        const long count = std::min(1000000L, total - from);
        const std::vector<gen_note> part = generate_notes(count, SEED + static_cast<uint32_t>(from / 1000000));
        for (long i = 0; i < count; ++i) put(part[static_cast<size_t>(i)], from + i);
      }
    } else {
      real_note_source src(SEED);
      for (long i = 0; i < total; ++i) put(src.next(), i);
    }
    if (std::fclose(add) != 0 || std::fclose(more) != 0 || std::fclose(text) != 0) die("cannot write the set");
  }
  note_db db{};
  note_db_construct(&db);
  if (note_create(&db, s.dos_name.c_str(), 'N') != 1) die("note_create");
  s.add_s = run_ok({JEVDB, "add", s.dos_name, "Title"}, s.add).seconds;
  peer_db sq(s.sqlite);
  sq.exec("BEGIN");
  each_record(s.add, [&](const std::vector<std::string>& v) { sq.insert(v[0], v[1], v[2]); });
  sq.exec("COMMIT");
  sq.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  return s;
}

void remove_set(const note_set& s) {
  const std::string rm = "rm -rf '" + g_dir + "/" + s.name + "'.* '" + s.add + "' '" + s.more + "' '" + s.exported +
                         "' '" + s.sqlite + "'* '" + s.lmdb + "' '" + g_dir + "'/LOAD* '" + g_dir + "'/dump.txt";
  if (std::system(rm.c_str()) != 0) die("cannot remove the set");
}

// ---- headless jev ----

std::vector<std::string> jev_env(const std::string& script, const std::string& times) {
  return {"JEV_KEYS=" + script, "JEV_KEY_TIMES=" + times, "TERM=dumb"};
}

// One headless run of the keys; the moments each key was asked for, the
// fork's moment first.
std::vector<double> jev_keys(const note_set& s, const std::string& keys, double* whole = nullptr) {
  const std::string script = g_dir + "/keys.txt", times = g_dir + "/times.txt";
  write_file(script, keys);
  unlink(times.c_str());
  const proc_result r = run_proc({JEV, s.name}, "/dev/null", "/dev/null", jev_env(script, times));
  if (r.status != 0 && r.status != 3) die("jev " + s.name + " with keys " + keys + ": status " + std::to_string(r.status));
  std::vector<double> marks{r.started};
  std::istringstream lines(read_file(times));
  for (std::string line; std::getline(lines, line);) marks.push_back(std::stod(line) * 1e-9);
  if (whole != nullptr) *whole = r.seconds;
  return marks;
}

// The median time of each key of a script over 5 runs: key i is the time
// from its read to the next one's (index 0 is the start to the first read).
std::vector<double> key_times(const note_set& s, const std::string& keys, size_t wanted) {
  std::vector<std::vector<double>> per(wanted);
  for (int run = 0; run < 5; ++run) {
    const std::vector<double> m = jev_keys(s, keys);
    if (m.size() < wanted + 1) die("jev asked for fewer keys than the script holds: " + keys);
    for (size_t k = 0; k < wanted; ++k) per[k].push_back(m[k + 1] - m[k]);
  }
  std::vector<double> out;
  for (auto& v : per) out.push_back(median(v));
  return out;
}

// ---- peers run as processes (this program started again) ----

int peer_first_screen(const char* path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT item, title, note FROM notes ORDER BY title LIMIT 23", -1, &st, nullptr);
  int rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) rows += sqlite3_column_bytes(st, 1) >= 0;
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows == PAGE_ROWS ? 0 : 1;
}

int peer_check(const char* path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
  const bool ok = sqlite3_step(st) == SQLITE_ROW &&
                  std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok") == 0;
  sqlite3_finalize(st);
  sqlite3_close(db);
  return ok ? 0 : 1;
}

int peer_sync_add(const char* path, const char* lines) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path, &db) != SQLITE_OK) return 1;
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO notes(item, title, note) VALUES(?, ?, ?)", -1, &ins, nullptr);
  bool ok = true;
  each_record(lines, [&](const std::vector<std::string>& v) {
    for (int c = 0; c < 3; ++c)
      sqlite3_bind_blob(ins, c + 1, v[static_cast<size_t>(c)].data(), static_cast<int>(v[static_cast<size_t>(c)].size()),
                        SQLITE_STATIC);
    ok = ok && sqlite3_step(ins) == SQLITE_DONE;
    sqlite3_reset(ins);
  });
  sqlite3_finalize(ins);
  sqlite3_close(db);
  return ok ? 0 : 1;
}

std::string self_exe() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) die("cannot find this program");
  return std::string(buf, static_cast<size_t>(n));
}

// ---- LMDB, the peer of list and add ----

struct lmdb_peer {
  MDB_env* env = nullptr;
  MDB_dbi dbi = 0;
  explicit lmdb_peer(const std::string& path) {
    std::system(("rm -rf '" + path + "' && mkdir -p '" + path + "'").c_str());
    if (mdb_env_create(&env) != 0 || mdb_env_set_mapsize(env, size_t{16} << 30) != 0 ||
        mdb_env_open(env, path.c_str(), 0, 0600) != 0)
      die("lmdb open");
  }
  ~lmdb_peer() { mdb_env_close(env); }
  lmdb_peer(const lmdb_peer&) = delete;
  lmdb_peer& operator=(const lmdb_peer&) = delete;
};

// Reads and stores the lines of a jevdb input file in one transaction, a
// record under its Title and a number (Titles may repeat), committed to the
// disk as LMDB commits.
double lmdb_add(lmdb_peer& p, const std::string& lines) {
  return seconds([&] {
    MDB_txn* txn = nullptr;
    if (mdb_txn_begin(p.env, nullptr, 0, &txn) != 0 || mdb_dbi_open(txn, nullptr, 0, &p.dbi) != 0) die("lmdb txn");
    uint64_t seq = 0;
    std::string key, value;
    each_record(lines, [&](const std::vector<std::string>& v) {
      key = v[1];
      key += '\0';
      for (int b = 7; b >= 0; --b) key += static_cast<char>(seq >> (8 * b));
      ++seq;
      value = v[0];
      value += '\0';
      value += v[2];
      MDB_val k{key.size(), key.data()}, d{value.size(), value.data()};
      if (mdb_put(txn, p.dbi, &k, &d, 0) != 0) die("lmdb put");
    });
    if (mdb_txn_commit(txn) != 0) die("lmdb commit");
  });
}

// Every record in key order, written as jevdb list writes it.
double lmdb_list(lmdb_peer& p, long expected) {
  return seconds([&] {
    FILE* out = std::fopen("/dev/null", "w");
    MDB_txn* txn = nullptr;
    MDB_cursor* cur = nullptr;
    if (mdb_txn_begin(p.env, nullptr, MDB_RDONLY, &txn) != 0 || mdb_cursor_open(txn, p.dbi, &cur) != 0)
      die("lmdb cursor");
    MDB_val k, d;
    long rows = 0;
    std::string line;
    for (int rc = mdb_cursor_get(cur, &k, &d, MDB_FIRST); rc == 0; rc = mdb_cursor_get(cur, &k, &d, MDB_NEXT)) {
      const char* key = static_cast<const char*>(k.mv_data);
      const char* val = static_cast<const char*>(d.mv_data);
      const size_t item = std::strlen(val);
      line = record_text({std::string_view(val, item), std::string_view(key, k.mv_size - 9),
                          std::string_view(val + item + 1, d.mv_size - item - 1)},
                         false);
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), out);
      ++rows;
    }
    mdb_cursor_close(cur);
    mdb_txn_abort(txn);
    std::fclose(out);
    if (rows != expected) die("lmdb walk count");
  });
}

// ---- the goals ----

double sqlite_page(sqlite3_stmt* st, const std::string& word, int* rows_out = nullptr) {
  return median_of(5, [&] {
    return seconds([&] {
      int rows = 0;
      if (!word.empty()) sqlite3_bind_blob(st, 1, word.data(), static_cast<int>(word.size()), SQLITE_STATIC);
      while (sqlite3_step(st) == SQLITE_ROW) ++rows;
      sqlite3_reset(st);
      if (rows_out != nullptr) *rows_out = rows;
    });
  });
}

struct startup_row {
  long n;
  double jev, first_screen, peer;
};
std::vector<startup_row> g_startups;

void goal_startup(const note_set& s) {
  std::vector<double> whole, first;
  for (int i = 0; i < 5; ++i) {
    double w = 0;
    const std::vector<double> m = jev_keys(s, "ESC \"Y\"", &w);
    if (m.size() < 2) die("jev " + s.name + " asked for no key");
    whole.push_back(w);
    first.push_back(m[1] - m[0]);
  }
  const std::string self = self_exe();
  const double peer = median_of(5, [&] { return run_ok({self, "--peer-first-screen", s.sqlite}).seconds; });
  g_startups.push_back({s.n, median(whole), median(first), peer});
}

void print_startups() {
  header("1 start-up: headless jev NAME, ESC Y, whole process (median of 5)");
  for (const startup_row& r : g_startups) {
    const bool judged = r.n == 1000000;
    row("start and quit, " + std::to_string(r.n), r.jev, "sqlite open, first page", r.peer, "ms",
        judged ? "<= 10 ms" : "", r.jev <= 0.010);
    row("  start to the first key read", r.first_screen, "", 0, "ms", "", true);
  }
  for (size_t i = 1; i < g_startups.size(); ++i) {
    const startup_row &a = g_startups[i - 1], &b = g_startups[i];
    std::printf("  growth %ld -> %ld notes: jev x%.2f, sqlite x%.2f\n", a.n, b.n, b.jev / a.jev, b.peer / a.peer);
  }
}

// BENCH_GOALS=2,5 runs only those goals' rows (start-up, goal 1, always
// runs); unset or empty, every goal.
bool wanted(int goal) {
  const char* v = getenv("BENCH_GOALS");
  if (v == nullptr || *v == '\0') return true;
  std::istringstream list(v);
  for (std::string one; std::getline(list, one, ',');)
    if (std::atoi(one.c_str()) == goal) return true;
  return false;
}

void run_goals(note_set& s) {
  char sizes[128];
  std::snprintf(sizes, sizeof sizes, " notes (data file %.1f MB, index %.1f MB)",
                static_cast<double>(file_size(g_dir + "/" + s.name + ".DB")) / 1e6,
                static_cast<double>(file_size(g_dir + "/" + s.name + ".IDX")) / 1e6);
  header("Goals at " + std::to_string(s.n) + sizes);
  sqlite3* db = nullptr;
  if (sqlite3_open(s.sqlite.c_str(), &db) != SQLITE_OK) die("sqlite open");
  auto prepare = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) die(sql);
    return st;
  };

  const std::string self = self_exe();
  int rows = 0;
  if (wanted(2)) {
  // 2 filter. Keys: F3, の, は, BS, ESC, F3, ヴ (no note holds it), ESC, ESC, Y.
  // An idle step after each timed key runs the work the filter leaves for
  // the time between keys (the count) and marks its own time, so that a
  // key's figure is the key's alone, as at a terminal where the work runs
  // while the user reads the page: marks F3 1, idle 2, の 3, idle 4, は 5,
  // idle 6, BS 7, idle 8, ESC 9, F3 10, idle 11, ヴ 12, idle 13.
  const std::string kana1 = REAL_COMMON_KANA_UTF8[0], kana2 = REAL_COMMON_KANA_UTF8[1];
  const std::string filter_keys = "F3 idle \"" + kana1 + "\" idle \"" + kana2 + "\" idle BS idle ESC F3 idle \"" +
                                  GEN_ABSENT_CHAR_UTF8 + "\" idle ESC ESC \"Y\"";
  const std::vector<double> ft = key_times(s, filter_keys, 14);
  sqlite3_stmt* page = prepare("SELECT title FROM notes ORDER BY title LIMIT 23");
  sqlite3_stmt* filtered = prepare(
      "SELECT title FROM notes WHERE instr(title, ?1) > 0 OR instr(note, ?1) > 0 ORDER BY title LIMIT 23");
  const std::string k1 = "\x82\xCC", k2 = "\x82\xCD";  // の, は in Shift-JIS
  const std::string absent_char = std::string(GEN_ABSENT_WORD).substr(0, 2);
  rows = 0;
  const double p_open = sqlite_page(page, "");
  const double p_first = sqlite_page(filtered, k1);
  const double p_next = sqlite_page(filtered, k1 + k2);
  const double p_miss = sqlite_page(filtered, absent_char, &rows);
  if (rows != 0) die("the absent character is in a note");
  row("2 filter: F3 opens", ft[1], "sqlite first page", p_open, "ms", "<= 50 ms", ft[1] <= 0.050);
  row("2 filter:   its count, between keys", ft[2], "sqlite first page", p_open, "ms", "", true);
  row("2 filter: first key (one kana)", ft[3], "sqlite filtered page", p_first, "ms", "<= 50 ms", ft[3] <= 0.050);
  row("2 filter:   its count, between keys", ft[4], "sqlite filtered page", p_first, "ms", "", true);
  row("2 filter: next key", ft[5], "sqlite filtered page", p_next, "ms", "<= 50 ms", ft[5] <= 0.050);
  row("2 filter:   its count, between keys", ft[6], "sqlite filtered page", p_next, "ms", "", true);
  row("2 filter: BS", ft[7], "sqlite filtered page", p_first, "ms", "<= 50 ms", ft[7] <= 0.050);
  row("2 filter: a character no note holds", ft[12], "sqlite full scan", p_miss, "ms", "<= 50 ms", ft[12] <= 0.050);

  }
  if (wanted(3)) {
  // 3 find word. Keys: F4, the word, RET, ESC, Y; RET is timed. The
  // common word is in the first notes, the rare one some thousand notes on.
  sqlite3_stmt* first = prepare(
      "SELECT rowid FROM notes WHERE instr(title, ?1) > 0 OR instr(note, ?1) > 0 ORDER BY title LIMIT 1");
  for (const char* word : {REAL_COMMON_WORD, REAL_RARE_WORD}) {
    const std::string keys = std::string("F4 \"") + word + "\" RET ESC \"Y\"";
    const size_t ret = 1 + std::strlen(word) + 1;
    const double f_hit = key_times(s, keys, ret + 1)[ret];
    const double p_hit = sqlite_page(first, word, &rows);
    if (rows != 1) die(std::string("no note holds ") + word);
    row(std::string("3 find: F4 hit, ") + (word == REAL_COMMON_WORD ? "common word" : "rare word"), f_hit,
        "sqlite index walk", p_hit, "ms", "<= 2x peer", f_hit <= 2 * p_hit);
  }
  // ヴヵヶ typed as three keys, then RET.
  const std::string miss_keys = "F4 \"\xE3\x83\xB4\xE3\x83\xB5\xE3\x83\xB6\" RET ESC ESC \"Y\"";
  const double f_miss = key_times(s, miss_keys, 6)[5];
  const double g_miss = median_of(5, [&] {
    const proc_result r = run_proc({"/usr/bin/env", "LC_ALL=C", "grep", "-F", "-c", "-e", GEN_ABSENT_WORD, s.exported});
    if (r.status != 1) die("grep -F found the absent word or failed");  // 1: no line matched
    return r.seconds;
  });
  row("3 find: F4 miss", f_miss, "grep -F -c (process)", g_miss, "ms", "<= 1x peer", f_miss <= g_miss);

  }
  if (wanted(4)) {
  // 4 check.
  std::vector<double> ct, cm;
  for (int i = 0; i < 3; ++i) {
    const proc_result r = run_ok({JEVDB, "check", s.dos_name});
    ct.push_back(r.seconds);
    cm.push_back(static_cast<double>(r.maxrss_kb) / 1024.0);
  }
  std::vector<double> pt, pm;
  for (int i = 0; i < 3; ++i) {
    const proc_result r = run_ok({self, "--peer-check", s.sqlite});
    pt.push_back(r.seconds);
    pm.push_back(static_cast<double>(r.maxrss_kb) / 1024.0);
  }
  row("4 check: peak RSS", median(cm), "sqlite integrity_check", median(pm), "MB", "<= 64 MB", median(cm) <= 64);
  row("4 check: time", median(ct), "sqlite integrity_check", median(pt), "s", "", true);
  // The check's time before the work on its memory, on the machine of the
  // README's last run: the goal is to keep within 1.5 times of it.
  const std::map<long, double> check_before = {{267000, CHECK_BEFORE_267K}, {1000000, CHECK_BEFORE_1M}};
  if (const auto b = check_before.find(s.n); b != check_before.end())
    row("4 check: time vs before", median(ct), "jevdb check before", b->second, "s", "<= 1.5x peer",
        median(ct) <= 1.5 * b->second);

  }
  if (wanted(5)) {
  // 5 list, add, load.
  lmdb_peer lm(s.lmdb);
  const double l_add = lmdb_add(lm, s.add);
  const double j_list = median_of(5, [&] { return run_ok({JEVDB, "list", s.dos_name, "Title"}).seconds; });
  sqlite3_stmt* all = prepare("SELECT item, title, note FROM notes ORDER BY title");
  const double q_list = median_of(5, [&] {
    return seconds([&] {
      FILE* out = std::fopen("/dev/null", "w");
      std::string line;
      while (sqlite3_step(all) == SQLITE_ROW) {
        std::vector<std::string_view> v;
        for (int c = 0; c < 3; ++c)
          v.emplace_back(static_cast<const char*>(sqlite3_column_blob(all, c)),
                         static_cast<size_t>(sqlite3_column_bytes(all, c)));
        line = record_text(v, false);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), out);
      }
      sqlite3_reset(all);
      std::fclose(out);
    });
  });
  const double m_list = median_of(5, [&] { return lmdb_list(lm, s.n); });
  row("5 jevdb list", j_list, "sqlite ordered select", q_list, "s", "<= 0.3x peer", j_list <= 0.3 * q_list);
  row("5 jevdb list", j_list, "lmdb cursor walk", m_list, "s", "<= 1x peer", j_list <= m_list);
  row("5 jevdb add, whole set", s.add_s, "lmdb, one transaction", l_add, "s", "<= 1x peer", s.add_s <= l_add);
  const std::string dump = g_dir + "/dump.txt";
  run_ok({JEVDB, "dump", s.dos_name}, "/dev/null", dump);
  const double j_load = run_ok({JEVDB, "load", "C:" + g_dir + "/LOAD" + std::to_string(s.n)}, dump).seconds;
  row("5 jevdb load of a dump", j_load, "jevdb add", s.add_s, "s", "<= 1x peer", j_load <= s.add_s);

  }
  if (wanted(6)) {
  // 6 --sync: forces counted by strace, times taken without it.
  const std::string trace = g_dir + "/trace.txt";
  auto forces = [&](std::vector<std::string> argv, const std::string& in) {
    argv.insert(argv.begin(), {"/usr/bin/strace", "-f", "-qq", "-o", trace, "-e",
                               "trace=fsync,fdatasync,msync,sync_file_range"});
    run_ok(argv, in);
    std::istringstream lines(read_file(trace));
    long count = 0;
    for (std::string line; std::getline(lines, line);)
      if (line.find("sync") != std::string::npos && line.find("resumed") == std::string::npos) ++count;
    return static_cast<double>(count) / static_cast<double>(SYNC_LINES);
  };
  sqlite3_close(db);
  db = nullptr;
  // The two sides add the same lines twice: once counted, once timed.
  const double j_forces = forces({JEVDB, "--sync", "add", s.dos_name, "Title"}, s.more);
  const double q_forces = forces({self, "--peer-sync-add", s.sqlite, s.more}, s.more);
  const double j_sync = run_ok({JEVDB, "--sync", "add", s.dos_name, "Title"}, s.more).seconds;
  const double q_sync = run_ok({self, "--peer-sync-add", s.sqlite, s.more}).seconds;
  row("6 --sync add: forces a line", j_forces, "sqlite WAL, sync=FULL", q_forces, "", "<= 1x peer",
      j_forces <= q_forces);
  row("6 --sync add: 1000 lines", j_sync, "sqlite WAL, sync=FULL", q_sync, "s", "<= 1x peer", j_sync <= q_sync);
  }
  if (db != nullptr) sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--peer-first-screen") == 0) return peer_first_screen(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--peer-check") == 0) return peer_check(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "--peer-sync-add") == 0) return peer_sync_add(argv[2], argv[3]);

  std::vector<long> sizes = {267000, 1000000};
  if (const char* v = getenv("BENCH_SIZES"); v != nullptr && *v != '\0') {
    sizes.clear();
    std::istringstream list(v);
    for (std::string one; std::getline(list, one, ',');)
      if (one != "none") sizes.push_back(std::atol(one.c_str()));
  }
  g_dir = bench_folder();
  setenv("JEV_DRIVES", "C=/", 1);  // the programs see the same drive table
  // Whatever jev and jevdb keep for their user goes to the temporary folder.
  const std::string home = g_dir + "/home";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("XDG_STATE_HOME", (home + "/.state").c_str(), 1);
  const double t0 = mono_s();
  std::printf("Speed goals: real-size generated notes, seed %u\n", SEED);

  note_set small = build_set(STARTUP_SMALL, false);
  goal_startup(small);
  remove_set(small);
  for (long n : sizes) {
    note_set s = build_set(n, false);
    goal_startup(s);
    run_goals(s);
    remove_set(s);
  }
  if (const char* v = getenv("BENCH_STARTUP_10M"); v != nullptr && std::strcmp(v, "1") == 0) {
    note_set big = build_set(STARTUP_10M, true);
    goal_startup(big);
    remove_set(big);
  }
  print_startups();
  std::printf("\nthe whole bench took %.0f s\n", mono_s() - t0);
  isamexit();
  const std::string cleanup = "rm -rf '" + g_dir + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
