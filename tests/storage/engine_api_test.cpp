// The application and the command-line tools reach the storage engine only
// through its public headers: no source of theirs includes, directly or
// through another header, an engine header that defines the engine's structs
// (the *_internal.h headers below storage/, and the engine units that include
// them).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The project's own headers a file includes ("..." includes that exist below
// the source root, or beside the file), as paths.
std::vector<fs::path> quoted_includes(const fs::path& file, const fs::path& root) {
  static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<fs::path> found;
  std::ifstream in(file);
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (!std::regex_search(line, m, include_line)) continue;
    for (const fs::path& candidate : {root / m[1].str(), file.parent_path() / m[1].str()}) {
      if (fs::is_regular_file(candidate)) {
        found.push_back(fs::weakly_canonical(candidate));
        break;
      }
    }
  }
  return found;
}

// A header of the engine (below storage/) that defines its structs.
bool engine_internal(const fs::path& header, const fs::path& root) {
  return fs::relative(header, root).string().starts_with("storage/") &&
         header.filename().string().ends_with("_internal.h");
}

// The include chain from file to the first engine internal header it reaches
// ("a.cpp -> b.h -> x_internal.h"), or "" when it reaches none.
std::string internal_chain(const fs::path& file, const fs::path& root) {
  std::map<fs::path, fs::path> reached_from;  // header -> the file that included it first
  std::vector<fs::path> todo = {fs::weakly_canonical(file)};
  std::set<fs::path> seen(todo.begin(), todo.end());
  while (!todo.empty()) {
    const fs::path at = todo.back();
    todo.pop_back();
    for (const fs::path& header : quoted_includes(at, root)) {
      if (!seen.insert(header).second) continue;
      reached_from[header] = at;
      if (engine_internal(header, root)) {
        std::string chain = fs::relative(header, root).string();
        for (fs::path p = at;; p = reached_from[p]) {
          chain = fs::relative(p, root).string() + " -> " + chain;
          if (reached_from.find(p) == reached_from.end()) break;
        }
        return chain;
      }
      todo.push_back(header);
    }
  }
  return "";
}

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

struct walk_case {
  const char* what;
  std::map<std::string, std::string> files;  // under the source root
  std::string expected;                      // the chain from app/a.cpp, "" for none
};

}  // namespace

TEST(EngineApi, TheIncludeWalkFindsAnInternalHeaderHoweverItIsReached) {
  const std::vector<walk_case> cases = {
      {"public headers only",
       {{"app/a.cpp", "#include \"storage/eng/eng.h\"\n#include <vector>\n"}, {"storage/eng/eng.h", "struct eng;\n"}},
       ""},
      {"directly",
       {{"app/a.cpp", "#include \"storage/eng/eng_internal.h\"\n"}, {"storage/eng/eng_internal.h", ""}},
       "app/a.cpp -> storage/eng/eng_internal.h"},
      {"through two headers, spaced and beside the file",
       {{"app/a.cpp", "#include \"app/b.h\"\n"},
        {"app/b.h", "  #  include \"c.h\"\n"},
        {"app/c.h", "#include \"storage/eng/eng_internal.h\"\n"},
        {"storage/eng/eng_internal.h", ""}},
       "app/a.cpp -> app/b.h -> app/c.h -> storage/eng/eng_internal.h"},
      {"headers that include each other",
       {{"app/a.cpp", "#include \"app/b.h\"\n"},
        {"app/b.h", "#include \"app/c.h\"\n"},
        {"app/c.h", "#include \"app/b.h\"\n#include \"storage/eng/node.h\"\n"},
        {"storage/eng/node.h", "#include \"storage/eng/eng_internal.h\"\n"},
        {"storage/eng/eng_internal.h", ""}},
       "app/a.cpp -> app/b.h -> app/c.h -> storage/eng/node.h -> storage/eng/eng_internal.h"},
      {"the application's own internal headers",
       {{"app/a.cpp", "#include \"app/a_internal.h\"\n"}, {"app/a_internal.h", "#include \"storage/eng/eng.h\"\n"},
        {"storage/eng/eng.h", ""}},
       ""},
      {"a comment or a missing header is no include",
       {{"app/a.cpp", "// #include \"storage/eng/eng_internal.h\"\n#include \"gone.h\"\n"},
        {"storage/eng/eng_internal.h", ""}},
       ""},
  };
  for (const walk_case& c : cases) {
    temp_dir dir;
    const fs::path root = fs::weakly_canonical(dir.path);
    for (const auto& [name, text] : c.files) write_file(root / name, text);
    EXPECT_EQ(internal_chain(root / "app/a.cpp", root), c.expected) << c.what;
  }
}

TEST(EngineApi, NoApplicationOrToolSourceIncludesAnEngineStruct) {
  const fs::path root = fs::weakly_canonical(fs::path(JEV_SOURCE_DIR) / "src");
  std::vector<fs::path> sources = {root / "main.cpp"};
  for (const char* folder : {"shell", "browser", "chooser", "editor", "tools", "notes", "console", "utils"})
    for (const auto& entry : fs::recursive_directory_iterator(root / folder))
      if (entry.is_regular_file() && (entry.path().extension() == ".cpp" || entry.path().extension() == ".h"))
        sources.push_back(entry.path());
  ASSERT_GT(sources.size(), 20u) << "the source folders were not found under " << root;
  for (const fs::path& source : sources) {
    if (!fs::exists(source)) continue;
    EXPECT_EQ(internal_chain(source, root), "") << "reaches the engine's structs";
  }
}
