// Drives and DOS paths on the host.
//
// The program speaks DOS paths (C:\WORK\NOTES.DB, relative names, / or \). A
// drive table maps drive letters to host directories; by default C: is the
// host root "/". The environment variable JEV_DRIVES overrides it, e.g.
// "A=/media/floppy;C=/;D=/mnt/data". A letter without a mapping is an invalid
// drive; a mapped drive whose host directory is missing is a drive without
// media (file operations on it ask the critical-error hook, see files.h).
//
// Each drive has its own current directory, kept as a DOS path without the
// drive ("\" or "\WORK\SUB"). The current drive starts as the mapped drive
// whose host directory is the longest prefix of the host working directory,
// with that directory current; every other drive starts at its root.
//
// Drives are numbered 0 = A: ... 25 = Z:.
#pragma once

#include <string>

constexpr int DOS_DRIVES = 26;

// DOS error codes the host layer reports (dos_error, below).
constexpr int DOS_ERR_FILE_NOT_FOUND = 2;
constexpr int DOS_ERR_PATH_NOT_FOUND = 3;
constexpr int DOS_ERR_TOO_MANY_OPEN = 4;
constexpr int DOS_ERR_ACCESS_DENIED = 5;
constexpr int DOS_ERR_BAD_HANDLE = 6;
constexpr int DOS_ERR_INVALID_DRIVE = 15;
constexpr int DOS_ERR_NOT_READY = 21;
constexpr int DOS_ERR_SEEK = 25;
constexpr int DOS_ERR_WRITE_FAULT = 29;
constexpr int DOS_ERR_READ_FAULT = 30;
constexpr int DOS_ERR_FILE_EXISTS = 80;
// A name holds a character the host's charset cannot spell (host_code.h).
constexpr int DOS_ERR_NAME_NO_HOST_FORM = 123;

// The code of the last failing host-layer operation.
extern int dos_error;

// Sets the drive table from a JEV_DRIVES-style text and resets every current
// directory (the rule above). Returns 1, or -1 when the text is malformed
// (nothing changed then). A null text means the environment's JEV_DRIVES, or
// "C=/" when it is unset.
int drives_configure(const char* table);

// 1 when the drive has a mapping.
bool drive_mapped(int drive);
// The host directory of a mapped drive ("" otherwise).
std::string drive_host_root(int drive);
// The number of block devices: the number of the highest mapped drive plus 1
// (C: gives 3).
int drive_count();

int dos_get_drive();
// Makes a mapped drive current; -1 (DOS_ERR_INVALID_DRIVE) otherwise.
int dos_set_drive(int drive);
// The current directory of a drive as "\" or "\DIR\SUB" (no drive letter, no
// trailing separator); drive -1 means the current drive. Empty for an
// unmapped drive.
std::string dos_getcwd(int drive = -1);
// Changes the current directory of the path's drive. The directory must exist
// on the host. When that drive is the current drive the process's working
// directory follows. 1 or -1 (dos_error set).
int dos_chdir(const char* path);

// The drive a DOS path names: its letter, else the current drive. -1 for a
// letter outside A..Z.
int dos_path_drive(const char* path);

// A DOS path made absolute on its drive: "C:\WORK\NOTES.DB". Separators become
// "\", "." and ".." are resolved (".." at the root stays at the root), the
// letters are kept as written. Returns "" with dos_error set for an invalid
// drive.
std::string dos_absolute(const char* path);

// Resolves a DOS path to a host path: absolute on its drive, then each
// component converted to the host's charset and matched against the host
// directory case-insensitively (an exact match wins); components that do not
// exist are kept as written. Returns 1, or -1 with dos_error set (invalid
// drive, DOS_ERR_NAME_NO_HOST_FORM). Does not check for media.
int dos_resolve(const char* path, std::string& host);

// The DOS path (Shift-JIS) of a host path: on the mapped drive whose host
// directory is the longest prefix of it. "" when no drive holds it.
std::string dos_from_host(const std::string& host);

// 1 when the drive's host directory exists (the drive has media).
bool drive_ready(int drive);
