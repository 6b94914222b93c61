// File time stamps: full resolution, failures, and a write right after a
// settled stamp giving another stamp.
#include "platform/file_time.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "platform/drives.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace {

// Checks modification stamps read through a descriptor or a DOS path, and the settling wait that
// lets a later write be told from an earlier one. A caller takes a stamp, settles on it, and only
// then can rely on the next write giving a different stamp.
TEST(FileTime, IsTheModificationTimeToTheNanosecond) {
  temp_drive drive;
  write_host_file(drive.at("F"), "x");
  // utimensat takes the access time first; it differs so that reading the wrong one shows.
  const timespec times[2] = {{1000000000, 0}, {1234567890, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, drive.at("F").c_str(), times, 0), 0);
  const int fd = dos_open("F", DOS_READ);
  ASSERT_GE(fd, 0);
  file_time t{};
  EXPECT_EQ(dos_file_time(fd, &t), 1);
  dos_close(fd);
  EXPECT_EQ(t.seconds, 1234567890);
  EXPECT_EQ(t.nanoseconds, 123456789);
  file_time by_path{};
  EXPECT_EQ(dos_path_time("f", &by_path), 1);
  EXPECT_TRUE(same_file_time(t, by_path));
  EXPECT_FALSE(same_file_time(t, {1234567890, 123456788}));
  EXPECT_FALSE(same_file_time(t, {1234567891, 123456789}));
}

TEST(FileTime, FailsForABadHandleOrAMissingFile) {
  temp_drive drive;
  file_time t{};
  EXPECT_EQ(dos_file_time(-1, &t), -1);
  EXPECT_EQ(dos_error, DOS_ERR_BAD_HANDLE);
  EXPECT_EQ(dos_path_time("MISSING", &t), -1);
  EXPECT_EQ(dos_error, DOS_ERR_FILE_NOT_FOUND);
}

TEST(FileTime, AWriteAfterTheStampSettledChangesIt) {
  temp_drive drive;
  // Repeated, because a single round could pass by lucky timing.
  for (int i = 0; i < 20; ++i) {
    write_host_file(drive.at("F"), "first");
    file_time before{}, after{};
    ASSERT_EQ(dos_path_time("F", &before), 1);
    file_time_settle(before);
    write_host_file(drive.at("F"), "again");
    ASSERT_EQ(dos_path_time("F", &after), 1);
    EXPECT_FALSE(same_file_time(before, after)) << "round " << i;
  }
}

TEST(FileTime, SettlingOnAStampInTheFutureEndsSoon) {
  timespec start{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  // This stamp lies decades ahead, so waiting for the clock to pass it would hang; the wait must
  // be bounded.
  file_time_settle({4000000000LL, 0});
  clock_gettime(CLOCK_MONOTONIC, &end);
  const double seconds = static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
  EXPECT_LT(seconds, 0.5);
}

}  // namespace
