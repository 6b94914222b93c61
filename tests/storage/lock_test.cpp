// One writer per database: a database open for writing is refused to every
// other opener, in this process under any name and in other processes (the
// jevdb utility as the other process); readers share it with each other.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "storage/isam/isam.h"
#include "support/temp_dir.h"

namespace {

// Each test gets its own drive holding a closed database with a Title index and two notes. Every
// jevdb call overwrites status, in.txt, out.txt and err.txt, so results must be read before the
// next call.
struct lock_fixture : ::testing::Test {
  temp_drive drive;
  int status = 0;
  const char* const fields[4] = {"Item", "Title", "Note", nullptr};

  // The handle from isamcreate is closed before jevdb runs, since the other process would
  // otherwise be refused. Pear goes in before fig so that a listing by Title differs from the
  // order of adding.
  void SetUp() override {
    isam_db* db = isamcreate("notes", 512, fields, nullptr);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(isamclose(db), 1);
    ASSERT_EQ(jevdb("index notes Title Title"), "");
    ASSERT_EQ(status, 0);
    jevdb("add notes Title", " \tpear\tgreen\n \tfig\n");
    ASSERT_EQ(status, 0);
  }
  // Runs jevdb in the folder; returns its standard error.
  std::string jevdb(const std::string& args, const std::string& input = "") {
    // Written even when empty, so a call without input never reads what an earlier call left
    // behind.
    write_host_file(drive.at("in.txt"), input);
    std::string cmd = "cd '" + drive.path + "' && " JEV_BINARY_DIR "/jevdb " + args + " < in.txt > out.txt 2> err.txt";
    int rc = std::system(cmd.c_str());
    // A jevdb killed by a signal gives -1, which cannot pass for the exit status 1 of a refusal.
    status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return read_host_file(drive.at("err.txt"));
  }
  std::string files() { return read_host_file(drive.at("NOTES.DB")) + read_host_file(drive.at("NOTES.IDX")); }
};

using IsamLockProgram = lock_fixture;

TEST_F(IsamLockProgram, ASecondOpenInThisProcessIsRefusedUnderEveryName) {
  isam_db* db = isamopen("notes", nullptr);
  ASSERT_NE(db, nullptr);
  // All five spellings lead to one database, so the refusal must depend on the file reached, not
  // on the string passed.
  for (const char* alias : {"notes", "NOTES.DB", "C:\\notes", "sub\\..\\notes", "./notes"}) {
    EXPECT_EQ(isamopen(alias, nullptr), nullptr) << alias;
    EXPECT_EQ(isamerr, 3) << alias;
    EXPECT_EQ(isam_in_use, 0) << alias << ": this process holds it, not another";
    EXPECT_EQ(isamopenread(alias, nullptr), nullptr) << alias;
  }
  EXPECT_EQ(isamclose(db), 1);
  db = isamopen("sub\\..\\notes", nullptr);
  EXPECT_NE(db, nullptr) << "free again after the close";
  EXPECT_EQ(isamclose(db), 1);
}

TEST_F(IsamLockProgram, AnotherProcessCannotOpenADatabaseHeldForWriting) {
  std::string before = files();
  isam_db* db = isamopen("notes", nullptr);
  ASSERT_NE(db, nullptr);
  // Commands that only read, such as list and stat, stand beside the writing ones: a writer shuts
  // out both kinds.
  struct { const char* args; const char* input; } cases[] = {
      {"add notes Title", " \tkiwi\tbrown\n"},
      {"delete notes Title", "pear\n"},
      {"list notes Title", ""},
      {"check notes", ""},
      {"stat notes", ""},
      {"index notes Other Note", ""},
      {"create notes Item Title Note", ""},
  };
  for (const auto& c : cases) {
    std::string err = jevdb(c.args, c.input);
    EXPECT_EQ(status, 1) << c.args;
    EXPECT_NE(err.find("notes: in use by another process"), std::string::npos) << c.args << ": " << err;
  }
  EXPECT_EQ(isamclose(db), 1);
  // Compared after the close, so opening and closing without a change must also leave both files
  // byte for byte the same.
  EXPECT_EQ(files(), before) << "nothing was written by the refused commands";
  jevdb("add notes Title", " \tkiwi\tbrown\n");
  EXPECT_EQ(status, 0) << "free again after the close";
}

TEST_F(IsamLockProgram, ReadersShareADatabaseAndKeepWritersOut) {
  isam_db* db = isamopenread("notes", nullptr);
  ASSERT_NE(db, nullptr);
  jevdb("list notes Title");
  EXPECT_EQ(status, 0);
  // Fig was added without a Note, so its line ends in a tab and an empty field.
  EXPECT_EQ(read_host_file(drive.at("out.txt")), " \tfig\t\n \tpear\tgreen\n");
  EXPECT_EQ(jevdb("check notes"), "");
  EXPECT_EQ(status, 0);
  std::string err = jevdb("add notes Title", " \tkiwi\n");
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("in use by another process"), std::string::npos) << err;
  EXPECT_EQ(isamclose(db), 1);
}

}  // namespace
