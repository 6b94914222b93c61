// The history of a notebook: every version its notes had, kept beside it.
//
// A notebook NAME.DB has its history in a database of the engine of its own,
// NAME.HDB with its index file NAME.HIX (and, while a unit is written, its
// journal NAME.HJN): never one of the notebook's own files. A record of it is
// an event, one change of one note:
//   Time   16 digits: the UTC seconds (12, zero-padded) and a serial (4)
//          that orders the events of one Title within one second
//   Kind   "A" added, "C" changed, "D" deleted
//   Title  the note's Title as stored (an empty Title is "\n"), cut to
//          HISTORY_TITLE_MAX bytes
//   Note   added and changed: the Note the change stores (the new version);
//          deleted: the Note the delete removes (the last version)
// So the versions of a note are its added and changed events, and the newest
// of them is the note as it is now; a deleted event keeps the text that went.
// Two indexes make each question one range of a tree: "Versions" on
// Title + Time (the versions of a note, its first and last date) and "Kinds"
// on Kind + Time (the deleted notes, the events older than a date).
//
// The history grows per event by the Title and Note it keeps plus a fixed
// amount (the Time and Kind values, the record's length word and zero bytes,
// and two index keys of Title + 19 and 20 bytes).
//
// Every change records its event before the change is made: the event's
// unit is committed (and forced when the notebook's units are forced) before
// the notebook's own unit commits, so after a kill at any moment every state
// the notebook had is in the notebook or in its history.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct isam_db;
struct history;

enum : char { HISTORY_ADDED = 'A', HISTORY_CHANGED = 'C', HISTORY_DELETED = 'D' };

// The longest Title an event keeps; a longer one is cut there (its key must
// fit the index beside the Time).
constexpr size_t HISTORY_TITLE_MAX = 440;

struct history_event {
  int64_t time = 0;  // UTC seconds
  int serial = 0;    // orders the events of one Title within one second
  char kind = 0;     // HISTORY_ADDED, HISTORY_CHANGED or HISTORY_DELETED
  std::string title;
  std::string note;
};

// The history's database name for a notebook's data file name (as the engine
// gives it, "C:\MEMO.DB"): "C:\MEMO.HDB".
std::string history_name(const char* notebook_data_name);

// Opens the history of the notebook whose data file name is given (creating
// it, with the permission bits mode, when neither of its files is there), for
// writing, or with reading for reading only (never creating). Opened as the
// engine opens a notebook: never through another user's link, never a FIFO or
// a device, under a lock, its journal used only when it is the user's own.
// Null when it cannot be used: problem then says why, naming the file
// ("MEMO.HDB: no history (other fields)", "MEMO.HDB: damaged", "MEMO.HDB: in
// use by another process", "MEMO.HJN: owned by another user"); nothing is
// created or changed then.
history* history_open(const char* notebook_data_name, int mode, bool reading, std::string& problem);
// Closes (null: nothing). 1, or -1 when the last writes failed.
int history_close(history* h);
// The engine database under it (its facts; for tests and jevdb).
isam_db* history_database(history* h);

// Records an event at clock_now() as one unit of its own, or as part of the
// group begun by history_begin. 1, or -1 (isamerr tells why; nothing stored).
int history_record(history* h, char kind, const char* title, const char* note);
// Records an event as it was, at its own time (a load, a restore of a dump).
int history_record_at(history* h, int64_t time, char kind, const char* title, const char* note);
// Groups the events recorded until history_end into one unit (the notebook
// groups its changes so in a run of many): history_end commits them, 1 or -1.
int history_begin(history* h);
int history_end(history* h);
// With forced on, every unit is on the disk when it ends; history_force
// itself forces what earlier units wrote. 1 or -1.
int history_force(history* h, int forced);

// The events of a Title (exactly as stored), newest first: 1, or -1.
int history_versions(history* h, const char* title, std::vector<history_event>& out);
// The deleted events, newest first: 1, or -1.
int history_deleted(history* h, std::vector<history_event>& out);
// The first and the last event time of a Title, from the index alone:
// 1 found, 0 the history knows no such Title, -1 error.
int history_span(history* h, const char* title, int64_t& first, int64_t& last);
// Every event, in Title order and each Title's oldest first; visit returns
// false to stop. 1, or -1.
template <typename F>
int history_each(history* h, F visit);
// Drops every event older than days days before clock_now(), as one unit:
// the number dropped, or -1.
long history_prune(history* h, int days);

// The event time as ISO UTC ("2027-01-03T10:15:00Z"), and back: false for a
// text that is no such time.
std::string history_time_text(int64_t time);
bool history_parse_time(const std::string& text, int64_t& time);

// history_each's walk, one event at a time: the first (after false) or the
// next event into e. 1, 0 past the last, -1 error.
int history_walk(history* h, bool next, history_event& e);

template <typename F>
int history_each(history* h, F visit) {
  history_event e;
  int r = history_walk(h, false, e);
  for (; r == 1; r = history_walk(h, true, e))
    if (!visit(e)) return 1;
  return r == 0 ? 1 : -1;
}
