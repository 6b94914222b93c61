// Files of another user, for the tests of what the program refuses to use.
//
// As root, a file is given to the user nobody (65534), so that only it is
// another user's. As an ordinary user no file can be given away: the program
// is made to take another user for itself (dos_pretend_user), so that every
// file of the test, this one among them, is another user's from then on.
//
//   foreign_files other;                       // stops the pretending at its end
//   const bool only_this = other.make(path);   // lchown as root, else pretend
#pragma once

#include <string>

#include <sys/types.h>

constexpr uid_t NOBODY_UID = 65534;

bool running_as_root();

struct foreign_files {
  foreign_files() = default;
  ~foreign_files();
  foreign_files(const foreign_files&) = delete;
  foreign_files& operator=(const foreign_files&) = delete;
  // Makes the file, or the symbolic link itself, at the host path another
  // user's: true when it alone is (root), false when every file now is.
  bool make(const std::string& host_path);
};
