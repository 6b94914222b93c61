// The definition file found on disk: one that is another user's, that others
// can write, that is a link of another user or no plain file is skipped with
// a notice and the search goes on; its rewrite never goes through another
// user's link; a line longer than the reading buffer is one line.
#include "shell/definition.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "console/console.h"
#include "platform/files.h"
#include "support/foreign_file.h"
#include "support/note_build.h"
#include "support/program_run.h"
#include "support/session.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace {

std::string line1(const std::string& name) { return name + std::string(79 - name.size(), ';') + "\r\n"; }

// JEV.DEF in the current directory (the drive's root, C:\) and a second one
// in the configuration folder, the last place the search looks.
struct definition_fixture : ::testing::Test {
  temp_drive drive;
  session s;
  std::string config_def;
  void SetUp() override {
    setenv("PATH", "/nonexistent", 1);
    setenv("XDG_CONFIG_HOME", drive.at("cfg").c_str(), 1);
    std::filesystem::create_directories(drive.at("cfg/jev"));
    config_def = drive.at("cfg/jev/JEV.DEF");
    definition_skipped_reset();
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    definition_skipped_reset();
  }
  std::string here() const { return drive.at("JEV.DEF"); }
  // The editor command read, "" for none.
  static std::string command() {
    char* c = definition_editor_command();
    const std::string out = c != nullptr ? c : "";
    std::free(c);
    return out;
  }
  // The notices made so far, as the start-up writes them before a message.
  std::string notices() {
    definition_write_skipped();
    return s.text();
  }
};

using ShellDefinition = definition_fixture;

TEST_F(ShellDefinition, AFileThatIsNotTheUsersOwnAloneIsSkippedWithANoticeAndTheSearchGoesOn) {
  struct skip_case {
    const char* name;
    const char8_t* why;
    // Puts the JEV.DEF here in place (its text given); true when it alone
    // is not to be used (false: every file of the test is another user's).
    bool (*make)(const std::string& path, const std::string& text, foreign_files& other);
  } cases[] = {
      {"another user's", u8"他人のファイルなので",
       [](const std::string& p, const std::string& t, foreign_files& o) {
         write_host_file(p, t);
         return o.make(p);
       }},
      {"group-writable", u8"他人が書き込めるので",
       [](const std::string& p, const std::string& t, foreign_files&) {
         write_host_file(p, t);
         return ::chmod(p.c_str(), 0664) == 0;
       }},
      {"writable by others", u8"他人が書き込めるので",
       [](const std::string& p, const std::string& t, foreign_files&) {
         write_host_file(p, t);
         return ::chmod(p.c_str(), 0606) == 0;
       }},
      {"another user's link to a file of the user", u8"他人のリンクなので",
       [](const std::string& p, const std::string& t, foreign_files& o) {
         write_host_file(p + ".target", t);
         EXPECT_EQ(::symlink((p + ".target").c_str(), p.c_str()), 0);
         return o.make(p);
       }},
      {"a FIFO", u8"普通のファイルではないので",
       [](const std::string& p, const std::string&, foreign_files&) { return ::mkfifo(p.c_str(), 0600) == 0; }},
      {"a folder", u8"普通のファイルではないので",
       [](const std::string& p, const std::string&, foreign_files&) { return ::mkdir(p.c_str(), 0700) == 0; }},
  };
  for (const skip_case& c : cases) {
    SCOPED_TRACE(c.name);
    write_host_file(config_def, line1("memo") + "edit=touch USED\r\n");
    definition_skipped_reset();
    foreign_files other;
    const bool alone = c.make(here(), line1("planted") + "edit=touch MARKER\r\n", other);
    EXPECT_EQ(definition_find(), alone ? "C:\\cfg\\jev\\JEV.DEF" : "");
    EXPECT_EQ(command(), alone ? "touch USED" : "") << "the next place's file is used, never the skipped one";
    std::string line;
    if (alone) {
      ASSERT_TRUE(definition_line1(definition_find(), line));
      EXPECT_EQ(line.substr(0, 5), "memo;");
    }
    const std::string told = notices();
    const std::string notice = "C:\\JEV.DEF " + U8(u8"は") + U8(c.why) + U8(u8"使いません");
    EXPECT_NE(told.find(notice), std::string::npos) << told;
    EXPECT_EQ(told.find(notice), told.rfind(notice)) << "each notice once";
    if (!alone) {
      EXPECT_NE(told.find("C:\\cfg\\jev\\JEV.DEF " + U8(u8"は他人のファイルなので使いません")), std::string::npos)
          << "the search went on to the next place\n" << told;
    }
    std::filesystem::remove_all(here());
    std::filesystem::remove(here() + ".target");
    clear_screen();
  }
}

// A link of the user's own to a file of the user's own is used, as before;
// one to another user's file is not.
TEST_F(ShellDefinition, TheUsersOwnLinkIsFollowedToTheUsersOwnFileOnly) {
  write_host_file(here() + ".target", line1("memo") + "edit=touch LINKED\r\n");
  ASSERT_EQ(::symlink("JEV.DEF.target", here().c_str()), 0);
  EXPECT_EQ(definition_find(), "JEV.DEF");
  EXPECT_EQ(command(), "touch LINKED");
  if (!running_as_root()) GTEST_SKIP() << "a file of another user needs root";
  foreign_files other;
  ASSERT_TRUE(other.make(here() + ".target"));
  write_host_file(config_def, line1("memo"));
  EXPECT_EQ(command(), "");
  EXPECT_NE(notices().find("C:\\JEV.DEF " + U8(u8"は他人のファイルなので使いません")), std::string::npos);
}

// Lines were read in pieces of 254 bytes: the rest of a longer line passed
// for a line of its own. Each hidden line below starts at byte 254 (or 508).
TEST_F(ShellDefinition, ALineLongerThanTheBufferIsOneLineWhoseRestIsIgnored) {
  const std::string piece(253, 'x');  // after the line's first byte
  const std::string hidden = "edit=touch" + std::string(30, ' ') + "MARKER";  // runs as touch MARKER
  struct line_case {
    const char* name;
    std::string lines;     // below line 1
    const char* command;   // null: the first 254 bytes of the edit= line
  } cases[] = {
      {"a comment of 300 bytes ending in edit=", ";" + piece + hidden + "\r\n", ""},
      {"another line of 300 bytes ending in edit=", "x" + piece + hidden + "\r\n", ""},
      {"a comment of three pieces", ";" + piece + std::string(254, 'x') + hidden + "\r\nedit=touch OK\r\n", "touch OK"},
      {"a comment of exactly 254 bytes, then an edit= line", ";" + piece + "\r\nedit=touch OK\r\n", "touch OK"},
      {"a long edit= line is cut, never split", "edit=touch OK" + std::string(241, ' ') + hidden + "\r\n", nullptr},
  };
  for (const line_case& c : cases) {
    SCOPED_TRACE(c.name);
    write_host_file(here(), line1("memo") + c.lines);
    const std::string got = command();
    if (c.command != nullptr) {
      EXPECT_EQ(got, c.command);
    } else {
      EXPECT_EQ(got, "touch OK" + std::string(241, ' ')) << "the first 254 bytes of the line";
    }
  }
  const std::string code = ";" + piece + "code=utf-8" + std::string(36, ' ') + "\r\n";
  write_host_file(here(), line1("memo") + code + "code=sjis\r\n");
  EXPECT_EQ(definition_text_code(), TEXT_SJIS);
  write_host_file(here(), line1("memo") + code);
  EXPECT_EQ(definition_text_code(), -1);
}

// The rewrite of line 1 replaces the file at the end of the user's own
// links, and nothing else: not through another user's link, not another
// user's file, not a skipped file of the user's own.
TEST_F(ShellDefinition, TheRewriteNeverGoesThroughAnotherUsersLink) {
  const std::string victim = drive.at("victim");
  const std::string kept = "first line of the victim\r\nsecond\r\n";
  const std::string out = line1("other") + "\r\n";
  {
    SCOPED_TRACE("another user's link");
    write_host_file(victim, kept);
    ASSERT_EQ(::symlink(victim.c_str(), here().c_str()), 0);
    foreign_files other;
    other.make(here());
    EXPECT_EQ(definition_remember("other"), "") << "nothing found, and no JEV.DEF made over the link";
    EXPECT_EQ(dos_replace_file("JEV.DEF", out.data(), out.size()), -1) << "a rewrite of the name itself";
    EXPECT_EQ(read_host_file(victim), kept);
    struct stat st {};
    EXPECT_EQ(::lstat(here().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
    std::remove(here().c_str());
  }
  {
    SCOPED_TRACE("a group-writable file of the user's own, nothing else found");
    write_host_file(here(), kept);
    ASSERT_EQ(::chmod(here().c_str(), 0664), 0);
    EXPECT_EQ(definition_remember("other"), "");
    EXPECT_EQ(read_host_file(here()), kept) << "not made anew over it";
    std::remove(here().c_str());
  }
  {
    SCOPED_TRACE("the user's own links to the user's own file");
    write_host_file(victim, line1("memo") + "edit=vi TMP\r\n");
    ASSERT_EQ(::symlink("victim", drive.at("middle").c_str()), 0);
    ASSERT_EQ(::symlink("middle", here().c_str()), 0);
    EXPECT_EQ(definition_remember("other"), "");
    EXPECT_EQ(read_host_file(victim), line1("other") + "edit=vi TMP\r\n");
    struct stat st {};
    EXPECT_EQ(::lstat(here().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "a linked JEV.DEF stays a link";
    std::remove(here().c_str());
    std::remove(drive.at("middle").c_str());
  }
  if (running_as_root()) {
    SCOPED_TRACE("the user's own link to another user's file");
    write_host_file(victim, kept);
    ASSERT_EQ(::symlink(victim.c_str(), here().c_str()), 0);
    foreign_files other;
    ASSERT_TRUE(other.make(victim));
    EXPECT_EQ(dos_replace_file("JEV.DEF", out.data(), out.size()), -1);
    EXPECT_EQ(read_host_file(victim), kept);
  }
}

// The real program: a JEV.DEF in the current directory that must not be
// used has an edit= line that would make MARKER; the one in the
// configuration folder makes USED. Shift+RET runs the editor command.
TEST(ShellDefinitionProgram, ADefinitionFileNotToBeUsedNeverRunsItsEditLine) {
  const std::string def = line1("memo") + "edit=/usr/bin/touch MARKER\r\n";
  struct start_case {
    const char* name;
    bool needs_root;
    const char8_t* notice;  // on line 1 at the start, null: none
    void (*make)(const std::string& path, const std::string& text);
  } cases[] = {
      {"another user's", true, u8" は他人のファイルなので使いません",
       [](const std::string& p, const std::string& t) {
         write_host_file(p, t);
         EXPECT_EQ(::chown(p.c_str(), NOBODY_UID, NOBODY_UID), 0);
       }},
      {"group-writable", false, u8" は他人が書き込めるので使いません",
       [](const std::string& p, const std::string& t) {
         write_host_file(p, t);
         EXPECT_EQ(::chmod(p.c_str(), 0664), 0);
       }},
      {"a FIFO", false, u8" は普通のファイルではないので使いません",
       [](const std::string& p, const std::string&) { EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"the user's own, with edit= hidden in a long comment", false, nullptr,
       [](const std::string& p, const std::string&) {
         write_host_file(p, line1("memo") + "edit=/usr/bin/touch USED\r\n;" + std::string(253, 'x') + "edit=/usr/bin/touch" +
                                std::string(30, ' ') + "MARKER\r\n");
       }},
  };
  for (const start_case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && !running_as_root()) continue;  // no file can be given away
    temp_drive drive;
    build_notes("memo", 'S', {{"apple", "red\n"}, {"banana", "yellow\n"}});
    std::filesystem::create_directories(drive.at("cfg/jev"));
    write_host_file(drive.at("cfg/jev/JEV.DEF"), line1("memo") + "edit=/usr/bin/touch USED\r\n");
    c.make(drive.at("JEV.DEF"), def);
    headless_program jev(JEV_PROGRAM, drive.path);
    // A program that waited on the FIFO would be killed here.
    jev.env = "XDG_CONFIG_HOME=" + shell_quote(drive.at("cfg")) + " /usr/bin/timeout -s KILL 60";
    jev.run("memo", c.notice != nullptr ? "snap Space snap Down S-RET ESC \"Y\"" : "snap snap Down S-RET ESC \"Y\"");
    EXPECT_EQ(jev.status, 0) << "it started and ended by its keys";
    const std::vector<std::string> d = jev.dumps();
    ASSERT_GE(d.size(), 2u);
    if (c.notice != nullptr) {
      const std::string shown = dump_line(d[0], 1);
      EXPECT_EQ(shown.find("C:\\"), 0u) << d[0];
      EXPECT_NE(shown.find("JEV.DEF" + U8(c.notice)), std::string::npos) << d[0];
    } else {
      EXPECT_NE(dump_line(d[0], 1).find("memo JEV_v"), std::string::npos) << "no notice\n" << d[0];
    }
    EXPECT_NE(dump_line(d[1], 2).find("apple"), std::string::npos) << "the list after the key\n" << d[1];
    EXPECT_FALSE(std::filesystem::exists(drive.at("MARKER"))) << "the edit= line of that file never ran";
    EXPECT_TRUE(std::filesystem::exists(drive.at("USED"))) << "the editor command of the file used ran";
  }
}

}  // namespace
