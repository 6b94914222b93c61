// Text-mode files over the binary file layer, buffered both ways.
#include "platform/text_file.h"

#include <cstring>
#include <new>

#include "platform/files.h"

struct text_file {
  int fd;
  bool writing;
  bool failed;
  char buf[4096];
  int len;  // bytes in buf
  int pos;  // next byte to read
};

namespace {

// Refills the read buffer; false at the end of the file or on an error.
bool fill(text_file* f) {
  long r = dos_read(f->fd, f->buf, sizeof f->buf);
  if (r < 0) f->failed = true;
  f->len = r > 0 ? static_cast<int>(r) : 0;
  f->pos = 0;
  return f->len > 0;
}

// The next byte, or -1 at the end.
int next_byte(text_file* f) {
  if (f->pos >= f->len && !fill(f)) return -1;
  return static_cast<unsigned char>(f->buf[f->pos++]);
}

int peek_byte(text_file* f) {
  if (f->pos >= f->len && !fill(f)) return -1;
  return static_cast<unsigned char>(f->buf[f->pos]);
}

bool flush_out(text_file* f) {
  if (f->len > 0 && dos_write_exact(f->fd, f->buf, static_cast<size_t>(f->len)) < 0) f->failed = true;
  f->len = 0;
  return !f->failed;
}

bool put_byte(text_file* f, char c) {
  if (f->len == static_cast<int>(sizeof f->buf) && !flush_out(f)) return false;
  f->buf[f->len++] = c;
  return true;
}

// A text file on an open descriptor; closes it when memory runs out.
text_file* text_on(int fd, bool writing) {
  auto* f = new (std::nothrow) text_file;
  if (f == nullptr) {
    dos_close(fd);
    return nullptr;
  }
  f->fd = fd;
  f->writing = writing;
  f->failed = false;
  f->len = f->pos = 0;
  return f;
}

}  // namespace

text_file* text_open(const char* path, const char* mode) {
  int fd = -1;
  bool writing = mode[0] != 'r';
  if (mode[0] == 'r') {
    fd = dos_open(path, DOS_READ);
  } else if (mode[0] == 'w') {
    fd = dos_create(path);
  } else if (mode[0] == 'a') {
    fd = dos_file_exists(path) ? dos_open(path, DOS_READ_WRITE) : dos_create(path);
    if (fd >= 0 && dos_seek(fd, 0, DOS_SEEK_END) < 0) {
      dos_close(fd);
      fd = -1;
    }
  }
  if (fd < 0) return nullptr;
  return text_on(fd, writing);
}

text_file* text_create_private(const char* path, bool* refused) {
  const int fd = dos_create_private(path);
  if (refused != nullptr) *refused = fd == DOS_REFUSED;
  return fd < 0 ? nullptr : text_on(fd, true);
}

int text_sync(text_file* f) {
  if (!flush_out(f) || dos_sync(f->fd) < 0) f->failed = true;
  return f->failed ? -1 : 1;
}

int text_gets(text_file* f, char* buf, int size) {
  if (size <= 0) return 0;
  int n = 0;
  while (n < size - 1) {
    int c = next_byte(f);
    if (c < 0) break;
    if (c == '\r' && peek_byte(f) == '\n') continue;  // CR LF is one line end
    if (c == 0x1A && peek_byte(f) < 0) break;           // DOS end-of-text mark
    buf[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buf[n] = 0;
  if (n == 0) return f->failed ? -1 : 0;
  return 1;
}

int text_holds_nul(const char* path) {
  const int fd = dos_open(path, DOS_READ);
  if (fd < 0) return -1;
  char chunk[8192];
  long r = 0;
  int found = 0;
  while (found == 0 && (r = dos_read(fd, chunk, sizeof chunk)) > 0)
    if (std::memchr(chunk, 0, static_cast<size_t>(r)) != nullptr) found = 1;
  if (r < 0) found = -1;
  dos_close(fd);
  return found;
}

int text_write(text_file* f, const char* bytes, long n) {
  for (long i = 0; i < n; ++i) {
    if (bytes[i] == '\n' && !put_byte(f, '\r')) return -1;
    if (!put_byte(f, bytes[i])) return -1;
  }
  return 1;
}

int text_puts(text_file* f, const char* s) { return text_write(f, s, static_cast<long>(std::strlen(s))); }

int text_close(text_file* f) {
  if (f == nullptr) return -1;
  if (f->writing) flush_out(f);
  int r = dos_close(f->fd) < 0 || f->failed ? -1 : 1;
  delete f;
  return r;
}
