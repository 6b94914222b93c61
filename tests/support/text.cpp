// Text helpers for tests: UTF-8 to and from Shift-JIS, the Titles of a jevdb
// listing, line ends made CR LF.
#include "support/text.h"

#include "platform/glyphs.h"

std::string U8(std::u8string_view s) { return std::string(reinterpret_cast<const char*>(s.data()), s.size()); }

std::string sjis(std::u8string_view s) { return utf8_to_sjis(U8(s)); }

std::string utf8(std::string_view s) { return sjis_to_utf8(s); }

std::vector<std::string> listed_titles(const std::string& listing) {
  std::vector<std::string> titles;
  for (size_t at = 0; at < listing.size();) {
    size_t nl = listing.find('\n', at);
    if (nl == std::string::npos) nl = listing.size();
    const std::string line = listing.substr(at, nl - at);
    const size_t a = line.find('\t') + 1;
    titles.push_back(line.substr(a, line.find('\t', a) - a));
    at = nl + 1;
  }
  return titles;
}

std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}
