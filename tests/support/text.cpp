#include "support/text.h"

#include "platform/glyphs.h"

std::string U8(std::u8string_view s) { return std::string(reinterpret_cast<const char*>(s.data()), s.size()); }

std::string sjis(std::u8string_view s) { return utf8_to_sjis(U8(s)); }

std::string utf8(std::string_view s) { return sjis_to_utf8(s); }

std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}
