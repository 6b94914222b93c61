// A database's files are the user's: a link someone else planted for either
// name, a FIFO or a directory in their place, is never opened, read or
// written through; a new database is never made over a file or a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/file_trust.h"
#include "platform/files.h"
#include "storage/isam/isam.h"
#include "support/temp_dir.h"

namespace {

const char* const FIELDS[] = {"Item", "Title", "Note", nullptr};

struct own_files : ::testing::Test {
  temp_drive drive;
  temp_dir outside;  // the files a link leads to
  void TearDown() override {
    dos_stop_pretending();
    isamexit();
  }
  // A database of one record.
  static void make_db(const char* name) {
    isam_db* db = isamcreate(name, 512, FIELDS, nullptr);
    ASSERT_NE(db, nullptr) << isamerr;
    const char* values[] = {" ", "kept", "note", nullptr};
    ASSERT_EQ(isamadd(db, nullptr, values), 1) << isamerr;
    ASSERT_EQ(isamclose(db), 1);
  }
};

using IsamOwnFiles = own_files;

// A link for either name that is not the user's (the program pretends to be
// another user, so the links the test made are someone else's) is refused
// as a file that cannot be opened, and what it leads to stays byte for byte.
TEST_F(IsamOwnFiles, APlantedLinkForEitherFileIsNotOpened) {
  for (const char* planted : {"NOTES.DB", "NOTES.IDX"}) {
    SCOPED_TRACE(planted);
    make_db("C:\\NOTES");
    const std::string target = outside.at(planted);
    ASSERT_EQ(std::rename(drive.at(planted).c_str(), target.c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), drive.at(planted).c_str()), 0);
    const std::string before = read_host_file(target);
    const int refused = std::string(planted) == "NOTES.DB" ? 1 : 2;
    dos_pretend_user(::geteuid() + 1);
    EXPECT_EQ(isamopen("C:\\NOTES", nullptr), nullptr);
    EXPECT_EQ(isamerr, 10);
    EXPECT_EQ(isam_file_refused, refused) << "the file refused is named";
    EXPECT_EQ(isamopenread("C:\\NOTES", nullptr), nullptr);
    EXPECT_EQ(isamerr, 10);
    EXPECT_EQ(isam_file_refused, refused);
    dos_stop_pretending();
    EXPECT_EQ(read_host_file(target), before);
    EXPECT_FALSE(dos_file_exists("C:\\NOTES.JNL")) << "nothing was begun";
    ::unlink(drive.at("NOTES.DB").c_str());
    ::unlink(drive.at("NOTES.IDX").c_str());
    ::unlink(target.c_str());
  }
}

// The user's own link to the user's own files is followed, for writing too.
TEST_F(IsamOwnFiles, TheUsersOwnLinkToTheUsersFileStillOpens) {
  make_db("C:\\NOTES");
  for (const char* name : {"NOTES.DB", "NOTES.IDX"}) {
    ASSERT_EQ(std::rename(drive.at(name).c_str(), outside.at(name).c_str()), 0);
    ASSERT_EQ(::symlink(outside.at(name).c_str(), drive.at(name).c_str()), 0);
  }
  const std::string before = read_host_file(outside.at("NOTES.DB"));
  isam_db* db = isamopen("C:\\NOTES", nullptr);
  ASSERT_NE(db, nullptr) << isamerr;
  EXPECT_EQ(isamerr, 0) << "with its index file, not physical-only";
  const char* values[] = {" ", "added", "through the link", nullptr};
  EXPECT_EQ(isamadd(db, nullptr, values), 1);
  EXPECT_EQ(isamclose(db), 1);
  EXPECT_NE(read_host_file(outside.at("NOTES.DB")), before);
}

// A FIFO, a directory or a device in place of either file is refused at once
// (a FIFO without a writer would hang an open for reading).
TEST_F(IsamOwnFiles, AFifoADirectoryOrADeviceInPlaceOfAFileIsRefusedWithoutWaiting) {
  struct {
    const char* name;
    const char* kind;
  } cases[] = {
      {"NOTES.IDX", "fifo"}, {"NOTES.DB", "fifo"}, {"NOTES.IDX", "dir"}, {"NOTES.DB", "device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.kind);
    make_db("C:\\NOTES");
    ASSERT_EQ(::unlink(drive.at(c.name).c_str()), 0);
    const std::string kind = c.kind, at = drive.at(c.name);
    const int made = kind == "fifo" ? ::mkfifo(at.c_str(), 0600) : kind == "dir" ? ::mkdir(at.c_str(), 0700)
                                                                                  : ::symlink("/dev/zero", at.c_str());
    ASSERT_EQ(made, 0);
    EXPECT_EQ(isamopen("C:\\NOTES", nullptr), nullptr);
    EXPECT_EQ(isamerr, 10);
    EXPECT_EQ(isam_file_refused, std::string(c.name) == "NOTES.DB" ? 1 : 2);
    EXPECT_EQ(isamopenread("C:\\NOTES", nullptr), nullptr);
    ::rmdir(drive.at(c.name).c_str());
    ::unlink(drive.at("NOTES.DB").c_str());
    ::unlink(drive.at("NOTES.IDX").c_str());
  }
}

// A new database is never made over a file or a link of either name, a
// dangling link included: nothing is created through it, what is there
// stays, and the create leaves nothing of its own behind.
TEST_F(IsamOwnFiles, CreateRefusesEitherNameTakenAndLeavesNothingOfItsOwn) {
  struct {
    const char* name;
    bool dangling;
    int taken;
  } cases[] = {
      {"NEW.IDX", true, 2}, {"NEW.IDX", false, 2}, {"NEW.DB", true, 1}, {"NEW.DB", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.dangling ? " dangling link" : " file"));
    const std::string target = outside.at("victim");
    if (c.dangling) {
      ASSERT_EQ(::symlink(target.c_str(), drive.at(c.name).c_str()), 0);
    } else {
      write_host_file(target, "the victim's bytes");
      ASSERT_EQ(::link(target.c_str(), drive.at(c.name).c_str()), 0);
    }
    EXPECT_EQ(isamcreate("C:\\NEW", 512, FIELDS, nullptr), nullptr);
    EXPECT_EQ(isamerr, 7);
    EXPECT_EQ(isam_name_taken, c.taken);
    if (c.dangling) EXPECT_NE(::access(target.c_str(), F_OK), 0) << "nothing made through the link";
    else EXPECT_EQ(read_host_file(target), "the victim's bytes");
    const char* other = std::string(c.name) == "NEW.DB" ? "NEW.IDX" : "NEW.DB";
    EXPECT_NE(::access(drive.at(other).c_str(), F_OK), 0) << other << " is not left behind";
    ::unlink(drive.at(c.name).c_str());
    ::unlink(target.c_str());
  }
  // With both names free it is made, with the mode asked for.
  isam_db* db = isamcreate("C:\\NEW", 512, FIELDS, nullptr, 0640);
  ASSERT_NE(db, nullptr) << isamerr;
  EXPECT_EQ(isamclose(db), 1);
  for (const char* name : {"NEW.DB", "NEW.IDX"}) {
    struct stat st;
    ASSERT_EQ(::stat(drive.at(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
  }
}

}  // namespace
