// File time stamps from fstat's st_mtim.
#include "platform/file_time.h"

#include <sys/stat.h>

#include <ctime>

#include "platform/drives.h"
#include "platform/files.h"

int dos_file_time(int fd, file_time* stamp) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    dos_error = DOS_ERR_BAD_HANDLE;
    return -1;
  }
  stamp->seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  stamp->nanoseconds = static_cast<int32_t>(st.st_mtim.tv_nsec);
  return 1;
}

int dos_path_time(const char* path, file_time* stamp) {
  const int fd = dos_open(path, DOS_READ);
  if (fd < 0) return -1;
  const int r = dos_file_time(fd, stamp);
  dos_close(fd);
  return r;
}

bool same_file_time(const file_time& a, const file_time& b) {
  return a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
}

namespace {

// Linux stamps files from its coarse real-time clock; reading that clock
// tells when a write would get a later stamp.
bool clock_past(const file_time& stamp) {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return true;
  if (static_cast<int64_t>(now.tv_sec) != stamp.seconds) return static_cast<int64_t>(now.tv_sec) > stamp.seconds;
  return now.tv_nsec > stamp.nanoseconds;
}

}  // namespace

void file_time_settle(const file_time& stamp) {
  const timespec step{0, 1000000};  // 1 ms
  for (int waited = 0; waited < 50 && !clock_past(stamp); ++waited) nanosleep(&step, nullptr);
}
