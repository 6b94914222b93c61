// Drive table, per-drive current directories and DOS-to-host path resolution.
// See drives.h for the model. DOS paths are Shift-JIS and Shift-JIS aware: a
// trail byte 0x5C after a lead byte is part of a character, never a
// separator. Each component is converted to the host's charset where it
// meets a host directory, and host names back to Shift-JIS (host_code.h).
#include "platform/drives.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/glyphs.h"
#include "platform/host_code.h"

int dos_error = 0;

namespace {

struct drive_state {
  bool mapped = false;
  std::string root;  // host directory, no trailing '/' except for "/" itself
  std::string cwd;   // DOS form: "\" or "\A\B"
};

struct drive_table {
  bool configured = false;
  drive_state drives[DOS_DRIVES];
  int current = 2;
};

drive_table g;

void ensure_configured() {
  if (!g.configured) drives_configure(nullptr);
}

std::string strip_trailing_slash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Splits the part of a DOS path after its drive into components, honouring
// double-byte characters.
std::vector<std::string> split_components(const char* p) {
  std::vector<std::string> out;
  std::string cur;
  for (size_t i = 0; p[i] != 0; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (sjis_lead(c) && p[i + 1] != 0) {
      cur += p[i];
      cur += p[i + 1];
      ++i;
      continue;
    }
    if (c == '\\' || c == '/') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += p[i];
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Applies "." and ".." to a list of components; ".." at the root stays there.
void push_components(std::vector<std::string>& acc, const std::vector<std::string>& add) {
  for (const auto& c : add) {
    if (c == ".") continue;
    if (c == "..") {
      if (!acc.empty()) acc.pop_back();
      continue;
    }
    acc.push_back(c);
  }
}

// ASCII letters compared without case; both bytes of a double-byte
// character compared exactly (a trail byte may look like a letter).
bool name_iequal(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (sjis_lead(x) && i + 1 < a.size()) {
      if (x != y || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// One component of a DOS path as the host has it.
struct host_component {
  std::string host;  // the host's bytes
  std::string name;  // its Shift-JIS form (the DOS component)
};

// The entry in host directory dir that matches the DOS component c: an
// exact match, else the smallest host name whose Shift-JIS form equals c
// ignoring ASCII case, else c itself in the host's charset. False (dos_error
// set) when c has no host form.
bool match_component(const std::string& dir, const std::string& c, host_component& out) {
  std::string exact;
  if (!host_name_of(c, exact)) {
    dos_error = DOS_ERR_NAME_NO_HOST_FORM;
    return false;
  }
  out.host = exact;
  out.name = c;
  std::string probe = dir == "/" ? "/" + exact : dir + "/" + exact;
  struct stat st;
  if (lstat(probe.c_str(), &st) == 0) return true;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return true;
  bool found = false;
  while (dirent* e = readdir(d)) {
    const std::string host = e->d_name;
    std::string name;
    if (!program_name_of(host, name) || !name_iequal(name, c)) continue;
    if (!found || host < out.host) {
      out.host = host;
      out.name = name;
      found = true;
    }
  }
  closedir(d);
  return true;
}

// The host path of DOS components below a drive root; names, when given,
// receives each component as the host spells it (in Shift-JIS). False with
// dos_error set when a component has no host form.
bool join_host(const std::string& root, const std::vector<std::string>& comps, std::string& h,
               std::vector<std::string>* names) {
  h = root;
  for (const auto& c : comps) {
    host_component m;
    if (!match_component(h, c, m)) return false;
    if (names) names->push_back(m.name);
    h = h == "/" ? "/" + m.host : h + "/" + m.host;
  }
  return true;
}

std::string dos_join(const std::vector<std::string>& comps) {
  if (comps.empty()) return "\\";
  std::string s;
  for (const auto& c : comps) s += "\\" + c;
  return s;
}

// The DOS components of a path on its drive, made absolute against that
// drive's current directory. -1 when the drive letter is not A..Z.
int absolute_components(const char* path, int& drive, std::vector<std::string>& comps) {
  ensure_configured();
  drive = dos_path_drive(path);
  if (drive < 0) return -1;
  const char* rest = path;
  if (path[0] != 0 && path[1] == ':') rest = path + 2;
  comps.clear();
  if (rest[0] != '\\' && rest[0] != '/') {
    push_components(comps, split_components(g.drives[drive].cwd.c_str()));
  }
  push_components(comps, split_components(rest));
  return 1;
}

bool is_directory(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The DOS components of a host path: split at '/' (a byte no host charset
// uses inside a character) and each converted to Shift-JIS, a component
// without a Shift-JIS form holding the stand-in.
std::vector<std::string> host_components(const char* p) {
  std::vector<std::string> out;
  std::string cur;
  for (const char* k = p;; ++k) {
    if (*k == '/' || *k == 0) {
      if (!cur.empty()) {
        std::string name;
        program_name_of(cur, name);
        out.push_back(name);
      }
      cur.clear();
      if (*k == 0) break;
    } else {
      cur += *k;
    }
  }
  return out;
}

// The DOS form of a host directory below a drive root, or "" when it is not
// below that root.
std::string below_root(const std::string& root, const std::string& host) {
  if (root == "/") return host == "/" ? "\\" : dos_join(host_components(host.c_str()));
  if (host == root) return "\\";
  if (host.size() > root.size() && host.compare(0, root.size(), root) == 0 && host[root.size()] == '/')
    return dos_join(host_components(host.c_str() + root.size()));
  return "";
}

// The mapped drive whose root is the longest prefix of a host path, and the
// path's DOS form below that root; -1 when none.
int longest_prefix_drive(const std::string& host, std::string& rel_out) {
  int best = -1;
  size_t best_len = 0;
  for (int i = 0; i < DOS_DRIVES; ++i) {
    if (!g.drives[i].mapped) continue;
    std::string rel = below_root(g.drives[i].root, host);
    if (rel.empty()) continue;
    if (best < 0 || g.drives[i].root.size() > best_len) {
      best = i;
      best_len = g.drives[i].root.size();
      rel_out = rel;
    }
  }
  return best;
}

}  // namespace

int drives_configure(const char* table) {
  std::string text;
  if (table != nullptr) {
    text = table;
  } else {
    const char* env = std::getenv("JEV_DRIVES");
    text = env != nullptr && env[0] != 0 ? env : "C=/";
  }
  drive_state fresh[DOS_DRIVES];
  size_t pos = 0;
  bool any = false;
  while (pos <= text.size()) {
    size_t end = text.find(';', pos);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(pos, end - pos);
    pos = end + 1;
    if (item.empty()) continue;
    if (item.size() < 3 || item[1] != '=') return -1;
    char letter = item[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
    if (letter < 'A' || letter > 'Z') return -1;
    std::string root = strip_trailing_slash(item.substr(2));
    if (root.empty() || root[0] != '/') return -1;
    char real[PATH_MAX];
    if (realpath(root.c_str(), real) != nullptr) root = real;
    drive_state& d = fresh[letter - 'A'];
    d.mapped = true;
    d.root = root;
    d.cwd = "\\";
    any = true;
  }
  if (!any) return -1;
  for (int i = 0; i < DOS_DRIVES; ++i) g.drives[i] = fresh[i];
  g.configured = true;

  // The current drive: the mapped drive whose root is the longest prefix of
  // the host working directory, with that directory current.
  char wd[PATH_MAX];
  int best = -1;
  std::string best_cwd;
  if (getcwd(wd, sizeof wd) != nullptr) best = longest_prefix_drive(wd, best_cwd);
  if (best >= 0) {
    g.current = best;
    g.drives[best].cwd = best_cwd;
  } else {
    g.current = 2;
    if (!g.drives[2].mapped) {
      for (int i = 0; i < DOS_DRIVES; ++i) {
        if (g.drives[i].mapped) {
          g.current = i;
          break;
        }
      }
    }
  }
  return 1;
}

bool drive_mapped(int drive) {
  ensure_configured();
  return drive >= 0 && drive < DOS_DRIVES && g.drives[drive].mapped;
}

std::string drive_host_root(int drive) { return drive_mapped(drive) ? g.drives[drive].root : ""; }

int drive_count() {
  ensure_configured();
  for (int i = DOS_DRIVES - 1; i >= 0; --i)
    if (g.drives[i].mapped) return i + 1;
  return 0;
}

int dos_get_drive() {
  ensure_configured();
  return g.current;
}

int dos_set_drive(int drive) {
  if (!drive_mapped(drive)) {
    dos_error = DOS_ERR_INVALID_DRIVE;
    return -1;
  }
  g.current = drive;
  std::string host;
  std::string p = std::string(1, static_cast<char>('A' + drive)) + ":" + g.drives[drive].cwd;
  if (dos_resolve(p.c_str(), host) == 1 && is_directory(host)) {
    if (chdir(host.c_str()) != 0) {
      // The process directory stays; DOS paths are resolved by the layer.
    }
  }
  return 1;
}

std::string dos_getcwd(int drive) {
  ensure_configured();
  if (drive < 0) drive = g.current;
  return drive_mapped(drive) ? g.drives[drive].cwd : "";
}

int dos_path_drive(const char* path) {
  ensure_configured();
  if (path[0] != 0 && path[1] == ':') {
    char c = path[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c < 'A' || c > 'Z') return -1;
    return c - 'A';
  }
  return g.current;
}

std::string dos_absolute(const char* path) {
  int drive;
  std::vector<std::string> comps;
  if (absolute_components(path, drive, comps) < 0 || !drive_mapped(drive)) {
    dos_error = DOS_ERR_INVALID_DRIVE;
    return "";
  }
  return std::string(1, static_cast<char>('A' + drive)) + ":" + dos_join(comps);
}

int dos_resolve(const char* path, std::string& host) {
  int drive;
  std::vector<std::string> comps;
  if (absolute_components(path, drive, comps) < 0 || !drive_mapped(drive)) {
    dos_error = DOS_ERR_INVALID_DRIVE;
    return -1;
  }
  return join_host(g.drives[drive].root, comps, host, nullptr) ? 1 : -1;
}

int dos_chdir(const char* path) {
  int drive;
  std::vector<std::string> comps;
  if (absolute_components(path, drive, comps) < 0 || !drive_mapped(drive)) {
    dos_error = DOS_ERR_INVALID_DRIVE;
    return -1;
  }
  std::vector<std::string> names;
  std::string host;
  if (!join_host(g.drives[drive].root, comps, host, &names)) return -1;
  if (!is_directory(host)) {
    dos_error = DOS_ERR_PATH_NOT_FOUND;
    return -1;
  }
  g.drives[drive].cwd = dos_join(names);
  if (drive == g.current && chdir(host.c_str()) != 0) {
    dos_error = DOS_ERR_PATH_NOT_FOUND;
    return -1;
  }
  return 1;
}

bool drive_ready(int drive) { return drive_mapped(drive) && is_directory(g.drives[drive].root); }

std::string dos_from_host(const std::string& host) {
  ensure_configured();
  std::string rel;
  int d = longest_prefix_drive(host, rel);
  if (d < 0) return "";
  return std::string(1, static_cast<char>('A' + d)) + ":" + rel;
}
