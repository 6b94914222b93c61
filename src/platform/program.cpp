// Finding the directory of the program file, as DOS finds a command: the
// current directory first, then each PATH entry in order (an empty entry is
// the current directory). The directory found is resolved through symbolic
// links and given as a DOS path on the mapped drive that holds it.
#include "platform/program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/drives.h"

namespace {

bool is_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string as_dos_dir(const std::string& host_dir) {
  char real[PATH_MAX];
  std::string dir = realpath(host_dir.c_str(), real) != nullptr ? std::string(real) : host_dir;
  std::string dos = dos_from_host(dir);
  if (dos.empty()) return "";
  if (dos.back() != '\\') dos += '\\';
  return dos;
}

}  // namespace

std::string program_directory() {
  char wd[PATH_MAX];
  if (getcwd(wd, sizeof wd) != nullptr && is_file(std::string(wd) + "/" + PROGRAM_FILE)) return as_dos_dir(wd);
  const char* path = std::getenv("PATH");
  if (path == nullptr) return "";
  std::string p = path;
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string dir = p.substr(start, end - start);
    if (dir.empty()) dir = ".";
    if (is_file(dir + "/" + PROGRAM_FILE)) return as_dos_dir(dir);
    start = end + 1;
  }
  return "";
}
