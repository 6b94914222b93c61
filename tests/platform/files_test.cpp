// Binary files on DOS paths: exact transfers, the kept position, fault
// injection and the critical-error hook for a drive without media.
#include <gtest/gtest.h>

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
