// Program entry: the start-up steps, the command line, the definition file,
// the start-up messages and the common end.
//
//   jev               open the database named on line 1 of JEV.DEF
//   jev db_file       open db_file
//   jev db_file -n    create db_file (Title order tells letter case apart), open it
//   jev db_file -s    create db_file (Title order ignores letter case), open it
// ('#n' and '#s' as well). Any other option is a usage error (status 2).
#pragma once

#include <cstdint>

#include "shell/note_db.h"

// The horizontal rule: 80 bytes 0x06 and a zero.
extern char horizontal_rule[81];
// The open database's name as the user gave it (at most 79 bytes) and its
// length, for the title banner.
extern char db_name[80];
extern uint8_t db_name_length;
// The browsed database.
extern note_db* browsed;

// Start-up results.
constexpr int START_RUN = 1;
constexpr int START_CREATE_FAILED = -1;
constexpr int START_CANNOT_OPEN = 102;
constexpr int START_NOT_NOTE_DB = 103;
constexpr int START_BAD_DEFINITION = 107;
// The database is held open by another process (its lock is taken).
constexpr int START_IN_USE = 108;
// The database name cannot be used (too long, a character without a
// Shift-JIS or a host form): "[" + name + "] " and the reason.
constexpr int START_BAD_NAME = 109;
// A rollback journal beside the database may not be used (isam.h,
// isam_journal_problem): the cannot-open line and the journal's message.
constexpr int START_JOURNAL_REFUSED = 110;

// Writes db_name on line 1 of the definition file. When the file found
// cannot be rewritten (it is kept as it was), line 1 of the screen says so
// and a key is waited for.
void remember_db_name();

// Handles the arguments and the definition file: one of the results above,
// or 0 (bad arguments, no definition file, the record manager failed).
int start_up(int argc, char** argv);

// The whole program; returns its exit status.
int jev_main(int argc, char** argv);
