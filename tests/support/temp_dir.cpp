#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/drives.h"
#include "platform/files.h"

temp_dir::temp_dir() {
  char tmpl[] = "/tmp/jev-test-XXXXXX";
  char* p = mkdtemp(tmpl);
  if (p == nullptr) throw std::runtime_error("mkdtemp failed");
  path = p;
}

temp_dir::~temp_dir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

temp_drive::temp_drive() {
  std::string table = "C=" + path;
  drives_configure(table.c_str());
  dos_chdir("C:\\");
}

temp_drive::~temp_drive() {
  dos_fault_clear();
  drives_configure(nullptr);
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
