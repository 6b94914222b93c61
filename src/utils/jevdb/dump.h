// A whole database as text, and a new database made from that text.
//
//   dump	1	sjis                  (or utf-8: the encoding of the values)
//   fields	Item	Title	Note
//   index	Title	fold	Title     (name, comparison exact or fold, key fields)
//   record	 	<title>	<note>     (every record, in file order)
//   end	3                         (the number of records)
//
// Every line is TAB-separated and its parts are written as record_text.h
// writes values. Indexes are written in the order of their numbers and loaded
// in that order, so they get the same numbers again; the records are added
// in file order, so a dump of the loaded database is the same text.
#pragma once

#include <string>

#include "storage/isam/isam.h"

// Reports a failed record-manager operation (with isamerr's message); 1.
using dump_fail = int (*)(const std::string& what);
// Reads one line of standard input without its line end; false at the end.
using dump_read_line = bool (*)(std::string& line);

// Writes the database (its indexes compare exactly or folding ASCII case) to
// standard output. 0, or 1 after a message.
int dump_database(isam_db* db, bool exact, bool utf8, dump_fail fail);

// Makes the database name from a dump. A database of that name must not
// exist yet; when the dump cannot be loaded nothing is left behind. exact
// tells whether its indexes compare exactly. 0, or 1 after a message.
int load_database(const char* name, dump_read_line read_line, dump_fail fail, bool& exact);
