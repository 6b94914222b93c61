// A new database made from what is readable in a damaged one.
//
// Every sound record found by a walk of the data file in file order: a
// length word followed by the field values, each ending with a zero byte,
// and at most two bytes of no meaning. Where the walk meets bytes that are
// neither such a record nor a free chunk inside the file, it moves on byte by
// byte until a sound record begins there again, and counts the bytes
// skipped. Only records that were live come back: where the index file's
// free-space keys can be read (a chunk counts when its size key and its
// address key agree), none that lies in the free space they describe; without
// them, none inside a free chunk the data file marks. A record found only
// past damaged bytes comes back when a key of the damaged database's indexes
// names it (or none can be read). The fields come from the data file's header
// and the indexes from the index file's directory when it can be read whole
// and no entry of it is damaged; otherwise a note database's three fields and
// its Title index are taken when the first record found is a note database's
// header record. A note database's header record goes first into the new
// database, with its count made the number of notes recovered; a record of
// an empty Title gets the line break jev stores for one.
#pragma once

#include <string>

#include "storage/isam/isam.h"

struct salvage_result {
  long records = 0;        // records recovered, a note database's header included
  long skipped_bytes = 0;  // bytes of the data file that held no sound record
  long freed = 0;          // whole records left out as deleted: free space holds them
  long doubtful = 0;       // records past damaged bytes left out: no key names them
  bool directory = false;  // the indexes came from the damaged index file
  bool note_title = false; // else a note database's Title index was made
};

// Makes the database fresh from the database damaged; a database of the new
// name must not exist. exact: the indexes compare exactly. 0, or 1 after a
// message (through fail, with isamerr's message).
int salvage_database(const char* damaged, const char* fresh, bool exact, int (*fail)(const std::string& what),
                     salvage_result& result);
