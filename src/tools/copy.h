// Ctrl+U: copies a run of records of the browsed database into another,
// existing note database, record by record through note_add, so that the
// target's indexes and header record stay consistent. The run goes from the
// current record back to the first note (direction 1) or on to the last
// (direction 2), in Title order; Item, Title and Note are copied unchanged.
//
// The browsed database is left as it was: its current record, page_rows,
// header identity and the key comparison; rec_fields hold its current record
// again afterwards.
#pragma once

struct browse_page;
struct note_db;

// The dialogue on line 1: direction, target name, the copy, its outcome.
void copy_to_database(browse_page* page);

// 1 done, -1 a record could not be read or added (the records copied before
// stay in the target), or the result of note_open when it is not 1. The
// target is opened for the copy and closed again.
int copy_run(note_db* source, const char* target_name, int direction);
