// One writer per database: a database open for writing is refused to every
// other opener, in this process under any name and in other processes (the
// jevdb utility as the other process); readers share it with each other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "storage/isam/isam.h"
#include "support/temp_dir.h"

namespace {

// Holds a database open in the test process through the isam calls and runs the jevdb program
// against the same folder as a second process, to see which of the two is let in. SetUp leaves a
// closed database with a Title index and two records for each test. The jevdb helper puts the exit
// code in status and the output in out.txt and err.txt, so a result has to be looked at before the
// next run replaces it.
struct lock_fixture : ::testing::Test {
  temp_drive drive;
  int status = 0;
  const char* const fields[4] = {"Item", "Title", "Note", nullptr};

  void SetUp() override {
    isam_db* db = isamcreate("notes", 512, fields, nullptr);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(isamclose(db), 1);
    ASSERT_EQ(jevdb("index notes Title Title"), "");
    ASSERT_EQ(status, 0);
    // The titles go in out of order and fig has no Note, which the expected listing in the
    // readers' test depends on.
    jevdb("add notes Title", " \tpear\tgreen\n \tfig\n");
    ASSERT_EQ(status, 0);
  }
  // Runs jevdb in the folder; returns its standard error.
  std::string jevdb(const std::string& args, const std::string& input = "") {
    // Written even when the input is empty, since the shell cannot start the command without a
    // file to redirect from.
    write_host_file(drive.at("in.txt"), input);
    // The cd takes effect in the shell that system starts, so the test's own working directory
    // stays as it was.
    std::string cmd = "cd '" + drive.path + "' && " JEV_BINARY_DIR "/jevdb " + args + " < in.txt > out.txt 2> err.txt";
    int rc = std::system(cmd.c_str());
    // A run that did not exit normally gives -1, which matches neither the 0 nor the 1 the tests
    // expect.
    status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return read_host_file(drive.at("err.txt"));
  }
  std::string files() { return read_host_file(drive.at("NOTES.DB")) + read_host_file(drive.at("NOTES.IDX")); }
};

using IsamLockProgram = lock_fixture;

TEST_F(IsamLockProgram, ASecondOpenInThisProcessIsRefusedUnderEveryName) {
  isam_db* db = isamopen("notes", nullptr);
  ASSERT_NE(db, nullptr);
  for (const char* alias : {"notes", "NOTES.DB", "C:\\notes", "sub\\..\\notes", "./notes"}) {
    EXPECT_EQ(isamopen(alias, nullptr), nullptr) << alias;
    EXPECT_EQ(isamerr, 3) << alias;
    EXPECT_EQ(isam_in_use, 0) << alias << ": this process holds it, not another";
    EXPECT_EQ(isamopenread(alias, nullptr), nullptr) << alias;
  }
  EXPECT_EQ(isamclose(db), 1);
  // Opened under another spelling than the one closed, so the close must have freed the file and
  // not just a name.
  db = isamopen("sub\\..\\notes", nullptr);
  EXPECT_NE(db, nullptr) << "free again after the close";
  EXPECT_EQ(isamclose(db), 1);
}

TEST_F(IsamLockProgram, AnotherProcessCannotOpenADatabaseHeldForWriting) {
  // Taken before the open, so the comparison after the close covers the holder's own open and
  // close too.
  std::string before = files();
  isam_db* db = isamopen("notes", nullptr);
  ASSERT_NE(db, nullptr);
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
  EXPECT_EQ(files(), before) << "nothing was written by the refused commands";
  jevdb("add notes Title", " \tkiwi\tbrown\n");
  EXPECT_EQ(status, 0) << "free again after the close";
}

TEST_F(IsamLockProgram, ReadersShareADatabaseAndKeepWritersOut) {
  isam_db* db = isamopenread("notes", nullptr);
  ASSERT_NE(db, nullptr);
  jevdb("list notes Title");
  EXPECT_EQ(status, 0);
  // Listed in Title order, so fig precedes pear; its missing Note shows as an empty field after
  // the last tab.
  EXPECT_EQ(read_host_file(drive.at("out.txt")), " \tfig\t\n \tpear\tgreen\n");
  EXPECT_EQ(jevdb("check notes"), "");
  EXPECT_EQ(status, 0);
  std::string err = jevdb("add notes Title", " \tkiwi\n");
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("in use by another process"), std::string::npos) << err;
  EXPECT_EQ(isamclose(db), 1);
}

}  // namespace

namespace {

// The locks are open file description locks taken through a descriptor open
// for writing: a reader's flock, or a reader who may only read the file,
// cannot hold the owner off; a writer is named by its process.
TEST_F(IsamLockProgram, AFlockOnTheDataFileNoLongerLocksTheWriterOut) {
  const int fd = ::open(drive.at("NOTES.DB").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // LOCK_NB makes a conflict fail here instead of hanging the test. The lock stays until fd is
  // closed, after the jevdb run.
  ASSERT_EQ(::flock(fd, LOCK_SH | LOCK_NB), 0);
  jevdb("add notes Title", " \tkiwi\n");
  EXPECT_EQ(status, 0) << read_host_file(drive.at("err.txt"));
  ::close(fd);
}

TEST_F(IsamLockProgram, AReaderWhoCannotWriteTheFileHoldsNoWriterOff) {
  // The reader: another user where the test runs as root, else the user
  // with the data file made read-only while it opens it.
  const bool root = ::geteuid() == 0;
  ASSERT_EQ(::chmod(drive.path.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(drive.at("NOTES.IDX").c_str(), 0644), 0);
  // Two pipes keep the processes in step: the child reports on opened once it has the database,
  // and holds it until a byte arrives on done.
  int opened[2], done[2];
  ASSERT_EQ(::pipe(opened), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (root) {
      // The group goes first, because after giving up the root user the process may no longer
      // change it.
      if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) _exit(2);
    } else {
      ::chmod(drive.at("NOTES.DB").c_str(), 0444);
    }
    isam_db* db = isamopenread("notes", nullptr);
    // Permissions are checked when a file is opened, so the reader keeps its read-only access
    // while the writer can open the file again.
    if (!root) ::chmod(drive.at("NOTES.DB").c_str(), 0644);
    const char ok = db != nullptr && isamindex(db, "Title") != nullptr ? 'y' : 'n';
    (void)!::write(opened[1], &ok, 1);
    char c;
    (void)!::read(done[0], &c, 1);
    if (db != nullptr) isamclose(db);
    // Leaves without running the exit handlers and destructors the child inherited from the test
    // process.
    _exit(0);
  }
  char ok = 0;
  // Blocks until the child has tried its open, so the writer below cannot run too early.
  ASSERT_EQ(::read(opened[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y') << "the reader opened the database with its index";
  jevdb("add notes Title", " \tkiwi\n");
  EXPECT_EQ(status, 0) << "the writer is not held off: " << read_host_file(drive.at("err.txt"));
  ::write(done[1], "x", 1);
  int rc = 0;
  ::waitpid(child, &rc, 0);
  EXPECT_EQ(WEXITSTATUS(rc), 0);
  for (int f : {opened[0], opened[1], done[0], done[1]}) ::close(f);
}

TEST_F(IsamLockProgram, TheRefusalNamesTheProcessThatHoldsTheDatabase) {
  isam_db* db = isamopen("notes", nullptr);
  ASSERT_NE(db, nullptr);
  // The holder is the test process itself, so its own number must appear in jevdb's message.
  const std::string pid = "(PID " + std::to_string(::getpid()) + ")";
  for (const char* args : {"add notes Title", "list notes Title", "salvage notes fresh"}) {
    const std::string err = jevdb(args, " \tkiwi\n");
    EXPECT_EQ(status, 1) << args;
    EXPECT_NE(err.find("notes: in use by another process " + pid), std::string::npos) << args << ": " << err;
  }
  EXPECT_EQ(isamclose(db), 1);
}

}  // namespace
