// The temporary files through which load and salvage make a new database.
#include "utils/jevdb/make_db.h"

#include <cstdio>
#include <string>

#include "platform/file_trust.h"
#include "platform/files.h"
#include "platform/glyphs.h"
#include "storage/isam/isam.h"

namespace {

// The last separator of a canonical name ("C:\DIR\NOTES.DB"): a trail byte
// 0x5C is none.
size_t folder_end(const std::string& s) {
  size_t from = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (sjis_lead(c) && i + 1 < s.size()) ++i;
    else if (c == '\\' || c == ':') from = i + 1;
  }
  return from;
}

std::string host_name(const std::string& dos) {
  std::string host;
  return dos_resolve(dos.c_str(), host) >= 0 ? host : dos;
}

// A temporary file of a killed run: removed when it is the user's own plain
// file of one name and no process holds it as a database it is making. 0,
// or 1 after a message.
int remove_leftover(const new_database& n, const std::string& file, bool data_file) {
  file_trust why = TRUST_OK;
  if (!trust_of_name(file.c_str(), true, false, &why)) return 0;  // not there
  if (why != TRUST_OK) {
    std::fprintf(stderr, "jevdb: %s: %s is there and is no temporary file of yours; remove it yourself\n",
                 n.name.c_str(), host_name(file).c_str());
    return 1;
  }
  if (data_file) {
    const int fd = dos_open_own(file.c_str(), DOS_READ);
    const int locked = fd >= 0 ? dos_write_locked(fd) : 0;
    if (fd >= 0) dos_close(fd);
    if (locked == 1) {
      std::fprintf(stderr, "jevdb: %s: being made by another process (%s)\n", n.name.c_str(),
                   host_name(file).c_str());
      return 1;
    }
  }
  if (dos_delete(file.c_str()) < 0) {
    std::fprintf(stderr, "jevdb: %s: %s, left by a run that did not finish, cannot be removed\n", n.name.c_str(),
                 host_name(file).c_str());
    return 1;
  }
  return 0;
}

void say_taken(const new_database& n, const std::string& file, const char* command) {
  std::fprintf(stderr, "jevdb: %s: %s exists already; %s makes a new database\n", n.name.c_str(),
               host_name(file).c_str(), command);
}

}  // namespace

int new_database_start(const char* name, const char* command, new_database& n, int (*fail)(const std::string& what)) {
  n.name = name;
  if (!isamfilenames(name, n.data, n.index))
    return fail(std::string("cannot create ") + name);
  if (database_name_taken(name, command)) return 1;
  const size_t folder = folder_end(n.data);
  std::string base = n.data.substr(folder);
  base.resize(base.size() - 3);  // without ".DB"
  n.temp = n.data.substr(0, folder) + "." + base + ".JEV-TMP.DB";
  if (!isamfilenames(n.temp.c_str(), n.temp_files[0], n.temp_files[1]))
    return fail(std::string("cannot create ") + name);
  n.temp_files[2] = n.temp_files[0].substr(0, n.temp_files[0].size() - 3) + ".JNL";
  for (int i = 0; i < 3; ++i)
    if (remove_leftover(n, n.temp_files[i], i == 0) != 0) return 1;
  return 0;
}

void new_database_drop(const new_database& n) {
  for (const std::string& file : n.temp_files) dos_delete(file.c_str());
  dos_sync_folder_of(n.data.c_str());
  std::fprintf(stderr, "jevdb: %s not made\n", n.name.c_str());
}

int new_database_finish(const new_database& n, const char* command) {
  if (dos_rename_new(n.temp_files[1].c_str(), n.index.c_str()) < 0) {
    if (dos_error == DOS_ERR_FILE_EXISTS) say_taken(n, n.index, command);
    else std::fprintf(stderr, "jevdb: %s: %s cannot be made\n", n.name.c_str(), host_name(n.index).c_str());
    new_database_drop(n);
    return 1;
  }
  if (dos_rename_new(n.temp_files[0].c_str(), n.data.c_str()) < 0) {
    if (dos_error == DOS_ERR_FILE_EXISTS) say_taken(n, n.data, command);
    else std::fprintf(stderr, "jevdb: %s: %s cannot be made\n", n.name.c_str(), host_name(n.data).c_str());
    // The index file goes back to its temporary name, and with it.
    if (dos_rename_new(n.index.c_str(), n.temp_files[1].c_str()) < 0)
      std::fprintf(stderr, "jevdb: %s: %s is left alone, without its data file\n", n.name.c_str(),
                   host_name(n.index).c_str());
    new_database_drop(n);
    return 1;
  }
  if (dos_sync_folder_of(n.data.c_str()) < 0) {
    std::fprintf(stderr, "jevdb: %s: made, but its folder cannot be forced to the disk\n", n.name.c_str());
    return 1;
  }
  return 0;
}
