// The window the checker and the salvage read a data file through: the
// bytes asked for at any offset, also across the window's edges; the first
// non-zero byte found across windows and across the holes of a sparse file
// (which the host layer's dos_next_data passes over without reading them).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/files.h"
#include "storage/verify/file_window.h"
#include "support/temp_dir.h"

namespace {

constexpr int64_t MB = 1 << 20;

// Writes bytes at an offset of a host file (made sparse by the gaps).
void put(const std::string& path, int64_t at, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

TEST(FileWindow, BytesAtAnyOffsetAlsoAcrossTheWindowsEdges) {
  temp_drive drive;
  std::string bytes(3 * file_window::SIZE + 777, '\0');
  std::mt19937 rng(7);
  for (char& c : bytes) c = static_cast<char>(rng());
  write_host_file(drive.at("D.BIN"), bytes);
  const int fd = dos_open("C:\\D.BIN", DOS_READ);
  ASSERT_GE(fd, 0);
  file_window w(fd, static_cast<int64_t>(bytes.size()));
  const int64_t size = static_cast<int64_t>(bytes.size()), edge = static_cast<int64_t>(file_window::SIZE);
  struct ask {
    int64_t at;
    size_t n;
  } asks[] = {{0, 2}, {edge - 1, 2}, {edge - 5, file_window::SPAN}, {2 * edge + 3, file_window::SPAN},
              {10, 100},  // backwards again
              {size - 2, 2}, {size - static_cast<int64_t>(file_window::SPAN), file_window::SPAN}};
  for (const ask& a : asks) {
    const char* p = w.at(a.at, a.n);
    ASSERT_NE(p, nullptr) << a.at;
    EXPECT_EQ(std::string(p, a.n), bytes.substr(static_cast<size_t>(a.at), a.n)) << a.at;
  }
  EXPECT_EQ(w.at(size - 1, 2), nullptr) << "past the end";
  EXPECT_EQ(w.at(-1, 2), nullptr);
  dos_close(fd);
}

TEST(FileWindow, TheFirstNonZeroByteAcrossWindowsAndHoles) {
  temp_drive drive;
  const std::string path = drive.at("S.BIN");
  // Data, a zero run written out (no hole) over two windows, a byte, a hole
  // of 64 MB, a byte, and a hole to the end.
  put(path, 0, "ab");
  put(path, 2, std::string(static_cast<size_t>(2 * MB + 5), '\0'));
  const int64_t first = 2 + 2 * MB + 5;
  put(path, first, "c");
  const int64_t second = first + 1 + 64 * MB;
  put(path, second, "d");
  ASSERT_EQ(truncate(path.c_str(), second + 1 + 64 * MB), 0);
  const int fd = dos_open("C:\\S.BIN", DOS_READ);
  ASSERT_GE(fd, 0);
  const int64_t length = dos_file_length(fd);
  file_window w(fd, length);
  struct from {
    int64_t pos, found;
  } cases[] = {{0, 0}, {1, 1}, {2, first}, {first, first}, {first + 1, second}, {second - 1, second},
               {second + 1, length}, {length, length}, {3, first}};
  for (const from& c : cases) EXPECT_EQ(w.next_nonzero(c.pos), c.found) << c.pos;
  const char* d = w.at(second, 1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(*d, 'd');

  // The host layer: the end of a hole, or the offset itself where data may be.
  EXPECT_EQ(dos_next_data(fd, 0), 0);
  const int64_t after_hole = dos_next_data(fd, first + 1 + MB);  // well inside the hole
  EXPECT_GT(after_hole, first + 1 + MB);
  EXPECT_LE(after_hole, second) << "never past the data that follows";
  EXPECT_EQ(dos_next_data(fd, second + 1 + MB), length) << "only a hole follows";
  dos_close(fd);
  // A file whose writes are held is not looked into.
  const int rw = dos_open("C:\\S.BIN", DOS_READ_WRITE);
  ASSERT_GE(rw, 0);
  dos_hold(rw);
  EXPECT_EQ(dos_next_data(rw, first + 1 + MB), first + 1 + MB);
  dos_unhold(rw);
  dos_close(rw);
}

}  // namespace
