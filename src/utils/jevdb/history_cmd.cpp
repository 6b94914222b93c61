// jevdb's commands on the history of a note database.
#include "utils/jevdb/history_cmd.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "notes/note_header.h"
#include "utils/jevdb/record_text.h"

namespace {

// A kind outside the three gives "?". kind_of_word has no such word, so an event dumped with it is
// refused when the dump is loaded.
const char* kind_word(char kind) {
  return kind == HISTORY_ADDED ? "added" : kind == HISTORY_CHANGED ? "changed" : kind == HISTORY_DELETED ? "deleted" : "?";
}

// The inverse of kind_word for loading. 0 stands for an unknown word, and the loader rejects the
// line on it.
char kind_of_word(const std::string& w) {
  return w == "added" ? HISTORY_ADDED : w == "changed" ? HISTORY_CHANGED : w == "deleted" ? HISTORY_DELETED : 0;
}

// The permission bits of the open data file, handed to history_open when the history is opened for
// writing; -1 when they cannot be had.
int data_mode(isam_db* db) {
  struct stat st{};
  return ::fstat(isamdatafile(db), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

void put_line(const std::vector<std::string_view>& parts, bool utf8) {
  std::string out = record_text(parts, utf8);
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
}

// The data file name of the database name, or "" after a message.
std::string data_name_of(const char* name, dump_fail fail) {
  std::string data, index;
  if (!isamfilenames(name, data, index)) {
    fail(name);
    return "";
  }
  return data;
}

// Opens the history for reading: null after a message.
history* open_reading(const char* name, dump_fail fail, jevdb_warn warn) {
  const std::string data = data_name_of(name, fail);
  if (data.empty()) return nullptr;
  std::string problem;
  history* h = history_open(data.c_str(), -1, true, problem);
  if (h == nullptr) warn(problem);
  return h;
}

}  // namespace

// Null is no failure of the caller's command: the warning says that events are not recorded, and
// jevdb_restore goes on without a history. isamerr is put back because opening the history may
// change it, and a later message must still tell the notebook's own error.
history* jevdb_history_open(isam_db* notebook, bool sync, jevdb_warn warn) {
  std::string problem;
  const int saved = isamerr;
  history* h = history_open(isamdataname(notebook), data_mode(notebook), false, problem);
  isamerr = saved;
  if (h == nullptr) {
    warn(problem + "; this run records no events");
    return nullptr;
  }
  history_force(h, sync ? 1 : 0);
  return h;
}

// Call this before the record is deleted: the Title and Note of the event are read from the record
// index stands on. Returns -1 when that read fails, otherwise what history_record returns.
int jevdb_history_deleting(isam_db* notebook, isam_index* index, history* h) {
  std::vector<char> buffer(32768);
  // Item, Title and Note with one slot more, as dump_database also sizes its array by the field
  // count plus one.
  char* values[4] = {};
  if (isamread(notebook, index, values, buffer.data(), static_cast<int>(buffer.size())) != 1) return -1;
  return history_record(h, HISTORY_DELETED, values[1] != nullptr ? values[1] : "", values[2] != nullptr ? values[2] : "");
}

int jevdb_history_list(const char* name, const char* title, bool utf8, dump_fail fail, jevdb_warn warn) {
  history* h = open_reading(name, fail, warn);
  if (h == nullptr) return 1;
  const auto show = [&](const history_event& e) {
    const std::string when = history_time_text(e.time);
    put_line({when, kind_word(e.kind), e.title, e.note}, utf8);
    return true;
  };
  int r = 1;
  if (title != nullptr) {
    std::vector<history_event> events;
    r = history_versions(h, title, events);
    for (const auto& e : events) show(e);
  } else {
    // Each Title's events newest first, as for one Title.
    std::vector<history_event> group;
    // Events come grouped by Title, so a change of Title ends a group. With A1, A2, B1 arriving,
    // B1 first prints A2 and A1, then starts its own group.
    const auto flush = [&]() {
      for (auto it = group.rbegin(); it != group.rend(); ++it) show(*it);
      group.clear();
    };
    r = history_each(h, [&](const history_event& e) {
      if (!group.empty() && group.back().title != e.title) flush();
      group.push_back(e);
      return true;
    });
    // No later Title follows the last group to push it out, so it is printed here.
    flush();
  }
  // The message is made before history_close, while isamerr is still as the walk left it.
  const int status = r == 1 ? 0 : fail("history");
  history_close(h);
  return status;
}

// Returns 2 for a time or Title that cannot be used, 1 for a failure, 0 when the note is restored.
int jevdb_restore(const char* name, const char* time_text, const char* title_text, bool utf8, bool sync, bool record,
                  btree_compare compare, dump_fail fail, jevdb_warn warn) {
  int64_t when = 0;
  if (!history_parse_time(time_text, when)) {
    warn(std::string("restore: ") + time_text + " is no time (2027-01-03T10:15:00Z)");
    return 2;
  }
  std::string title, error;
  // The Title is passed on through c_str, so a zero byte would cut it short and pick another note.
  if (!text_value(title_text, utf8, title, error) || title.find('\0') != std::string::npos) {
    warn("restore: the Title: " + (error.empty() ? std::string("a zero byte") : error));
    return 2;
  }
  // From here on an empty Title is both looked up and stored as a single newline.
  if (title.empty()) title = "\n";
  // The version, from the history as it is.
  history* reader = open_reading(name, fail, warn);
  if (reader == nullptr) return 1;
  std::vector<history_event> events;
  const int listed = history_versions(reader, title.c_str(), events);
  history_close(reader);
  if (listed != 1) return fail("history");
  // Points into events, which must stay unchanged until the note has been added.
  const history_event* version = nullptr;
  for (const auto& e : events)
    if (e.time == when) {
      version = &e;
      break;
    }
  if (version == nullptr) {
    warn(std::string("restore: no event of that Title at ") + time_text);
    return 1;
  }
  // Opened only once the version is known, so a wrong time or Title never touches the database.
  isam_db* db = isamopen(name, compare);
  if (db == nullptr) return fail(std::string("cannot open ") + name);
  int status = 0;
  isam_index* index = isamindex(db, "Title");
  int32_t header = 0;
  if (index == nullptr || note_header_find(db, index, header) != 1) {
    warn(std::string("restore: ") + name + " is no note database");
    isamclose(db);
    return 1;
  }
  history* h = record ? jevdb_history_open(db, sync, warn) : nullptr;
  const char* key[] = {title.c_str(), nullptr};
  // A result of 2 means the note exists. It decides three things below: which Item is kept,
  // whether the event is a change or an addition, and whether the count grows.
  const int found = isamfind(db, index, key);
  std::vector<char> buffer(32768);
  char* old[4] = {};
  if (found == 2 && isamread(db, index, old, buffer.data(), static_cast<int>(buffer.size())) != 1) {
    isamclose(db);
    return fail("read");
  }
  // Copied out of the buffer, so it outlives the delete. A new note, or one with an empty Item,
  // gets a single space.
  const std::string item = found == 2 && old[0] != nullptr && old[0][0] != 0 ? old[0] : " ";
  // The event is written and forced to the disk before the notebook changes. If either step fails,
  // the note stays as it was.
  if (h != nullptr &&
      history_record(h, found == 2 ? HISTORY_CHANGED : HISTORY_ADDED, title.c_str(), version->note.c_str()) != 1) {
    status = fail("the history");
  } else if (h != nullptr && history_force(h, 1) != 1) {
    status = fail("the history cannot be forced to the disk");
  } else {
    // The old version goes and the new comes in one unit, the count with them.
    isamforce(db, 1);
    isambegin(db);
    long count = -1;
    bool ok = true;
    if (found == 2) {
      // One record goes and one comes, so the stored count stays the same.
      ok = isamfind(db, index, key) == 2 && isamdelete(db, index, buffer.data()) == 1;
    } else {
      // A Title not present now adds a note: a count of 41 becomes 42 in the same unit as the
      // record.
      ok = note_header_read_count(db, header, count) && note_header_write_count(db, header, count + 1);
    }
    const char* values[] = {item.c_str(), title.c_str(), version->note.c_str(), nullptr};
    if (!ok || isamadd(db, index, values) != 1) {
      // isamabort may overwrite isamerr, and the message below must tell the first cause. isamend
      // still has to follow the abort to close the unit.
      const int error = isamerr;
      isamabort(db);
      isamerr = error;
    }
    if (isamend(db) != 1) status = fail("restore");
  }
  history_close(h);
  if (isamclose(db) != 1 && status == 0) status = fail("close");
  return status;
}

int jevdb_dump_history(const char* name, bool utf8, dump_fail fail, jevdb_warn warn) {
  history* h = open_reading(name, fail, warn);
  if (h == nullptr) return 1;
  put_line({"history", "1", utf8 ? "utf-8" : "sjis"}, false);
  long count = 0;
  const int r = history_each(h, [&](const history_event& e) {
    const std::string when = history_time_text(e.time);
    // Written for the reader of the dump; jevdb_load_history does not use it.
    const std::string serial = std::to_string(e.serial);
    const char kind[2] = {e.kind, 0};
    put_line({"event", when, serial, kind_word(kind[0]), e.title, e.note}, utf8);
    ++count;
    return true;
  });
  // After a failed walk no end line is written, so a load refuses the cut section.
  history_close(h);
  if (r != 1) return fail("history");
  put_line({"history-end", std::to_string(count)}, false);
  return 0;
}

int jevdb_load_history(const char* name, bool with_section, dump_read_line read_line, dump_fail fail,
                       jevdb_warn warn) {
  // The notebook is only read here; what gets written is its history.
  isam_db* db = isamopenread(name, nullptr);
  if (db == nullptr) return fail(std::string("cannot open ") + name);
  history* h = jevdb_history_open(db, false, warn);
  if (h == nullptr) {
    isamclose(db);
    return 1;
  }
  int status = 0;
  // All events go into one unit, so a bad line late in the section takes back the earlier ones
  // too.
  history_begin(h);
  if (with_section) {
    std::string line, error;
    std::vector<std::string> parts;
    // The first line is parsed before its encoding is known; its third part then sets this for the
    // lines after it.
    bool utf8 = false;
    long count = 0;
    long number = 0;
    bool ended = false;
    while (status == 0 && read_line(line)) {
      ++number;
      if (!text_record(line, utf8, parts, error)) {
        warn("history line " + std::to_string(number) + ": " + error);
        status = 1;
      } else if (number == 1) {
        if (parts.size() != 3 || parts[0] != "history" || parts[1] != "1" || (parts[2] != "sjis" && parts[2] != "utf-8")) {
          warn("the dump has no history section (history TAB 1 TAB sjis after its end line)");
          status = 1;
        }
        utf8 = parts.size() == 3 && parts[2] == "utf-8";
      } else if (ended) {
        warn("history line " + std::to_string(number) + ": text after the history's end line");
        status = 1;
      } else if (parts.size() == 2 && parts[0] == "history-end") {
        if (parts[1] != std::to_string(count)) {
          warn("the history's end line does not count " + std::to_string(count) + " events");
          status = 1;
        }
        // Reading goes on after the end line so that any further line is found and refused.
        ended = true;
      } else {
        int64_t when = 0;
        // The size is tested before parts[3] is touched; a line of another length gets kind 0.
        const char kind = parts.size() == 6 ? kind_of_word(parts[3]) : 0;
        if (parts.size() != 6 || parts[0] != "event" || !history_parse_time(parts[1], when) || kind == 0) {
          warn("history line " + std::to_string(number) + ": an event line is: event, time, serial, kind, Title, Note");
          status = 1;
        } else if (history_record_at(h, when, kind, parts[4].c_str(), parts[5].c_str()) != 1) {
          status = fail("history line " + std::to_string(number));
        } else {
          ++count;
        }
      }
    }
    // Input that stops early has no count to check against, so it is refused.
    if (status == 0 && !ended) {
      warn("the history section ends before its end line");
      status = 1;
    }
  } else {
    // Every note the load made is added now.
    isam_index* physical = isamindex(db, "Physical Index");
    std::vector<char> buffer(32768);
    char* values[4] = {};
    // A missing index is treated like a failed walk.
    int r = physical != nullptr ? isamfirst(db, physical) : -1;
    for (; r == 1 && status == 0; r = isamnext(db, physical)) {
      if (isamread(db, physical, values, buffer.data(), static_cast<int>(buffer.size())) != 1) r = -1;
      else if (values[1] != nullptr && std::strcmp(values[1], "\x01") == 0) continue;
      else if (history_record(h, HISTORY_ADDED, values[1] != nullptr ? values[1] : "", values[2] != nullptr ? values[2] : "") != 1)
        status = fail("the history");
      // Leaves before isamnext can replace the -1 and hide the failed read.
      if (r == -1) break;
    }
    if (r == -1 && status == 0) status = fail("walk");
  }
  // Must come before history_end, which would otherwise commit the partial events.
  if (status != 0) isamabort(history_database(h));
  if (history_end(h) != 1 && status == 0) status = fail("the history");
  if (status == 0 && history_force(h, 1) != 1) status = fail("the history cannot be forced to the disk");
  history_close(h);
  isamclose(db);
  return status;
}
