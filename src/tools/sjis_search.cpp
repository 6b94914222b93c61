// Character-boundary search in Shift-JIS text.
//
// Occurrences are found with memchr for the first byte, then a compare of
// the rest (memchr skips text without that byte many bytes at a time, where
// memmem steps byte by byte through short needles). Whether an occurrence
// begins a character is read backwards from it, over the bytes that may be
// lead bytes only, so text before it is not walked again.
#include "tools/sjis_search.h"

#include <cstring>

#include "platform/glyphs.h"

const char* sjis_find(const char* text, size_t n_text, const char* what, size_t n) {
  if (n > n_text) return nullptr;
  if (n == 0) return text;
  size_t start = 0;  // a character start at or before every occurrence still to test
  for (size_t from = 0; from + n <= n_text;) {
    const void* hit = std::memchr(text + from, what[0], n_text - n + 1 - from);
    if (hit == nullptr) return nullptr;
    const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - text);
    from = at + 1;
    if (std::memcmp(text + at + 1, what + 1, n - 1) != 0) continue;
    // A byte that cannot lead ends a character, so a character starts after
    // it; from there (or from the start known) the lead-range bytes before
    // `at` pair up, and `at` starts a character when their number is even.
    size_t k = at;
    while (k > start && sjis_lead(static_cast<uint8_t>(text[k - 1]))) --k;
    if ((at - k) % 2 == 0) return text + at;
    start = at + 1;  // `at` is a trail byte: the next character starts after it
  }
  return nullptr;
}
