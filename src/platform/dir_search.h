// Directory search on DOS paths: find first / find next.
//
// A search pattern is a DOS path whose last component may hold the DOS
// wildcards: "C:\WORK\*.DB", "*.", "SUB\MEMO?.*". The directory part goes
// through the drive table (drives.h); the last component is matched against
// the host's names in Shift-JIS, ignoring ASCII case, and the names come back
// in Shift-JIS as the host spells them (a host character without a
// Shift-JIS form as NAME_STAND_IN, host_code.h; such a name cannot be opened).
//
// Matching follows DOS: a name and a pattern are each split at their last
// dot into a base and an extension (no dot: an empty extension; "." and ".."
// are bases without extension), and base and extension are matched on their
// own. "*" stands for any run of characters, "?" for any one character or
// for nothing at the end of its part. So "*.DB" matches "memo.db" but not
// "memo.dbf", "*." matches only names without an extension, "*.*" matches
// every name. Host names that begin with a dot are hidden and never found.
//
// Attributes: 0 finds plain files only; DOS_ATTR_DIRECTORY finds plain files
// and directories (the caller tells them apart by the attribute found). A
// directory other than a drive's root yields "." and ".." first, as DOS
// gives them; the other names follow in ascending order (ignoring ASCII
// case), so a listing does not depend on the host's directory order.
//
// The search is taken whole at find first; find next hands out the rest.
// A drive without media asks the critical-error handler (files.h) first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint8_t DOS_ATTR_READ_ONLY = 0x01;
constexpr uint8_t DOS_ATTR_DIRECTORY = 0x10;
constexpr uint8_t DOS_ATTR_ARCHIVE = 0x20;

// No (further) entry matches.
constexpr int DOS_ERR_NO_MORE_FILES = 18;

// One entry as find first / find next report it.
struct dos_find_entry {
  uint8_t attribute;  // DOS_ATTR_DIRECTORY, or DOS_ATTR_ARCHIVE (| READ_ONLY)
  uint16_t time;      // DOS packed time and date of the last change
  uint16_t date;
  uint32_t size;      // bytes, capped at 0xFFFFFFFF; 0 for a directory
  std::string name;   // as the host spells it, in Shift-JIS
};

// The work record of one search: the entry found last, and what is left.
struct dos_find_record {
  dos_find_entry found;
  std::vector<dos_find_entry> rest;  // in reverse order, the next at the back
};

// Starts a search. 1 with the first match in record.found, or -1 with
// dos_error set: DOS_ERR_NO_MORE_FILES (nothing matches),
// DOS_ERR_PATH_NOT_FOUND (no such directory), DOS_ERR_INVALID_DRIVE,
// DOS_ERR_NOT_READY (no media and the handler said ignore).
int dos_find_first(const char* pattern, int attributes, dos_find_record& record);
// The next match: 1, or -1 with dos_error = DOS_ERR_NO_MORE_FILES.
int dos_find_next(dos_find_record& record);

// 1 when a name matches a DOS wildcard pattern (no directory part), as the
// search matches it.
bool dos_wildcard_match(const char* pattern, const char* name);
