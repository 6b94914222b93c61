// Host file identity: which file on the host a DOS path or a descriptor names.
//
// Two names (an alias such as `X\..\MEMO.DB`, a different letter case, a hard
// or symbolic link) name the same file when the device and inode agree. Tools
// use it to refuse writing onto a file the program holds open.
#pragma once

#include <sys/types.h>

struct host_file_id {
  dev_t dev = 0;
  ino_t ino = 0;
  bool valid = false;  // false: no such file (or it could not be examined)
};

// The identity of the file a DOS path names, following symbolic links;
// invalid when the path names no existing file. Never asks the
// critical-error handler.
host_file_id file_id_of_path(const char* dos_path);
// The identity of the file at a host path, following symbolic links.
host_file_id file_id_of_host_path(const char* host_path);
// The identity of the file open on a descriptor; invalid for a bad one.
host_file_id file_id_of_fd(int fd);
// True when both name the same existing file.
bool same_file(const host_file_id& a, const host_file_id& b);
