// File time stamps: the time of the last write of a file as the host's file
// system keeps it, to its full resolution (st_mtim), the stand-in for the
// DOS date and time of an open handle. Two stamps are equal only when every
// part is equal.
#pragma once

#include <cstdint>

struct file_time {
  int64_t seconds;
  int32_t nanoseconds;
};

// The stamp of an open file (a descriptor of files.h): 1, or -1 with
// dos_error set.
int dos_file_time(int fd, file_time* stamp);
// The stamp of a file by its DOS path, opened for reading for the look: 1,
// or -1 with dos_error set (also when it cannot be opened).
int dos_path_time(const char* path, file_time* stamp);

bool same_file_time(const file_time& a, const file_time& b);

// Waits until the host's file clock has passed the stamp, at most about
// 50 ms, so that a write from then on gives the file another stamp even on
// a file system that stamps with a coarse clock tick. A stamp in the future
// (a clock set back, a remote file system) ends the wait at its limit.
void file_time_settle(const file_time& stamp);
