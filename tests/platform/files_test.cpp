// Binary files on DOS paths: exact transfers, the kept position, fault
// injection and the critical-error hook for a drive without media.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace {

TEST(Files, CreateWriteSeekReadExactly) {
  temp_drive drive;
  int fd = dos_create("C:\\DATA.BIN");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(dos_write_exact(fd, "abcdef", 6), 1);
  EXPECT_EQ(dos_seek(fd, 0, DOS_SEEK_CUR), 6);
  EXPECT_EQ(dos_seek(fd, 2, DOS_SEEK_SET), 2);
  char buf[8] = {};
  ASSERT_EQ(dos_read_exact(fd, buf, 3), 1);
  EXPECT_STREQ(buf, "cde");
  EXPECT_EQ(dos_seek(fd, 0, DOS_SEEK_CUR), 5);
  EXPECT_EQ(dos_read_exact(fd, buf, 2), -1) << "a short read is a failure";
  EXPECT_EQ(dos_seek(fd, -1, DOS_SEEK_END), 5);
  EXPECT_EQ(dos_seek(fd, -10, DOS_SEEK_SET), -1);
  EXPECT_EQ(dos_file_length(fd), 6);
  ASSERT_EQ(dos_close(fd), 1);
  EXPECT_EQ(dos_close(fd), -1);
  EXPECT_EQ(read_host_file(drive.at("DATA.BIN")), "abcdef");
}

TEST(Files, CreateEmptiesAnExistingFileAndDeleteRemovesIt) {
  temp_drive drive;
  write_host_file(drive.at("old.db"), "previous");
  int fd = dos_create("C:\\OLD.DB");  // matches old.db
  ASSERT_GE(fd, 0);
  EXPECT_EQ(dos_file_length(fd), 0);
  dos_close(fd);
  EXPECT_TRUE(dos_file_exists("OLD.DB"));
  EXPECT_EQ(dos_delete("C:\\OLD.DB"), 1);
  EXPECT_FALSE(dos_file_exists("OLD.DB"));
  EXPECT_EQ(dos_delete("C:\\OLD.DB"), -1);
  EXPECT_EQ(dos_error, DOS_ERR_FILE_NOT_FOUND);
  EXPECT_EQ(dos_open("C:\\OLD.DB", DOS_READ), -1);
}

TEST(Files, NthOperationFailsOnceOrFromThenOn) {
  temp_drive drive;
  int fd = dos_create("C:\\F");
  ASSERT_GE(fd, 0);
  dos_fault_set(DOS_FAULT_WRITE, 2);
  EXPECT_EQ(dos_write_exact(fd, "a", 1), 1);
  EXPECT_EQ(dos_write_exact(fd, "b", 1), -1);
  EXPECT_EQ(dos_write_exact(fd, "c", 1), 1) << "a one-time fault passes";
  EXPECT_EQ(dos_fault_hits(), 1);

  dos_fault_set(DOS_FAULT_READ | DOS_FAULT_SEEK, 1, true);
  char ch;
  EXPECT_EQ(dos_seek(fd, 0, DOS_SEEK_SET), -1);
  EXPECT_EQ(dos_read_exact(fd, &ch, 1), -1);
  EXPECT_EQ(dos_write_exact(fd, "d", 1), 1) << "writes are not counted";
  EXPECT_EQ(dos_fault_hits(), 2);
  dos_fault_clear();
  EXPECT_EQ(dos_seek(fd, 0, DOS_SEEK_SET), 0);
  ASSERT_EQ(dos_read_exact(fd, &ch, 1), 1);
  EXPECT_EQ(ch, 'a');
  dos_close(fd);
  EXPECT_EQ(read_host_file(drive.at("F")), "acd");
}

int g_prompts = 0;
int retry_twice_then_ignore(int drive, int error) {
  EXPECT_EQ(drive, 0);
  EXPECT_EQ(error, DOS_ERR_NOT_READY);
  return ++g_prompts < 3 ? 1 : 0;
}

TEST(Files, DriveWithoutMediaAsksTheCriticalErrorHandler) {
  temp_dir t;
  std::string table = "A=" + t.at("floppy") + ";C=" + t.path;
  ASSERT_EQ(drives_configure(table.c_str()), 1);
  dos_set_critical_handler(retry_twice_then_ignore);
  g_prompts = 0;
  EXPECT_EQ(dos_open("A:\\X.DB", DOS_READ), -1);
  EXPECT_EQ(dos_error, DOS_ERR_NOT_READY);
  EXPECT_EQ(g_prompts, 3);
  dos_set_critical_handler(nullptr);
  EXPECT_EQ(dos_create("A:\\X.DB"), -1);
  EXPECT_EQ(g_prompts, 3) << "no handler: the operation just fails";
  drives_configure(nullptr);
}

}  // namespace

namespace {

mode_t mode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool is_link(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(Files, APrivateFileIsTheUsersOwnAndNeverWrittenThroughAnotherName) {
  temp_drive drive;
  write_host_file(drive.at("victim"), "keep");
  struct private_case {
    const char* name;
    void (*prepare)(const temp_drive&);
    int result;  // 1: created, else the failure
  } cases[] = {
      {"a new file", [](const temp_drive&) {}, 1},
      {"an own file readable by others",
       [](const temp_drive& d) {
         write_host_file(d.at("P"), "old text");
         ::chmod(d.at("P").c_str(), 0644);
       },
       1},
      {"a symbolic link", [](const temp_drive& d) { ::symlink("victim", d.at("P").c_str()); }, DOS_REFUSED},
      {"a dangling link", [](const temp_drive& d) { ::symlink("nowhere", d.at("P").c_str()); }, DOS_REFUSED},
      {"a hard link", [](const temp_drive& d) { ::link(d.at("victim").c_str(), d.at("P").c_str()); }, DOS_REFUSED},
      {"a folder", [](const temp_drive& d) { ::mkdir(d.at("P").c_str(), 0700); }, -1},
  };
  for (const private_case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare(drive);
    int fd = dos_create_private("P");
    if (c.result == 1) {
      ASSERT_GE(fd, 0);
      EXPECT_EQ(dos_file_length(fd), 0) << "created anew";
      EXPECT_EQ(dos_write_exact(fd, "new", 3), 1);
      EXPECT_EQ(dos_sync(fd), 1);
      dos_close(fd);
      EXPECT_EQ(read_host_file(drive.at("P")), "new");
      EXPECT_EQ(mode_of(drive.at("P")), 0600u);
    } else {
      EXPECT_EQ(fd, c.result);
    }
    EXPECT_EQ(read_host_file(drive.at("victim")), "keep");
    EXPECT_FALSE(dos_file_exists("nowhere")) << "nothing created through a link";
    if (::rmdir(drive.at("P").c_str()) != 0) ::unlink(drive.at("P").c_str());
  }
  if (::geteuid() == 0) {
    // Another user's file (the test runs as root, who can make one).
    write_host_file(drive.at("P"), "theirs");
    ASSERT_EQ(::chown(drive.at("P").c_str(), 65534, 65534), 0);
    EXPECT_EQ(dos_create_private("P"), DOS_REFUSED);
    EXPECT_EQ(read_host_file(drive.at("P")), "theirs");
  }
}

TEST(Files, AReplacedFileIsTheOldOrTheNewOneWhole) {
  temp_drive drive;
  write_host_file(drive.at("DEF"), "old\r\n");
  ::chmod(drive.at("DEF").c_str(), 0640);
  ASSERT_EQ(dos_replace_file("def", "new text\r\n", 10), 1);
  EXPECT_EQ(read_host_file(drive.at("DEF")), "new text\r\n");
  EXPECT_EQ(mode_of(drive.at("DEF")), 0640u) << "the file keeps its mode";

  // A link is followed: the file it names is replaced, the link stays.
  ASSERT_EQ(::mkdir(drive.at("real").c_str(), 0700), 0);
  write_host_file(drive.at("real/DEF2"), "linked\r\n");
  ASSERT_EQ(::symlink("real/DEF2", drive.at("DEF2").c_str()), 0);
  ASSERT_EQ(dos_replace_file("DEF2", "through\r\n", 9), 1);
  EXPECT_TRUE(is_link(drive.at("DEF2")));
  EXPECT_EQ(read_host_file(drive.at("real/DEF2")), "through\r\n");

  // A failed write leaves the old file and no temporary file behind.
  dos_fault_set(DOS_FAULT_WRITE, 1);
  EXPECT_EQ(dos_replace_file("DEF", "lost", 4), -1);
  dos_fault_clear();
  EXPECT_EQ(read_host_file(drive.at("DEF")), "new text\r\n");
  ASSERT_EQ(dos_replace_file("NEW", "made", 4), 1) << "a missing file is created";
  EXPECT_EQ(read_host_file(drive.at("NEW")), "made");
  const mode_t mask = ::umask(022);
  ASSERT_EQ(dos_replace_file("NEW2", "made", 4), 1);
  ::umask(mask);
  EXPECT_EQ(mode_of(drive.at("NEW2")), 0644u) << "a new file is made as a plain create makes it, not private";
  std::string listing;
  if (DIR* d = ::opendir(drive.path.c_str())) {
    while (dirent* e = ::readdir(d)) listing += std::string(e->d_name) + " ";
    ::closedir(d);
  }
  EXPECT_EQ(listing.find(".jev-"), std::string::npos) << listing;
}

}  // namespace
