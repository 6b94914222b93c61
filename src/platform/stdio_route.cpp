// stdout and stderr routed to the console: cookie streams that write every
// byte through the console, unbuffered so text keeps its place among the
// console's own writes. Like DOS text-mode streams they write LF as CR LF.
#include <cstdint>
#include <cstdio>

#include "platform/console_host.h"

namespace {

FILE* g_saved_out = nullptr;
FILE* g_saved_err = nullptr;
bool g_routed = false;

ssize_t write_to_console(void* cookie, const char* buf, size_t n) {
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
  for (size_t i = 0; i < n; ++i) {
    if (buf[i] == '\n') con_write_stream('\r', fd);
    con_write_stream(static_cast<uint8_t>(buf[i]), fd);
  }
  return static_cast<ssize_t>(n);
}

FILE* console_stream(int fd) {
  cookie_io_functions_t io{nullptr, write_to_console, nullptr, nullptr};
  FILE* f = fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), "w", io);
  if (f != nullptr) setvbuf(f, nullptr, _IONBF, 0);
  return f;
}

}  // namespace

void con_route_stdio(bool on) {
  if (on == g_routed) return;
  fflush(stdout);
  fflush(stderr);
  if (on) {
    FILE* out = console_stream(1);
    FILE* err = console_stream(2);
    if (out == nullptr || err == nullptr) {
      if (out) fclose(out);
      if (err) fclose(err);
      return;
    }
    g_saved_out = stdout;
    g_saved_err = stderr;
    stdout = out;
    stderr = err;
  } else {
    fclose(stdout);
    fclose(stderr);
    stdout = g_saved_out;
    stderr = g_saved_err;
  }
  g_routed = on;
}

bool con_stdio_routed() { return g_routed; }
