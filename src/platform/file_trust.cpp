// Trust in files found on disk: plain, the user's own, one name, not
// writable by others.
#include "platform/file_trust.h"

#include <unistd.h>

#include <string>

#include "platform/drives.h"

namespace {

// A separate flag, because every uid, 0 included, is a user that can be pretended.
bool g_pretending = false;
uid_t g_pretend = 0;

}  // namespace

uid_t dos_user() { return g_pretending ? g_pretend : ::geteuid(); }

void dos_pretend_user(uid_t uid) {
  g_pretending = true;
  g_pretend = uid;
}

void dos_stop_pretending() { g_pretending = false; }

// The first failing check decides: another user's file with two links gives TRUST_OTHER_OWNER, not
// TRUST_LINKED.
file_trust trust_of(const struct stat& st, bool single_name, bool private_write) {
  if (!S_ISREG(st.st_mode)) return TRUST_NOT_REGULAR;
  if (st.st_uid != dos_user()) return TRUST_OTHER_OWNER;
  if (single_name && st.st_nlink > 1) return TRUST_LINKED;
  // Mode 0664 is refused here and 0644 passes; read permission for others does not matter.
  if (private_write && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return TRUST_WRITABLE;
  return TRUST_OK;
}

file_trust trust_of_fd(int fd, bool single_name, bool private_write) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return TRUST_NOT_REGULAR;
  return trust_of(st, single_name, private_write);
}

bool trust_of_name(const char* dos_path, bool single_name, bool private_write, file_trust* why) {
  std::string host;
  struct stat st;
  // On false, why is left unset, so test the result before reading it. lstat keeps a link visible
  // as a link, which trust_of alone would report as TRUST_NOT_REGULAR.
  if (dos_resolve(dos_path, host) < 0 || ::lstat(host.c_str(), &st) != 0) return false;
  *why = S_ISLNK(st.st_mode) ? TRUST_SYMLINK : trust_of(st, single_name, private_write);
  return true;
}
