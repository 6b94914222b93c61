// The editor's recovery file in process: its format, whose process counts as
// ended, when it is written (every 100 keys, on a terminating signal, on the
// fatal exit) and removed (stored, dropped), and the offer when a database
// opens (Y, N, ESC; never a live program's file).
#include "editor/recovery.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "browser/browse_page.h"
#include "console/console.h"
#include "console/dialogs.h"
#include "editor/editor.h"
#include "editor/editor_fixture.h"
#include "platform/console_host.h"
#include "platform/keyscript.h"
#include "platform/signals.h"
#include "platform/state_folder.h"
#include "shell/mode_loop.h"
#include "storage/isam/isam.h"
#include "support/program_run.h"
#include "support/text.h"

namespace {

TEST(RecoveryFile, FormatReadsBackAndWhatIsNoRecoveryFileIsRefused) {
  recovery_text t;
  t.database = "/tmp/x/MEMO.DB";
  t.was_new = false;
  t.title_was = J(u8"会議");
  t.title = J(u8"会議メモ");
  t.note = J(u8"一行目\n\n三行目\n");
  const std::string bytes = recovery_format(t);
  EXPECT_EQ(bytes, "JEV recovery 1\n/tmp/x/MEMO.DB\nedit " + t.title_was + "\n" + t.title + "\n" + t.note);
  recovery_text back;
  ASSERT_TRUE(recovery_parse(bytes, back));
  EXPECT_EQ(back.database, t.database);
  EXPECT_FALSE(back.was_new);
  EXPECT_EQ(back.title_was, t.title_was);
  EXPECT_EQ(back.title, t.title);
  EXPECT_EQ(back.note, t.note);

  t.was_new = true;
  t.note.clear();
  ASSERT_TRUE(recovery_parse(recovery_format(t), back));
  EXPECT_TRUE(back.was_new);
  EXPECT_EQ(back.note, "");

  for (const char* bad : {"", "JEV recovery 1\n", "JEV recovery 1\nD\nnew\nTitle",  // cut before the Title's end
                          "JEV recovery 2\nD\nnew\nT\n", "JEV recovery 1\nD\nold T\nT\n", "TMP\nD\nnew\nT\n"})
    EXPECT_FALSE(recovery_parse(bad, back)) << bad;
}

// A child of this program that waits until it is killed.
pid_t waiting_child() {
  pid_t pid = fork();
  if (pid == 0) {
    pause();
    _exit(0);
  }
  return pid;
}

TEST(RecoveryFile, OnlyARunningProcessOfThisProgramOwnsItsFile) {
  pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  waitpid(ended, nullptr, 0);
  EXPECT_FALSE(recovery_owner_alive(ended)) << "an ended process";

  pid_t same = waiting_child();
  EXPECT_TRUE(recovery_owner_alive(same)) << "a running process of this program";
  kill(same, SIGKILL);
  waitpid(same, nullptr, 0);

  pid_t other = fork();
  if (other == 0) {
    execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Once the child runs sleep its name is sleep's.
  for (int i = 0; i < 500 && recovery_owner_alive(other); ++i) usleep(10000);
  EXPECT_FALSE(recovery_owner_alive(other)) << "a running process of another program (the id came round)";
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);

  EXPECT_FALSE(recovery_owner_alive(getpid())) << "this process's own id on a file it did not write";
  EXPECT_FALSE(recovery_owner_alive(0));
  EXPECT_FALSE(recovery_owner_alive(-5));
}

struct RecoveryEditor : editor_fixture {
  // The recovery files in the private folder, by name.
  std::vector<std::string> files() const { return drive.working_names("REC"); }
  std::string mine() const { return "MEMO-" + std::to_string(getpid()) + ".REC"; }
  recovery_text read(const std::string& name) const {
    recovery_text t;
    EXPECT_TRUE(recovery_parse(read_host_file(drive.state_folder_host() + "/" + name), t)) << name;
    return t;
  }
  void put(const std::string& name, const recovery_text& t) const {
    ASSERT_EQ(state_folder(), drive.state_folder_host());  // made when missing
    write_host_file(drive.state_folder_host() + "/" + name, recovery_format(t));
  }
  recovery_text kept(const std::string& title, const std::string& note) const {
    recovery_text t;
    t.database = isamdataname(db.database);
    t.title = title;
    t.note = note;
    return t;
  }
};

// When the script has run out: g_at_end runs once (the editor still open),
// then the keys of g_more come, then none.
void (*g_at_end)() = nullptr;
std::vector<script_item> g_more;
size_t g_next_more = 0;
int g_signal = 0;

bool keys_after_script(key_event& k) {
  if (void (*f)() = g_at_end) {
    g_at_end = nullptr;
    f();
  }
  while (g_next_more < g_more.size()) {
    const script_item& item = g_more[g_next_more++];
    if (!item.snap) {
      k = item.key;
      return true;
    }
    con_snap();
  }
  return false;
}

void then_keys(const char* script, void (*at_end)()) {
  g_more.clear();
  g_next_more = 0;
  std::string error;
  ASSERT_EQ(keyscript_parse(script, g_more, error), 1) << error;
  g_at_end = at_end;
  con_set_keys_out(keys_after_script);
}

// Opens the editor on a new note with the keys, as the mode loop does.
int edit_new(RecoveryEditor& t, const std::u8string& keys) {
  t.s->keys(keys);
  clear_screen();
  page_draw_editor_banner();
  const int r = edit_record(&t.page, MODE_ADD);
  con_set_keys_out(nullptr);
  return r;
}

RecoveryEditor* g_test = nullptr;
std::string g_held;  // the recovery file's Note when the script ran out

TEST_F(RecoveryEditor, WrittenAtLeastEvery100KeysAndGoneWhenStoredOrDropped) {
  show({{"apple", "red\n"}});
  g_test = this;
  const std::u8string keys = u8"\"new\" TAB \"" + std::u8string(150, u8'k') + u8"\"";
  struct leave_case {
    const char* keys;
    size_t notes_after;
  } cases[] = {{"F10", 2}, {"F9 \"N\"", 2}, {"F9 \"Y\"", 3}};
  for (const leave_case& c : cases) {
    g_held = "none";
    then_keys(c.keys, [] {
      const std::vector<std::string> f = g_test->files();
      if (f.size() == 1 && f[0] == g_test->mine()) g_held = g_test->read(f[0]).title + "|" + g_test->read(f[0]).note;
    });
    edit_new(*this, keys);
    // 154 keys read: written at least once after 100 of them (later when a
    // second went by), never holding less than all but the last 100.
    ASSERT_EQ(g_held.substr(0, 4), "new|") << c.keys << ": " << g_held;
    const std::string held = g_held.substr(4);
    EXPECT_GE(held.size(), 150u - 100u + 47u) << "written after the 100th key (96 k's by then)";
    EXPECT_LE(held.size(), 151u);
    EXPECT_EQ(held.find_first_not_of('k'), held.back() == '\n' ? held.size() - 1 : std::string::npos);
    EXPECT_TRUE(files().empty()) << c.keys << ": the editor closed, its file is gone";
    EXPECT_EQ(records().size(), c.notes_after) << c.keys;
  }
  g_test = nullptr;
}

TEST_F(RecoveryEditor, ATerminatingSignalOrTheFatalExitWhileTypingKeepsEveryKey) {
  show({{"apple", "red\n"}});
  const std::u8string typed = u8"\"議事録\" TAB \"会議は三時から。\" RET \"資料は二部。\"";
  struct end_case {
    int sig;  // 0: the fatal exit
    int status;
  } cases[] = {{SIGHUP, 128 + SIGHUP}, {SIGTERM, 128 + SIGTERM}, {SIGINT, 128 + SIGINT}, {SIGQUIT, 128 + SIGQUIT}, {0, FATAL_EXIT_STATUS}};
  for (const end_case& c : cases) {
    g_signal = c.sig;
    EXPECT_EXIT(
        {
          signals_install({nullptr, nullptr});
          // The end comes between two keys; Home changes no text.
          then_keys("Home Home", [] {
            if (g_signal != 0) raise(g_signal);
            else fatal_exit();
          });
          edit_new(*this, typed);
          std::exit(9);
        },
        ::testing::ExitedWithCode(c.status), "");
    ASSERT_EQ(files().size(), 1u) << c.sig;
    const recovery_text t = read(files()[0]);
    EXPECT_EQ(t.database, isamdataname(db.database));
    EXPECT_TRUE(t.was_new);
    EXPECT_EQ(t.title, J(u8"議事録"));
    EXPECT_EQ(t.note, J(u8"会議は三時から。\n資料は二部。\n")) << c.sig;
    std::remove((drive.state_folder_host() + "/" + files()[0]).c_str());
  }
}

TEST_F(RecoveryEditor, TheRecordEditedIsNamedInItsFile) {
  show({{"apple", "red\n"}});
  g_test = this;
  // The write forced as the fatal exit's hook forces it, then read back.
  then_keys("F9 \"N\"", [] {
    recovery_write_now();
    const std::vector<std::string> f = g_test->files();
    if (f.size() != 1) return;
    const recovery_text t = g_test->read(f[0]);
    g_held = (t.was_new ? "new" : "edit " + t.title_was) + "|" + t.title + "|" + t.note;
  });
  g_held = "none";
  s->keys(u8"Right \"s\" TAB \"ripe \"");
  clear_screen();
  page_draw_editor_banner();
  edit_record(&page, MODE_EDIT);
  con_set_keys_out(nullptr);
  EXPECT_EQ(g_held, "edit apple|apples|ripe red\n");
  EXPECT_TRUE(files().empty());
  g_test = nullptr;
}

TEST_F(RecoveryEditor, AFileThatCannotBeWrittenIsToldOnLineOneAndTypingGoesOn) {
  show({{"apple", "red\n"}});
  // Folders in the way of the recovery file and of its temporary file (the
  // private folder itself is sound, so the note can still be stored).
  ASSERT_EQ(state_folder(), drive.state_folder_host());
  const std::string name = drive.state_folder_host() + "/MEMO-" + std::to_string(static_cast<long>(::getpid())) + ".REC";
  ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((name + "_").c_str(), 0700), 0);
  const std::u8string keys = u8"\"new\" TAB \"" + std::u8string(120, u8'k') + u8"\" snap \"zz\" snap F10";
  EXPECT_EQ(edit_new(*this, keys), MODE_SAVED);
  ASSERT_EQ(s->snaps().size(), 2u);
  for (const std::string& d : s->snaps())
    EXPECT_EQ(dump_line(d, 1).find(U8(u8"復旧ファイルが書けません")), 0u) << "told, and it stays\n" << d;
  EXPECT_EQ(dump_line(s->snaps()[1], 5), std::string(42, 'k') + "zz") << "typing went on in the Note";
  EXPECT_EQ(records().size(), 2u);
  EXPECT_EQ(records()[1].note, std::string(120, 'k') + "zz\n");
}

// A recovery file of an ended process, named as that process would.
std::string ended_name() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return "MEMO-" + std::to_string(pid) + ".REC";
}

TEST_F(RecoveryEditor, TheNextOpeningOffersAnEndedProcesssTextYTakesNDropsEscKeeps) {
  struct offer_case {
    const char8_t* keys;
    bool kept;           // the file is still there under its name
    size_t notes_after;  // stored
  } cases[] = {
      {u8"snap \"Y\" F10 ESC \"Y\"", false, 2},        // taken, stored as a new note
      {u8"snap \"Y\" F9 \"N\" ESC \"Y\"", false, 1},  // taken, then dropped in the editor
      {u8"snap \"N\" ESC \"Y\"", false, 1},
      {u8"snap ESC ESC \"Y\"", true, 1},
  };
  for (const offer_case& c : cases) {
    fresh({{"apple", "red\n"}});
    const std::string name = ended_name();
    put(name, kept(J(u8"議事録"), J(u8"会議は三時から。\n")));
    loop(c.keys);
    ASSERT_FALSE(s->snaps().empty());
    EXPECT_NE(dump_line(s->snaps()[0], 1).find(U8(u8"編集中の文書があります 議事録 取り込みますか(Y/N):")),
              std::string::npos)
        << s->snaps()[0];
    const std::vector<std::string> f = files();
    EXPECT_EQ(f, c.kept ? std::vector<std::string>{name} : std::vector<std::string>{}) << U8(c.keys);
    const std::vector<stored_note> notes = records();
    ASSERT_EQ(notes.size(), c.notes_after) << U8(c.keys);
    if (c.notes_after == 2) {
      EXPECT_EQ(notes[1].title, J(u8"議事録"));
      EXPECT_EQ(notes[1].note, J(u8"会議は三時から。\n"));
    }
    for (const std::string& n : f) std::remove((drive.state_folder_host() + "/" + n).c_str());
  }
}

TEST_F(RecoveryEditor, ALiveProgramsFileAndAnotherDatabasesAreNotOffered) {
  show({{"apple", "red\n"}});
  pid_t live = waiting_child();
  const std::string live_name = "MEMO-" + std::to_string(live) + ".REC";
  put(live_name, kept("live", "typed\n"));
  recovery_text other = kept("other", "typed\n");
  other.database = "/elsewhere/MEMO.DB";
  const std::string other_name = ended_name();
  put(other_name, other);
  loop(u8"snap ESC \"Y\"");
  EXPECT_EQ(dump_line(s->snaps()[0], 1).find(U8(u8"編集中")), std::string::npos) << s->snaps()[0];
  EXPECT_EQ(files().size(), 2u) << "both left alone";
  kill(live, SIGKILL);
  waitpid(live, nullptr, 0);
}

TEST_F(RecoveryEditor, AFileAnotherProgramTookFirstIsNotTakenAgain) {
  show({{"apple", "red\n"}});
  const std::string name = ended_name();
  put(name, kept("race", "typed\n"));
  g_test = this;
  static std::string s_name;
  s_name = name;
  // Between the question and the answer another program takes the file.
  then_keys("\"Y\" snap ESC ESC \"Y\"", [] {
    const std::string folder = g_test->drive.state_folder_host();
    std::rename((folder + "/" + s_name).c_str(), (folder + "/MEMO-1.REC").c_str());
  });
  s->keys(u8"");
  run_mode_loop(&db);
  con_set_keys_out(nullptr);
  ASSERT_FALSE(s->snaps().empty());
  EXPECT_NE(dump_line(s->snaps()[0], 1).find(U8(u8"ほかのプログラムが取り込みました")), std::string::npos)
      << s->snaps()[0];
  EXPECT_EQ(files(), std::vector<std::string>{"MEMO-1.REC"}) << "the other program's file left alone";
  EXPECT_EQ(records().size(), 1u);
  g_test = nullptr;
}

}  // namespace
