// A temporary host folder for a test, removed with everything in it at the end.
#pragma once

#include <string>

struct temp_dir {
  std::string path;  // host path, no trailing '/'
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  // Host path of a name inside the folder.
  std::string at(const std::string& name) const { return path + "/" + name; }
};

// A temporary folder mapped as drive C: (and only C:), with C:\ current. The
// previous drive table comes back from the environment at the end.
struct temp_drive : temp_dir {
  temp_drive();
  ~temp_drive();
};

// Reads a whole host file ("" when missing).
std::string read_host_file(const std::string& path);
void write_host_file(const std::string& path, const std::string& bytes);
