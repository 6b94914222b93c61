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

// Notes of the size people write, in Shift-JIS, the same for a seed on every
// run, made one at a time (a million of them are about 680 MB of text):
//   Title  5 to 60 bytes, every length alike: kanji, hiragana, katakana,
//          half-width katakana and now and then an ASCII word or digits
//   Note   empty for 1 note in 20; else 1 to 2048 bytes, short ones more
//          often (the length 2048 * u^2 for u uniform in 0..1, about 650
//          bytes on average): lines of 8 to 120 bytes of the same mix
//          (kanji 40%, hiragana 30%, katakana 8%, half-width katakana 7%,
//          ASCII words and blanks 15%), each line ending in LF
// Hiragana come skewed towards the front of REAL_COMMON_KANA, so its first
// characters are in most notes; REAL_COMMON_WORD is an ASCII word that
// most notes hold, REAL_RARE_WORD one that begins about one Note in 1000. No value holds a zero byte, TAB or CR, and no Title an LF.
// GEN_ABSENT_WORD and its first character alone are never generated, not
// even across character boundaries (0x94 is never a lead byte).
class real_note_source {
 public:
  explicit real_note_source(uint32_t seed);
  ~real_note_source();
  real_note_source(const real_note_source&) = delete;
  real_note_source& operator=(const real_note_source&) = delete;
  gen_note next();

 private:
  struct state;
  state* s_;
};

// The two most common hiragana (UTF-8, as a key script types them) and
// their Shift-JIS form.
extern const char* const REAL_COMMON_KANA_UTF8[2];
extern const char* const REAL_COMMON_WORD;
extern const char* const REAL_RARE_WORD;
// GEN_ABSENT_WORD's first character, in UTF-8.
extern const char* const GEN_ABSENT_CHAR_UTF8;
