// jevdb and the history of a note database (history/history.h): its events
// as text, a version brought back, the history carried by dump and load.
//
// An event is one line, its parts separated by TAB and written as
// record_text.h writes values:
//   TIME KIND TITLE NOTE      (jevdb history: 2027-01-03T10:15:00Z added ...)
// and in a dump, after the records' end line:
//   history	1	sjis          (or utf-8)
//   event	TIME	SERIAL	KIND	TITLE	NOTE
//   history-end	N              (the number of events)
// KIND is added, changed or deleted.
#pragma once

#include <string>

#include "history/history.h"
#include "storage/isam/isam.h"
#include "utils/jevdb/dump.h"

// What the commands say (Shift-JIS text, a file name in it), on standard
// error as jevdb's messages are.
using jevdb_warn = void (*)(const std::string& text);

// Opens the history of an open note database for add or delete (made when
// there is none, with the data file's permission bits), its units forced
// when sync: null, after a warning that the run records no events, when it
// cannot be used. The notebook is changed all the same.
history* jevdb_history_open(isam_db* notebook, bool sync, jevdb_warn warn);
// Records the delete of the record index stands on: 1, or -1.
int jevdb_history_deleting(isam_db* notebook, isam_index* index, history* h);

// jevdb history DB [TITLE]: 0, 1 after a message.
int jevdb_history_list(const char* name, const char* title, bool utf8, dump_fail fail, jevdb_warn warn);
// jevdb restore DB TIME TITLE: the version the event of TITLE at TIME keeps
// (the newest of that second) becomes the note of that Title: it replaces
// the first note of the Title (keeping its selection) or is added, with its
// event recorded first. 0, 1 after a message, 2 for a TIME that is no time.
// compare is the database's comparison; with record off no event is stored.
int jevdb_restore(const char* name, const char* time, const char* title, bool utf8, bool sync, bool record,
                  btree_compare compare, dump_fail fail, jevdb_warn warn);
// dump --history: the history section of the database name.
int jevdb_dump_history(const char* name, bool utf8, dump_fail fail, jevdb_warn warn);
// load: the history of the new note database name, from the history section
// read_line gives (with_section), or else an added event for each of its
// notes. 0, 1 after a message.
int jevdb_load_history(const char* name, bool with_section, dump_read_line read_line, dump_fail fail,
                       jevdb_warn warn);
