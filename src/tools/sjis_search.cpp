// Character-boundary search in Shift-JIS text.
#include "tools/sjis_search.h"

#include <cstring>

namespace {

bool is_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

}  // namespace

const char* sjis_find(const char* text, size_t n_text, const char* what, size_t n) {
  for (size_t i = 0; i + n <= n_text;) {
    if (std::memcmp(text + i, what, n) == 0) return text + i;
    i += is_lead(static_cast<unsigned char>(text[i])) && i + 1 < n_text ? 2 : 1;
  }
  return nullptr;
}
