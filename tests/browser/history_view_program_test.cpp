// The versions of a note on a real terminal: jev in a tmux pane lists them,
// shows one and brings it back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history/history.h"
#include "platform/clock.h"
#include "support/note_build.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

// The versions of a Title in the notebook's history, newest first.
std::vector<std::string> notes_of(const char* title) {
  std::string problem;
  history* h = history_open("C:\\MEMO.DB", -1, true, problem);
  // The reason comes back as the only element, so a failed open shows up in the caller's
  // comparison instead of passing for an empty history.
  if (h == nullptr) return {"no history: " + problem};
  std::vector<history_event> v;
  history_versions(h, title, v);
  history_close(h);
  std::vector<std::string> out;
  // One string per event, the kind letter before the text: a change to "red\n" reads "C red\n".
  for (const history_event& e : v) out.push_back(std::string(1, e.kind) + " " + e.note);
  return out;
}

TEST(BrowserHistoryProgram, TheVersionsOfANoteAreListedShownAndRestoredOnATerminal) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  temp_drive drive;
  build_notes("memo", 'S', {{"apple", "red\n"}, {"banana", "yellow\n"}});
  {
    // The history of apple: first green and leafy, now red.
    std::string problem;
    // The block closes this handle before jev starts on the same notebook.
    history* h = history_open("C:\\MEMO.DB", 0600, false, problem);
    ASSERT_NE(h, nullptr) << problem;
    // The added version is recorded with the clock set 86400 back, so it is older than the change
    // recorded after it.
    clock_set_for_test(clock_now() - 86400);
    ASSERT_EQ(history_record(h, HISTORY_ADDED, "apple", "green\nleaf\n"), 1);
    clock_set_for_test(0);
    ASSERT_EQ(history_record(h, HISTORY_CHANGED, "apple", "red\n"), 1);
    ASSERT_EQ(history_close(h), 1);
  }
  tmux_program t(std::string(JEV_PROGRAM) + " memo", drive.path);
  ASSERT_TRUE(t.wait_for(U8(u8"│apple"), 2)) << t.screen();
  ASSERT_TRUE(t.wait_for(U8(u8"│更新 "), 24)) << "the dates on the preview's last line\n" << t.screen();
  t.send("C-r");
  ASSERT_TRUE(t.wait_for(U8(u8"履歴: apple"), 1)) << t.screen();
  ASSERT_TRUE(t.wait_for(U8(u8"変更  red"), 2)) << t.screen();
  ASSERT_TRUE(t.wait_for(U8(u8"追加  green"), 3)) << t.screen();
  t.send("Down");
  t.send("Enter");
  // "leaf" is the note's second line, which the list row, showing "green", was not waited on for.
  ASSERT_TRUE(t.wait_for("leaf", 3)) << "the version whole\n" << t.screen();
  t.send("F10");
  ASSERT_TRUE(t.wait_for("(Y/N)", 1)) << t.screen();
  t.send("y");
  ASSERT_TRUE(t.wait_for("Find", 25)) << "back in the browser\n" << t.screen();
  ASSERT_TRUE(t.wait_for(U8(u8"│green"), 4)) << t.screen();
  EXPECT_TRUE(t.wait_for(U8(u8"│leaf"), 5)) << t.screen();
  t.send("Escape");
  ASSERT_TRUE(t.wait_for(U8(u8"終了しますか(Y/N):"), 1)) << t.screen();
  t.send("y");
  ASSERT_TRUE(t.wait_for("[exit 0]")) << t.screen();
  // Restoring appends a change holding the old text and removes nothing, so the two recorded
  // events become three.
  EXPECT_EQ(notes_of("apple"), (std::vector<std::string>{"C green\nleaf\n", "C red\n", "A green\nleaf\n"}));
  // Still one apple: the restored text replaced the note's content and added no second note.
  EXPECT_EQ(stored_titles("memo"), (std::vector<std::string>{"apple", "banana"}));
}

}  // namespace
