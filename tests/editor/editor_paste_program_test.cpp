// A terminal's paste in the real program on a terminal in tmux: tmux sends
// a buffer with bracketed paste only when the program switched it on, and
// the program switches it off again on its way out.
#include <gtest/gtest.h>

#include <string>

#include "editor/editor_fixture.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

TEST(EditorPasteProgram, ATableFromTmuxsPasteBufferIsTheNotesTextAndTheModeIsOffAtExit) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  temp_drive drive;
  const std::string bytes_file = drive.path + "/written";
  {
    // The program waits for a line on standard input so that every byte it
    // writes reaches the pipe.
    tmux_program t("sh -c " + shell_quote("read go; exec " + std::string(JEV_PROGRAM) + " memo '#s'"), drive.path);
    shell(t.tmux + " pipe-pane -o -t jev " + shell_quote("cat >> " + shell_quote(bytes_file)));
    t.send("Enter");
    ASSERT_TRUE(t.wait_for(U8(u8"登録レコードがありません"), 1)) << t.screen();
    t.send("F2");
    ASSERT_TRUE(t.wait_for("Done", 25)) << t.screen();
    t.send("-l Memo");
    t.send("Tab");
    shell(t.tmux + " set-buffer -b table " + shell_quote("a\tbb\tc\r\n1\t22\t333\r\n\x1b[A\x03!"));
    shell(t.tmux + " paste-buffer -p -r -b table -t jev");
    ASSERT_TRUE(t.wait_for("a       bb      c", 4)) << t.screen();
    EXPECT_TRUE(t.wait_for("1       22      333", 5)) << t.screen();
    EXPECT_TRUE(t.wait_for("[A!", 6)) << "ESC and Ctrl+C dropped\n" << t.screen();
    EXPECT_EQ(t.line(2), "Memo") << t.screen();
    t.send("F10");
    ASSERT_TRUE(t.wait_for(U8(u8"│a       bb      c"), 4)) << t.screen();
    t.send("Escape");
    ASSERT_TRUE(t.wait_for(U8(u8"終了しますか(Y/N):"), 1)) << t.screen();
    t.send("y");
    ASSERT_TRUE(t.wait_for("[exit 0]")) << t.screen();
    shell(t.tmux + " pipe-pane -t jev");
  }
  const std::vector<stored_note> notes = stored_notes("memo");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].title, "Memo");
  EXPECT_EQ(notes[0].note, "a       bb      c\n1       22      333\n[A!\n");
  const std::string written = read_host_file(bytes_file);
  const size_t on = written.rfind("\x1b[?2004h");
  ASSERT_NE(on, std::string::npos) << "bracketed paste switched on";
  EXPECT_NE(written.find("\x1b[?2004l", on), std::string::npos) << "and off at the end";
}

}  // namespace
