// F1 in the editor: the Title part and the Note part each show the keys
// they act on, on one page within 80x25, and the editor comes back as it
// was, the typed text still there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/editor_fixture.h"
#include "shell/mode_loop.h"
#include "texts/texts.h"
#include "support/program_run.h"

namespace {

using EditorHelp = editor_fixture;

TEST_F(EditorHelp, F1InEachPartNamesTheKeysOfThatPart) {
  struct part_case {
    const char* what;
    const char8_t* keys;  // before F1
    const char* const* text;
    const char8_t* heading;
    std::vector<const char8_t*> named;      // keys the part acts on
    std::vector<const char8_t*> not_named;  // keys of the other part only
  };
  const part_case cases[] = {
      {"the Title part", u8"", title_help, u8"ﾀｲﾄﾙ部分のキー",
       {u8"F1.", u8"F2.", u8"F6.", u8"F7.", u8"F9.", u8"F10.", u8"Ctrl+C.", u8"Ctrl+D.", u8"Ctrl+T.", u8"Ctrl+Y.",
        u8"←→.", u8"Home.", u8"End.", u8"TAB,RET.", u8"BS.", u8"DEL.", u8"ESC.", u8"Ctrl+Z."},
       {u8"Ctrl+U.", u8"Ctrl+G.", u8"Ctrl+V."}},
      {"the Note part", u8"TAB", note_help, u8"ﾉｰﾄ部分のキー",
       {u8"F1.", u8"F2.", u8"F6.", u8"F7.", u8"F9.", u8"F10.", u8"Ctrl+C.", u8"Ctrl+D.", u8"Ctrl+T.", u8"Ctrl+U.",
        u8"Ctrl+G.", u8"Ctrl+V.", u8"↑↓←→", u8"Home.", u8"End.", u8"RET.", u8"TAB.", u8"BS.", u8"DEL.", u8"ESC.",
        u8"Ctrl+Z."},
       {u8"Ctrl+Y."}},
  };
  for (const part_case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh({{"apple", "red\n"}});
    std::u8string keys = c.keys;
    keys += u8" \"q\" snap F1 snap RET snap F9 \"N\"";
    EXPECT_EQ(edit(MODE_EDIT, keys), MODE_BROWSE) << "the help does not close the editor";
    const std::vector<std::string> snaps = s->snaps();
    ASSERT_EQ(snaps.size(), 3u);
    const std::string& help = snaps[1];
    // The editor as it was before F1: the typed "q", the cursor after it.
    EXPECT_EQ(snaps[2].substr(snaps[2].find("cursor")), snaps[0].substr(snaps[0].find("cursor")));
    EXPECT_EQ(dump_line(help, 1), "    " + U8(c.heading));
    for (const char8_t* k : c.named) EXPECT_NE(help.find(U8(k)), std::string::npos) << U8(k) << "\n" << help;
    for (const char8_t* k : c.not_named) EXPECT_EQ(help.find(U8(k)), std::string::npos) << U8(k) << "\n" << help;
    // Every line whole from column 5, on one page.
    int lines = 0;
    for (const char* const* l = c.text; *l != nullptr; ++l, ++lines)
      EXPECT_EQ(dump_line(help, lines + 1), "    " + utf8(*l));
    EXPECT_LE(lines, 23);
  }
}

}  // namespace
