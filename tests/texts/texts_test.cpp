// The table of screen texts: its printf formats take the arguments their
// users pass, and it sits below every layer that draws text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "texts/texts.h"

namespace fs = std::filesystem;

namespace {

// The conversions of a printf format in order ("%ld", "%04X", ...), "%%"
// left out.
std::string conversions(const char* format) {
  std::string out;
  for (const char* p = format; *p != 0; ++p) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      ++p;
      continue;
    }
    const char* start = p++;
    while (*p != 0 && std::string("-+ #0123456789.hlLzjt").find(*p) != std::string::npos) ++p;
    out.append(start, static_cast<size_t>(p - start + (*p != 0 ? 1 : 0)));
    if (*p == 0) break;
  }
  return out;
}

// A text changed into a format with another conversion (or one more) would
// read an argument its caller never passed.
TEST(TextsTable, EachFormatHasTheConversionsItsCallerPasses) {
  const struct {
    const char* name;
    const char* format;
    const char* wanted;
  } cases[] = {
      {"FOLD_OVERFLOW", FOLD_OVERFLOW, "%d"},
      {"RECORD_N_TOO_LONG", RECORD_N_TOO_LONG, "%ld"},
      {"SEPARATOR_NOT_FOUND", SEPARATOR_NOT_FOUND, "%s"},
      {"TITLE_N_TOO_LONG", TITLE_N_TOO_LONG, "%ld"},
      {"LINE_N_TOO_LONG", LINE_N_TOO_LONG, "%ld"},
      {"LINE_N_NOT_TEXT", LINE_N_NOT_TEXT, "%ld"},
      {"UNMAPPED_BOTH", UNMAPPED_BOTH, "%ld%ld"},
      {"UNMAPPED_SHIFT_JIS", UNMAPPED_SHIFT_JIS, "%ld"},
      {"UNMAPPED_UTF8", UNMAPPED_UTF8, "%ld"},
      {"CHARACTER_NOT_IN_SHIFT_JIS", CHARACTER_NOT_IN_SHIFT_JIS, "%04X"},
      {"WINDOW_TOO_SMALL", WINDOW_TOO_SMALL, "%d%d%d%d"},
  };
  for (const auto& c : cases) EXPECT_EQ(conversions(c.format), c.wanted) << c.name;
  // Texts written with write_string, never through printf: a '%' in one
  // would be shown, but one moved into a format would be taken as a conversion.
  for (const char* text : {QUIT_QUESTION, FATAL_EXIT_TAIL, NO_MEMORY, PAGE_ERROR, NEXT_ERROR, PREV_ERROR,
                           EDIT_ERROR, COPY_RANGE_PROMPT, CANNOT_BE_OPENED})
    EXPECT_EQ(conversions(text), "") << text;
}

TEST(TextsTable, ConversionsAreReadAsPrintfReadsThem) {
  const struct {
    const char* format;
    const char* wanted;
  } cases[] = {
      {"plain", ""}, {"100%% done", ""}, {"<%d>", "%d"}, {"%ld and %s", "%ld%s"}, {"(U+%04X)", "%04X"}, {"%", "%"},
  };
  for (const auto& c : cases) EXPECT_EQ(conversions(c.format), c.wanted) << c.format;
}

// The quoted includes of every source under src/<folder>.
std::vector<std::pair<std::string, std::string>> includes_under(const fs::path& root, const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string hash, header;
      if (!(words >> hash)) continue;
      if (hash == "#include") words >> header;
      else if (hash == "#" && (words >> hash) && hash == "include") words >> header;
      if (header.size() > 2 && header.front() == '"')
        out.emplace_back(fs::relative(entry.path(), root).string(), header.substr(1, header.size() - 2));
    }
  }
  return out;
}

// The texts include nothing of the program, and the layers below the
// application reach no header above them: the console draws its own words
// from the table without knowing the application.
TEST(TextsTable, TheTableAndTheLowerLayersIncludeNothingAboveThem) {
  const fs::path root = fs::path(JEV_SOURCE_DIR) / "src";
  const struct {
    const char* folder;
    std::set<std::string> may_include;  // folders
  } layers[] = {
      {"texts", {"texts"}},
      {"platform", {"platform", "texts"}},
      {"console", {"console", "platform", "texts"}},
  };
  for (const auto& layer : layers) {
    const auto found = includes_under(root, layer.folder);
    EXPECT_FALSE(found.empty()) << "no sources under " << (root / layer.folder);
    for (const auto& [source, header] : found) {
      const std::string folder = header.substr(0, header.find('/'));
      EXPECT_TRUE(header.find('/') != std::string::npos && layer.may_include.count(folder) == 1)
          << source << " includes " << header;
    }
  }
}

}  // namespace
