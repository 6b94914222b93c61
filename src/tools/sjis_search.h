// Searching Shift-JIS text for a string on character boundaries: a match
// never starts on the trail byte of a double-byte character.
#pragma once

#include <cstddef>

// The first occurrence of the n bytes of `what` in the n_text bytes of
// `text` that starts on a character boundary, or null. An empty `what`
// matches at the start.
const char* sjis_find(const char* text, size_t n_text, const char* what, size_t n);
