// Terminfo capabilities through ncursesw (tinfo): setupterm, tigetstr,
// tiparm, and tputs for the padding.
#include "platform/terminfo.h"

#include <curses.h>
#include <term.h>

namespace {

bool g_loaded = false;
std::string* g_out = nullptr;

int collect(int c) {
  *g_out += static_cast<char>(c);
  return c;
}

// Expands padding ($<n>) the way tputs does, into a string.
std::string padded(const char* s) {
  std::string out;
  g_out = &out;
  tputs(s, 1, collect);
  g_out = nullptr;
  return out;
}

const char* raw_string(const char* cap) {
  if (!g_loaded) return nullptr;
  char* s = tigetstr(cap);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return nullptr;
  return s;
}

}  // namespace

bool terminfo_setup(int fd) {
  int err = 0;
  g_loaded = setupterm(nullptr, fd, &err) == OK;
  return g_loaded;
}

std::string terminfo_string(const char* cap) {
  const char* s = raw_string(cap);
  return s == nullptr ? std::string() : padded(s);
}

std::string terminfo_param(const char* cap, int a, int b) {
  const char* s = raw_string(cap);
  if (s == nullptr) return std::string();
  const char* p = tiparm(s, a, b);
  return p == nullptr ? std::string() : padded(p);
}

bool terminfo_flag(const char* cap) {
  return g_loaded && tigetflag(cap) == 1;
}
