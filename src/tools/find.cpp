// Find word: the new search and its repeat (see find.h). The walk through
// the Title index examines the first records; the record past them is chosen
// by a scan of the data file (find_scan.h). A repeat from no record (the
// index past an end) walks all the way.
//
// Outcome of a search: FOUND leaves the index on the matching record;
// NOT_FOUND passed an end, and one step back puts the index on the last
// record examined again; FAILED means the record manager could not step or
// read, which ends the search at once (no record is examined twice) and
// shows the record manager's message instead of the not-found message.
#include "tools/find.h"

#include <cstring>

#include "browser/browse_page.h"
#include "browser/browser.h"
#include "console/console.h"
#include "console/dialogs.h"
#include "shell/mode_loop.h"
#include "shell/note_db.h"
#include "texts/texts.h"
#include "tools/find_scan.h"
#include "tools/sjis_search.h"

char find_word[FIND_WORD_MAX + 1];
int16_t find_titles_only;

namespace {

enum outcome { FAILED = -1, NOT_FOUND = 0, FOUND = 1 };

// One step through the Title index: FOUND on a record, NOT_FOUND past an end
// (the header record counts as the beginning), FAILED otherwise.
int step(note_db* db, bool down) {
  if (down) {
    const int r = isamnext(db->database, db->index);
    return r == 1 ? FOUND : r == -3 ? NOT_FOUND : FAILED;
  }
  const int r = isamprev(db->database, db->index);
  if (r == 1) return note_is_header(db) ? NOT_FOUND : FOUND;
  return r == -2 ? NOT_FOUND : FAILED;
}

bool holds_word(const char* field) {
  return field != nullptr && sjis_find(field, std::strlen(field), find_word, std::strlen(find_word)) != nullptr;
}

// Examines records from the current one in the direction until one matches
// or an end is passed: the walk, for a repeat from no record.
int search_loop(note_db* db, bool down) {
  go_to(1, 1);
  int16_t counter = 0;
  for (;;) {
    const int r = note_read_current(db);
    if (r == -3) return NOT_FOUND;  // an empty database: nothing to examine
    if (r != 1) return FAILED;
    if (holds_word(rec_fields[1]) || (find_titles_only == 0 && holds_word(rec_fields[2]))) return FOUND;
    const int s = step(db, down);
    if (s != FOUND) return s;
    find_progress(&counter);
    poll_signal();  // a terminating signal ends the search between two records
  }
}

// Between two records of the scan: the progress mark, and the end of the
// program when a terminating signal has come.
void tick(void* counter) {
  find_progress(static_cast<int16_t*>(counter));
  poll_signal();
}

// True when the header record is the first of the Title order, as it is in
// every sound database: then the walk from the first note, or from any record,
// examines exactly the records the scan would consider. The index is left on
// the first record (or past the end of an empty index).
bool header_first(note_db* db) { return isamfirst(db->database, db->index) == 1 && note_is_header(db) == 1; }

// The walk for a while, from the record after (down) or before (up) `from`,
// or from the first note when from is null: FOUND on a match, NOT_FOUND past
// an end (the index left as the scan's search leaves it), FAILED when the
// record manager fails, and GIVE_UP when find_walk_records records were
// examined without a match, or the Title order starts elsewhere than at the
// header record; the scan then decides. A word that many notes hold is met
// within a few records, and the scan of the whole data file is not needed.
constexpr int GIVE_UP = 2;
int walk_search(note_db* db, bool down, const find_spot* from, int16_t* counter) {
  if (!header_first(db)) return GIVE_UP;
  if (from != nullptr) {
    const auto* k = reinterpret_cast<const uint8_t*>(from->key.data());
    if (isamgoto(db->database, db->index, k, static_cast<int>(from->key.size()), from->address) != 1) return FAILED;
  }
  const int first = step(db, down);
  if (first != FOUND) return first;
  const double start = find_clock();
  for (long examined = 1;; ++examined) {
    const int r = note_read_current(db);
    if (r != 1) return FAILED;
    if (holds_word(rec_fields[1]) || (find_titles_only == 0 && holds_word(rec_fields[2]))) return FOUND;
    if (examined >= find_walk_records) return GIVE_UP;
    const int s = step(db, down);
    if (s != FOUND) return s;
    if ((examined & 63) == 0 && find_clock() - start >= find_tick_after) find_progress(counter);
    poll_signal();  // a terminating signal ends the search between two records
  }
}

// The search from the record after (down) or before (up) the current one, or
// for a new search from the first note: the walk for a while, then, when it
// has not ended, a scan of the data file (or what the last scan learned when
// it still serves); the index is left as the walk would leave it: on the
// record found, or past the end (down) or on the header record (up) when
// nothing matched.
int scan_search(note_db* db, bool down, bool fresh) {
  find_spot from, hit;
  // The record the index stands on: where a repeat starts, and where a
  // failed walk puts the index back, as a failed scan leaves it (the page is
  // then drawn around a record that could be read, not the damaged one).
  bool placed = false;
  if (isamstate(db->index) == 1 || !fresh) {
    uint8_t key[4096];
    int length = 0;
    placed = isamcurrentkey(db->database, db->index, key, sizeof key, &length, &from.address) == 1;
    if (!placed && !fresh) return FAILED;
    if (placed) from.key.assign(reinterpret_cast<const char*>(key), static_cast<size_t>(length));
  }
  go_to(1, 1);
  int16_t counter = 0;
  if (!find_scan_knows(db, find_word, find_titles_only != 0)) {
    const int w = walk_search(db, down, fresh ? nullptr : &from, &counter);
    if (w == FAILED && placed) {
      const int error = isamerr;
      isamgoto(db->database, db->index, reinterpret_cast<const uint8_t*>(from.key.data()),
               static_cast<int>(from.key.size()), from.address);
      isamerr = error;
    }
    if (w != GIVE_UP) return w;
  }
  for (;;) {
    const int r = find_scan(db, find_word, find_titles_only != 0, down, fresh ? nullptr : &from, &hit, tick, &counter);
    if (r < 0) return FAILED;
    if (r == 0) break;
    const auto* k = reinterpret_cast<const uint8_t*>(hit.key.data());
    if (isamgoto(db->database, db->index, k, static_cast<int>(hit.key.size()), hit.address) == 1) return FOUND;
    if (isamerr != ISAM_NOT_FOUND) return FAILED;
    // A record without its key in the Title index: the walk would never
    // reach it, so the next match is taken.
    find_scan_drop(hit.address);
  }
  if (down) {
    if (isamlast(db->database, db->index) == -1) return FAILED;
    isamnext(db->database, db->index);
  } else if (isamfirst(db->database, db->index) == -1) {
    return FAILED;
  }
  return NOT_FOUND;
}

void wait_on_line_one(const char* message) {
  go_to(1, 1);
  write_string(message);
  read_key();
  go_to(1, 1);
  write_blanks(60);
}

// Puts the index back on the last record examined (not found), draws the
// page around the current record and tells the user when nothing was found.
void end_search(browse_page* page, int outcome, bool down) {
  note_db* db = page->database;
  go_to(1, 1);
  write_blanks(60);
  const int error = isamerr;
  if (outcome == NOT_FOUND) {
    if (down) isamprev(db->database, db->index);
    else isamnext(db->database, db->index);
  }
  page->cursor_row = -1;
  page_reset_marks(page);
  page_load(page, MODE_BROWSE);
  if (outcome == NOT_FOUND) wait_on_line_one(NOT_FOUND_MESSAGE);
  else if (outcome == FAILED) wait_on_line_one(isamfailmsg(error).c_str());
}

void new_search(browse_page* page, bool titles_only) {
  find_titles_only = titles_only ? 1 : 0;
  find_word[0] = 0;
  const int ending = read_line(1, 1, FIND_PROMPT, find_word, FIND_WORD_MAX);
  go_to(1, 1);
  write_blanks(60);
  if (ending != KEY_RET || find_word[0] == 0) return;
  page->find_direction = 1;
  end_search(page, scan_search(page->database, true, true), true);
}

void repeat_search(browse_page* page) {
  if (find_word[0] == 0) return;
  const bool down = page->find_direction != 0;
  note_db* db = page->database;
  if (isamstate(db->index) == 1) {
    end_search(page, scan_search(db, down, false), down);
    return;
  }
  const int s = step(db, down);
  end_search(page, s == FOUND ? search_loop(db, down) : s, down);
}

}  // namespace

void find_records(browse_page* page, int how) {
  if (how == FIND_AGAIN) repeat_search(page);
  else new_search(page, how == FIND_TITLES);
}

void find_progress(int16_t* counter) {
  if (*counter == 60) {
    go_to(1, 1);
    write_blanks(60);
    go_to(1, 1);
    *counter = 0;
  }
  if (*counter >= 32) write_string("⊃");
  ++*counter;
}
