// Binary files on DOS paths.
//
// Open, create, seek, read, write, close and delete on descriptors. The seek
// position is kept here and transfers use pread/pwrite, so "seek, then read"
// costs one system call. Reads and writes are exact: a short transfer is a
// failure. Every failure returns -1 and sets dos_error (drives.h).
//
// A file operation on a mapped drive whose host directory is missing (a drive
// without media) asks the critical-error handler, as DOS does for an empty
// floppy drive: it answers ignore (the operation fails) or retry; abort never
// returns to the layer.
//
// Fault injection: tests can make the Nth read, write or seek from now fail,
// once or from then on, so every error path above the layer can be exercised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/drives.h"

constexpr int DOS_READ = 0;
constexpr int DOS_WRITE = 1;
constexpr int DOS_READ_WRITE = 2;

constexpr int DOS_SEEK_SET = 0;
constexpr int DOS_SEEK_CUR = 1;
constexpr int DOS_SEEK_END = 2;

// Opens an existing file. Returns the descriptor or -1.
int dos_open(const char* path, int mode);
// Opens an existing file that holds the user's data (a database's files),
// never through a symbolic link someone else planted: a plain file is opened
// without following a link; a symbolic link is followed only when the link
// itself is the user's (dos_user) and the file it leads to is the user's
// too, checked on the link that was followed and on the opened descriptor.
// A directory, a FIFO, a device or a socket is refused without blocking.
// A plain file of another user (a shared database the user may write) and a
// file with a second hard link are opened. DOS_REFUSED (below) for a
// refused name, with DOS_ERR_ACCESS_DENIED; otherwise as dos_open.
int dos_open_own(const char* path, int mode);
// Creates a file, emptying one that exists; open for reading and writing.
int dos_create(const char* path);
// The permission bits a plain create gives a new file: 0666 less the umask.
unsigned dos_create_mode();

// Locks on a whole file, held by the open file description (fcntl OFD locks:
// independent of flock and of the process's own fcntl locks, dropped when the
// descriptor is closed). A write lock needs a descriptor open for writing,
// so only a process that may write a file can hold a writer off.
// Takes or changes the lock without waiting: 1 taken, 0 another open file
// holds a lock in the way, -1 another error.
int dos_try_lock(int fd, bool write);
// 1 when another open file holds a write lock on the descriptor's file (a
// writer is at work), 0 when none does, -1 on an error.
int dos_write_locked(int fd);
// The process that holds a lock on the descriptor's file (found in the
// /proc/PID/fdinfo of the processes the user may look into; never this
// process), or 0 when none is found. The kernel names no process for these
// locks itself.
int dos_lock_holder(int fd);
int dos_close(int fd);
// Moves the position; returns the new position, or -1 (a position below 0, a
// bad descriptor, or an injected fault).
int64_t dos_seek(int fd, int64_t offset, int whence);
// Reads exactly n bytes at the position and advances it: 1, or -1 on a short
// read or an error.
int dos_read_exact(int fd, void* buf, size_t n);
// Reads up to n bytes; returns the count (0 at the end of the file) or -1.
long dos_read(int fd, void* buf, size_t n);
// Writes exactly n bytes at the position and advances it: 1 or -1.
int dos_write_exact(int fd, const void* buf, size_t n);
// The length of an open file, or -1.
int64_t dos_file_length(int fd);
// Forces what was written to a file to the disk: 1 or -1.
int dos_sync(int fd);

// What the opens that examine a name (dos_open_own, dos_open_found,
// dos_open_examined) give when they refuse it: nothing opened, nothing
// written.
constexpr int DOS_REFUSED = -2;

// Creates a file that must not exist yet, for reading and writing, with the
// permission bits mode from the open itself on (exactly mode, whatever the
// umask): never through a symbolic link (a dangling one included), never onto
// an existing file. DOS_ERR_FILE_EXISTS when the name is taken (a file, a
// link, anything), otherwise -1 with dos_error as dos_create.
int dos_create_new(const char* path, unsigned mode);

// Opens an existing file found on disk for reading, to be examined (fstat,
// trust_of_fd) before anything is read: never waiting (O_NONBLOCK: a FIFO or
// a device opens at once, for the caller to refuse), never through a symbolic
// link (DOS_REFUSED, nothing opened), except with own_link one that is the
// user's own (dos_user), whose target the caller then examines. -1 with
// dos_error otherwise (DOS_ERR_FILE_NOT_FOUND when nothing has the name).
int dos_open_found(const char* path, bool own_link);

// Opens an existing file for reading as a file someone else may have put in
// the folder must be opened: never through a symbolic link, never waiting on
// a FIFO or a device. found gets the attributes of what the name itself holds
// (a link not followed). The descriptor when it holds a plain file;
// DOS_REFUSED when it holds anything else (found tells what, and whose);
// -1 with dos_error otherwise (DOS_ERR_FILE_NOT_FOUND: nothing there).
int dos_open_examined(const char* path, struct stat& found);

// Replaces the whole content of a file (creating it when missing) through a
// temporary file in the same folder, forced to disk and renamed over it, so
// that the file is always either the old or the new one. A symbolic link is
// followed only when it is the user's own (every link on the way), and the
// file it leads to is replaced only when that is the user's own plain file:
// the link stays. A link of another user, or another user's file (or no
// plain file) at the end, is refused and nothing changes; a user's link that
// leads nowhere is replaced itself. 1, or -1 with the old file as it was.
int dos_replace_file(const char* path, const void* bytes, size_t n);

// Renames a file to a name that must still be free (renameat2 with
// RENAME_NOREPLACE, or a second name and the first removed where the file
// system cannot): whatever took the name meanwhile is never replaced. 1, or
// -1 with DOS_ERR_FILE_EXISTS when the name is taken.
int dos_rename_new(const char* from, const char* to);

// Deletes a file: 1 or -1.
int dos_delete(const char* path);
// 1 when a plain file exists at the path (no critical-error prompt).
bool dos_file_exists(const char* path);

// The critical-error handler: called with the drive (0 = A) and the DOS error
// code; returns 0 (ignore: the operation fails) or 1 (retry). With no handler
// installed the operation fails.
using dos_critical_handler = int (*)(int drive, int error);
void dos_set_critical_handler(dos_critical_handler handler);
// Checks that the path's drive is mapped and has media, asking the handler
// while it has none. 1, or -1 with dos_error set.
int dos_check_drive(const char* path);

// Held writes. While a descriptor holds its writes, dos_write_exact keeps
// them in memory instead of writing them to the file; reads through the layer
// see them and the file's length includes them. Whoever holds them writes
// them out (dos_held, dos_pwrite_exact) or drops them (dos_unhold). Writes
// to the file (the held ones included) are counted by fault injection only
// when they really go to the file.
void dos_hold(int fd);
bool dos_holding(int fd);
// The held writes: offset -> bytes, ranges neither overlapping nor touching.
const std::map<int64_t, std::string>& dos_held(int fd);
// The file's length when the hold began.
int64_t dos_held_base(int fd);
// Forgets the held writes and stops holding.
void dos_unhold(int fd);
// From now until it is closed, the descriptor's reads and writes of ranges
// ending at or below limit are kept (up to a bound) as what its file holds,
// and a read of a range kept whole is served from there; a hold begins with
// the length known from them. Only for a file no one else writes meanwhile
// (a database under its lock).
void dos_remember(int fd, int64_t limit = INT64_MAX);
// The same for a file read and written in aligned blocks of one size: whole
// blocks are kept, up to max_bytes of them (the oldest given up first).
void dos_remember_blocks(int fd, size_t block_size, size_t max_bytes);
// Learns the file's whole blocks at once, as many as the bound allows, in a
// few large reads: the blocks the process will read or overwrite are then
// known without a transfer each. Nothing when as many blocks as the bound
// allows are known; else the blocks known already are learned again with
// the others (from block 0 up to the bound).
void dos_learn_blocks(int fd);

// A write guard runs once, before the next write or truncation that would
// reach the descriptor's file (held writes do not), and is then cleared; when
// it returns false that write fails (a write fault) and nothing is written.
// A rollback journal uses it to void itself only when the files are about
// to change outside a unit, instead of after every unit.
using dos_write_guard = bool (*)(void* context);
void dos_set_write_guard(int fd, dos_write_guard guard, void* context);
void dos_clear_write_guard(int fd);

// Transfers at an absolute offset that leave the position alone and bypass
// a hold: 1, or -1 on a short transfer or an error (dos_error set; the host's
// errno is kept in dos_host_errno).
int dos_pread_exact(int fd, int64_t offset, void* buf, size_t n);
int dos_pwrite_exact(int fd, int64_t offset, const void* buf, size_t n);
// Cuts or extends the file to the length: 1 or -1.
int dos_truncate(int fd, int64_t length);
// Forces the file's data (and its length) to the disk, without the other
// attributes: 1 or -1.
int dos_data_sync(int fd);
// Forces the directory entry of a host path (its folder) to the disk.
int dos_sync_folder_of(const char* path);
// The host's errno of the last failed transfer (a read, a write, a cut, a
// sync) or of a failed dos_create_new; a failed open leaves it alone (a
// name looked for and not there is no failure). Whoever reports a failure
// takes it and sets it back to 0.
extern int dos_host_errno;
// The first offset at or after offset where the file may hold data other
// than zero bytes: the end of a hole of a sparse file (the file length when
// only a hole follows), else offset itself (also for a file whose writes are
// held, or a file system that cannot tell).
int64_t dos_next_data(int fd, int64_t offset);

// Fault injection. kinds is a mask of the operations counted.
constexpr int DOS_FAULT_READ = 1;
constexpr int DOS_FAULT_WRITE = 2;
constexpr int DOS_FAULT_SEEK = 4;
constexpr int DOS_FAULT_ANY = 7;
// Mode bit: a failing write writes the first half of its bytes first.
constexpr int DOS_FAULT_SHORT = 8;
// Counts the forcing of file data to the disk (dos_data_sync); not part of
// DOS_FAULT_ANY.
constexpr int DOS_FAULT_SYNC = 16;
// The nth counted operation from now (n >= 1) fails; with persistent, every
// counted operation after it fails too, and no truncation, sync or delete
// reaches a file any more either (as after the process was killed).
void dos_fault_set(int kinds, long n, bool persistent = false);
void dos_fault_clear();
// How many operations the current switch has failed.
long dos_fault_hits();
// Whether a switch is set (dos_fault_set, not yet cleared).
bool dos_fault_armed();

// Write recording, for tests that rebuild what a power loss can leave on the
// disk: from dos_record_start until dos_record_stop, every write (held
// writes only when they really go out), truncation and force (dos_data_sync,
// dos_sync) that reaches a file is logged in order, with the file's host path
// as the process had it open.
constexpr int DOS_RECORD_WRITE = 1;
constexpr int DOS_RECORD_TRUNCATE = 2;
constexpr int DOS_RECORD_SYNC = 3;
struct dos_recorded {
  std::string file;  // host path
  int op;            // DOS_RECORD_*
  int64_t offset;    // of a write
  std::string bytes; // of a write
  int64_t length;    // of a truncation
};
void dos_record_start();
// The log so far, and recording goes on.
const std::vector<dos_recorded>& dos_record_log();
// Ends recording; the log is handed over and forgotten.
std::vector<dos_recorded> dos_record_stop();
