// The note database as the application sees it.
//
// A note database is a record-manager database with the fields Item, Title
// and Note and one index, "Title", on the field Title. Item is the one-byte
// selection flag (0x20 not selected, 0x0E selected; any byte but 0x20 counts
// as selected); an empty Title is stored as "\n" so that no key is empty;
// Note holds lines each ending with "\n".
//
// The first record of every database is the header record: Item " ", Title
// the single byte 0x01 (before every title under both comparisons), Note 35
// bytes "      0,N,      0,                 ". For the header record at file
// position P: record count at P+6 (7 characters, right-aligned), case letter
// at P+14 (N: Title order tells letter case apart; S: it does not), selected
// count at P+16 ("%7lu"). These bytes are read and written in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_id.h"
#include "storage/isam/isam.h"

struct history;

struct note_db {
  isam_db* database;     // null when no database is open
  isam_index* index;     // the "Title" index
  int16_t record_length;  // of the current record, set by read current record
  char locate_key[41];   // the incremental-locate key
  int32_t header_position;  // P of the header record
  int32_t header_block;     // the Title cursor while it stands on the header
  int16_t header_index;
  int32_t record_count;     // kept in memory, written through to the header
  int32_t mark_address;     // the record the F10 mark was saved on; 0: no mark
  history* hist;            // its history (history/history.h); null when off or refused
  bool replacing;           // a delete for replace came: the next add is a change
};

// The history of every database opened from then on (JEV.DEF "history="):
// -1 off, 0 every event kept, DAYS > 0 the events older than DAYS days
// dropped when the database is opened.
extern int note_history_days;
// Why the history of the database opened last could not be used (it is then
// open without one), "" when it could: shown on line 1.
extern std::string note_history_problem;
// Records the delete of the current record in the history (before the
// delete): 1, or -1 (isamerr; the record must then stay).
int note_history_deleting(note_db* self);

constexpr int REC_BUFFER_SIZE = 32767;
// The index block size of every note database.
constexpr int NOTE_BLOCK_SIZE = 512;
// Item, Title, Note (and a null after them): point into rec_buffer after a
// read; point them at the values to store before an add.
extern char* rec_fields[4];
extern char rec_buffer[REC_BUFFER_SIZE];
// The key comparison handed to the record manager: exact for letter N, none
// (the record manager's case-folding default) for S.
extern btree_compare key_compare;
// Rows of the current page that hold records; 0 for an empty database.
extern int16_t page_rows;

extern const char* const NOTE_FIELDS[];

// When set, every change to a database opened from then on is forced to the
// disk before the operation that made it returns (the program sets it).
extern bool note_units_forced;

// A run of many changes (an import, a copy into a database, the delete of
// every selected note). Each change stays a unit of its own, so a kill keeps
// exactly the changes made before it, but the disk is forced once, when the
// run ends, instead of after every change: a run of 20,000 notes then costs
// one forced write instead of 20,000. The run ends at end() or when the
// object goes; end() gives 1, or -1 when the files could not be forced
// (isamerr tells why).
struct note_run {
  explicit note_run(note_db* db);
  ~note_run();
  note_run(const note_run&) = delete;
  note_run& operator=(const note_run&) = delete;
  int end();
  note_db* db;
};

// Construct: no database. A null object is allocated.
note_db* note_db_construct(note_db* self);
// Destroy: close when open; flags bit 1 also releases the object.
void note_db_destroy(note_db* self, int flags);

// The longest database name, counting the ".DB" the program appends when it
// is missing: it fits the 80-byte name buffers (the name as given, the name
// with ".DB") and leaves line 1 of JEV.DEF at least one ';'.
constexpr size_t DB_NAME_MAX = 78;
// Why a database name cannot be used, as a message, or null when it can: a
// host name with a character without a Shift-JIS form (the stand-in, in the
// name or in the current directory it is relative to), a
// character the host's charset lacks, a name longer than DB_NAME_MAX, a
// canonical name longer than ISAM_NAME_MAX. Checked before anything is
// created or opened, so a name refused leaves no files behind.
const char* note_name_problem(const char* name);
// Its message for a name holding the stand-in of a host character without a
// Shift-JIS form is NO_SHIFT_JIS_FORM (texts/texts.h).

// The case letter byte of a database file (byte 34), 0xFF when it cannot be
// opened, another byte (0 for a short file) when it is no note database.
int note_kind_check(const char* name);
// Creates and closes a new database: 1, or 0 (a message was written).
int note_create(note_db* self, const char* name, char letter);
// 1 open, 0 the record manager could not open it, 102 the file cannot be
// opened, 103 it is no note database.
int note_open(note_db* self, const char* name, const char* index_name);
void note_close(note_db* self);

// True when the host file is the data file or the index file of the open
// database, under whatever name it was reached.
bool note_holds_file(const note_db* self, const host_file_id& file);
// True when opening the database name would open a file of the open
// database: an alias name (`X\..\MEMO`), another case, a link.
bool note_is_own_database(const note_db* self, const char* name);

int note_to_first(note_db* self);
// 1 read; -3 past the last record; -1, -2 errors.
int note_read_current(note_db* self);
// Adds the record rec_fields points at; the count is raised first and put
// back when the add fails. The database is flushed after a success.
int note_add(note_db* self);
int note_is_header(note_db* self);
// Replacing a note begins here: deletes the current record of the Title
// index, flushes and lowers the count. When the record manager cannot delete
// it, "CANNOT_DEL" and the program ends with exit code 0 (the record
// manager's exit handler closes the database).
void note_delete_for_replace(note_db* self);

int32_t note_read_count(note_db* self);
void note_write_count(note_db* self, int32_t n);
void note_write_case(note_db* self, char letter);
int32_t note_read_selected(note_db* self);
void note_write_selected(note_db* self, int32_t n);
// n = -1: page_rows = 1 and 1; otherwise min(record count, n), 0 when empty.
int16_t note_page_rows(note_db* self, int n);
// The new Item byte of the current record: request[0], or the toggle of the
// old one when request is empty.
uint8_t note_set_selection(note_db* self, const char* request);
// The Item byte of the current record, read in place.
uint8_t note_read_selection(note_db* self);
// The F10 mark (slot 2 of the Title index) and the record it was saved on.
void note_save_mark(note_db* self);
// To the marked record. When there is no mark, or its record is gone (deleted
// or replaced), the mark is dropped and the index stays where it is.
void note_go_mark(note_db* self);
