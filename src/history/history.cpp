// The history of a notebook: its events in an engine database beside it.
#include "history/history.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/glyphs.h"
#include "storage/isam/isam.h"

// Keeps events of a notebook's notes in a database of its own and answers questions about them
// from two indexes. history_open opens or creates that database, checks its fields and indexes,
// and hands out the handle the other calls need until history_close frees it. An event passes
// through history_record_at, which cuts the Title, picks a serial and adds the record. The queries
// find a place in an index, step along it while the key still matches, and copy each record out
// through the shared buffer. Each index has one current position, shared by the calls that use it,
// so a walk must not be mixed with other calls on the same index.
struct history {
  isam_db* db = nullptr;
  isam_index* versions = nullptr;  // Title + Time
  isam_index* kinds = nullptr;     // Kind + Time
  // One byte more than RECORD_MAX. read_event and the deletes of history_prune both work in it, so
  // what one leaves there lasts only until the next.
  std::vector<char> buffer = std::vector<char>(32768);
  // The serials without a look into the tree: one writer holds the history
  // at a time, so a second after the one it was opened in, and after every
  // second it wrote, holds only its own events, counted here.
  int64_t opened = 0;       // the second the history was opened in
  int64_t latest = -1;      // the latest second of an event written since
  std::unordered_map<std::string, int> next_serial;  // of latest's Titles
};

namespace {

// The order is fixed: read_event takes values[0] to values[3] by it, history_record_at fills its
// values by it, and is_history compares the names one by one.
const char* const FIELDS[] = {"Time", "Kind", "Title", "Note", nullptr};
// Time must stay the second part of both keys: current_key splits a key into one text and a Time,
// and the range searches need a Title's events in time order.
const char* const VERSIONS_KEY[] = {"Title", "Time", nullptr};
const char* const KINDS_KEY[] = {"Kind", "Time", nullptr};
constexpr int TIME_DIGITS = 12;
constexpr int SERIAL_DIGITS = 4;
// The largest number SERIAL_DIGITS can show; a larger one would widen the Time field and
// parse_time_field would refuse it.
constexpr int SERIAL_LIMIT = 9999;
// The longest record of the engine and the bytes an event adds to its
// Title and Note: the Time and Kind values and four zero bytes.
constexpr size_t RECORD_MAX = 32767;
// 12 + 4 digits of Time, 1 byte of Kind and 4 zero bytes make 21.
constexpr size_t EVENT_FIXED = TIME_DIGITS + SERIAL_DIGITS + 1 + 1 + 1 + 2;

// The zero padding makes text order the same as number order, on which the searches rely. Second
// 1700000000 with serial 3 gives 0017000000000003. This holds for times from 0 to 999999999999.
std::string time_field(int64_t time, int serial) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*lld%0*d", TIME_DIGITS, static_cast<long long>(time), SERIAL_DIGITS, serial);
  return text;
}

// Takes exactly 16 digits and nothing else. time and serial are set only on success, so a refused
// text leaves the caller's values as they were.
bool parse_time_field(const char* text, size_t n, int64_t& time, int& serial) {
  if (n != TIME_DIGITS + SERIAL_DIGITS) return false;
  int64_t t = 0;
  int s = 0;
  for (size_t i = 0; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    if (i < TIME_DIGITS) t = t * 10 + (text[i] - '0');
    else s = s * 10 + (text[i] - '0');
  }
  time = t;
  serial = s;
  return true;
}

std::string short_name(const std::string& name) {
  const size_t slash = name.rfind('\\');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The Title an event keeps: cut to HISTORY_TITLE_MAX bytes, never inside a
// double-byte character.
std::string kept_title(const char* title) {
  std::string t = title != nullptr ? title : "";
  if (t.size() <= HISTORY_TITLE_MAX) return t;
  // Walks from the start because a trail byte may have the value of a lead byte, so a cut cannot
  // be judged from the bytes around it. With a double-byte character at offsets 439 and 440, i
  // stops at 439 and the Title keeps 439 bytes.
  size_t i = 0;
  while (i < t.size()) {
    const auto c = static_cast<unsigned char>(t[i]);
    const size_t step = sjis_lead(c) ? 2 : 1;
    if (i + step > HISTORY_TITLE_MAX) break;
    i += step;
  }
  t.resize(i);
  return t;
}

// The key of the current record of an index whose key fields are
// (text, Time): the text and the Time parsed. False when it stands on none.
bool current_key(history* h, isam_index* index, std::string& text, int64_t& time, int& serial) {
  // The longest Versions key is 1 + 440 + 1 + 16 + 1 = 459 bytes, so a larger HISTORY_TITLE_MAX
  // needs this size checked too.
  uint8_t key[512];
  int length = 0;
  int32_t address = 0;
  if (isamcurrentkey(h->db, index, key, sizeof key, &length, &address) != 1) return false;
  // The index number byte, then each value and its zero byte.
  const char* p = reinterpret_cast<const char*>(key) + 1;
  const char* end = reinterpret_cast<const char*>(key) + length;
  const char* zero = static_cast<const char*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
  if (zero == nullptr) return false;
  text.assign(p, zero);
  const char* t = zero + 1;
  const char* tz = static_cast<const char*>(std::memchr(t, 0, static_cast<size_t>(end - t)));
  return tz != nullptr && parse_time_field(t, static_cast<size_t>(tz - t), time, serial);
}

// The event the index stands on into e: 1, or -1.
int read_event(history* h, isam_index* index, history_event& e) {
  char* values[5] = {};
  if (isamread(h->db, index, values, h->buffer.data(), static_cast<int>(h->buffer.size())) != 1) return -1;
  const char* t = values[0] != nullptr ? values[0] : "";
  // A record whose Time does not parse is reported as a broken index, so the caller finds a cause
  // in isamerr although the read itself succeeded.
  if (!parse_time_field(t, std::strlen(t), e.time, e.serial)) {
    isamerr = ISAM_INDEX_BROKEN;
    return -1;
  }
  e.kind = values[1] != nullptr ? values[1][0] : 0;
  e.title = values[2] != nullptr ? values[2] : "";
  e.note = values[3] != nullptr ? values[3] : "";
  return 1;
}

bool is_history(isam_db* db) {
  if (isamfieldcount(db) != 4) return false;
  for (int i = 0; i < 4; ++i)
    if (std::strcmp(isamfieldname(db, i), FIELDS[i]) != 0) return false;
  return true;
}

// Why the engine could not open or create the history, naming its file.
std::string open_problem(const std::string& name, const std::string& data) {
  if (isam_journal_problem != ISAM_JOURNAL_SOUND) return isamjournalmessage(name.c_str());
  if (isam_in_use) return short_name(data) + ": in use by another process";
  if (isam_file_refused != 0)
    return short_name(data) + ": " + (isam_file_refused == 1 ? "the data file" : "the index file") +
           " is another user's link or no plain file";
  if (isam_name_taken != 0) return short_name(data) + ": its file names are taken";
  return short_name(data) + ": " + isamerrmsg(isamerr);
}

// The serial of a new event of the Title in that second, from the tree: one
// past the newest such event, 0 when there is none. 1, or -1.
int serial_in_tree(history* h, const std::string& kept, int64_t time, int& serial) {
  serial = 0;
  // Probes with the highest serial of the second, so the event before that place is the newest one
  // if it has the same Title and second. With serials 0 and 1 stored, the step back lands on 1 and
  // the result is 2.
  const std::string last_of_second = time_field(time, SERIAL_LIMIT);
  const char* probe[] = {kept.c_str(), last_of_second.c_str(), nullptr};
  int r = isamfind(h->db, h->versions, probe);
  if (r == -1) return -1;
  if (r == 2) {
    serial = SERIAL_LIMIT;
  } else {
    // State -3 is taken as a place past the last key, where the newest candidate is the last
    // record of the index; otherwise it is the one before the place found.
    r = isamstate(h->versions) == -3 ? isamlast(h->db, h->versions) : isamprev(h->db, h->versions);
    if (r == -1) return -1;
    std::string text;
    int64_t t = 0;
    int s = 0;
    if (r == 1 && current_key(h, h->versions, text, t, s) && text == kept && t == time)
      serial = std::min(s + 1, SERIAL_LIMIT);
  }
  return 1;
}

}  // namespace

std::string history_name(const char* notebook_data_name) {
  std::string name = notebook_data_name;
  const size_t slash = name.rfind('\\');
  const size_t dot = name.rfind('.');
  // A dot counts only after the last backslash: C:\MEMO.DB loses its ending, while C:\A.B\MEMO
  // keeps its folder name whole and becomes C:\A.B\MEMO.HDB.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
  return name + ".HDB";
}

history* history_open(const char* notebook_data_name, int mode, bool reading, std::string& problem) {
  problem.clear();
  const std::string name = history_name(notebook_data_name);
  std::string data, index;
  if (!isamfilenames(name.c_str(), data, index)) {
    problem = short_name(name) + ": " + isamerrmsg(isamerr);
    return nullptr;
  }
  isam_db* db = reading ? isamopenread(name.c_str(), exact_compare) : isamopen(name.c_str(), exact_compare);
  bool made = false;
  // Creates only when both files are absent and the engine named no lock, journal or refusal as
  // the cause. A damaged history, or one file left of the two, is thus reported and not replaced.
  if (db == nullptr && !reading && !isam_in_use && isam_journal_problem == ISAM_JOURNAL_SOUND &&
      isam_file_refused == 0 && !dos_file_exists(data.c_str()) && !dos_file_exists(index.c_str())) {
    db = isamcreate(name.c_str(), 512, FIELDS, exact_compare, mode);
    made = db != nullptr;
  }
  if (db == nullptr) {
    problem = open_problem(name, data);
    return nullptr;
  }
  std::vector<char> scratch(made ? RECORD_MAX + 1 : 0);
  if (made && (isamcreateindex(db, "Versions", VERSIONS_KEY, scratch.data(), exact_compare) != 1 ||
               isamcreateindex(db, "Kinds", KINDS_KEY, scratch.data(), exact_compare) != 1)) {
    problem = short_name(data) + ": " + isamerrmsg(isamerr);
    isamclose(db);
    // Both files were made by this call. Left behind without their indexes, they would be refused
    // as no history at the next open.
    dos_delete(data.c_str());
    dos_delete(index.c_str());
    return nullptr;
  }
  auto* h = new history;
  h->db = db;
  // Read after the open has succeeded: another writer may have added events earlier in this same
  // second, so serials for it must come from the tree.
  h->opened = static_cast<int64_t>(clock_now());
  h->versions = is_history(db) ? isamindex(db, "Versions") : nullptr;
  h->kinds = h->versions != nullptr ? isamindex(db, "Kinds") : nullptr;
  if (h->kinds == nullptr) {
    problem = short_name(data) + ": no history of a notebook (other fields or indexes)";
    // Closed but not deleted, since the files may be a database of some other kind.
    isamclose(db);
    delete h;
    return nullptr;
  }
  return h;
}

int history_close(history* h) {
  if (h == nullptr) return 1;
  const int r = isamclose(h->db);
  delete h;
  return r;
}

// The handle still owns the database; history_close is what closes it.
isam_db* history_database(history* h) { return h->db; }

int history_record(history* h, char kind, const char* title, const char* note) {
  return history_record_at(h, static_cast<int64_t>(clock_now()), kind, title, note);
}

int history_record_at(history* h, int64_t time, char kind, const char* title, const char* note) {
  const std::string kept = kept_title(title);
  // The serial: one past the newest event of this Title in the same second.
  int serial = 0;
  // Opened in second 100, an event at 100 asks the tree. One at 105 starts a new count with serial
  // 0, and the same Title again at 105 gets 1. A later event dated 103, as in a load, asks the
  // tree again.
  if (time > h->latest && time > h->opened) {
    h->latest = time;
    h->next_serial.clear();
  }
  if (time == h->latest) {
    const auto at = h->next_serial.try_emplace(kept, 0).first;
    serial = at->second;
    // Moves on before the add, so a failed add leaves a gap in the serials, which does not disturb
    // their order. At 9999 the count stays there.
    at->second = std::min(serial + 1, SERIAL_LIMIT);
  } else if (int r = serial_in_tree(h, kept, time, serial); r != 1) {
    return r;
  }
  const std::string when = time_field(time, serial);
  const char kind_text[2] = {kind, 0};
  std::string body = note != nullptr ? note : "";
  // A record is at most RECORD_MAX bytes: a note that leaves no room for
  // the event's own values keeps all but its last bytes here.
  const size_t room = RECORD_MAX - EVENT_FIXED - kept.size() - 1;
  if (body.size() > room) body.resize(room);
  const char* values[] = {when.c_str(), kind_text, kept.c_str(), body.c_str(), nullptr};
  return isamadd(h->db, nullptr, values) == 1 ? 1 : -1;
}

int history_begin(history* h) { return isambegin(h->db); }

int history_end(history* h) { return isamend(h->db); }

int history_force(history* h, int forced) { return isamforce(h->db, forced); }

// Events of all three kinds come back, deletions included, as the index does not part them. After
// -1, out may hold some events, still oldest first.
int history_versions(history* h, const char* title, std::vector<history_event>& out) {
  out.clear();
  // Cut the same way as when recorded, or a long Title would never match its key. Titles that
  // differ only after the cut share one history.
  const std::string kept = kept_title(title);
  // An empty Time sorts before any digits, so the search lands on the Title's oldest event.
  const char* probe[] = {kept.c_str(), "", nullptr};
  int r = isamfind(h->db, h->versions, probe);
  if (r == -1) return -1;
  std::string text;
  int64_t t = 0;
  int s = 0;
  for (r = isamstate(h->versions); r == 1; r = isamnext(h->db, h->versions)) {
    if (!current_key(h, h->versions, text, t, s) || text != kept) break;
    history_event e;
    if (read_event(h, h->versions, e) != 1) return -1;
    out.push_back(std::move(e));
  }
  if (r == -1) return -1;
  std::reverse(out.begin(), out.end());
  return 1;
}

int history_deleted(history* h, std::vector<history_event>& out) {
  out.clear();
  const char kind[2] = {HISTORY_DELETED, 0};
  const char* probe[] = {kind, "", nullptr};
  int r = isamfind(h->db, h->kinds, probe);
  if (r == -1) return -1;
  std::string text;
  int64_t t = 0;
  int s = 0;
  for (r = isamstate(h->kinds); r == 1; r = isamnext(h->db, h->kinds)) {
    // Serials count per Title, so two notes deleted in the same second can both have serial 0 and
    // equal keys here; the key alone does not order them.
    if (!current_key(h, h->kinds, text, t, s) || text != kind) break;
    history_event e;
    if (read_event(h, h->kinds, e) != 1) return -1;
    out.push_back(std::move(e));
  }
  if (r == -1) return -1;
  std::reverse(out.begin(), out.end());
  return 1;
}

int history_span(history* h, const char* title, int64_t& first, int64_t& last) {
  const std::string kept = kept_title(title);
  const char* probe[] = {kept.c_str(), "", nullptr};
  if (isamfind(h->db, h->versions, probe) == -1) return -1;
  std::string text;
  int s = 0;
  // current_key may already have put another Title's time into first when this returns 0, so first
  // and last mean something only after 1.
  if (isamstate(h->versions) != 1 || !current_key(h, h->versions, text, first, s) || text != kept) return 0;
  // No Time of this width sorts higher, so last is sought from the end of the Title's range
  // without reading the versions between.
  const std::string end = time_field(static_cast<int64_t>(999999999999LL), SERIAL_LIMIT);
  const char* past[] = {kept.c_str(), end.c_str(), nullptr};
  int r = isamfind(h->db, h->versions, past);
  if (r == -1) return -1;
  if (r != 2) r = isamstate(h->versions) == -3 ? isamlast(h->db, h->versions) : isamprev(h->db, h->versions);
  if (r != 1 || !current_key(h, h->versions, text, last, s) || text != kept) return -1;
  return 1;
}

// The walk's place is the current position of the Versions index. A history_versions or
// history_span call between two steps moves it, and so can recording an event, so the visitor of
// history_each must not make them.
int history_walk(history* h, bool next, history_event& e) {
  const int r = next ? isamnext(h->db, h->versions) : isamfirst(h->db, h->versions);
  if (r == -1) return -1;
  if (r != 1) return 0;
  return read_event(h, h->versions, e);
}

long history_prune(history* h, int days) {
  if (days <= 0) return 0;
  // 30 days is 2592000 seconds. An event exactly at the cutoff stays. Age alone decides, so the
  // only stored version of a note long unchanged is dropped too.
  const int64_t cutoff = static_cast<int64_t>(clock_now()) - static_cast<int64_t>(days) * 86400;
  const std::string from = time_field(0, 0);
  long dropped = 0;
  if (isambegin(h->db) != 1) return -1;
  for (const char kind : {HISTORY_ADDED, HISTORY_CHANGED, HISTORY_DELETED}) {
    const char kind_text[2] = {kind, 0};
    const char* probe[] = {kind_text, from.c_str(), nullptr};
    for (;;) {
      // Searches afresh after each delete, so the oldest remaining event of the kind is always the
      // one looked at; the first that is young enough ends the kind, as those after it are no
      // older.
      if (isamfind(h->db, h->kinds, probe) == -1) {
        // The abort gives up the deletes made so far, and isamend still has to close the unit
        // begun above.
        isamabort(h->db);
        isamend(h->db);
        return -1;
      }
      std::string text;
      int64_t t = 0;
      int s = 0;
      if (isamstate(h->kinds) != 1 || !current_key(h, h->kinds, text, t, s) || text != kind_text || t >= cutoff)
        break;
      if (isamdelete(h->db, h->kinds, h->buffer.data()) != 1) {
        isamabort(h->db);
        isamend(h->db);
        return -1;
      }
      ++dropped;
    }
  }
  return isamend(h->db) == 1 ? dropped : -1;
}

std::string history_time_text(int64_t time) {
  const time_t t = static_cast<time_t>(time);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

bool history_parse_time(const std::string& text, int64_t& time) {
  int y = 0, mo = 0, d = 0, hh = 0, mi = 0, ss = 0;
  char z = 0;
  int used = 0;
  // The %n is not counted among the 7 conversions; used shows that the text ends right after the
  // Z.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &y, &mo, &d, &hh, &mi, &ss, &z, &used) != 7 ||
      z != 'Z' || used != static_cast<int>(text.size()))
    return false;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || hh > 23 || mi > 59 || ss > 60 || y < 1970) return false;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = hh;
  tm.tm_min = mi;
  tm.tm_sec = ss;
  time = static_cast<int64_t>(timegm(&tm));
  // timegm carries impossible dates over: 2027-02-30 becomes 2027-03-02 and no longer equals the
  // text. This also refuses a second of 60 and fields without their leading zero. time is already
  // set by then, so use it only after true.
  return history_time_text(time) == text;
}
