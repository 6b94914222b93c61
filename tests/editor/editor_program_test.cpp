// The editor in the real program: a note with Japanese text added, edited,
// browsed to and found unchanged after the program was started again;
// headless through JEV_KEYS and once on a terminal in tmux.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "editor/editor_fixture.h"
#include "storage/verify/db_check.h"
#include "support/note_build.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

// The notes as stored, in Title order, as "Title|Note" (Shift-JIS).
std::vector<std::string> stored_pairs() {
  std::vector<std::string> out;
  for (const stored_note& n : stored_notes("memo")) out.push_back(n.title + "|" + n.note);
  return out;
}

// The state both tests must end in: the second note includes the "です" added by the later edit, and
// its last line ends in a line break though no RET was typed after it.
const std::vector<std::string> EXPECTED = {"apple|red\n", J(u8"メモ|日本語のノートです\n二行目\n")};

// Waits until line n of the pane is exactly the text (the terminal may show
// a screen half drawn while the program is busy); false after 10 s.
bool line_becomes(tmux_program& t, int n, const std::string& text) {
  // 500 tries 20 ms apart make the 10 s. The whole line is compared, so an empty text waits until
  // the line is blank.
  for (int i = 0; i < 500; ++i) {
    if (t.line(n) == text) return true;
    usleep(20000);
  }
  return false;
}

// The verifier finds the index and data files sound.
void expect_sound() {
  note_db d;
  note_db_construct(&d);
  // A failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_EQ(note_open(&d, "memo", "Title"), 1);
  const db_check_result r = db_check(d.database);
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(r.faults.empty()) << r.faults.front();
  EXPECT_EQ(r.stats.records, 3) << "the header record and the two notes";
  note_db_destroy(&d, 0);
}

TEST(EditorProgram, AJapaneseNoteAddedEditedAndFoundAgainHeadless) {
  temp_drive drive;
  headless_program jev(JEV_PROGRAM, drive.path);
  // F2 inside the editor registers the Japanese note and opens the next new record, so F10 is
  // needed only after "apple". Down RET then reopens the Japanese note, second in Title order, and
  // End puts "です" at the end of its first line.
  jev.run("memo '#s'",
          U8(u8"F2 \"メモ\" TAB \"日本語のノート\" RET \"二行目\" F2 \"apple\" TAB \"red\" F10 snap "
             u8"Down RET TAB End \"です\" F10 snap ESC \"Y\""));
  EXPECT_EQ(jev.status, 0);
  std::vector<std::string> d = jev.dumps();
  // Each run gives one dump more than its snap tokens: three here for two, two in the second run
  // for one.
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(dump_line(d[0], 2), U8(u8" apple                 │apple")) << d[0];
  EXPECT_EQ(dump_line(d[0], 3).substr(0, 7), U8(u8" メモ")) << d[0];
  EXPECT_EQ(dump_line(d[1], 3), U8(u8" メモ                  ├────────────────────────────────────────────────────────"))
      << d[1];
  EXPECT_EQ(dump_line(d[1], 4), U8(u8"                       │日本語のノートです")) << d[1];
  EXPECT_EQ(stored_pairs(), EXPECTED);
  EXPECT_EQ(stored_count("memo"), 2);

  // A second process must find the notes on disk. F9 with nothing changed asks no question, so the
  // one "Y" answers the browser's question on ESC.
  jev.run("memo", "Down RET snap F9 ESC \"Y\"");
  EXPECT_EQ(jev.status, 0);
  d = jev.dumps();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(dump_line(d[0], 2), U8(u8"メモ")) << d[0];
  EXPECT_EQ(dump_line(d[0], 4), U8(u8"日本語のノートです")) << d[0];
  EXPECT_EQ(dump_line(d[0], 5), U8(u8"二行目")) << d[0];
  EXPECT_EQ(stored_pairs(), EXPECTED);
  expect_sound();
}

TEST(EditorProgram, AJapaneseNoteAddedEditedAndFoundAgainInTmux) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  temp_drive drive;
  {
    // The program object lives only in this block and is gone before stored_pairs() opens the same
    // database.
    tmux_program t(std::string(JEV_PROGRAM) + " memo '#s'", drive.path);
    ASSERT_TRUE(t.wait_for(U8(u8"登録レコードがありません"), 1)) << t.screen();
    t.send("F2");
    ASSERT_TRUE(t.wait_for("Done", 25)) << t.screen();
    // With -l tmux sends the text as characters instead of looking it up as a key name. The quotes
    // are for the shell that runs the command.
    t.send(shell_quote("-l") + " " + shell_quote(U8(u8"メモ")));
    t.send("Tab");
    t.send(shell_quote("-l") + " " + shell_quote(U8(u8"日本語のノート")));
    t.send("Enter");
    t.send(shell_quote("-l") + " " + shell_quote(U8(u8"二行目")));
    ASSERT_TRUE(t.wait_for(U8(u8"二行目"), 5)) << t.screen();
    EXPECT_TRUE(line_becomes(t, 2, U8(u8"メモ"))) << t.screen();
    t.send("F2");
    ASSERT_TRUE(line_becomes(t, 2, "")) << "a new, empty record\n" << t.screen();
    t.send("-l apple");
    t.send("Tab");
    t.send("-l red");
    t.send("F10");
    // The bar before the Title is the browser's divider. The editor shows a Title from column 1,
    // so this text proves that F10 went back to the browser.
    ASSERT_TRUE(t.wait_for(U8(u8"│apple"), 2)) << t.screen();
    t.send("Down");
    ASSERT_TRUE(t.wait_for(U8(u8"│日本語のノート"), 4)) << t.screen();
    t.send("Enter");
    ASSERT_TRUE(t.wait_for("Done", 25)) << t.screen();
    t.send("Tab");
    t.send("End");
    t.send(shell_quote("-l") + " " + shell_quote(U8(u8"です")));
    ASSERT_TRUE(t.wait_for(U8(u8"日本語のノートです"), 4)) << t.screen();
    t.send("F10");
    ASSERT_TRUE(t.wait_for(U8(u8"│日本語のノートです"), 4)) << t.screen();
    t.send("Escape");
    ASSERT_TRUE(t.wait_for(U8(u8"終了しますか(Y/N):"), 1)) << t.screen();
    t.send("y");
    ASSERT_TRUE(t.wait_for("[exit 0]")) << t.screen();
  }
  EXPECT_EQ(stored_pairs(), EXPECTED);
  {
    tmux_program t(std::string(JEV_PROGRAM) + " memo", drive.path);
    ASSERT_TRUE(t.wait_for(U8(u8"│apple"), 2)) << t.screen();
    t.send("Down");
    t.send("Enter");
    ASSERT_TRUE(t.wait_for("Done", 25)) << t.screen();
    EXPECT_TRUE(line_becomes(t, 2, U8(u8"メモ"))) << t.screen();
    EXPECT_TRUE(line_becomes(t, 4, U8(u8"日本語のノートです"))) << t.screen();
    EXPECT_TRUE(line_becomes(t, 5, U8(u8"二行目"))) << t.screen();
    t.send("F9");
    ASSERT_TRUE(t.wait_for("Find", 25)) << "unchanged: straight back to the browser\n" << t.screen();
    EXPECT_TRUE(t.wait_for(U8(u8" メモ "), 3)) << "on the same record\n" << t.screen();
    t.send("Escape");
    ASSERT_TRUE(t.wait_for(U8(u8"終了しますか(Y/N):"), 1)) << t.screen();
    t.send("y");
    ASSERT_TRUE(t.wait_for("[exit 0]")) << t.screen();
  }
  EXPECT_EQ(stored_pairs(), EXPECTED);
  expect_sound();
}

}  // namespace
