// Character-boundary search in Shift-JIS text.
//
// Occurrences are found with memchr for the first byte, then a compare of
// the rest (memchr skips text without that byte many bytes at a time, where
// memmem steps byte by byte through short needles); only where the bytes
// occur is the text walked, character by character from the last start
// known, to see whether the occurrence begins a character.
#include "tools/sjis_search.h"

#include <cstring>

namespace {

bool is_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

}  // namespace

const char* sjis_find(const char* text, size_t n_text, const char* what, size_t n) {
  if (n > n_text) return nullptr;
  if (n == 0) return text;
  size_t start = 0;  // a character start at or before every occurrence still to test
  for (size_t from = 0; from + n <= n_text;) {
    const void* hit = std::memchr(text + from, what[0], n_text - n + 1 - from);
    if (hit == nullptr) return nullptr;
    const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - text);
    if (std::memcmp(text + at + 1, what + 1, n - 1) != 0) {
      from = at + 1;
      continue;
    }
    // A lead byte as the text's last byte stands alone.
    while (start < at) start += is_lead(static_cast<unsigned char>(text[start])) && start + 1 < n_text ? 2 : 1;
    if (start == at) return text + at;
    from = at + 1;
  }
  return nullptr;
}
