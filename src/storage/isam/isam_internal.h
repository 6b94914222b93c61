// State and helpers shared by the units of the record manager.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>

#include "storage/btree/btree_internal.h"
#include "storage/isam/isam.h"

struct isam_index {
  isam_index* next;      // in the owning database's index list, newest first
  int16_t number;        // low byte prefixes the keys; 0 = Physical Index
  char* name;
  btree_handle* handle;  // null for the Physical Index
  isam_db* owner;
  int16_t key_count;
  int16_t* key_fields;   // field numbers in key order
  int16_t state;         // 1 on a record, -2 before the first, -3 after the last
  int32_t current;       // Physical Index: current record address, 0 = none
};

struct isam_db {
  isam_db* next;         // database registry link
  char* data_name;       // canonical data file name
  int16_t data_file;     // descriptor, -1 when not open
  int16_t field_count;
  char** field_names;    // field_count + 1 entries, last null; point into field_text
  char* field_text;      // the field-name list as stored in the data file
  int32_t data_start;
  char* index_name;      // canonical index file name; null in physical-only mode
  btree_handle* directory;   // default comparison
  btree_handle* free_space;  // exact comparison
  int16_t index_count;
  isam_index* indexes;
  btree_compare order;   // the comparison every handle of the database uses (order.cpp)
  int16_t shared;        // opened for reading only: a shared lock, no writes reach the files
  struct isam_journal* journal;  // units and the rollback journal (journal.cpp)
  // Changes whenever the record manager writes the data file, and differs
  // between any two databases opened in one run: the same stamp on the same
  // database means its records (apart from in-place writes through
  // isamdatafile) are as they were.
  uint64_t stamp;
  // Why the index file could not be opened (physical-only mode): the cause
  // and site of that failure, told again when an index is asked for.
  int16_t index_cause;
  btree_site index_site;
};

// Records a failure's number, cause and site (isamcause, isamfailsite).
// The cause: cause, or, for ISAM_CAUSE_UNKNOWN, the one the host's errno of
// the failed transfer and the B-tree engine's error class tell.
constexpr int ISAM_CAUSE_UNKNOWN = -1;
void isam_note_failure(int code, int cause, const std::source_location& where);

// Sets isamerr and returns -1.
inline int isam_fail(int code, std::source_location where = std::source_location::current()) {
  isamerr = code;
  isam_note_failure(code, ISAM_CAUSE_UNKNOWN, where);
  return -1;
}

// Sets isamerr to code and records it again with a cause and site found
// before (a unit that failed, at its end; a database that fell back to
// physical-only mode, asked for an index); returns -1.
int isam_fail_again(int code, int cause, btree_site site);
// The site of the last failure.
btree_site isam_failed_site();

// The same with a cause the caller knows.
inline int isam_fail_as(int code, int cause, std::source_location where = std::source_location::current()) {
  isamerr = code;
  isam_note_failure(code, cause, where);
  return -1;
}

extern isam_db* isam_databases;  // registry, newest first

// The key buffer: one block of the engine's block size.
extern uint8_t* isam_key;
extern int isam_key_size;
extern int isam_key_length;

bool isam_valid_db(isam_db* db);                      // error 1
bool isam_valid_index(isam_db* db, isam_index* ix);   // errors 1, 2
// The same tests without setting isamerr, for the contracts' asserts (db
// null: ix of any open database).
bool isam_open_db(const isam_db* db);
bool isam_open_index(const isam_db* db, const isam_index* ix);
// isaminit(ISAM_DEFAULT_BUFFERS, 512) when the engine is not initialised yet.
int isam_ensure_init();

// ASCII case-insensitive equality of two C strings.
bool isam_iequal(const char* a, const char* b);

// Canonical file names (error 16 on failure, returns false).
bool isam_data_file_name(const char* name, std::string& out);
bool isam_index_file_name(const char* name, std::string& out);
// The extension (".DB", ".IDX", ".JNL") a file of the database whose
// canonical name or data file name is name takes: the same, or for a name
// ending in ".HDB" ".HDB", ".HIX" and ".HJN".
const char* isam_family_extension(const std::string& name, const char* ext);

// A new database stamp (isam_db::stamp): every call gives a new number.
uint64_t isam_new_stamp();

// Data file I/O at an absolute offset (error 7 on failure).
int isam_read_at(isam_db* db, int32_t offset, void* buf, int n);
int isam_write_at(isam_db* db, int32_t offset, const void* buf, int n);
// The length word at an address.
int isam_read_length(isam_db* db, int32_t address, int16_t* word);

// Units (journal.cpp). isam_recover runs at open under the lock, before
// anything is read. With apply (the opener holds the database alone) it puts
// the files back from a journal of the database's own left by a unit that
// did not arrive whole, and removes the journal. A journal that may not be
// used (isam_journal_problem) is kept and nothing of it applied: -1 with
// isamerr 3 for a writer, 1 for a reader.
int isam_recover(const std::string& data_name, const std::string& index_name, int data_fd, bool reader, bool apply);
// The check value the journal keeps of its ranges and of itself.
uint64_t isam_journal_check(const void* data, size_t n);
int isam_journal_start(isam_db* db);
// Keeps the index file's blocks in memory (up to 64 MB) as they are read
// and written: for a database under its lock, whose index nobody else
// writes. isam_learn_index learns them all at once as well, in a few large
// reads, for a walk that will read every one.
void isam_remember_index(isam_db* db);
void isam_learn_index(isam_db* db);
// Closes the journal; removes it unless it holds a unit still to roll back.
void isam_journal_end(isam_db* db);
int isam_unit_begin(isam_db* db);
// ok false: the unit's operation failed.
int isam_unit_end(isam_db* db, bool ok);
void isam_unit_abandon(isam_db* db);
void isam_units_forced(isam_db* db, bool forced);
int isam_force_files(isam_db* db);

// Record store.
// Writes a record of the values (field_count entries) and gives its address.
int isam_write_record(isam_db* db, const char* const* values, int32_t* address);
// Frees the space of the record at address with length word length.
int isam_free_record(isam_db* db, int32_t address, int16_t length);
// Splits record bytes (length bytes, a zero byte at buffer[length]) into
// values; entries past the values found are null, entry field_count is null.
void isam_split(isam_db* db, char* buffer, int length, char** values);

// Physical order.
int isam_physical_first(isam_db* db, isam_index* ix);
int isam_physical_next(isam_db* db, isam_index* ix);

// Indexes.
int isam_open_index_part(isam_db* db, btree_compare compare);
// Builds the record key of an index into the key buffer: its length, or -1
// (error 11 or 23).
int isam_build_key(isam_index* ix, const char* const* values);
// Appends a value and its zero byte to the key of the given length in the key
// buffer: the new length, or -1 (error 11) when it does not fit.
int isam_key_append(int length, const char* value);
// 1 when the entry at the index's cursor is a key of the index, 0 when not,
// -1 (error 4) when it cannot be read.
int isam_member(isam_index* ix);
int isam_insert_keys(isam_db* db, const char* const* values, int32_t address);
int isam_remove_keys(isam_db* db, const char* const* values, int32_t address);
void isam_free_index(isam_index* ix);

// The order by kind of key every handle of a database compares with: a new
// one whose record keys compare by index_compare (none: the default), or null
// when too many databases are open (the handles then use their own kinds'
// comparisons alone). isam_order_set gives one index's keys their comparison.
btree_compare isam_order_new(btree_compare index_compare);
void isam_order_set(btree_compare order, int kind, btree_compare compare);
void isam_order_free(btree_compare order);
void isam_release_result_buffers();
