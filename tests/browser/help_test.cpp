// F1 in the browser, in the list and on the empty database: one page that
// names every key the browser acts on there, drawn within 80x25, and the key bar
// with a label over each function key the browser uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/browser_fixture.h"
#include "shell/mode_loop.h"
#include "texts/texts.h"
#include "support/program_run.h"

namespace {

// True when the help shows the key's name as a key: at a line's or a
// column's start or after a ',', and followed by '.', ',' or '('.
bool names_key(const std::string& screen, const std::string& name) {
  for (size_t at = screen.find(name); at != std::string::npos; at = screen.find(name, at + 1)) {
    const char before = at == 0 ? '\n' : screen[at - 1];
    const size_t end = at + name.size();
    const char after = end < screen.size() ? screen[end] : '\n';
    if ((before == ' ' || before == '\n' || before == ',') && (after == '.' || after == ',' || after == '('))
      return true;
  }
  return false;
}

// Every key of the list browser as the terminal sends it: the function keys
// with Shift as xterm sends them, Alt+RET and Alt+Space (ESC before RET or
// Space) for Shift+RET and Shift+Space, the Ctrl keys, the cursor keys and
// their Ctrl alternatives, and Ctrl+Z, the suspend.
const char8_t* const BROWSER_KEYS[] = {
    u8"F1",     u8"F2",     u8"F3",     u8"F4",        u8"Shift+F4",  u8"F5",      u8"F6",     u8"F7",
    u8"F8",     u8"Shift+F8", u8"F9",   u8"F10",       u8"Ctrl+L",    u8"Ctrl+P",  u8"Ctrl+D", u8"Ctrl+V",
    u8"Ctrl+C", u8"Ctrl+U", u8"Space",  u8"Alt+Space", u8"DEL",       u8"Ctrl+Y",  u8"Shift+DEL", u8"PgDN",
    u8"PgUP",   u8"↑",      u8"Ctrl+E", u8"↓",         u8"Ctrl+X",    u8"Home",    u8"Ctrl+T", u8"End",
    u8"Ctrl+B", u8"RET",    u8"Alt+RET", u8"TAB",      u8"ESC",       u8"Ctrl+Z",  u8"1,2ﾊﾞｲﾄ文字", u8"Ctrl+R",
    u8"Ctrl+W",
};

using BrowserHelp = browser_fixture;

// The keys the empty database acts on: the function keys that add notes,
// filter or open another database, the help, ESC, the suspend and the
// trash (its notes can come back).
const char8_t* const EMPTY_KEYS[] = {u8"F1",  u8"F2",     u8"F3", u8"F5", u8"F6", u8"F7",
                                     u8"F9",  u8"ESC",    u8"Ctrl+Z", u8"Ctrl+W"};

bool acts_on_empty(const char8_t* key) {
  for (const char8_t* k : EMPTY_KEYS)
    if (U8(k) == U8(key)) return true;
  return false;
}

// F1 in the list names every key of the list; on the empty database it
// names exactly the keys that act there, none that does nothing.
TEST_F(BrowserHelp, F1ShowsOnePageNamingTheKeysThatActInTheListAndOnTheEmptyDatabase) {
  struct help_case {
    const char* what;
    std::vector<stored_note> notes;
    const char* const* lines;
  };
  const help_case cases[] = {
      {"the list", numbered_notes(30), browser_help},
      {"the empty database", {}, empty_help},
  };
  int n = 0;
  for (const help_case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool empty = c.notes.empty();
    const std::string name = "db" + std::to_string(++n);
    show(c.notes, 'S', 25, name.c_str());
    EXPECT_EQ(browse(u8"F1 snap RET"), MODE_REDRAW) << "one key leaves the help";
    const std::string help = s->snaps().at(0);
    for (const char8_t* key : BROWSER_KEYS)
      EXPECT_EQ(names_key(help, U8(key)), !empty || acts_on_empty(key))
          << "F1 and " << U8(key) << "\n" << help;
    // Every line whole from column 5: none runs past column 80 or onto a
    // second page.
    int lines = 0;
    for (const char* const* l = c.lines; *l != nullptr; ++l, ++lines)
      EXPECT_EQ(dump_line(help, lines + 1), "    " + utf8(*l));
    EXPECT_LE(lines, 23);
    EXPECT_FALSE(names_key(help, U8(u8"ｼﾌﾄ+RET"))) << "a key most terminals cannot send";
    TearDown();
    SetUp();
  }
}

TEST_F(BrowserHelp, TheKeyBarLabelsEveryFunctionKeyTheBrowserUses) {
  show(numbered_notes(3));
  const std::string bar = s->line(25);
  // The labels stand where they stood, each over its key, in reverse.
  EXPECT_EQ(s->rev(25), "4-9,11-16,18-23,25-30,33-38,40-45,47-52,54-59,62-67,69-74");
  const struct {
    int key, first;
    const char8_t* label;
  } labels[] = {{1, 4, u8" Help "}, {2, 11, u8" Add  "}, {3, 18, u8"Filter"}, {4, 25, u8" Find "},
                {5, 33, u8"Read】"}, {6, 40, u8" Read*"}, {7, 47, u8" Read1"}, {8, 54, u8" Write"},
                {9, 62, u8" Open "}, {10, 69, u8" Mark "}};
  for (const auto& l : labels) {
    SCOPED_TRACE(testing::Message() << "F" << l.key);
    std::string want = U8(l.label);
    want.erase(want.find_last_not_of(' ') + 1);  // cells() drops trailing blanks
    EXPECT_EQ(cells(25, l.first, l.first + 5), want);
  }
  EXPECT_EQ(bar.substr(0, browser_key_bar().size()), browser_key_bar()) << "the record count follows";
}

}  // namespace
