// The paged help screen: a text from column 5 of the cleared screen,
// list_rows lines a page, a key after each full page and one at the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/dialogs.h"
#include "support/session.h"

namespace {

// A help text of n lines "line 1" .. "line n", ended by a null entry.
struct numbered_text {
  std::vector<std::string> text;
  std::vector<const char*> lines;
  explicit numbered_text(int n) {
    for (int i = 1; i <= n; ++i) text.push_back("line " + std::to_string(i));
    for (const std::string& t : text) lines.push_back(t.c_str());
    lines.push_back(nullptr);
  }
};

// The help page holding lines [first, last) of the numbered text.
std::string page(int first, int last, int screen_lines) {
  std::string t;
  for (int i = first; i < last; ++i) t += "    line " + std::to_string(i + 1) + "\n";
  for (int i = last - first; i < screen_lines; ++i) t += "\n";
  return t;
}

// The text part of a dump (between its header and its reverse runs).
std::string dumped_text(const std::string& dump) {
  size_t start = dump.find('\n') + 1;
  return dump.substr(start, dump.size() - start - 4);
}

TEST(ShowHelp, PagesByListRows) {
  struct page_range {
    int first, last;  // lines shown; first == last: the cleared screen
  };
  struct help_case {
    const char* what;
    int screen_lines;  // list_rows is two fewer
    int text_lines;
    const char* keys;
    std::vector<page_range> pages;
  };
  const help_case cases[] = {
      {"shorter than the list: one page, one key", 25, 16, "snap RET", {{0, 16}}},
      {"ending on a page end: one more key on a cleared screen", 18, 16, "snap \"a\" snap \"b\"", {{0, 16}, {16, 16}}},
      {"longer than the list: a page of list_rows lines, then the rest", 12, 16, "snap Space snap Space",
       {{0, 10}, {10, 16}}},
      {"two full pages and the extra key", 9, 14, "snap F1 snap F1 snap F1", {{0, 7}, {7, 14}, {14, 14}}},
  };
  for (const help_case& c : cases) {
    SCOPED_TRACE(c.what);
    session s(c.screen_lines);
    go_to(10, 10);
    write_string("underneath");
    numbered_text t(c.text_lines);
    s.keys(c.keys);
    show_help(t.lines.data());
    EXPECT_EQ(s.keys_left(), 0u) << "a key after each full page and one at the end";
    const std::vector<std::string> snaps = s.snaps();
    ASSERT_EQ(snaps.size(), c.pages.size());
    for (size_t i = 0; i < snaps.size(); ++i)
      EXPECT_EQ(dumped_text(snaps[i]), page(c.pages[i].first, c.pages[i].last, c.screen_lines)) << "page " << i;
  }
}

TEST(ShowHelp, LeavesTheLastPageForTheCallerToRedraw) {
  session s;
  numbered_text t(3);
  s.keys("RET");
  show_help(t.lines.data());
  EXPECT_EQ(s.text(), page(0, 3, 25));
}

TEST(ShowHelp, OverAScreenPutsEveryCellAndItsReverseBack) {
  const int heights[] = {25, 9};  // one page; two pages and the extra key
  for (int lines : heights) {
    SCOPED_TRACE(lines);
    session s(lines);
    go_to(1, 1);
    write_string(sjis(u8"見出し ﾀｲﾄﾙ").c_str());
    go_to(78, 2);
    write_string(sjis(u8"端").c_str());  // a double-byte character in columns 78-79
    go_to(3, lines);
    reverse_on();
    write_string(sjis(u8"キー行").c_str());
    reverse_off();
    write_string(" end");
    const std::string text = s.text();
    const std::string last_rev = s.rev(lines);
    numbered_text t(14);
    s.keys("F1 F1 F1");
    show_help_over(t.lines.data());
    EXPECT_EQ(s.keys_left(), lines == 25 ? 2u : 0u);
    EXPECT_EQ(s.text(), text);
    EXPECT_EQ(s.rev(lines), last_rev);
    EXPECT_EQ(s.rev(1), "");
  }
}

}  // namespace
