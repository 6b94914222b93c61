// Generated notes of a Japanese dictionary's shape, in Shift-JIS, the same on
// every run: Titles of 2 to 12 bytes (a word in kanji and kana, now and then
// with ASCII), Notes of 20 to 200 bytes (a reading in hiragana, then English
// glosses separated by '/', sometimes over two lines, each line ending in LF).
// No value holds a zero byte, TAB or CR; Titles hold no LF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct gen_note {
  std::string title, note;
};

std::vector<gen_note> generate_notes(long count, uint32_t seed);

// A word no generated Title or Note holds, not even across character
// boundaries (its katakana are never generated): a find that never matches.
extern const char* const GEN_ABSENT_WORD;
