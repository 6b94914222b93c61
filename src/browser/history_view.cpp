// The dates in the preview and the history's two views of the browser.
#include "browser/history_view.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "browser/browse_page.h"
#include "console/console.h"
#include "console/dialogs.h"
#include "history/history.h"
#include "platform/glyphs.h"
#include "shell/mode_loop.h"
#include "shell/note_db.h"
#include "texts/texts.h"

std::string local_minute_text(int64_t time) {
  const time_t t = static_cast<time_t>(time);
  struct tm local{};
  if (localtime_r(&t, &local) == nullptr) return std::string(16, '-');
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

std::string note_dates_line(note_db* db, const char* title) {
  if (db == nullptr || db->hist == nullptr || title == nullptr) return "";
  int64_t first = 0;
  int64_t last = 0;
  if (history_span(db->hist, title, first, last) != 1) return "";
  return DATE_CHANGED_LABEL + local_minute_text(last) + DATE_MADE_LABEL + local_minute_text(first);
}

namespace {

bool is_lead(char c) { return sjis_lead(static_cast<uint8_t>(c)); }

// Bytes of s that fit columns columns of a field (tabs expanded), never a
// newline and never half a double-byte character.
int fitting_bytes(const char* s, int columns) {
  int n = 0;
  while (s[n] != 0 && s[n] != '\n') {
    const int step = is_lead(s[n]) && s[n + 1] != 0 ? 2 : 1;
    if (text_field_column(s, n + step) > columns) break;
    n += step;
  }
  return n;
}

// The event's Note as screen lines of at most columns columns: each line of
// the Note, a long one wrapped.
std::vector<std::string> wrapped_lines(const std::string& note, int columns) {
  std::vector<std::string> out;
  const char* p = note.c_str();
  while (*p != 0) {
    int n = fitting_bytes(p, columns);
    if (n == 0 && *p != '\n') n = is_lead(*p) && p[1] != 0 ? 2 : 1;  // a TAB wider than the screen
    out.emplace_back(p, static_cast<size_t>(n));
    p += n;
    if (*p == '\n') ++p;
  }
  return out;
}

struct history_list {
  browse_page* page;
  bool trash;
  std::vector<history_event> events;
  int cur = 0;  // the event on the cursor line
  int top = 0;  // the event on line 2
};

int rows() { return std::max(1, screen_lines() - 1); }
int columns() { return screen_columns(); }

// A key line: '[' turns reverse on, ']' off.
void draw_keys(const char* keys) {
  go_to(1, rows() + 2);
  for (const char* p = keys; *p != 0; ++p) {
    if (*p == '[') reverse_on();
    else if (*p == ']') reverse_off();
    else write_byte(static_cast<uint8_t>(*p));
  }
}

// Line 1: the heading, then the text (a Title) cut to the line.
void draw_heading(const char* heading, const std::string& text) {
  go_to(1, 1);
  write_string(heading);
  const int room = columns() - 1 - static_cast<int>(std::strlen(heading));
  const std::string shown = text == "\n" ? "" : text;
  write_text_field(shown.c_str(), fitting_bytes(shown.c_str(), room), 0, room);
}

const char* kind_text(char kind) {
  return kind == HISTORY_ADDED ? HISTORY_KIND_ADDED : kind == HISTORY_CHANGED ? HISTORY_KIND_CHANGED : HISTORY_KIND_DELETED;
}

// One list line: the date, the kind or the Title, the first line of the Note.
void draw_row(const history_list& v, int i) {
  const int line = i - v.top + 2;
  go_to(1, line);
  write_blanks(columns() - 1);
  go_to(1, line);
  if (i >= static_cast<int>(v.events.size())) return;
  const history_event& e = v.events[static_cast<size_t>(i)];
  if (i == v.cur) reverse_on();
  std::string head = " " + local_minute_text(e.time) + "  ";
  write_string(head.c_str());
  int used = static_cast<int>(head.size());
  if (v.trash) {
    const std::string title = e.title == "\n" ? "" : e.title;
    const int n = write_text_field(title.c_str(), fitting_bytes(title.c_str(), NARROW_TITLE_WIDTH), 0,
                                   NARROW_TITLE_WIDTH);
    write_blanks(NARROW_TITLE_WIDTH - n + 2);
    used += NARROW_TITLE_WIDTH + 2;
  } else {
    write_string(kind_text(e.kind));
    write_blanks(2);
    used += 6;
  }
  const int room = columns() - 1 - used;
  const int n = write_text_field(e.note.c_str(), fitting_bytes(e.note.c_str(), room), 0, room);
  if (i == v.cur) {
    write_blanks(room - n);
    reverse_off();
  }
}

void draw_list(history_list& v) {
  clear_screen();
  if (v.trash) draw_heading(HISTORY_TRASH_HEADING, "");
  else draw_heading(HISTORY_VERSIONS_HEADING, v.events.front().title);
  for (int i = v.top; i < v.top + rows(); ++i) draw_row(v, i);
  draw_keys(HISTORY_LIST_KEYS);
}

// Moves the cursor to event i (kept in the list): one line redrawn each for
// the old and the new cursor while the first line stays, else the list.
void move_to(history_list& v, int i) {
  const int count = static_cast<int>(v.events.size());
  i = std::clamp(i, 0, count - 1);
  const int old = v.cur;
  v.cur = i;
  int top = v.top;
  if (i < top) top = i;
  if (i >= top + rows()) top = i - rows() + 1;
  if (top != v.top) {
    v.top = top;
    draw_list(v);
    return;
  }
  draw_row(v, old);
  draw_row(v, i);
}

// Stores the event again: the versions' one in place of the current note
// (its delete and the add one unit, as the editor's registration), the
// trash's one as a new note. True when it is stored; a refusal is told on
// line 1.
bool restore(history_list& v, const history_event& e) {
  note_db* db = v.page->database;
  std::string item = " ";
  std::string title = e.title;
  if (!v.trash) {
    if (note_read_current(db) != 1) return false;
    if (rec_fields[0] != nullptr && rec_fields[0][0] != 0) item = rec_fields[0];
    // The note's own Title: an event keeps a long one cut.
    if (rec_fields[1] != nullptr) title = rec_fields[1];
  }
  std::string note = e.note;
  rec_fields[0] = item.data();
  rec_fields[1] = title.data();
  rec_fields[2] = note.data();
  rec_fields[3] = nullptr;
  if (!v.trash) {
    isambegin(db->database);
    note_delete_for_replace(db);
    rec_fields[0] = item.data();
    rec_fields[1] = title.data();
    rec_fields[2] = note.data();
    rec_fields[3] = nullptr;
  }
  int stored = note_add(db);
  if (!v.trash) {
    const int error = isamerr;
    if (isamend(db->database) != 1 && stored == 1) stored = -1;
    else if (stored != 1) isamerr = error;
  }
  if (stored != 1) {
    const std::string why = HISTORY_CANNOT_RESTORE + isamfailmsg(isamerr);
    go_to(1, 1);
    write_blanks(columns() - 1);
    tell_line_one(why.c_str());
    note_read_current(db);
    return false;
  }
  page_rows = note_page_rows(db, list_rows);
  note_read_current(db);
  return true;
}

// Asks before a restore; true when it was made.
bool ask_and_restore(history_list& v, const history_event& e) {
  go_to(1, 1);
  write_blanks(columns() - 1);
  const int answer = ask_yes_no(v.trash ? ASK_UNDELETE : ASK_RESTORE_VERSION, 1);
  ask_yes_no("", 1);
  return answer == 'Y' && restore(v, e);
}

enum shown_end { SHOWN_BACK, SHOWN_RESTORED };

// The event whole: its date and Title on line 1, its Note from line 2.
void draw_event(const history_event& e, const std::vector<std::string>& lines, int top) {
  clear_screen();
  const std::string heading = local_minute_text(e.time) + " " + kind_text(e.kind) + "  ";
  draw_heading(heading.c_str(), e.title);
  for (int r = 0; r < rows() && top + r < static_cast<int>(lines.size()); ++r) {
    go_to(1, r + 2);
    const std::string& l = lines[static_cast<size_t>(top + r)];
    write_text_field(l.c_str(), static_cast<int>(l.size()), 0, columns() - 1);
  }
  draw_keys(HISTORY_SHOW_KEYS);
}

shown_end show_event(history_list& v, const history_event& e) {
  std::vector<std::string> lines = wrapped_lines(e.note, columns() - 1);
  int top = 0;
  draw_event(e, lines, top);
  for (;;) {
    const key_pair k = read_key_or_resize();
    const int last_top = std::max(0, static_cast<int>(lines.size()) - rows());
    int next = top;
    if (k.key == SCAN_RESIZE && k.second == EXTENDED) {
      lines = wrapped_lines(e.note, columns() - 1);
      top = std::min(top, std::max(0, static_cast<int>(lines.size()) - rows()));
      draw_event(e, lines, top);
      continue;
    }
    if (k.second == EXTENDED) {
      switch (k.key) {
        case SCAN_UP: next = top - 1; break;
        case SCAN_DOWN: next = top + 1; break;
        case SCAN_PGUP: next = top - rows(); break;
        case SCAN_PGDN: next = top + rows(); break;
        case SCAN_HOME: next = 0; break;
        case SCAN_END: next = last_top; break;
        case SCAN_F1:
          show_help(history_help);
          draw_event(e, lines, top);
          continue;
        case SCAN_F10:
          if (ask_and_restore(v, e)) return SHOWN_RESTORED;
          draw_event(e, lines, top);
          continue;
        default: continue;
      }
    } else if (k.second == 0 && (k.key == KEY_ESC || k.key == KEY_RET)) {
      return SHOWN_BACK;
    } else {
      continue;
    }
    next = std::clamp(next, 0, last_top);
    if (next != top) {
      top = next;
      draw_event(e, lines, top);
    }
  }
}

// The list's key loop: MODE_REDRAW when it ends (by ESC or a restore).
int run_list(history_list& v) {
  draw_list(v);
  for (;;) {
    const key_pair k = read_key_or_resize();
    if (k.key == SCAN_RESIZE && k.second == EXTENDED) {
      move_to(v, v.cur);
      v.top = std::clamp(v.top, std::max(0, v.cur - rows() + 1), v.cur);
      draw_list(v);
      continue;
    }
    const bool ext = k.second == EXTENDED;
    const bool plain = k.second == 0;
    if (plain && k.key == KEY_ESC) return MODE_REDRAW;
    if ((ext && k.key == SCAN_UP) || (plain && k.key == KEY_CTRL_E)) move_to(v, v.cur - 1);
    else if ((ext && k.key == SCAN_DOWN) || (plain && k.key == KEY_CTRL_X)) move_to(v, v.cur + 1);
    else if (ext && k.key == SCAN_PGUP) move_to(v, v.cur - rows());
    else if (ext && k.key == SCAN_PGDN) move_to(v, v.cur + rows());
    else if ((ext && k.key == SCAN_HOME) || (plain && k.key == KEY_CTRL_T)) move_to(v, 0);
    else if ((ext && k.key == SCAN_END) || (plain && k.key == KEY_CTRL_B)) move_to(v, static_cast<int>(v.events.size()));
    else if (ext && k.key == SCAN_F1) {
      show_help(history_help);
      draw_list(v);
    } else if (plain && k.key == KEY_RET) {
      if (show_event(v, v.events[static_cast<size_t>(v.cur)]) == SHOWN_RESTORED) return MODE_REDRAW;
      draw_list(v);
    } else if (ext && k.key == SCAN_F10) {
      if (ask_and_restore(v, v.events[static_cast<size_t>(v.cur)])) return MODE_REDRAW;
      draw_list(v);
    }
  }
}

// Line 1 tells why a view does not open; the banner it blanked comes back.
int refuse(const std::string& why) {
  tell_line_one(why.c_str());
  page_draw_banner();
  return 0;
}

}  // namespace

int show_versions(browse_page* page) {
  note_db* db = page->database;
  if (db->hist == nullptr) return refuse(HISTORY_IS_OFF);
  history_list v{page, false, {}};
  const char* title = rec_fields[1] != nullptr && rec_fields[1][0] != 0 ? rec_fields[1] : "\n";
  if (history_versions(db->hist, title, v.events) != 1) return refuse(HISTORY_CANNOT_READ + isamfailmsg(isamerr));
  // A deleted event is not a version the note can take again.
  std::erase_if(v.events, [](const history_event& e) { return e.kind == HISTORY_DELETED; });
  if (v.events.empty()) return refuse(HISTORY_NO_VERSIONS);
  return run_list(v);
}

int show_trash(browse_page* page) {
  note_db* db = page->database;
  if (db->hist == nullptr) return refuse(HISTORY_IS_OFF);
  history_list v{page, true, {}};
  if (history_deleted(db->hist, v.events) != 1) return refuse(HISTORY_CANNOT_READ + isamfailmsg(isamerr));
  // A note that came back (undeleted, or added again under its Title) is no
  // longer in the trash: its Title has an event after the delete. The
  // index's span tells a later second; within one second the newest event
  // itself does.
  std::vector<history_event> versions;
  std::erase_if(v.events, [&](const history_event& e) {
    int64_t first = 0;
    int64_t last = 0;
    if (history_span(db->hist, e.title.c_str(), first, last) != 1) return false;
    if (last != e.time) return last > e.time;
    if (history_versions(db->hist, e.title.c_str(), versions) != 1 || versions.empty()) return false;
    const history_event& newest = versions.front();
    return newest.time != e.time || newest.serial != e.serial || newest.kind != e.kind;
  });
  if (v.events.empty()) return refuse(HISTORY_TRASH_EMPTY);
  return run_list(v);
}
