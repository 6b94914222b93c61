// A temporary host folder for a test, removed with everything in it at the end.
#pragma once

#include <string>
#include <vector>

// XDG_CONFIG_HOME is the ".config" of the first of them still there (a
// fixture's drive, not the session's folder made after it), so that a
// JEV.DEF the program makes where it found none lands there, never in the
// real home.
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
  // Host path of the JEV.DEF the program makes where none was found (this
  // folder the first temporary folder of the test).
  std::string made_definition() const { return at(".config/jev/JEV.DEF"); }

 private:
  bool had_path_ = false;
  std::string saved_path_;
  static int config_owners;  // temporary folders alive
  bool had_config_ = false;
  std::string saved_config_;
};

// A temporary folder mapped as drive C: (and only C:), with C:\ current. The
// previous drive table comes back from the environment at the end. The
// private folder of the working files is its ".state/jev" (XDG_STATE_HOME
// set to its ".state" meanwhile).
struct temp_drive : temp_dir {
  temp_drive();
  ~temp_drive();
  // Host path of this process's working file of the kind ("TMP", "TMP_1")
  // for the database named db ("memo").
  std::string working(const std::string& db, const std::string& kind) const;
  // Host path of the one working file of the kind there, whichever process
  // wrote it (a death test's child has an id of its own); "" when none.
  std::string working_found(const std::string& kind) const;
  // The names of every working file of the kind there ("REC": "MEMO-12.REC").
  std::vector<std::string> working_names(const std::string& kind) const;
  // The private folder of working files (made when first used).
  std::string state_folder_host() const { return path + "/.state/jev"; }

 private:
  bool had_state_ = false;
  std::string saved_state_;
};

// Reads a whole host file ("" when missing).
std::string read_host_file(const std::string& path);
void write_host_file(const std::string& path, const std::string& bytes);
