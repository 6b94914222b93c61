// A temporary host folder for a test, removed with everything in it at the end.
#pragma once

#include <string>

// PATH comes back at the end as well: tests that run the program in process
// hide the host's programs from it, and the tests after them need them.
struct temp_dir {
  std::string path;  // host path, no trailing '/'
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  // Host path of a name inside the folder.
  std::string at(const std::string& name) const { return path + "/" + name; }

 private:
  bool had_path_ = false;
  std::string saved_path_;
};

// A temporary folder mapped as drive C: (and only C:), with C:\ current. The
// previous drive table comes back from the environment at the end.
// XDG_STATE_HOME names a temporary folder of its own meanwhile: the private
// folder of working files is state_folder_host() (made when first used).
struct temp_drive : temp_dir {
  temp_drive();
  ~temp_drive();
  std::string state_folder_host() const { return path + "/.state/jev"; }

 private:
  bool had_state_ = false;
  std::string saved_state_;
};

// Reads a whole host file ("" when missing).
std::string read_host_file(const std::string& path);
void write_host_file(const std::string& path, const std::string& bytes);
