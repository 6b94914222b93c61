// A file read in file order through a window of fixed size, for the walks of
// the checker and the salvage over data files of any length: the memory they
// take for the file is the window, whatever the file's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class file_window {
 public:
  static constexpr size_t SIZE = 1 << 20;  // bytes read at a time
  // The most asked for at once: a record's length word and 32767 bytes.
  static constexpr size_t SPAN = 2 + 32767;

  // length: the file's length, taken once by the caller.
  file_window(int fd, int64_t length) : fd_(fd), length_(length) {}
  int64_t length() const { return length_; }
  // The n bytes at pos (n at most SPAN, pos + n at most the length), or null
  // when they cannot be read.
  const char* at(int64_t pos, size_t n);
  // The first offset from pos on whose byte is not zero, or the length when
  // none; holes of a sparse file are passed over without reading them. -1
  // when the file cannot be read.
  int64_t next_nonzero(int64_t pos);

 private:
  bool load(int64_t pos);
  int fd_;
  int64_t length_;
  int64_t base_ = 0;  // file offset of bytes_[0]
  int64_t have_ = 0;  // bytes of the file in the window
  std::vector<char> bytes_;
};
