// Files of another user for the tests; see foreign_file.h.
#include "support/foreign_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/file_trust.h"

bool running_as_root() { return ::geteuid() == 0; }

foreign_files::~foreign_files() { dos_stop_pretending(); }

bool foreign_files::make(const std::string& host_path) {
  if (running_as_root()) {
    EXPECT_EQ(::lchown(host_path.c_str(), NOBODY_UID, NOBODY_UID), 0) << host_path;
    return true;
  }
  // Any id other than the real one will do: the files this process made then count as another
  // user's until the destructor ends the pretence.
  dos_pretend_user(::geteuid() + 1);
  return false;
}
