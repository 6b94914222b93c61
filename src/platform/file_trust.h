// Whether a file found on disk may be trusted with what the program is about
// to do with it: apply it, run a line of it, write through it.
//
// A file another local user planted in a shared folder (or that came out of
// an archive) must never make the program write, run or read anything its
// user did not ask for. The checks are the ones git makes of a repository and
// ssh of its keys: the file is a plain file, it is the user's own, it has one
// name, and, where its content decides what runs, nobody else can write it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

enum file_trust {
  TRUST_OK = 0,
  TRUST_NOT_REGULAR,   // a directory, a FIFO, a device, a socket, a symbolic link
  TRUST_OTHER_OWNER,   // owned by another user
  TRUST_LINKED,        // a second name (a hard link) exists
  TRUST_WRITABLE,      // group or others may write it
  TRUST_SYMLINK,       // the name itself is a symbolic link (trust_of_name)
};

// The user whose files are trusted: the effective user, unless a test
// pretends to be another (so that the program's own files look like another
// user's without a second account).
uid_t dos_user();
void dos_pretend_user(uid_t uid);
void dos_stop_pretending();

// The checks on a file's attributes (from fstat or lstat). single_name asks
// for one link; private_write refuses a file that group or others may write.
file_trust trust_of(const struct stat& st, bool single_name, bool private_write);
// The same for an open descriptor; TRUST_NOT_REGULAR when fstat fails.
file_trust trust_of_fd(int fd, bool single_name, bool private_write);
// The same for the name a DOS path gives, not following a symbolic link
// (lstat): TRUST_SYMLINK for one. False when nothing has the name (or it
// cannot be examined). For telling why a name was refused, not for deciding:
// the name may change after the look.
bool trust_of_name(const char* dos_path, bool single_name, bool private_write, file_trust* why);
