// Setting up and installing: the install tree, the manual pages as man shows
// them, and the dependency check on a system without dpkg-query.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string SOURCE = JEV_SOURCE_DIR;
const std::string BINARY = JEV_BINARY_DIR;

bool executable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

// Runs a command with its standard error joined to its output (inside the
// group that shell() drops the standard error of).
std::string both(const std::string& command, int* status) { return shell("( (" + command + ") 2>&1 )", status); }

TEST(Install, ProgramsInBinAndManualPagesInShareMan) {
  temp_dir prefix;
  int status = -1;
  std::string out = both("cmake --install " + shell_quote(BINARY) + " --prefix " + shell_quote(prefix.path), &status);
  ASSERT_EQ(status, 0) << out;
  for (const char* program : {"jev", "jevdb"}) {
    EXPECT_TRUE(executable(prefix.at(std::string("bin/") + program))) << program << "\n" << out;
  }
  for (const char* page : {"jev.1", "jevdb.1"}) {
    std::string installed = read_host_file(prefix.at(std::string("share/man/man1/") + page));
    EXPECT_FALSE(installed.empty()) << page;
    EXPECT_EQ(installed, read_host_file(SOURCE + "/man/" + page)) << page;
  }
  EXPECT_EQ(shell(shell_quote(prefix.at("bin/jevdb")) + " --version"), shell(shell_quote(BINARY + "/jevdb") + " --version"));
  EXPECT_EQ(shell(shell_quote(prefix.at("bin/jev")) + " --version").rfind("jev ", 0), 0u);
}

// groff with every warning on reports nothing, and man -l shows each page
// with its sections and without formatting requests left in the text.
TEST(Install, ManualPagesRenderCleanly) {
  for (const char* page : {"jev.1", "jevdb.1"}) {
    SCOPED_TRACE(page);
    std::string path = shell_quote(SOURCE + "/man/" + page);
    int status = -1;
    std::string warnings = both("groff -man -Tutf8 -ww -z " + path, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(warnings, "");
    // man-db filters in a seccomp sandbox, which some containers do not allow.
    std::string shown = both("MANWIDTH=80 MAN_DISABLE_SECCOMP=1 man -l " + path + " | col -b", &status);
    EXPECT_EQ(status, 0) << shown;
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT", "FILES", "EXIT STATUS"}) {
      if (std::string(page) == "jevdb.1" && std::string(section) == "ENVIRONMENT") continue;
      EXPECT_NE(shown.find("\n" + std::string(section) + "\n"), std::string::npos) << section << "\n" << shown;
    }
    // Within the 80 columns asked for (counting characters, not UTF-8 bytes).
    size_t start = 0;
    for (size_t end; (end = shown.find('\n', start)) != std::string::npos; start = end + 1) {
      size_t columns = 0;
      for (size_t i = start; i < end; ++i) columns += (static_cast<unsigned char>(shown[i]) & 0xC0) != 0x80;
      EXPECT_LE(columns, 80u) << shown.substr(start, end - start);
    }
    std::regex request("(^|\n)\\s*\\.[A-Z]{1,2}\\b|\\\\f[BIRP]|\\\\\\(");
    EXPECT_FALSE(std::regex_search(shown, request)) << "formatting left in the text:\n" << shown;
  }
}

// What the programs read from the environment, and what jevdb offers, is in
// their manual pages.
TEST(Install, ManualPagesNameEveryVariableAndCommand) {
  std::string jev_page = read_host_file(SOURCE + "/man/jev.1");
  std::set<std::string> variables;
  std::regex getenv_call("getenv\\(\"([A-Z_]+)\"\\)");
  for (const auto& entry : fs::recursive_directory_iterator(SOURCE + "/src")) {
    if (entry.path().extension() != ".cpp" || entry.path().string().find("/src/utils/") != std::string::npos) continue;
    std::ifstream in(entry.path());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::sregex_iterator m(text.begin(), text.end(), getenv_call), end; m != end; ++m) variables.insert((*m)[1]);
  }
  ASSERT_GE(variables.size(), 5u) << "the program's variables were found";
  for (const auto& v : variables) {
    EXPECT_TRUE(std::regex_search(jev_page, std::regex("\\b" + v + "\\b"))) << v << " is not described in jev.1";
  }
  std::string jevdb_page = read_host_file(SOURCE + "/man/jevdb.1");
  std::string usage = shell(shell_quote(BINARY + "/jevdb") + " --help");
  std::regex command_line("\n  ([a-z]+) ");
  int commands = 0;
  for (std::sregex_iterator m(usage.begin(), usage.end(), command_line), end; m != end; ++m, ++commands) {
    std::string command = (*m)[1];
    EXPECT_NE(jevdb_page.find("\n.BI " + command + " "), std::string::npos) << command << " is not described in jevdb.1";
  }
  EXPECT_GE(commands, 9) << usage;
  // Every option the usage names, as the page writes it (each '-' as "\-").
  std::regex option_word("[ \\[|](--?[a-z][a-z0-9]*)");
  std::set<std::string> options;
  for (std::sregex_iterator m(usage.begin(), usage.end(), option_word), end; m != end; ++m) options.insert((*m)[1]);
  EXPECT_TRUE(options.count("--utf8") == 1 && options.count("-x") == 1) << usage;
  for (const auto& option : options) {
    std::string written = std::regex_replace(option, std::regex("-"), "\\-");
    EXPECT_NE(jevdb_page.find(written), std::string::npos) << option << " is not described in jevdb.1";
  }
}

// A folder of links to every program on PATH but the ones left out, to stand
// for a system without them.
struct bin_without {
  temp_dir dir;
  explicit bin_without(const std::set<std::string>& left_out) {
    for (const char* d : {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(d, ec)) {
        std::string name = entry.path().filename();
        if (left_out.count(name) != 0 || fs::exists(fs::symlink_status(dir.at(name)))) continue;
        fs::create_symlink(entry.path(), dir.at(name), ec);
      }
    }
  }
};

TEST(Setup, DependencyCheckWithoutDpkgQuery) {
  struct {
    const char* set;
    std::set<std::string> left_out;  // besides dpkg-query
    int status;
    const char* named;  // in the message, when it fails
  } cases[] = {
      {"test", {}, 0, ""},
      {"build", {"tmux"}, 0, ""},  // the tests' packages are not needed to build
      {"test", {"tmux"}, 1, "tmux"},
      {"build", {"cmake"}, 1, "cmake"},
      {"test", {"groff", "man"}, 1, "groff man"},
  };
  for (const auto& c : cases) {
    std::set<std::string> left_out = c.left_out;
    left_out.insert("dpkg-query");
    bin_without bin(left_out);
    int status = -1;
    std::string out = both("PATH=" + shell_quote(bin.dir.path) + " bash " + shell_quote(SOURCE + "/.ci/deps") + " " + c.set, &status);
    EXPECT_EQ(status, c.status) << c.set << " without " << *c.left_out.begin() << "\n" << out;
    if (c.status != 0) {
      EXPECT_NE(out.find(std::string("missing: ") + c.named), std::string::npos) << out;
    }
  }
}

}  // namespace
