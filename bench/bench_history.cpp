// The cost of the history: the same work with the history on and off, side
// by side (jevdb add of 267,000 notes, registrations and deletes through the
// program's note database handle in a notebook of that size, every unit
// forced as jev forces it), and reading the versions of a note from a
// history of 1,000,000 events. BENCH_HISTORY_NOTES and BENCH_HISTORY_EVENTS
// choose other sizes.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "history/history.h"
#include "shell/note_db.h"
#include "support/bench_table.h"
#include "support/note_gen.h"
#include "utils/jevdb/record_text.h"

namespace {

long size_from(const char* variable, long fallback) {
  const char* v = std::getenv(variable);
  return v != nullptr && std::atol(v) > 0 ? std::atol(v) : fallback;
}

std::string host(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// A note database of the notes made by jevdb add (with or without its
// history): the seconds the add took.
double jevdb_add(const std::string& folder, const std::string& name, const std::string& input, bool history) {
  const std::string db = "C:" + folder + "/" + name;
  const std::string jevdb = std::string(JEV_JEVDB) + " ";
  const std::string quiet = " > /dev/null 2>&1";
  std::system((jevdb + "-x create '" + db + "' Item Title Note" + quiet).c_str());
  std::system((jevdb + "-x index '" + db + "' Title Title" + quiet).c_str());
  const std::string header = host(folder, name + ".head");
  FILE* f = std::fopen(header.c_str(), "w");
  std::fputs(" \t\\x01\t      0,N,      0,                 \n", f);
  std::fclose(f);
  std::system((jevdb + "--no-history add '" + db + "' Title < '" + header + "'" + quiet).c_str());
  const std::string command =
      jevdb + (history ? "" : "--no-history ") + "add '" + db + "' Title < '" + input + "'" + quiet;
  return seconds([&] { std::system(command.c_str()); });
}

// n registrations, then n deletes of them, through the note database handle
// as jev makes them (each unit forced): their seconds.
void changes(const std::string& db_name, int n, bool history, double& add_s, double& delete_s) {
  note_history_days = history ? 0 : -1;
  note_units_forced = true;
  note_db db{};
  note_db_construct(&db);
  if (note_open(&db, db_name.c_str(), "Title") != 1) {
    std::fprintf(stderr, "cannot open %s\n", db_name.c_str());
    std::exit(1);
  }
  std::vector<std::string> titles;
  for (int i = 0; i < n; ++i) titles.push_back("bench note " + std::to_string(i));
  const std::string note(600, 'n');
  add_s = seconds([&] {
    for (const auto& t : titles) {
      rec_fields[0] = const_cast<char*>(" ");
      rec_fields[1] = const_cast<char*>(t.c_str());
      rec_fields[2] = const_cast<char*>(note.c_str());
      rec_fields[3] = nullptr;
      note_add(&db);
    }
  });
  delete_s = seconds([&] {
    for (const auto& t : titles) {
      const char* key[] = {t.c_str(), nullptr};
      if (isamfind(db.database, db.index, key) != 2) continue;
      if (note_history_deleting(&db) != 1) continue;
      isambegin(db.database);
      if (isamdelete(db.database, db.index, rec_buffer) == 1) note_write_count(&db, --db.record_count);
      isamend(db.database);
    }
  });
  note_close(&db);
}

}  // namespace

int main() {
  const long notes = size_from("BENCH_HISTORY_NOTES", 267000);
  const long events = size_from("BENCH_HISTORY_EVENTS", 1000000);
  const std::string folder = bench_folder();
  // The input of jevdb add: generated notes, one a line.
  const std::string input = host(folder, "notes.txt");
  {
    FILE* f = std::fopen(input.c_str(), "w");
    for (const gen_note& g : generate_notes(notes, 31)) {
      const std::string line = record_text({" ", g.title, g.note}, false) + "\n";
      std::fwrite(line.data(), 1, line.size(), f);
    }
    std::fclose(f);
  }
  table_header("The history: the same work with it and without it", "history on", "history off");
  const double add_on = jevdb_add(folder, "ON", input, true);
  const double add_off = jevdb_add(folder, "OFF", input, false);
  table_row("jevdb add of " + std::to_string(notes) + " notes", notes, add_on, add_off);
  const int n = 300;
  double reg_on = 0, del_on = 0, reg_off = 0, del_off = 0;
  changes("C:" + folder + "/ON", n, true, reg_on, del_on);
  changes("C:" + folder + "/OFF", n, false, reg_off, del_off);
  table_row("registrations (forced) in " + std::to_string(notes) + " notes", n, reg_on, reg_off);
  table_row("deletes (forced) in " + std::to_string(notes) + " notes", n, del_on, del_off);
  std::printf("ratios: jevdb add %.2f, registration %.2f, delete %.2f\n", add_on / add_off, reg_on / reg_off,
              del_on / del_off);

  // A history of `events` events over 100,000 Titles, ten for each.
  std::string problem;
  history* h = history_open(("C:" + folder + "/BIG.DB").c_str(), -1, false, problem);
  if (h == nullptr) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 1;
  }
  const long titles = events / 10 > 0 ? events / 10 : 1;
  const std::string text(200, 'v');
  const double fill_s = seconds([&] {
    history_begin(h);
    for (long i = 0; i < events; ++i) {
      const std::string t = "title " + std::to_string((i * 7919) % titles);
      history_record_at(h, 1767000000 + i, i % 10 == 0 ? HISTORY_ADDED : HISTORY_CHANGED, t.c_str(), text.c_str());
      if (i % 10000 == 9999) {
        history_end(h);
        history_begin(h);
      }
    }
    history_end(h);
  });
  history_close(h);
  std::printf("filling a history of %ld events: %.1f s\n", events, fill_s);
  h = history_open(("C:" + folder + "/BIG.DB").c_str(), -1, true, problem);
  const int lookups = 1000;
  size_t found = 0;
  double worst = 0;
  const double all_s = seconds([&] {
    for (int k = 0; k < lookups; ++k) {
      const std::string t = "title " + std::to_string((k * 104729L) % titles);
      std::vector<history_event> v;
      const double one = seconds([&] { history_versions(h, t.c_str(), v); });
      if (one > worst) worst = one;
      found += v.size();
    }
  });
  history_close(h);
  std::printf("versions of a note at %ld events: %.3f ms on average, %.3f ms at most (%zu versions in %d notes)\n",
              events, 1000 * all_s / lookups, 1000 * worst, found, lookups);
  // The notebooks and histories made here (hundreds of MB) go with the run.
  const std::string cleanup = "rm -rf '" + folder + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
