// Making a new database with its fields and indexes, for the commands that
// build one from what they read (load from a dump, salvage from a damaged
// database).
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "platform/files.h"
#include "storage/isam/isam.h"

// " (PID 1234)" after "in use by another process" when the record
// manager found the process that holds the database, else nothing.
inline std::string holder_text() {
  return isam_in_use_pid > 0 ? " (PID " + std::to_string(isam_in_use_pid) + ")" : std::string();
}

// The permission bits of a database's data file, for a database made from
// it; -1 (a plain create's) when it cannot be opened.
inline int source_mode(const std::string& data_file) {
  const int fd = dos_open_own(data_file.c_str(), DOS_READ);
  struct stat st;
  const int mode = fd >= 0 && ::fstat(fd, &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  if (fd >= 0) dos_close(fd);
  return mode;
}

// When a file of the database name is there already (either name, as a
// file, a link, a dangling link, anything): a message naming it, and true.
// A new database is never made over one.
inline bool database_name_taken(const char* name, const char* command) {
  std::string data, index;
  if (!isamfilenames(name, data, index)) return false;
  for (const std::string* file : {&data, &index}) {
    std::string host;
    struct stat st;
    if (dos_resolve(file->c_str(), host) >= 0 && ::lstat(host.c_str(), &st) == 0) {
      std::fprintf(stderr, "jevdb: %s: %s exists already; %s makes a new database\n", name, host.c_str(), command);
      return true;
    }
  }
  return false;
}

// Creates the database name with the fields, then each index (anything with
// a name and a vector of key field names), in order, so that they get their
// numbers in that order; all compare with compare. The open database, with
// status 0, or 1 after fail's message when an index could not be made;
// nullptr, after the message, when the database could not be created. Both
// files get the permission bits mode from their creation on.
template <class Index>
isam_db* make_database(const char* name, const std::vector<std::string>& fields, const std::vector<Index>& indexes,
                       btree_compare compare, int (*fail)(const std::string& what), int& status, int mode) {
  status = 0;
  std::vector<const char*> field_names;
  for (const auto& f : fields) field_names.push_back(f.c_str());
  field_names.push_back(nullptr);
  isam_db* db = isamcreate(name, 512, field_names.data(), compare, mode);
  if (db == nullptr) {
    status = isam_name_taken != 0 && database_name_taken(name, "it") ? 1 : fail(std::string("cannot create ") + name);
    return nullptr;
  }
  std::vector<char> buffer(32768);
  for (const auto& ix : indexes) {
    std::vector<const char*> keys;
    for (const auto& k : ix.keys) keys.push_back(k.c_str());
    keys.push_back(nullptr);
    if (isamcreateindex(db, ix.name.c_str(), keys.data(), buffer.data(), compare) != 1) {
      status = fail("cannot create index " + ix.name);
      break;
    }
  }
  return db;
}

// A new database NEW that load and salvage build: under a temporary name
// beside it (".NEW.JEV-TMP.DB" and ".IDX" in NEW's folder: hidden, and no
// name a user gives a database), forced to the disk and only then renamed into place,
// so that NEW is either not there or whole, whenever the run ends.
struct new_database {
  std::string name;      // NEW as the user gave it
  std::string temp;      // the database name it is built under
  std::string data;      // NEW's data and index files
  std::string index;
  std::string temp_files[3];  // the temporary data, index and journal files
};

// Names NEW's files and the temporary ones, refuses a NEW whose files are
// there already, and removes the temporary files a killed run of load or
// salvage left (only the user's own plain files, each of one name, that no
// running jevdb holds). 0, or 1 after a message.
int new_database_start(const char* name, const char* command, new_database& n, int (*fail)(const std::string& what));
// Puts the temporary files in place, the index file first: a database is
// opened through its data file, so NEW exists only from the second rename
// on, with its index beside it (a data file alone would open without its
// indexes). Neither rename replaces a file that took the name meanwhile.
// Then the folder, with the new names, is forced to the disk. 0, or 1 after
// a message (the temporary files removed, NEW not made).
int new_database_finish(const new_database& n, const char* command);
// Removes the temporary files of a run that failed, and says NEW was not made.
void new_database_drop(const new_database& n);

