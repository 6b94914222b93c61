// The browser's views of the notebook's history: the dates of the current
// note in its preview, the versions of the current note (Ctrl+R) and the
// deleted notes (Ctrl+W), each a list, newest first, that shows one event
// whole and brings it back as a registration of the notebook (recorded in
// the history as every registration is).
//
// Layout of a list on a screen of L + 2 lines (L = screen_lines() - 1):
//   line 1         the heading (the Title of the versions, or the trash's)
//   lines 2..L+1   one event a line: its local date, then the kind (versions)
//                  or the Title (trash), then the first line of its Note;
//                  the cursor line reversed
//   line L+2       the keys
// RET shows the event's Title on line 1 and its Note from line 2, each line
// of the Note wrapped at the screen's width.
#pragma once

#include <cstdint>
#include <string>

struct browse_page;
struct note_db;

// The preview's date line of the note with the Title as stored: "更新 " and
// its last change, "  作成 " and its first event, in the local time zone;
// "" when the history is off or does not know the Title.
std::string note_dates_line(note_db* db, const char* title);
// A UTC time as the local "YYYY-MM-DD HH:MM".
std::string local_minute_text(int64_t time);

// Ctrl+R: the versions of the current note; F10 replaces the note with the
// chosen version after a yes/no question. Ctrl+W: the deleted notes; F10
// adds the chosen one again. Both say on line 1 (and return 0) when the
// history is off, knows nothing to list or cannot be read. Otherwise they
// return MODE_REDRAW: the browser's page is drawn again around the current
// record (the restored one after F10).
int show_versions(browse_page* page);
int show_trash(browse_page* page);
