// Temporary host folders and the temporary drive C: of tests, whole-file
// reads and writes of host files, and the guard against a test ending its
// own process.
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/state_folder.h"

int temp_dir::config_owners = 0;

temp_dir::temp_dir() {
  char tmpl[] = "/tmp/jev-test-XXXXXX";
  char* p = mkdtemp(tmpl);
  if (p == nullptr) throw std::runtime_error("mkdtemp failed");
  path = p;
  const char* host_path = std::getenv("PATH");
  had_path_ = host_path != nullptr;
  if (had_path_) saved_path_ = host_path;
  // A JEV.DEF made where none was found goes to the configuration folder:
  // the first live temporary folder's, never the real home's (programs run
  // from here inherit it).
  if (config_owners++ == 0) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    had_config_ = config != nullptr;
    if (had_config_) saved_config_ = config;
    setenv("XDG_CONFIG_HOME", at(".config").c_str(), 1);
  }
}

temp_dir::~temp_dir() {
  if (had_path_) setenv("PATH", saved_path_.c_str(), 1);
  else unsetenv("PATH");
  if (--config_owners == 0) {
    if (had_config_) setenv("XDG_CONFIG_HOME", saved_config_.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
  }
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

temp_drive::temp_drive() {
  std::string table = "C=" + path;
  drives_configure(table.c_str());
  dos_chdir("C:\\");
  const char* state = std::getenv("XDG_STATE_HOME");
  had_state_ = state != nullptr;
  if (had_state_) saved_state_ = state;
  setenv("XDG_STATE_HOME", at(".state").c_str(), 1);
  state_folder_reset();
}

temp_drive::~temp_drive() {
  dos_fault_clear();
  drives_configure(nullptr);
  if (had_state_) setenv("XDG_STATE_HOME", saved_state_.c_str(), 1);
  else unsetenv("XDG_STATE_HOME");
  state_folder_reset();
}

std::string temp_drive::working(const std::string& db, const std::string& kind) const {
  return at(".state/jev/" + db + "-" + std::to_string(static_cast<long>(getpid())) + "." + kind);
}

std::vector<std::string> temp_drive::working_names(const std::string& kind) const {
  std::vector<std::string> out;
  std::error_code ec;
  const std::string end = "." + kind;
  for (const auto& e : std::filesystem::directory_iterator(at(".state/jev"), ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0) out.push_back(name);
  }
  return out;
}

std::string temp_drive::working_found(const std::string& kind) const {
  std::error_code ec;
  std::string found;
  for (const auto& e : std::filesystem::directory_iterator(at(".state/jev"), ec)) {
    const std::string name = e.path().filename().string();
    const std::string end = "." + kind;
    if (name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0) {
      if (!found.empty()) return "two " + kind;  // a path that is no file: the test sees it
      found = e.path().string();
    }
  }
  return found;
}

std::string read_host_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_host_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

namespace {

// A test whose code under test ends the process (a fatal exit, exit(0))
// would otherwise end the test binary with status 0, and the test would count
// as passed. Ending the test binary's own process while a test runs is a
// failure; a child the test forked (a death test's, or its own) may end.
const pid_t test_process = getpid();

void exit_inside_a_test() {
  const testing::TestInfo* running = testing::UnitTest::GetInstance()->current_test_info();
  if (running == nullptr || getpid() != test_process || testing::internal::InDeathTestChild()) return;
  std::fprintf(stderr, "\n%s.%s: the process ended inside the test\n", running->test_suite_name(), running->name());
  std::fflush(stderr);
  _exit(1);
}

const int exit_guard = std::atexit(exit_inside_a_test);

}  // namespace
