// Host file identity by device and inode.
#include "platform/file_id.h"

#include <sys/stat.h>

#include <string>

#include "platform/drives.h"

namespace {

// Reduces DOS paths, host paths and descriptors to a device and inode pair for same_file to
// compare; a failed lookup gives a default, invalid identity.
host_file_id from_stat(const struct stat& st) {
  host_file_id id;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.valid = true;
  return id;
}

}  // namespace

host_file_id file_id_of_host_path(const char* host_path) {
  struct stat st;
  if (host_path == nullptr || ::stat(host_path, &st) != 0) return {};
  return from_stat(st);
}

host_file_id file_id_of_path(const char* dos_path) {
  if (dos_path == nullptr) return {};
  int saved = dos_error;  // a name that does not resolve is simply no file
  std::string host;
  int rc = dos_resolve(dos_path, host);
  // Restored before rc is tested, so success and failure both keep the caller's earlier error.
  dos_error = saved;
  if (rc < 0) return {};
  return file_id_of_host_path(host.c_str());
}

host_file_id file_id_of_fd(int fd) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return {};
  return from_stat(st);
}

bool same_file(const host_file_id& a, const host_file_id& b) {
  // Without the valid tests two missing files would match, both holding 0 and 0.
  return a.valid && b.valid && a.dev == b.dev && a.ino == b.ino;
}
