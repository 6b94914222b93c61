// Reading a file through a window; see file_window.h.
#include "storage/verify/file_window.h"

#include <cstring>

#include "platform/files.h"

// Both readers share one buffer holding file bytes [base_, base_ + have_) and call load only when
// the wanted offset falls outside it, so forward walks reread little.
bool file_window::load(int64_t pos) {
  if (bytes_.empty()) bytes_.resize(SIZE);
  const int64_t n = length_ - pos < static_cast<int64_t>(SIZE) ? length_ - pos : static_cast<int64_t>(SIZE);
  // Emptied first, so a failed read cannot leave overwritten bytes passing as valid.
  have_ = 0;
  if (n > 0 && dos_pread_exact(fd_, pos, bytes_.data(), static_cast<size_t>(n)) != 1) return false;
  base_ = pos;
  have_ = n;
  return true;
}

const char* file_window::at(int64_t pos, size_t n) {
  if (pos < 0 || pos + static_cast<int64_t>(n) > length_) return nullptr;
  // Reloading at pos itself makes a span that straddled the window's end contiguous.
  if ((pos < base_ || pos + static_cast<int64_t>(n) > base_ + have_) && !load(pos)) return nullptr;
  return bytes_.data() + (pos - base_);
}

int64_t file_window::next_nonzero(int64_t pos) {
  while (pos < length_) {
    if ((pos < base_ || pos >= base_ + have_) && !load(pos)) return -1;
    const char* p = bytes_.data() + (pos - base_);
    const char* end = bytes_.data() + have_;
    // Eight bytes at a time while they are all zero.
    while (end - p >= 8) {
      uint64_t v;
      std::memcpy(&v, p, 8);
      if (v != 0) break;
      p += 8;
    }
    // Pins down the byte inside a nonzero word, or scans the last seven or fewer.
    for (; p < end; ++p)
      if (*p != 0) return base_ + (p - bytes_.data());
    pos = base_ + have_;
    if (pos < length_) pos = dos_next_data(fd_, pos);
  }
  return length_;
}
