// The model of find word for its tests: random Shift-JIS texts whose
// characters meet each other's bytes, words cut from them (which may start on
// a trail byte), and the definition of a match.
#pragma once

#include <cstring>
#include <random>
#include <string>

#include "platform/glyphs.h"

// Characters whose bytes meet other characters' bytes: trail bytes that are
// ASCII letters or symbols, lead and trail bytes that together spell a third
// character, letters of both cases, a half-width katakana.
inline const char* const ALPHABET[] = {"a",        "A",        "b",        "@",        "\\",       "E",
                                "\x82\x88", "\x9f\x40", "\x88\x9f", "\x95\x5c", "\x83\x41", "\x83\x45",
                                "\x8e\xa6", "\xb1"};

inline std::string random_text(std::mt19937& rng, int max_chars) {
  std::string s;
  const int n = static_cast<int>(rng() % static_cast<unsigned>(max_chars + 1));
  for (int i = 0; i < n; ++i) s += ALPHABET[rng() % std::size(ALPHABET)];
  return s;
}

// A word: whole characters, or a byte pair cut out of a text, which may
// start on a trail byte.
inline std::string random_word(std::mt19937& rng) {
  if (rng() % 3 != 0) {
    std::string w;
    while (w.empty()) w = random_text(rng, 2);
    return w;
  }
  std::string t;
  while (t.size() < 3) t = random_text(rng, 4);
  return t.substr(rng() % (t.size() - 1), 2);
}

// The definition of a match: the word's bytes at one of the field's
// character starts.
inline bool holds(const char* field, const std::string& word) {
  if (field == nullptr) return false;  // an empty last value is not read back
  const size_t n = std::strlen(field);
  for (size_t i = 0; i + word.size() <= n;) {
    if (std::memcmp(field + i, word.data(), word.size()) == 0) return true;
    const auto c = static_cast<unsigned char>(field[i]);
    i += sjis_lead(c) && i + 1 < n ? 2 : 1;
  }
  return false;
}
