// The file chooser in process on a headless console, over a drive table set
// up in temporary folders: A: without media, C: with a small tree, D: empty.
//
//   C:\           x.db, the folder Work
//   C:\Work\      memo.db, Notes.DB, a.txt, Sub\, Sub2\ ... (as a test adds)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "chooser/chooser.h"
#include "console/console.h"
#include "console/dialogs.h"
#include "platform/console_host.h"
#include "platform/drives.h"
#include "platform/glyphs.h"
#include "platform/files.h"
#include "shell/mode_loop.h"
#include "support/program_run.h"
#include "support/session.h"
#include "support/temp_dir.h"

namespace {

// Columns from..to (1-based) of line n of a dump, in UTF-8, trailing blanks
// removed. The frame glyphs count as one column each.
std::string dump_cells(const std::string& dump, int n, int from, int to) {
  std::string l = dump_line(dump, n);
  for (const char8_t* g : {u8"│", u8"─", u8"┌", u8"┐", u8"└", u8"┘"}) {
    const std::string glyph = U8(g);
    for (size_t at; (at = l.find(glyph)) != std::string::npos;) l.replace(at, glyph.size(), "|");
  }
  std::string cols = sjis(std::u8string_view(reinterpret_cast<const char8_t*>(l.data()), l.size()));
  if (static_cast<int>(cols.size()) < from) return "";
  std::string part = cols.substr(from - 1, to - from + 1);
  while (!part.empty() && part.back() == ' ') part.pop_back();
  return utf8(part);
}

struct chooser_fixture : ::testing::Test {
  temp_dir root;
  session s;
  std::string c, d;
  void SetUp() override {
    c = root.at("c");
    d = root.at("d");
    mkdir(c.c_str(), 0755);
    mkdir(d.c_str(), 0755);
    mkdir((c + "/Work").c_str(), 0755);
    mkdir((c + "/Work/Sub").c_str(), 0755);
    write_host_file(c + "/x.db", "");
    for (const char* f : {"memo.db", "Notes.DB", "a.txt"}) write_host_file(c + "/Work/" + f, "");
    std::string table = "A=" + root.at("floppy") + ";C=" + c + ";D=" + d;
    ASSERT_EQ(drives_configure(table.c_str()), 1);
    ASSERT_EQ(dos_chdir("C:\\WORK"), 1);
    dos_set_critical_handler(drive_error_handler);
    picked_path[0] = 0;
    fallback_dir = {"", 0};
  }
  void TearDown() override {
    dos_set_critical_handler(nullptr);
    drives_configure(nullptr);
  }
  int choose(std::u8string_view keys) {
    return choose(std::string_view(reinterpret_cast<const char*>(keys.data()), keys.size()));
  }
  int choose(std::string_view keys) {
    s.keys(keys);
    int r = run_chooser(nullptr);
    EXPECT_EQ(s.keys_left(), 0u);
    return r;
  }
  // Columns from..to of a line (1-based), trailing blanks removed.
  std::string cells(int line, int from, int to) const {
    std::string l = s.line(line);
    if (static_cast<int>(l.size()) < from) return "";
    std::string part = l.substr(from - 1, to - from + 1);
    while (!part.empty() && part.back() == ' ') part.pop_back();
    return part;
  }
  std::string file_slot(int line) const { return cells(line, 8, 19); }
  std::string dir_slot(int line) const { return cells(line, 21, 32); }
  std::string cwd() const { return std::string(1, static_cast<char>('A' + dos_get_drive())) + ":" + dos_getcwd(); }
};

using Chooser = chooser_fixture;

TEST_F(Chooser, DrawsTheDialogWithListsPathAndField) {
  EXPECT_EQ(choose(u8"snap ESC"), 1);
  const std::string screen = s.snaps().at(0);
  std::string rule;
  for (int i = 0; i < 75; ++i) rule += U8(u8"─");
  EXPECT_EQ(dump_line(screen, 1), U8(u8" ┌") + rule + U8(u8"┐"));
  EXPECT_EQ(dump_line(screen, 2), U8(u8" │     ﾌｧｲﾙ.......  ﾃﾞｨﾚｸﾄﾘ....") + std::string(46, ' ') + U8(u8"│"));
  EXPECT_EQ(dump_line(screen, 3),
            U8(u8" │     memo.db      ..                               ") + U8(u8"  決定     取消し ") + std::string(6, ' ') + U8(u8"│"));
  EXPECT_EQ(dump_line(screen, 4), U8(u8" │     Notes.DB     Sub") + std::string(54, ' ') + U8(u8"│"));
  EXPECT_EQ(dump_line(screen, 5), U8(u8" │     ") + std::string(13, ' ') + "[-A-]" + std::string(8, ' ') +
                                      U8(u8"ﾊﾟｽ  C:\\Work") + std::string(32, ' ') + U8(u8"│"));
  EXPECT_EQ(dump_line(screen, 6), U8(u8" │     ") + std::string(13, ' ') + "[-B-]" + std::string(52, ' ') + U8(u8"│"));
  EXPECT_EQ(dump_line(screen, 7), U8(u8" │     ") + std::string(13, ' ') + "[-C-]" + std::string(8, ' ') +
                                      U8(u8"開くﾌｧｲﾙ") + std::string(36, ' ') + U8(u8"│"));
  EXPECT_EQ(dump_line(screen, 8), U8(u8" │     ") + std::string(13, ' ') + "[-D-]" + std::string(8, ' ') +
                                      "*.DB" + std::string(40, ' ') + U8(u8"│"));
  EXPECT_EQ(dump_line(screen, 9), U8(u8" │") + std::string(75, ' ') + U8(u8"│"));
  EXPECT_EQ(dump_line(screen, 10), U8(u8" └") + rule + U8(u8"┘"));
  EXPECT_EQ(screen.find("a.txt"), std::string::npos);  // plain *.DB files only
  // The focus starts in the field: the default in reverse, the cursor after it.
  EXPECT_NE(screen.find("rev 8: 34-37"), std::string::npos);
  EXPECT_NE(screen.find("cursor 38,8 block"), std::string::npos);
}

TEST_F(Chooser, EscRestoresTheScreenAndKeepsTheDirectory) {
  for (int l = 1; l <= 14; ++l) {
    go_to(1, l);
    if (l == 4) reverse_on();
    write_string(("line " + std::to_string(l) + std::string(70, 'x')).c_str());
    if (l == 4) reverse_off();
  }
  const std::string before = s.text();
  // Into Sub (TAB TAB to the directory list, Down to Sub), then ESC.
  EXPECT_EQ(choose(u8"TAB TAB Down RET ESC"), 1);
  EXPECT_EQ(s.text(), before);
  EXPECT_EQ(s.rev(4), "1-76");
  EXPECT_EQ(cwd(), "C:\\Work\\Sub");
  EXPECT_EQ(picked_path[0], 0);
}

TEST_F(Chooser, RetInTheFileListPicksTheFullPath) {
  EXPECT_EQ(choose(u8"TAB Down RET"), MODE_OPEN_PICKED);
  EXPECT_STREQ(picked_path, "C:\\Work\\Notes.DB");
  // At the root no backslash is doubled.
  ASSERT_EQ(dos_chdir("C:\\"), 1);
  EXPECT_EQ(choose(u8"TAB RET"), MODE_OPEN_PICKED);
  EXPECT_STREQ(picked_path, "C:\\x.db");
}

TEST_F(Chooser, AnEmptyFileListShowsBlankSlotsAndPicksNothing) {
  ASSERT_EQ(dos_chdir("C:\\WORK\\SUB"), 1);
  EXPECT_EQ(choose(u8"TAB Down snap RET TAB ESC"), 1);
  for (int l = 3; l <= 9; ++l) EXPECT_EQ(file_slot(l), "") << l;
  const std::string snap = s.snaps().at(0);
  EXPECT_NE(snap.find("rev 3: 8-18"), std::string::npos);  // the highlight on the blank slot
  EXPECT_EQ(picked_path[0], 0);
}

TEST_F(Chooser, RetOnDotDotMovesUpAndFocusesTheDirectoryList) {
  ASSERT_EQ(dos_chdir("C:\\WORK\\SUB"), 1);
  EXPECT_EQ(choose(u8"TAB TAB RET snap ESC"), 1);
  EXPECT_EQ(cwd(), "C:\\Work");
  const std::string snap = s.snaps().at(0);
  EXPECT_NE(snap.find(U8(u8"ﾊﾟｽ  C:\\Work ")), std::string::npos);
  EXPECT_NE(snap.find("memo.db"), std::string::npos);  // files rebuilt
  EXPECT_NE(snap.find("rev 3: 21-31"), std::string::npos);  // focus on the directory list, first entry
  // And into a directory by name.
  EXPECT_EQ(choose(u8"TAB TAB Down RET ESC"), 1);
  EXPECT_EQ(cwd(), "C:\\Work\\Sub");
}

TEST_F(Chooser, ALongDirectoryListScrollsInsideItsSlots) {
  for (int i = 1; i <= 9; ++i) mkdir((c + "/Work/D" + std::to_string(i)).c_str(), 0755);
  // Entries: .., D1..D9, Sub, [-A-] .. [-D-]: 15. Six Downs from line 3
  // reach line 9 (D6); two more scroll the list by two.
  std::string keys = "TAB TAB";
  for (int i = 0; i < 8; ++i) keys += " Down";
  keys += " snap Down snap";
  for (int i = 0; i < 20; ++i) keys += " Down";
  keys += " snap Up snap ESC";
  EXPECT_EQ(choose(std::string_view(keys)), 1);
  auto snaps = s.snaps();
  ASSERT_EQ(snaps.size(), 4u);
  auto slot = [](const std::string& dump, int line) { return dump_cells(dump, line, 21, 32); };
  auto file = [](const std::string& dump, int line) { return dump_cells(dump, line, 8, 19); };
  EXPECT_EQ(slot(snaps[0], 3), "D2");
  EXPECT_EQ(slot(snaps[0], 9), "D8");
  EXPECT_NE(snaps[0].find("rev 9: 21-31"), std::string::npos);
  EXPECT_EQ(slot(snaps[1], 3), "D3");
  EXPECT_EQ(slot(snaps[1], 9), "D9");
  EXPECT_NE(snaps[1].find("rev 9: 21-31"), std::string::npos);
  // The file list beside it did not move.
  EXPECT_EQ(file(snaps[1], 3), "memo.db");
  EXPECT_EQ(file(snaps[1], 4), "Notes.DB");
  EXPECT_EQ(file(snaps[1], 5), "");
  // At the end Down stops on the last drive.
  EXPECT_EQ(slot(snaps[2], 9), "[-D-]");
  EXPECT_EQ(slot(snaps[2], 3), "D8");
  // Up from line 9 just moves the highlight.
  EXPECT_NE(snaps[3].find("rev 8: 21-31"), std::string::npos);
  EXPECT_EQ(file(snaps[3], 3), "memo.db");
}

TEST_F(Chooser, DriveEntriesChangeToTheRootOrStayWhenNoDisk) {
  // D: is at its root after RET on [-D-]; the lists show D:.
  // Entries in C:\Work: .., Sub, [-A-], [-B-], [-C-], [-D-].
  EXPECT_EQ(choose(u8"TAB TAB Down Down Down Down Down RET snap ESC"), 1);
  EXPECT_EQ(cwd(), "D:\\");
  EXPECT_NE(s.snaps().at(0).find(U8(u8"ﾊﾟｽ  D:\\")), std::string::npos);
  // A: has no disk: the drive-error prompt, ignore, and the dialog stays on D:.
  // [-B-] is unmapped: nothing changes, no prompt.
  EXPECT_EQ(choose(u8"TAB TAB RET snap \"0\" snap Down RET snap ESC"), 1);
  auto snaps = s.snaps();
  ASSERT_EQ(snaps.size(), 4u);
  EXPECT_NE(snaps[1].find("Drive Error"), std::string::npos);
  EXPECT_NE(snaps[1].find(" block ---"), std::string::npos);  // shown for A: during the change
  EXPECT_EQ(snaps[2].find("Drive Error"), std::string::npos);
  EXPECT_NE(snaps[2].find(U8(u8"ﾊﾟｽ  D:\\")), std::string::npos);
  EXPECT_EQ(snaps[3].find("Drive Error"), std::string::npos);
  EXPECT_EQ(cwd(), "D:\\");
  // The disk goes in: A: becomes current at its root.
  mkdir(root.at("floppy").c_str(), 0755);
  EXPECT_EQ(choose(u8"TAB TAB RET ESC"), 1);
  EXPECT_EQ(cwd(), "A:\\");
  EXPECT_EQ(s.shape(), "hidden");
}

TEST_F(Chooser, TypedNamesArePickedOrRefused) {
  struct {
    const char8_t* keys;
    int result;
    const char* picked;
  } cases[] = {
      {u8"\"MEMO\" RET", MODE_OPEN_PICKED, "MEMO"},
      {u8"\"memo.db\" RET", MODE_OPEN_PICKED, "memo.db"},
      {u8"\"D:\\\\X\\\\new.Dbx\" RET", MODE_OPEN_PICKED, "D:\\X\\new.Dbx"},
      {u8"\"MEMO.TXT\" RET ESC", 1, ""},          // refused, editing goes on
      {u8"RET ESC", 1, ""},                       // the untouched field is empty
      {u8"Left RET ESC", 1, ""},                  // "*.DB" adopted: a pattern
      {u8"\"ab\" BS \"c.db\" RET", MODE_OPEN_PICKED, "ac.db"},
      {u8"\"abc\" Left Left Del \"X\" RET", MODE_OPEN_PICKED, "aXc"},
      {u8"\"abc\" Left Left BS Right \"Z\" RET", MODE_OPEN_PICKED, "bZc"},
      {u8"Right \"q\" Home RET ESC", 1, ""},      // "*.DBq": a pattern
      {u8"Right BS BS BS BS BS \"x\" RET", MODE_OPEN_PICKED, "x"},  // BS at 0: nothing
      {u8"Right BS BS BS \"x\" RET ESC", 1, ""},  // "*x": a pattern,
  };
  for (const auto& tc : cases) {
    picked_path[0] = 0;
    EXPECT_EQ(choose(tc.keys), tc.result) << reinterpret_cast<const char*>(tc.keys);
    EXPECT_STREQ(picked_path, tc.picked) << reinterpret_cast<const char*>(tc.keys);
  }
}

TEST_F(Chooser, FieldEditingDrawsTheTextAndKeepsDoubleByteCharactersWhole) {
  EXPECT_EQ(choose(u8"\"ab\" snap \"メモ\" snap Left snap BS snap Left Del snap ESC"), 1);
  auto snaps = s.snaps();
  ASSERT_EQ(snaps.size(), 5u);
  auto field = [](const std::string& dump) { return dump_cells(dump, 8, 34, 77); };
  EXPECT_EQ(field(snaps[0]), "ab");  // the default gone, unhighlighted
  EXPECT_EQ(snaps[0].find("rev 8:"), std::string::npos);
  EXPECT_NE(snaps[0].find("cursor 36,8"), std::string::npos);
  EXPECT_EQ(field(snaps[1]), U8(u8"abメモ"));
  EXPECT_NE(snaps[1].find("cursor 40,8"), std::string::npos);
  EXPECT_NE(snaps[2].find("cursor 38,8"), std::string::npos);  // Left over one character
  EXPECT_EQ(field(snaps[3]), U8(u8"abモ"));                    // BS removed both bytes
  EXPECT_NE(snaps[3].find("cursor 36,8"), std::string::npos);
  EXPECT_EQ(field(snaps[4]), U8(u8"aモ"));
}

TEST_F(Chooser, FieldTakesAtMostSixtyBytes) {
  std::string keys = "\"";
  for (int i = 0; i < 59; ++i) keys += "a";
  keys += "\" \"";
  keys += reinterpret_cast<const char*>(u8"メ");  // does not fit after 59
  keys += "\" \"b\" \"c\" \"e\" RET";              // b fits; c and e are ignored
  EXPECT_EQ(choose(std::string_view(keys)), MODE_OPEN_PICKED);
  EXPECT_EQ(std::string(picked_path), std::string(59, 'a') + "b");
}

TEST_F(Chooser, TypedPatternsListAnotherDriveOrDirectory) {
  mkdir((d + "/Data").c_str(), 0755);
  write_host_file(d + "/Data/far.db", "");
  write_host_file(d + "/Data/near.txt", "");
  // The pattern moves to D:\Data and lists *.DB there; the focus goes to
  // the file list, whose pick is a full path in that directory.
  EXPECT_EQ(choose(u8"\"D:\\\\Data\\\\*.db\" RET snap RET"), MODE_OPEN_PICKED);
  EXPECT_STREQ(picked_path, "D:\\Data\\far.db");
  EXPECT_EQ(cwd(), "D:\\Data");
  const std::string snap = s.snaps().at(0);
  EXPECT_NE(snap.find(U8(u8"ﾊﾟｽ  D:\\Data")), std::string::npos);
  EXPECT_NE(snap.find("rev 3: 8-18"), std::string::npos);
  // Another mask; an empty name lists *.DB; a drive beyond the devices or a
  // missing directory is refused (the dialog stays).
  EXPECT_EQ(choose(u8"\"*.TXT\" RET snap ESC"), 1);  // refused: no "*" in a non-.DB extension
  EXPECT_NE(s.snaps().back().find("cursor 39,8 block"), std::string::npos);  // still editing
  EXPECT_EQ(choose(u8"\"*.T*\" RET snap ESC"), 1);
  EXPECT_NE(s.snaps().back().find("near.txt"), std::string::npos);
  EXPECT_EQ(choose(u8"\"C:\\\\\" RET snap ESC"), 1);
  EXPECT_EQ(cwd(), "C:\\");
  EXPECT_NE(s.snaps().back().find("x.db"), std::string::npos);
  EXPECT_EQ(choose(u8"\"E:*.DB\" RET ESC"), 1);
  EXPECT_EQ(choose(u8"\"C:\\\\NOPE\\\\*\" RET ESC"), 1);
  EXPECT_EQ(cwd(), "C:\\");
}

TEST_F(Chooser, ButtonsRememberTheFallbackAndRefresh) {
  // OK: TAB x3 from the field; RET refreshes with the focus on the field.
  EXPECT_EQ(choose(u8"TAB TAB TAB snap RET snap ESC"), 1);
  auto snaps = s.snaps();
  EXPECT_NE(snaps[0].find("rev 3: 54-61"), std::string::npos);
  EXPECT_EQ(snaps[1].find("rev 3:"), std::string::npos);
  EXPECT_NE(snaps[1].find("cursor 38,8 block"), std::string::npos);
  EXPECT_STREQ(fallback_dir.path, "C:\\Work");
  EXPECT_EQ(fallback_dir.drive, 2);
  // CANCEL after moving to D: remembers D:\; TAB on CANCEL returns to the field.
  EXPECT_EQ(choose(u8"TAB TAB Down Down Down Down Down RET TAB TAB snap RET TAB TAB TAB TAB TAB snap ESC"), 1);
  snaps = s.snaps();
  EXPECT_NE(snaps[2].find("rev 3: 64-71"), std::string::npos);
  EXPECT_STREQ(fallback_dir.path, "D:\\");
  EXPECT_EQ(fallback_dir.drive, 3);
  EXPECT_EQ(snaps[3].find("rev 3:"), std::string::npos);
}

// The field keeps to its width inside the box: a long text scrolls, the
// cursor stays in view, and nothing reaches past the box's edge.
TEST_F(Chooser, TheFieldScrollsInsideTheBox) {
  std::string keys = "\"";
  for (int i = 0; i < 60; ++i) keys += static_cast<char>('a' + i % 26);
  keys += "\" snap";
  for (int i = 0; i < 50; ++i) keys += " Left";
  keys += " snap ESC";
  go_to(1, 9);
  write_string(std::string(80, 'u').c_str());  // the line below the field, to col 80
  const std::string before = s.text();
  EXPECT_EQ(choose(std::string_view(keys)), 1);
  const auto snaps = s.snaps();
  std::string typed;
  for (int i = 0; i < 60; ++i) typed += static_cast<char>('a' + i % 26);
  // At the end: the last 43 bytes and the cursor in the field's last column.
  EXPECT_EQ(dump_cells(snaps[0], 8, 34, 77), typed.substr(17));
  EXPECT_EQ(dump_cells(snaps[0], 8, 78, 80), "|");
  EXPECT_NE(snaps[0].find("cursor 77,8 block"), std::string::npos) << snaps[0];
  EXPECT_EQ(dump_cells(snaps[0], 9, 1, 80), "u|" + std::string(75, ' ') + "|uu");
  // Fifty bytes back: the text scrolled with the cursor.
  EXPECT_EQ(dump_cells(snaps[1], 8, 34, 77), typed.substr(10, 44));
  EXPECT_NE(snaps[1].find("cursor 34,8 block"), std::string::npos) << snaps[1];
  EXPECT_EQ(s.text(), before) << "ESC leaves no byte of the dialog behind";
}

// The Path line is cut at the box's edge; names of 12 bytes leave no
// highlighted byte behind when the highlight moves or the lists are drawn
// again.
TEST_F(Chooser, PathAndNamesStayInsideTheirPlaces) {
  const std::string deep = "/Work/A_rather_long_folder/And_another_long_one";
  mkdir((c + "/Work/A_rather_long_folder").c_str(), 0755);
  mkdir((c + deep).c_str(), 0755);
  mkdir((c + deep + "/Twelve_bytes").c_str(), 0755);
  ASSERT_EQ(dos_chdir("C:\\WORK\\A_RATHER_LONG_FOLDER\\AND_ANOTHER_LONG_ONE"), 1);
  EXPECT_EQ(choose(u8"snap TAB TAB Down snap Up snap Down RET snap ESC"), 1);
  const auto snaps = s.snaps();
  const std::string path = "C:\\Work\\A_rather_long_folder\\And_another_long_one";
  EXPECT_EQ(dump_cells(snaps[0], 5, 34, 80), U8(u8"ﾊﾟｽ  ") + path.substr(0, 39) + "|");
  EXPECT_EQ(dump_cells(snaps[1], 4, 21, 33), "Twelve_bytes");
  EXPECT_NE(snaps[1].find("rev 4: 21-32\n"), std::string::npos) << snaps[1];
  EXPECT_NE(snaps[2].find("rev 3: 21-31\n"), std::string::npos) << snaps[2];
  EXPECT_EQ(snaps[2].find("rev 4:"), std::string::npos) << snaps[2];
  // Inside Twelve_bytes: its ".." highlighted, no reverse byte left of the
  // name that was highlighted on line 4.
  EXPECT_NE(snaps[3].find("rev 3: 21-31\n"), std::string::npos) << snaps[3];
  EXPECT_EQ(snaps[3].find("rev 4:"), std::string::npos) << snaps[3];
  EXPECT_EQ(cwd(), "C:\\Work\\A_rather_long_folder\\And_another_long_one\\Twelve_bytes");
}

// The box's edges do not cut a double-byte character of the screen beneath
// in two: its other half is blanked, and ESC brings it all back.
TEST_F(Chooser, TheBoxEdgesLeaveNoHalfCharacters) {
  for (int l = 1; l <= 10; ++l) {
    go_to(1, l);
    write_string(sjis(u8"漢").c_str());
    go_to(78, l);
    write_string(sjis(u8"字").c_str());
  }
  const std::string before = s.text();
  EXPECT_EQ(choose(u8"snap ESC"), 1);
  const std::string d = s.snaps().at(0);
  for (int l = 1; l <= 10; ++l) {
    EXPECT_EQ(dump_line(d, l).substr(0, 1), " ") << l;
    EXPECT_EQ(dump_line(d, l).find('?'), std::string::npos) << dump_line(d, l);
    EXPECT_EQ(dump_cells(d, l, 79, 80), "") << l;
  }
  EXPECT_EQ(s.text(), before);
}

// A directory that cannot be entered is said inside the box; the dialog
// stays where it was. (The directory goes away between the listing and
// RET, which fails as a folder without permission does.)
std::string gone_dir;
int gone_calls = 0;
bool gone_then_keys(key_event& k) {
  switch (gone_calls++) {
    case 0:  // RET on the entry whose folder has gone
      rmdir(gone_dir.c_str());
      k = key_event{KEY_RET, 0, 0};
      return true;
    case 1:  // the message waits for a key
      con_snap();
      k = key_event{KEY_SPACE, 0, 0};
      return true;
    case 2:
      k = key_event{KEY_ESC, 0, 0};
      return true;
    default:
      return false;
  }
}

TEST_F(Chooser, ADirectoryThatCannotBeEnteredIsSaidAndTheDialogStays) {
  gone_dir = c + "/Work/Gone";
  mkdir(gone_dir.c_str(), 0755);
  gone_calls = 0;
  s.keys("TAB TAB Down");  // .., Gone, Sub: the highlight on Gone
  con_set_keys_out(gone_then_keys);
  EXPECT_EQ(run_chooser(nullptr), 1);
  con_set_keys_out(nullptr);
  EXPECT_EQ(gone_calls, 3) << "RET, the message's key, ESC";
  const auto snaps = s.snaps();
  ASSERT_EQ(snaps.size(), 1u);
  EXPECT_EQ(dump_cells(snaps[0], 9, 34, 77), U8(u8"ﾃﾞｨﾚｸﾄﾘに移動できません"));
  EXPECT_NE(snaps[0].find("rev 4: 21-31"), std::string::npos) << "still on Gone\n" << snaps[0];
  EXPECT_EQ(cwd(), "C:\\Work");
}

// On a screen too short for the box, line 1 says so and nothing opens.
TEST(ChooserShortScreen, SaysSoOnLineOneInsteadOfOpening) {
  session s(9);
  go_to(1, 1);
  write_string("line one");
  go_to(1, 9);
  write_string("last line");
  s.keys("snap RET");
  EXPECT_EQ(run_chooser(nullptr), 1);
  EXPECT_EQ(s.keys_left(), 0u);
  EXPECT_EQ(dump_line(s.snaps().at(0), 1), U8(u8"画面が10行未満なのでﾌｧｲﾙ選択はできません"));
  EXPECT_EQ(s.line(1), "line one");
  EXPECT_EQ(s.line(9), "last line");
  EXPECT_EQ(s.line(2), "") << "no box drawn, nothing scrolled";
}

}  // namespace

namespace {

// A dump without its first line (the screen's number, the cursor).
std::string screen_of(const std::string& dump) { return dump.substr(dump.find('\n') + 1); }

using ChooserHelp = chooser_fixture;

TEST_F(ChooserHelp, F1InEachPlaceShowsTheChoosersKeysAndPutsTheScreenBack) {
  const struct {
    const char* where;
    const char8_t* keys;  // to the place
  } places[] = {
      {"the name field", u8""},
      {"the file list", u8"TAB"},
      {"the directory list", u8"TAB TAB"},
      {"the OK button", u8"TAB TAB TAB"},
  };
  for (const auto& p : places) {
    SCOPED_TRACE(p.where);
    // Something under the box and beside it, in reverse, for the help to cover.
    go_to(3, 20);
    reverse_on();
    write_string("under the chooser");
    reverse_off();
    const size_t before = s.snaps().size();
    s.keys(p.keys);
    EXPECT_EQ(choose(u8" snap F1 snap RET snap ESC"), 1);
    const std::vector<std::string> all = s.snaps();
    ASSERT_EQ(all.size(), before + 3);
    const std::vector<std::string> snaps(all.begin() + static_cast<long>(before), all.end());
    EXPECT_EQ(dump_line(snaps[1], 1), U8(u8"    DB選択(F9)のキー"));
    for (const char8_t* key : {u8"TAB.", u8"RET.", u8"ESC.", u8"↑↓.", u8"←→.", u8"BS.", u8"DEL."})
      EXPECT_NE(snaps[1].find(U8(key)), std::string::npos) << U8(key) << "\n" << snaps[1];
    EXPECT_EQ(snaps[1].find("under the chooser"), std::string::npos);
    EXPECT_EQ(screen_of(snaps[2]), screen_of(snaps[0])) << "the box and what is under it come back";
    EXPECT_EQ(s.line(20), "  under the chooser") << "ESC puts back the screen under the box";
    EXPECT_EQ(s.rev(20), "3-19");
  }
}

}  // namespace
