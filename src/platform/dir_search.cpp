// Directory search: the host directory is read once at find first, filtered
// by the pattern and the attributes, sorted, and handed out one entry a call.
#include "platform/dir_search.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/host_code.h"

namespace {

unsigned char fold(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

// One part (base or extension): "*" any run, "?" any one character or
// nothing at the end of the part.
bool match_part(const char* p, const char* pe, const char* n, const char* ne) {
  while (p < pe) {
    if (*p == '*') {
      for (const char* k = n; k <= ne; ++k)
        if (match_part(p + 1, pe, k, ne)) return true;
      return false;
    }
    if (n == ne) {
      for (; p < pe; ++p)
        if (*p != '?' && *p != '*') return false;
      return true;
    }
    if (*p != '?' && fold(static_cast<unsigned char>(*p)) != fold(static_cast<unsigned char>(*n))) return false;
    ++p;
    ++n;
  }
  return n == ne;
}

// Where the extension of a name starts (its last dot), or its end.
const char* extension_of(const char* s, const char* end) {
  if (std::strcmp(s, ".") == 0 || std::strcmp(s, "..") == 0) return end;
  const char* dot = nullptr;
  for (const char* k = s; k < end; ++k)
    if (*k == '.') dot = k;
  return dot != nullptr ? dot : end;
}

bool less_name(const dos_find_entry& a, const dos_find_entry& b) {
  const size_t n = std::min(a.name.size(), b.name.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = fold(static_cast<unsigned char>(a.name[i]));
    unsigned char y = fold(static_cast<unsigned char>(b.name[i]));
    if (x != y) return x < y;
  }
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  return a.name < b.name;
}

void stamp(time_t t, dos_find_entry& e) {
  struct tm tm;
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900 - 1980;
  if (year < 0) year = 0;
  if (year > 127) year = 127;
  e.time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  e.date = static_cast<uint16_t>((year << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

// The entry of a host file, or false when it is neither a plain file nor a
// directory (devices, sockets, dangling links).
bool entry_of(const std::string& host, const std::string& name, dos_find_entry& e) {
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return false;
  e.name = name;
  stamp(st.st_mtim.tv_sec, e);
  if (S_ISDIR(st.st_mode)) {
    e.attribute = DOS_ATTR_DIRECTORY;
    e.size = 0;
    return true;
  }
  if (!S_ISREG(st.st_mode)) return false;
  e.attribute = DOS_ATTR_ARCHIVE;
  if (access(host.c_str(), W_OK) != 0) e.attribute |= DOS_ATTR_READ_ONLY;
  e.size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
  return true;
}

bool wanted(const dos_find_entry& e, int attributes) {
  return (e.attribute & DOS_ATTR_DIRECTORY) == 0 || (attributes & DOS_ATTR_DIRECTORY) != 0;
}

}  // namespace

bool dos_wildcard_match(const char* pattern, const char* name) {
  const char* pend = pattern + std::strlen(pattern);
  const char* nend = name + std::strlen(name);
  const char* pdot = extension_of(pattern, pend);
  const char* ndot = extension_of(name, nend);
  if (!match_part(pattern, pdot, name, ndot)) return false;
  // Extensions without their dots; a pattern without a dot wants none.
  const char* pe = pdot < pend ? pdot + 1 : pend;
  const char* ne = ndot < nend ? ndot + 1 : nend;
  return match_part(pe, pend, ne, nend);
}

int dos_find_first(const char* pattern, int attributes, dos_find_record& record) {
  record.rest.clear();
  record.found = {};
  if (dos_check_drive(pattern) < 0) return -1;
  // The directory part: everything up to the last separator (or the drive).
  const char* last = pattern;
  if (pattern[0] != 0 && pattern[1] == ':') last = pattern + 2;
  for (const char* k = last; *k != 0; ++k)
    if (*k == '\\' || *k == '/') last = k + 1;
  std::string dir(pattern, static_cast<size_t>(last - pattern));
  const char* mask = last;
  if (dir.empty() || dir.back() == ':') dir += ".";
  std::string host;
  if (dos_resolve(dir.c_str(), host) < 0) return -1;
  DIR* d = opendir(host.c_str());
  if (d == nullptr) {
    dos_error = DOS_ERR_PATH_NOT_FOUND;
    return -1;
  }
  std::vector<dos_find_entry> found;
  while (dirent* de = readdir(d)) {
    if (de->d_name[0] == '.') continue;
    // The program sees the name in Shift-JIS (a stand-in for a character
    // without a Shift-JIS form); the host file is reached by its own bytes.
    std::string name;
    program_name_of(de->d_name, name);
    if (!dos_wildcard_match(mask, name.c_str())) continue;
    dos_find_entry e;
    if (entry_of(host + "/" + de->d_name, name, e) && wanted(e, attributes)) found.push_back(std::move(e));
  }
  closedir(d);
  std::sort(found.begin(), found.end(), less_name);
  // A directory below the root begins with "." and "..".
  const std::string absolute = dos_absolute(dir.c_str());
  const bool root = absolute.size() <= 3;
  if (!root && (attributes & DOS_ATTR_DIRECTORY) != 0) {
    const char* dots[] = {"..", "."};
    for (const char* name : dots) {
      dos_find_entry e;
      if (dos_wildcard_match(mask, name) && entry_of(host, name, e)) found.insert(found.begin(), e);
    }
  }
  if (found.empty()) {
    dos_error = DOS_ERR_NO_MORE_FILES;
    return -1;
  }
  record.rest.assign(found.rbegin(), found.rend());
  return dos_find_next(record);
}

int dos_find_next(dos_find_record& record) {
  if (record.rest.empty()) {
    dos_error = DOS_ERR_NO_MORE_FILES;
    return -1;
  }
  record.found = std::move(record.rest.back());
  record.rest.pop_back();
  return 1;
}
