// Text-mode files over the binary file layer, buffered both ways.
#include "platform/text_file.h"

#include <cstring>
#include <new>
#include <string>

#include "platform/files.h"
#include "platform/text_code.h"

struct text_file {
  int fd;
  bool writing;
  bool failed;
  char buf[4096];
  int len;  // bytes in buf
  int pos;  // next byte to read
  int code;  // TEXT_SJIS or TEXT_UTF8 on disk
  bool at_end;  // reading UTF-8: the file has been read to its end
  utf8_decoder decoder;
  sjis_encoder encoder;
};

namespace {

// Refills the read buffer from a UTF-8 file: raw chunks decoded to
// Shift-JIS, which is never longer than the UTF-8 it comes from, so a chunk
// of the buffer's size (less what the decoder holds back) fits.
bool fill_decoded(text_file* f) {
  f->len = f->pos = 0;
  std::string out;
  while (out.empty() && !f->at_end) {
    char raw[sizeof f->buf - 4];
    const long r = dos_read(f->fd, raw, sizeof raw);
    if (r < 0) {
      f->failed = true;
      return false;
    }
    f->at_end = r == 0;
    utf8_decode_chunk(f->decoder, raw, static_cast<size_t>(r), out, f->at_end);
  }
  std::memcpy(f->buf, out.data(), out.size());
  f->len = static_cast<int>(out.size());
  return f->len > 0;
}

// Refills the read buffer; false at the end of the file or on an error.
bool fill(text_file* f) {
  if (f->code == TEXT_UTF8) return fill_decoded(f);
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
  f->code = TEXT_SJIS;
  f->at_end = false;
  f->decoder = utf8_decoder{};
  f->encoder = sjis_encoder{};
  return f;
}

// Feeds the whole file to feed (until it returns false) in pieces, then
// goes back to its start: false on a read or seek error.
template <typename Feed>
bool read_through(int fd, Feed feed) {
  char chunk[4096];
  for (;;) {
    const long r = dos_read(fd, chunk, sizeof chunk);
    if (r < 0) return false;
    if (r == 0 || !feed(chunk, static_cast<size_t>(r))) break;
  }
  return dos_seek(fd, 0, DOS_SEEK_SET) >= 0;
}

// Reads the whole file once to tell its encoding, then goes back to its
// start. -1 on a read error.
int detect_code(int fd) {
  utf8_scan scan;
  if (!read_through(fd, [&](const char* bytes, size_t n) {
        utf8_scan_feed(scan, bytes, n);
        return scan.valid;
      }))
    return -1;
  return utf8_scan_says_utf8(scan) ? TEXT_UTF8 : TEXT_SJIS;
}

// Reads the whole file once to tell how an import reads (code_scan), then
// goes back to its start. -1 on a read error.
int scan_import(int fd, long* line) {
  code_scan scan;
  if (!read_through(fd, [&](const char* bytes, size_t n) {
        code_scan_feed(scan, bytes, n);
        return true;
      }))
    return -1;
  return code_scan_end(scan, line);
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

text_file* text_open_either(const char* path) {
  const int fd = dos_open(path, DOS_READ);
  if (fd < 0) return nullptr;
  return text_read_fd(fd, true);
}

text_file* text_read_fd(int fd, bool either) {
  const int code = either ? detect_code(fd) : TEXT_SJIS;
  if (code < 0) {
    const int error = dos_error;
    dos_close(fd);
    dos_error = error;
    return nullptr;
  }
  text_file* f = text_on(fd, false);
  if (f != nullptr) f->code = code;
  return f;
}

text_file* text_open_import(const char* path, int code, long* line) {
  const int fd = dos_open(path, DOS_READ);
  if (fd < 0) return nullptr;
  if (code != TEXT_UTF8 && code != TEXT_SJIS) code = scan_import(fd, line);
  if (code < 0) {
    const int error = dos_error;
    dos_close(fd);
    dos_error = code == TEXT_NEITHER ? 0 : error;
    return nullptr;
  }
  text_file* f = text_on(fd, false);
  if (f != nullptr) f->code = code;
  return f;
}

void text_set_code(text_file* f, int code) { f->code = code; }

int text_code_of(const text_file* f) { return f->code; }

long text_unmapped(const text_file* f) { return f->decoder.unmapped; }

long text_invalid(const text_file* f) { return f->decoder.invalid; }

text_file* text_create_new(const char* path, unsigned mode) {
  const int fd = dos_create_new(path, mode);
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

int text_get_line(text_file* f, char* buf, int size) {
  if (size <= 0) return 0;
  int n = 0;
  bool any = false;
  for (;;) {
    int c = next_byte(f);
    if (c < 0) break;
    if (c == '\r' && peek_byte(f) == '\n') continue;  // CR LF is one line end
    if (c == 0x1A && peek_byte(f) < 0) break;           // DOS end-of-text mark
    any = true;
    if (n < size - 1) buf[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buf[n] = 0;
  if (!any) return f->failed ? -1 : 0;
  return 1;
}

namespace {

// Reads on from the position: 1 at a zero byte, 0 at the end without one,
// -1 on a read error.
int scan_nul(int fd) {
  char chunk[8192];
  long r = 0;
  int found = 0;
  while (found == 0 && (r = dos_read(fd, chunk, sizeof chunk)) > 0)
    if (std::memchr(chunk, 0, static_cast<size_t>(r)) != nullptr) found = 1;
  return r < 0 ? -1 : found;
}

}  // namespace

int text_holds_nul(const char* path) {
  const int fd = dos_open(path, DOS_READ);
  if (fd < 0) return -1;
  const int found = scan_nul(fd);
  dos_close(fd);
  return found;
}

int text_fd_holds_nul(int fd) {
  if (dos_seek(fd, 0, DOS_SEEK_SET) < 0) return -1;
  const int found = scan_nul(fd);
  return dos_seek(fd, 0, DOS_SEEK_SET) < 0 ? -1 : found;
}

int text_write(text_file* f, const char* bytes, long n) {
  if (f->code == TEXT_UTF8) {
    // UTF-8 with LF line ends: the bytes converted, line breaks as they are.
    std::string out;
    sjis_encode_chunk(f->encoder, bytes, static_cast<size_t>(n), out);
    for (char c : out)
      if (!put_byte(f, c)) return -1;
    return 1;
  }
  for (long i = 0; i < n; ++i) {
    if (bytes[i] == '\n' && !put_byte(f, '\r')) return -1;
    if (!put_byte(f, bytes[i])) return -1;
  }
  return 1;
}

int text_puts(text_file* f, const char* s) { return text_write(f, s, static_cast<long>(std::strlen(s))); }

int text_close(text_file* f) {
  if (f == nullptr) return -1;
  if (f->writing && f->code == TEXT_UTF8) {
    std::string rest;
    sjis_encode_flush(f->encoder, rest);
    for (char c : rest) put_byte(f, c);
  }
  if (f->writing) flush_out(f);
  int r = dos_close(f->fd) < 0 || f->failed ? -1 : 1;
  delete f;
  return r;
}
