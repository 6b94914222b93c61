// Record manager: databases of variable-length records with named indexes.
//
// A database is a data file (.DB) of records and an index file (.IDX) holding,
// in one B-tree, the index directory, the keys of every index and the
// free-space keys of the data file.
//
// Data file format (little-endian, length words signed):
//   0      2  T, total length of the field-name list
//   2      2  N, field count
//   4      T  the N field names, each followed by a zero byte
//   4 + T     records and free chunks back to back (the data start)
// Each record or free chunk begins with a 16-bit length word: n > 0 is a
// record of n bytes (the N values, each followed by a zero byte, plus 1 or 2
// bytes of no meaning when it took a slightly larger chunk); -n is a free
// chunk of n bytes. A record's address is the offset of its length word; a
// record never moves.
//
// Keys in the index file, by first byte:
//   0x00        directory entry: index name 0x00 {key field name 0x00}; ref =
//               index number (0 = the Physical Index, file order, no keys)
//   1 ...       record key of index number n: {value 0x00}; ref = address
//   0xFE        free-space address key: 0xFE + address, big-endian; ref = size
//   0xFF        free-space size key: 0xFF + size, big-endian; ref = address
//
// Results: 1 success, -1 failure (isamerr tells why), -2 before the first and
// -3 after the last record of an index; isamfind gives 2 (equal key found) or
// 3 (positioned on the next greater key, or at the end: the state tells).
// Every operation but isamerrmsg, isamperror and the facts of an open
// database (isamdatafile ... isamhandle) clears isamerr on entry.
#pragma once

#include <cstdint>
#include <string>

#include "storage/btree/btree.h"

// Databases and indexes are the record manager's own (isam_internal.h):
// callers hold them and pass them back.
struct isam_db;
struct isam_index;

// Error numbers (isamerr).
enum : int {
  ISAM_OK = 0,
  ISAM_BAD_DB = 1,
  ISAM_BAD_INDEX = 2,
  ISAM_DB_OPEN = 3,
  ISAM_NO_CURRENT = 4,
  ISAM_NO_MEMORY = 5,
  ISAM_NOT_ALLOWED = 6,
  ISAM_IO = 7,
  ISAM_NO_SUCH_INDEX = 8,
  ISAM_CBT = 9,
  ISAM_NOT_FOUND = 10,
  ISAM_KEY_SIZE = 11,
  ISAM_INDEX_BROKEN = 12,
  ISAM_TOO_MANY_INDEXES = 13,
  ISAM_BAD_NAME = 16,
  ISAM_INDEX_EXISTS = 17,
  ISAM_NO_SUCH_FIELD = 18,
  ISAM_BLOCK_SIZE = 20,
  ISAM_INIT_TWICE = 22,
  ISAM_NOT_A_KEY_FIELD = 23,
};

// The not-a-key marker: a value reference with all bits set. Passed in place
// of a database to isamkeyfields / isamindexnames it only releases their buffer.
inline const char* const ISAM_NOT_A_KEY = reinterpret_cast<const char*>(~static_cast<uintptr_t>(0));
inline isam_db* const ISAM_RELEASE = reinterpret_cast<isam_db*>(~static_cast<uintptr_t>(0));

extern int isamerr;
// Set by isamcreate and isamopen: 1 when the open failed (isamerr 3) because
// another process holds the database open, 0 otherwise; with it the process
// that holds it when that is known (one of the user's own), else 0.
extern int isam_in_use;
extern int isam_in_use_pid;
// Set by isamcreate: 1 when the data file's name, 2 when the index file's
// name is taken already (a file, a link, anything; isamerr 7), 0 otherwise.
extern int isam_name_taken;
// Set by isamopen and isamopenread: 1 when the data file's name, 2 when the
// index file's name holds something that is not opened (another user's
// symbolic link, a link to another user's file, a FIFO, a device, a folder;
// isamerr 10), 0 otherwise.
extern int isam_file_refused;

// The engine's pool: buffers blocks of block_size bytes for every open index
// file. An application chooses the pool's size by calling isaminit before it
// creates or opens a database; else the first create or open initialises
// with ISAM_DEFAULT_BUFFERS blocks of 512 bytes. The size changes only how
// often blocks are read and written back, never the bytes of the files.
// Returns 1, or -1: isamerr 22 when the engine runs already, 9 when the
// pool cannot be made.
constexpr int ISAM_DEFAULT_BUFFERS = 1024;
int isaminit(int buffers, int block_size);
// Closes every open database and shuts the engine down; registered to run once
// at program exit by the first isaminit.
void isamexit();
// The message of an error number (any int: an unknown one has its own
// message); isamperror writes isamerr's to standard output (as isamfailmsg
// gives it: the message, then the failure's cause). Neither changes
// isamerr.
const char* isamerrmsg(int code);
void isamperror();

// What lies behind the last failure of error 7 (the data file), 9 (the
// index file) or 12: the disk or a size limit is full (ENOSPC, EFBIG,
// EDQUOT), a file may not be written (EACCES, EROFS, EPERM), the device
// failed (EIO), or a file holds bytes the record manager cannot take (a
// damaged block or header, a file cut short). ISAM_CAUSE_NONE for every
// other failure (memory, a bad handle, a name taken). Set by every failure
// of the record manager together with isamerr (isamcause gives the pair's
// cause while isamerr still holds that failure's number); isamerr's
// clearing on entry leaves it alone.
enum : int {
  ISAM_CAUSE_NONE = 0,
  ISAM_CAUSE_FULL = 1,
  ISAM_CAUSE_NOT_WRITABLE = 2,
  ISAM_CAUSE_DEVICE = 3,
  ISAM_CAUSE_DAMAGED = 4,
};
// The cause of the last failure when its error number is code, else
// ISAM_CAUSE_NONE.
int isamcause(int code);
// The cause's words ("ディスクが一杯です", "書き込めません",
// "ファイルが壊れています", ...), empty for ISAM_CAUSE_NONE.
const char* isamcausemsg(int cause);
// Where the code found the last failure: "file:line" of the source (the
// B-tree engine's for errors 9 and 12), empty before any failure.
std::string isamfailsite();
// The cause's words of the last failure when it had the number code, for a
// damaged file followed by its site in brackets; empty when it had none.
std::string isamcausetext(int code);
// isamerrmsg(code), then, when isamcausetext(code) is not empty, a space
// and that text. The text every message of a failure shows.
std::string isamfailmsg(int code);

// Whether a database name can be made into its file names (the reason for
// error 16 when it cannot): ISAM_NAME_FITS, ISAM_NAME_BAD (a bad drive part,
// a drive that is not there, ".." above the root) or ISAM_NAME_TOO_LONG (the
// canonical name, drive and absolute directory included, is longer than
// ISAM_NAME_MAX bytes). Nothing is opened or created.
constexpr int ISAM_NAME_MAX = 1023;
constexpr int ISAM_NAME_FITS = 0;
constexpr int ISAM_NAME_BAD = 1;
constexpr int ISAM_NAME_TOO_LONG = 2;
int isamnamecheck(const char* name);

// field_names and the values arrays below end with a null entry or have N
// entries (values); names are copied. Both files are made anew, never over a
// file or a link of either name (isam_name_taken), with the permission bits
// mode (-1: those a plain create gives, 0666 less the umask).
isam_db* isamcreate(const char* name, int block_size, const char* const* field_names, btree_compare compare,
                    int mode = -1);
// Opens for reading and writing, holding a write lock on the data file
// while open: a second opener, in this process under any name or in another
// process, fails at once with isamerr 3. Neither file is opened through a
// symbolic link unless the link and its file are the user's (isamerr 10).
isam_db* isamopen(const char* name, btree_compare compare);
// Opens for reading only, under a read lock: other readers may open it too,
// a writer may not. A user who may only read the data file takes no lock
// (so cannot hold a writer off) and is refused only while a writer has it.
isam_db* isamopenread(const char* name, btree_compare compare);
// Writes every change of the database to its files, as a unit. Returns 1,
// or -1 (isamerr 1 for no open database, or why the unit failed: the files
// are then as before the unit).
int isamflush(isam_db* db);

// Units: the changes made between isambegin and the matching isamend reach
// the files whole or not at all, also when the process is killed meanwhile.
// Every add, delete, flush and index creation is a unit by itself (an index
// is created whole, or not at all, also in memory); units nest, and the
// outermost isamend commits: 1, or -1 when the unit failed (an operation in
// it failed, or isamabort was called, or a write failed): then the files and
// the database's indexes are as at the unit's start, and isamerr tells why.
int isambegin(isam_db* db);
int isamend(isam_db* db);
void isamabort(isam_db* db);
// True when a failed unit could not even be put back: the journal holds it,
// the database refuses every further unit (isamerr 7) and only the next open
// puts the files back. A failed unit that was put back leaves it false.
bool isam_unit_pending(const isam_db* db);
// With forced on, every unit is on the disk when it ends (it survives a
// power loss); isamforce itself forces what earlier units wrote.
int isamforce(isam_db* db, int forced);
// Set by isamopen and isamopenread: 1 when the database's journal held an
// unfinished unit that was rolled back.
extern int isam_rolled_back;
// Set by isamcreate, isamopen and isamopenread: why a rollback journal
// found beside the data file was not used, ISAM_JOURNAL_SOUND when there was
// none or it was the database's own. A journal is used only when it is a
// plain file with one name, owned by the user, made for these very files
// (their device and inode) and whole, with every range inside the files.
// Otherwise nothing of it is applied and it is kept: an open for writing
// fails with isamerr 3, an open for reading goes on with the files as they
// are.
enum isam_journal_trouble : int {
  ISAM_JOURNAL_SOUND = 0,
  ISAM_JOURNAL_FOREIGN = 1,      // made for other files, an old format, a link, a FIFO, a second name
  ISAM_JOURNAL_OTHER_OWNER = 2,  // owned by another user (a link or a FIFO too)
  ISAM_JOURNAL_DAMAGED = 3,      // torn, changed, or naming bytes outside the files
  ISAM_JOURNAL_UNREADABLE = 4,   // there, but it cannot be opened or read (an I/O error, no permission)
};
extern int isam_journal_problem;
// What the callers print for it, for the database name as the user gave
// it: the journal's name (in the folder that name gives) and the reason,
// "MEMO.JNL: not made for these files", "MEMO.JNL: owned by another user",
// "MEMO.JNL: damaged", "MEMO.JNL: cannot be read"; "" when
// isam_journal_problem is ISAM_JOURNAL_SOUND.
std::string isamjournalmessage(const char* name);
// Flushes and closes the database, its indexes and its lock; db and its
// indexes are gone even when it returns -1 (a write failed: isamerr says
// why, and what the last unit wrote was rolled back or stays in the journal).
int isamclose(isam_db* db);

// Makes an index of the key fields (a null-ended list of field names) and
// fills it with every record's key, as one unit. REQUIRES: record_buffer
// holds the longest record and a zero byte (32768 bytes hold any). Returns
// 1, or -1: isamerr 17 for a name taken, 18 for a field not there, 12 in
// physical-only mode, 11 for a key too long, 13 for too many indexes, or the
// failed unit's cause (nothing of the index is then left, on the files or in
// memory).
int isamcreateindex(isam_db* db, const char* name, const char* const* key_field_names, char* record_buffer,
                    btree_compare compare);
// The index of that name (ASCII case folded), or null: isamerr 8 (12 in
// physical-only mode, where only the Physical Index is there).
isam_index* isamindex(isam_db* db, const char* name);
// Null-ended lists of the index's key field names and of the database's
// index names; each stays valid until the next call of the same function,
// one with ISAM_RELEASE (which frees it and returns null), or isamclose.
// Null (isamerr 1 or 2) for no open database or index.
char** isamkeyfields(isam_db* db, isam_index* index);
char** isamindexnames(isam_db* db);

// Moving an index (results as the file comment says: 1 on a record, -2 / -3
// at the ends, -1 with isamerr). isamfirst and isamlast stand on the first
// and the last record (-3 when there is none; isamlast and isamprev not for
// the Physical Index: isamerr 6); isamnext and isamprev step (isamnext from
// before the first gives the first). isamfind places it by key values
// (isamkeycount entries; null means "") and gives 2 when the key was found,
// else 3 (on the next greater key, or at the end: isamstate tells).
// isammatch and isamequal move nothing; they test the record the index
// stands on: 1 when its key fields start with (isammatch) or equal (isamequal) the
// values, 0 when not, -1 with isamerr 4 when it stands on none. A tree that
// cannot be read gives isamerr 9.
// REQUIRES (isamnext, isamprev): index an index of db (asserted; the other
// moves check it, isamerr 1 or 2).
int isamfirst(isam_db* db, isam_index* index);
int isamnext(isam_db* db, isam_index* index);
int isamprev(isam_db* db, isam_index* index);
int isamlast(isam_db* db, isam_index* index);
int isamfind(isam_db* db, isam_index* index, const char* const* key_values);
int isammatch(isam_db* db, isam_index* index, const char* const* prefix_values);
int isamequal(isam_db* db, isam_index* index, const char* const* values);
// Mark slots 0 to 2 of an index with keys (another slot or the Physical
// Index: isamerr 6): isamsetmark keeps its place, isamgomark returns there
// (1, or -3 when the marked record has gone).
int isamsetmark(isam_db* db, isam_index* index, int slot);
int isamgomark(isam_db* db, isam_index* index, int slot);
// The record the index stands on: isamread splits it into values_out
// (field_count + 1 entries, pointing into buffer; a record longer than
// buffer_size - 1 bytes is cut), isamreclen gives its length word. Returns
// 1, the index state when it stands on no record (nothing read), or -1
// (isamerr 7 when the data file cannot be read, 9 when the tree cannot).
// REQUIRES: index an index of db (asserted).
int isamread(isam_db* db, isam_index* index, char** values_out, char* buffer, int buffer_size);
int isamreclen(isam_db* db, isam_index* index, int* length);
// Reads the record at an address (a reference of an index key, or an address
// the scan handed over) into buffer, as isamread does: the values point into
// buffer, a record longer than buffer_size - 1 bytes is cut. No index moves.
// 1, or -1 with error 7 when the address holds no record (outside the data,
// on a free chunk) or the file cannot be read.
int isamreadat(isam_db* db, int32_t address, char** values_out, char* buffer, int buffer_size);
// isamreclen, then isamread with a buffer of min(length word, buffer_size)
// bytes, as one operation: the length word and the record are read together.
// The result is isamread's (isamreclen's when that one fails).
int isamreadrecord(isam_db* db, isam_index* index, char** values_out, char* buffer, int buffer_size, int* length);
// Adds a record of the values (field_count entries), its keys in every
// index, as one unit; index (may be null) then stands on it. Returns 1, or
// -1: isamerr 11 when a key is too long (nothing written), or the failed
// unit's cause (the files as before).
int isamadd(isam_db* db, isam_index* index, const char* const* values);
// Deletes the record the index stands on and its keys, as one unit.
// REQUIRES: record_buffer as for
// isamcreateindex. Returns 1, or -1: isamerr 4 when the index stands on no
// record, 9 when its key names no record (a damaged index: nothing freed),
// or the failed unit's cause.
int isamdelete(isam_db* db, isam_index* index, char* record_buffer);
// Before a walk that reads every record of a database opened with
// isamopenread (whose files nobody writes meanwhile): its data file, when it
// is at most ISAM_READ_AHEAD_MAX bytes long, and its index file (up to that
// many bytes) are read at once, in large pieces, and the walk's reads are
// served from memory instead of one system call each. The memory goes when
// the database is closed. Nothing for a database opened for writing.
constexpr size_t ISAM_READ_AHEAD_MAX = 64u << 20;

// The bytes from the data start that a database open for writing keeps in
// memory beside its known index blocks: the first record's first bytes,
// where a note database keeps its header record (length word, Item, Title,
// the count, the case letter and the selected count, rewritten by nearly
// every unit). notes/note_header.h checks that its header lies inside.
constexpr int32_t ISAM_FIRST_RECORD_KEPT = 42;
void isamreadahead(isam_db* db);
// Before a walk along an index of a database opened for writing (under its
// lock, so nobody else writes the index file): the index file's blocks, up
// to ISAM_READ_AHEAD_MAX bytes of them, are read at once in large pieces,
// and the walk's blocks come from memory. The open reads only the blocks it
// needs; this is for a walk that will read most of them. Nothing for a
// database opened with isamopenread.
void isamlearnindex(isam_db* db);

// The scan: every record of the data file in file order, read in large
// blocks. visit gets each record's address and its bytes (length bytes: the
// field values, each followed by a zero byte, as stored; valid only during the
// call) and returns 1 to go on or 0 to stop; free chunks are passed over. It
// must not change the database. 1 when every record was visited, 0 when visit
// stopped the scan, -1 on failure: error 7 when the file cannot be read or is
// damaged (a length word of 0, or a record or free chunk that runs past the
// end of the file); the records before the damage have been visited. The
// indexes and their positions are not touched.
using isam_visit = int (*)(void* context, int32_t address, const char* bytes, int length);
int isamscan(isam_db* db, isam_visit visit, void* context);
// The scan with a test of whole blocks: filter sees each block of the file as
// it is read (its offset, bytes and length; it begins with a length word) and
// returns 0 when no record that lies wholly inside it is wanted: those are
// then passed over without a visit (a search for bytes that the block does
// not hold skips the block). A record reaching past the block's end is seen
// again in the next block.
using isam_window_filter = int (*)(void* context, int32_t offset, const char* bytes, int length);
int isamscanfiltered(isam_db* db, isam_visit visit, isam_window_filter filter, void* context);

// Title order without the tree, for records met by the scan. An index orders
// its records by key under the index's comparison, then by record address
// (signed); isamkeyorder compares two records so: -1, 0 or 1.
// isamrecordkey builds a record's key in an index from its bytes as the scan
// gives them (the index's number byte, then each key field's value and a zero
// byte, as stored in the tree): its length, or -1 (error 11) when it needs
// more than size bytes. Both take an index with keys, not the Physical Index.
int isamrecordkey(isam_db* db, isam_index* index, const char* bytes, int length, uint8_t* key, int size);
int isamkeyorder(isam_index* index, const uint8_t* key_a, int length_a, int32_t address_a, const uint8_t* key_b,
                 int length_b, int32_t address_b);
// The key and address of an index's current record: 1, or -1 (error 4 when
// the index stands on no record, 11 when the key needs more than size bytes,
// 6 for the Physical Index).
int isamcurrentkey(isam_db* db, isam_index* index, uint8_t* key, int size, int* length, int32_t* address);
// Positions an index on the record with this key and address: 1, or -1
// (error 10 when the index holds no such entry; the index then stands where
// that entry would be, as after isamfind).
int isamgoto(isam_db* db, isam_index* index, const uint8_t* key, int length, int32_t address);

// The canonical data and index file names isamopen and isamcreate use for a
// database name; false (isamerr ISAM_BAD_NAME) for a name they refuse. A
// name's extension is replaced by .DB and .IDX (journal .JNL), except that a
// name ending in .HDB keeps it and has .HIX and .HJN: a notebook's history
// (history/history.h) lies beside NAME.DB without touching its files.
bool isamfilenames(const char* name, std::string& data, std::string& index);

// Facts of an open database and of its indexes, for the application.
// REQUIRES: db an open database, index one of its indexes (asserted). Each
// reads a field and nothing else: no file is read, isamerr is left as it is.
// The data file's host descriptor: in-place reads and writes of a few bytes
// (never a length word), and the file's identity.
int isamdatafile(const isam_db* db);
// The offset of the data file's first record (or free chunk): where a walk
// along the length words begins, as isamscan's does.
int32_t isamdatastart(const isam_db* db);
// The index file's host descriptor (its identity, a lock), -1 in
// physical-only mode.
int isamindexfile(const isam_db* db);
// The canonical data file name (as isamfilenames gives it), and the index
// file's, null in physical-only mode (the index file could not be used).
const char* isamdataname(const isam_db* db);
const char* isamindexname(const isam_db* db);
// Changes whenever the record manager writes the data file and differs
// between any two databases opened in one run: an unchanged stamp means the
// records are as they were (in-place writes through isamdatafile apart).
uint64_t isamstamp(const isam_db* db);
// The fields: how many, and the name of field i (0 <= i < count).
int isamfieldcount(const isam_db* db);
const char* isamfieldname(const isam_db* db, int i);
// The database's indexes, the Physical Index among them: the first with
// after null, then the one after `after`; null past the last. The order is
// the record manager's (newest first), not the index numbers'.
isam_index* isamnextindex(isam_db* db, const isam_index* after);
// An index's number (0 for the Physical Index; the first byte of its keys),
// its name, its key fields (how many, and the field number of key k), and
// the state of its cursor: 1 on a record, -2 before the first, -3 after the
// last.
int isamindexnumber(const isam_index* index);
const char* isamindextitle(const isam_index* index);
int isamkeycount(const isam_index* index);
int isamkeyfield(const isam_index* index, int k);
int isamstate(const isam_index* index);
// The B-tree handle of an index with keys (cbtcurrent, cbtwhere: to know a
// record again), null for the Physical Index.
btree_handle* isamhandle(const isam_index* index);
// Whether the index (one with keys) holds the key that values (field_count
// entries) make with the record address: 1 yes, 0 no, -1 when it cannot be
// told (isamerr: 1 or 2 for no open database or index, 6 for the Physical
// Index, 11 for a key too long, 9 when the tree cannot be read). It moves the
// tree's cursor under the index: place the index again before walking it.
int isamholdskey(isam_db* db, isam_index* index, const char* const* values, int32_t address);
