// The user's private folder for jev's working files; see state_folder.h.
#include "platform/state_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/drives.h"
#include "platform/file_trust.h"

namespace {

// The first lookup's answer, a refusal included, is kept here until state_folder_reset, so a later
// change of the environment or of the folder's mode goes unnoticed.
bool g_looked = false;
std::string g_folder;
std::string g_problem;

// Makes the folder at host (and its missing parents) with mode 0700; an
// existing one is left as it is, for the check that follows.
bool make_folders(const std::string& host) {
  // Each prefix that ends before a slash, and at last the whole path, is made in turn: "/home/u"
  // gives "/home", then "/home/u". Starting at 1 skips the empty prefix before the leading slash.
  for (size_t at = 1; at <= host.size(); ++at) {
    if (at < host.size() && host[at] != '/') continue;
    const std::string part = host.substr(0, at);
    // EEXIST says only that the name is taken, perhaps by a plain file; look_up's lstat checks the
    // last one.
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

std::string look_up() {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  std::string host;
  if (xdg != nullptr && xdg[0] == '/') {
    host = std::string(xdg) + "/jev";
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      g_problem = "HOME is not set";
      return "";
    }
    host = std::string(home) + "/.local/state/jev";
  }
  if (!make_folders(host)) {
    g_problem = host + " cannot be made";
    return "";
  }
  // The folder itself, not a link to one: lstat.
  struct stat st;
  if (::lstat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    g_problem = host + " is no folder";
    return "";
  }
  if (st.st_uid != dos_user()) {
    g_problem = host + " is another user's";
    return "";
  }
  // One group or other bit is enough to refuse: 0750 & 077 leaves 050.
  if ((st.st_mode & 077) != 0) {
    g_problem = host + " may be entered by others";
    return "";
  }
  return host;
}

}  // namespace

std::string state_folder() {
  if (!g_looked) {
    g_problem.clear();
    g_folder = look_up();
    g_looked = true;
  }
  return g_folder;
}

const std::string& state_folder_problem() {
  // Called for its effect: the reason is there even when nobody has asked for the folder yet.
  state_folder();
  return g_problem;
}

std::string state_file(const char* db_name, const char* kind) {
  const std::string folder = state_folder();
  if (folder.empty()) return "";
  std::string name = db_name != nullptr ? db_name : "";
  const size_t slash = name.find_last_of("\\/:");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.rfind('.');
  // A dot in first place is no extension: "MEMO.DB" becomes "MEMO", but ".memo" stays whole.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  if (name.empty()) name = "JEV";
  const std::string dos = dos_from_host(folder);
  if (dos.empty()) {
    g_problem = folder + " lies on no drive";
    return "";
  }
  std::string path = dos;
  if (path.back() != '\\') path += '\\';
  return path + name + "-" + std::to_string(static_cast<long>(::getpid())) + "." + kind;
}

void state_folder_reset() {
  g_looked = false;
  g_folder.clear();
  g_problem.clear();
}
