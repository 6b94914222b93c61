// The filter (F3) on generated dictionary notes (267,000 by default, the
// same on every run): the time from a typed key to the redrawn screen, per
// key, beside SQLite doing the same work for the same text (count the notes
// holding every word, then the first page of them in Title order).
//
// The filter runs in this process on a headless 25-line screen; the keys
// come from the console's key hook, which notes the time at every key read,
// so a key's time is from its delivery to the filter's next key read, with
// list rows, preview, line 1 and the key line written.
//
// Rows: F3 (numbering the notes, first screen), then a first word typed one
// character at a time (1, 2, 3, 4 characters), BS back to one character
// (a wider text: every note examined again) and to none, a first word that
// no note holds, and a letter that most notes hold. Each row prints the
// median of 5 runs; the peer's column is SQLite's time for the same text
// (instr() on the Title and Note blobs: a byte search, the peer's nearest).
//
//   bench_filter [notes]
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "browser/browse_page.h"
#include "browser/filter.h"
#include "browser/filter_set.h"
#include "console/console.h"
#include "platform/console_host.h"
#include "shell/entry.h"
#include "shell/note_db.h"
#include "support/bench_table.h"
#include "support/note_gen.h"
#include "support/sqlite_peer.h"

namespace {

using clock_type = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "benchmark failed: %s (isamerr %d)\n", what.c_str(), isamerr);
  std::exit(1);
}

// The keys the filter reads, and the time of every read.
std::vector<key_event> g_keys;
size_t g_next = 0;
std::vector<clock_type::time_point> g_reads;

bool next_key(key_event& key) {
  g_reads.push_back(clock_type::now());
  if (g_next >= g_keys.size()) return false;
  key = g_keys[g_next++];
  return true;
}

// The characters of a Shift-JIS text as keys.
std::vector<key_event> keys_of(const std::string& text) {
  std::vector<key_event> out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    if (lead && i + 1 < text.size()) out.push_back({c, static_cast<uint8_t>(text[++i]), 0});
    else out.push_back({c, 0, 0});
  }
  return out;
}

// The first n characters of a text.
std::string chars(const std::string& text, size_t n) {
  std::string out;
  for (const key_event& k : keys_of(text)) {
    if (n-- == 0) break;
    out += static_cast<char>(k.key);
    if (k.second != 0) out += static_cast<char>(k.second);
  }
  return out;
}

struct row_spec {
  std::string label;
  std::string text;  // the filter text after this key, for the peer
};

// The peer: the same notes in SQLite (Title indexed), and per key the count
// of the notes holding every word and the first 23 of them in Title order.
struct peer_filter {
  sqlite_peer peer;
  sqlite3_stmt* count_one;
  sqlite3_stmt* page_one;
  sqlite3_stmt* count_all;
  sqlite3_stmt* page_all;
  explicit peer_filter(const std::string& path, const std::vector<gen_note>& notes) : peer(path) {
    peer.exec("CREATE TABLE notes(item BLOB, title BLOB, note BLOB)");
    peer.exec("BEGIN");
    sqlite3_stmt* add = peer.prepare("INSERT INTO notes VALUES(' ', ?1, ?2)");
    for (const gen_note& n : notes) {
      sqlite3_bind_blob(add, 1, n.title.data(), static_cast<int>(n.title.size()), SQLITE_STATIC);
      sqlite3_bind_blob(add, 2, n.note.data(), static_cast<int>(n.note.size()), SQLITE_STATIC);
      if (sqlite3_step(add) != SQLITE_DONE) sqlite_peer::fail("insert");
      sqlite3_reset(add);
    }
    peer.exec("COMMIT");
    peer.exec("CREATE INDEX notes_title ON notes(title)");
    count_one = peer.prepare("SELECT count(*) FROM notes WHERE instr(title, ?1) > 0 OR instr(note, ?1) > 0");
    page_one = peer.prepare(
        "SELECT item, title, note FROM notes WHERE instr(title, ?1) > 0 OR instr(note, ?1) > 0 "
        "ORDER BY title LIMIT 23");
    count_all = peer.prepare("SELECT count(*) FROM notes");
    page_all = peer.prepare("SELECT item, title, note FROM notes ORDER BY title LIMIT 23");
  }
  // One key's work for a text of at most one word; returns the count.
  long key(const std::string& word) {
    sqlite3_stmt* c = word.empty() ? count_all : count_one;
    sqlite3_stmt* p = word.empty() ? page_all : page_one;
    long n = 0;
    for (sqlite3_stmt* st : {c, p}) {
      if (!word.empty()) sqlite3_bind_blob(st, 1, word.data(), static_cast<int>(word.size()), SQLITE_STATIC);
      while (sqlite3_step(st) == SQLITE_ROW)
        if (st == c) n = sqlite3_column_int64(st, 0);
        else (void)sqlite3_column_blob(st, 2);
      sqlite3_reset(st);
    }
    return n;
  }
};

void build_database(const std::string& dos_name, const std::vector<gen_note>& notes) {
  note_db db{};
  note_db_construct(&db);
  if (note_create(&db, dos_name.c_str(), 'N') != 1) die("note_create");
  if (note_open(&db, dos_name.c_str(), "Title") != 1) die("note_open");
  char item[] = " ";
  for (const gen_note& n : notes) {
    rec_fields[0] = item;
    rec_fields[1] = const_cast<char*>(n.title.c_str());
    rec_fields[2] = const_cast<char*>(n.note.c_str());
    if (isamadd(db.database, db.index, rec_fields) != 1) die("isamadd");
  }
  note_write_count(&db, static_cast<int32_t>(notes.size()));
  if (isamflush(db.database) != 1) die("isamflush");
  note_close(&db);
  note_db_destroy(&db, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 267000;
  const std::string dir = bench_folder();
  const std::vector<gen_note> notes = generate_notes(n, 19);
  const std::string dos_name = "C:" + dir + "/FILT";
  build_database(dos_name, notes);

  // The word: the first four characters of the first Title that has four.
  std::string word;
  for (const gen_note& g : notes)
    if (keys_of(g.title).size() >= 4) {
      word = chars(g.title, 4);
      break;
    }
  std::vector<row_spec> rows = {{"F3: number, draw", ""}};
  for (size_t k = 1; k <= 4; ++k)
    rows.push_back({"word of " + std::to_string(k) + " char" + (k > 1 ? "s" : ""), chars(word, k)});
  rows.push_back({"BS to 3 chars", chars(word, 3)});
  rows.push_back({"BS to 2 chars", chars(word, 2)});
  rows.push_back({"BS to 1 char", chars(word, 1)});
  rows.push_back({"BS to empty", ""});
  rows.push_back({"word no note holds", chars(GEN_ABSENT_WORD, 1)});
  rows.push_back({"BS to empty", ""});
  rows.push_back({"letter in most notes", "o"});

  std::vector<key_event> script;
  for (const key_event& k : keys_of(word)) script.push_back(k);
  for (int i = 0; i < 4; ++i) script.push_back({KEY_BS, 0, 0});
  script.push_back(keys_of(GEN_ABSENT_WORD)[0]);
  script.push_back({KEY_BS, 0, 0});
  script.push_back({'o', 0, 0});
  script.push_back({KEY_ESC, 0, 0});

  // The browser's screen, headless, 25 lines.
  con_headless(25);
  con_set_screen_file("");
  con_set_keys_out(next_key);
  list_rows = 23;
  std::snprintf(db_name, sizeof db_name, "FILT");
  db_name_length = 4;
  std::memset(horizontal_rule, 0x06, 80);
  horizontal_rule[80] = 0;

  note_db db{};
  note_db_construct(&db);
  if (note_open(&db, dos_name.c_str(), "Title") != 1) die("note_open");
  page_rows = note_page_rows(&db, list_rows);
  browse_page page{};
  page_construct(&page, &db);
  clear_screen();
  page_draw_frame(&page);
  page_load(&page, 0);

  const int runs = 5;
  std::vector<std::vector<double>> times(rows.size());
  for (int run = 0; run < runs; ++run) {
    g_keys = script;
    g_next = 0;
    g_reads.clear();
    const auto start = clock_type::now();
    filter_notes(&page);
    // Read 0 comes after F3's work; read k + 1 after the k-th key's.
    if (g_reads.size() != script.size()) die("the filter read " + std::to_string(g_reads.size()) + " keys");
    times[0].push_back(std::chrono::duration<double>(g_reads[0] - start).count());
    for (size_t k = 1; k < rows.size(); ++k)
      times[k].push_back(std::chrono::duration<double>(g_reads[k] - g_reads[k - 1]).count());
  }

  // The set's own memory, as the filter holds it after F3.
  filter_set set;
  if (filter_build(&set, &db) != 1) die("filter_build");
  const double set_bytes = static_cast<double>(set.order.capacity() * sizeof(int32_t) +
                                               set.by_address.capacity() * sizeof(int32_t) +
                                               set.hits.capacity() * sizeof(uint64_t));

  peer_filter peer(dir + "/peer.sqlite", notes);
  std::printf("Filter as you type, %ld generated notes: time from a key to the redrawn screen\n", n);
  table_header("key (matches after it)", "JEV", "SQLite");
  double worst = 0;
  for (size_t k = 0; k < rows.size(); ++k) {
    std::vector<double> peer_t;
    long count = 0;
    for (int run = 0; run < runs; ++run) peer_t.push_back(seconds([&] { peer.key(rows[k].text); }));
    if (filter_apply(&set, &db, rows[k].text.c_str()) != 1) die("filter_apply");
    count = set.matches;
    std::sort(times[k].begin(), times[k].end());
    std::sort(peer_t.begin(), peer_t.end());
    if (k > 0) worst = std::max(worst, times[k][runs / 2]);
    table_row(rows[k].label + " (" + std::to_string(count) + ")", 1, times[k][runs / 2], peer_t[runs / 2]);
  }
  std::printf("goal: every typed key <= 50 ms: worst %.1f ms: %s\n", worst * 1000, worst <= 0.050 ? "met" : "NOT met");
  std::printf("filter memory: %.2f bytes per note (%ld notes)\n", set_bytes / static_cast<double>(n), n);

  page_destroy(&page, 0);
  note_db_destroy(&db, 0);
  isamexit();
  const std::string cleanup = "rm -rf " + dir;
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
