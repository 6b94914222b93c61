// Character-boundary search in Shift-JIS text.
//
// The bytes are searched with memmem; only where they occur is the text
// walked, character by character from the last start known, to see whether
// the occurrence begins a character. Text without the bytes costs one memmem.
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
    const void* hit = memmem(text + from, n_text - from, what, n);
    if (hit == nullptr) return nullptr;
    const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - text);
    // A lead byte as the text's last byte stands alone.
    while (start < at) start += is_lead(static_cast<unsigned char>(text[start])) && start + 1 < n_text ? 2 : 1;
    if (start == at) return text + at;
    from = at + 1;
  }
  return nullptr;
}
