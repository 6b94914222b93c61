// Canonical data and index file names.
//
// From the name a caller gives: drive (its own or the current one), directory
// made absolute against that drive's current directory (only leading "." and
// ".." parts resolved), base name and extension of any length, ASCII letters
// upper-cased (never the trail byte of a double-byte character), then the
// extension set to .DB or .IDX (.HDB and .HIX for a name whose extension is
// .HDB: a notebook's history, whose files never meet the notebook's own). Two names denote the same database when their
// canonical data file names are equal byte for byte. The one length limit is
// the whole canonical name's, ISAM_NAME_MAX (the host's names are as long as
// that; DOS's 8 + 3 and 64-byte directories do not apply). Separators are
// found Shift-JIS aware: a trail byte 0x5C is no separator.
#include <string>

#include "platform/drives.h"
#include "platform/glyphs.h"
#include "storage/isam/isam_internal.h"

namespace {

constexpr size_t NAME_MAX_BYTES = ISAM_NAME_MAX;

// Position of the last single-byte c in s at or after from, or npos.
size_t last_of(const std::string& s, char c, size_t from = 0) {
  size_t found = std::string::npos;
  for (size_t i = from; i < s.size(); ++i) {
    if (sjis_lead(static_cast<uint8_t>(s[i])) && i + 1 < s.size()) {
      ++i;
      continue;
    }
    if (s[i] == c) found = i;
  }
  return found;
}

void upper_ascii(std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (sjis_lead(c) && i + 1 < s.size()) {
      ++i;
      continue;
    }
    if (c >= 'a' && c <= 'z') s[i] = static_cast<char>(c - 32);
  }
}

bool starts_with(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

int canonical(const char* given, std::string& out) {
  std::string name = given;
  for (char& c : name)
    if (c == '/') c = '\\';

  // Drive.
  std::string drive;
  std::string rest;
  size_t colon = name.find(':');
  if (colon != std::string::npos) {
    if (colon != 1) return ISAM_NAME_BAD;
    drive = name.substr(0, 2);
    rest = name.substr(2);
  } else {
    drive = std::string(1, static_cast<char>('A' + dos_get_drive())) + ":";
    rest = name;
  }

  // Directory and last component.
  size_t slash = last_of(rest, '\\');
  std::string dir = slash == std::string::npos ? "" : rest.substr(0, slash + 1);
  std::string last = slash == std::string::npos ? rest : rest.substr(slash + 1);
  if (last == "." || last == "..") {
    dir += last;
    last.clear();
  }
  if (dir.size() > NAME_MAX_BYTES) return ISAM_NAME_TOO_LONG;
  if (!starts_with(dir, "\\")) {
    char letter = drive[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
    if (letter < 'A' || letter > 'Z' || !drive_mapped(letter - 'A')) return ISAM_NAME_BAD;
    std::string base = dos_getcwd(letter - 'A');
    if (base != "\\") base += "\\";
    while (starts_with(dir, ".\\")) dir.erase(0, 2);
    while (starts_with(dir, "..\\")) {
      if (base == "\\") return ISAM_NAME_BAD;
      dir.erase(0, 3);
      base.pop_back();  // the trailing separator
      size_t up = last_of(base, '\\');
      base.erase(up + 1);
    }
    dir = base + dir;
  }
  if (dir.size() > NAME_MAX_BYTES) return ISAM_NAME_TOO_LONG;

  // Base name and extension of the last component.
  size_t dot = last_of(last, '.');
  std::string base_name = dot == std::string::npos ? last : last.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : last.substr(dot);
  if (ext == ".") ext.clear();

  upper_ascii(drive);
  upper_ascii(dir);
  upper_ascii(base_name);
  upper_ascii(ext);
  out = drive + dir + base_name + ext;
  return out.size() <= NAME_MAX_BYTES ? ISAM_NAME_FITS : ISAM_NAME_TOO_LONG;
}

// Replaces the extension of the last component, or appends one.
std::string with_extension(const std::string& name, const char* ext) {
  size_t slash = last_of(name, '\\');
  size_t from = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = last_of(name, '.', from);
  if (dot == std::string::npos) return name + ext;
  return name.substr(0, dot) + ext;
}

bool make_name(const char* name, const char* ext, std::string& out) {
  std::string c;
  if (canonical(name, c) != ISAM_NAME_FITS) {
    isamerr = ISAM_BAD_NAME;
    return false;
  }
  out = with_extension(c, isam_family_extension(c, ext));
  return true;
}

}  // namespace

const char* isam_family_extension(const std::string& name, const char* ext) {
  const size_t n = name.size();
  const bool history = n >= 4 && name.compare(n - 4, 4, ".HDB") == 0;
  if (!history) return ext;
  const std::string e = ext;
  return e == ".DB" ? ".HDB" : e == ".IDX" ? ".HIX" : e == ".JNL" ? ".HJN" : ext;
}

bool isam_data_file_name(const char* name, std::string& out) { return make_name(name, ".DB", out); }

bool isam_index_file_name(const char* name, std::string& out) { return make_name(name, ".IDX", out); }

int isamnamecheck(const char* name) {
  std::string c;
  return canonical(name, c);
}

bool isamfilenames(const char* name, std::string& data, std::string& index) {
  return make_name(name, ".DB", data) && make_name(name, ".IDX", index);
}
