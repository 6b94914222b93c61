// The generator of dictionary-shaped notes in Shift-JIS, the same on every
// run (see note_gen.h).
#include "support/note_gen.h"

#include <algorithm>
#include <cmath>
#include <random>

// ヴヵヶ: katakana from the end of the block, which the generator leaves out.
const char* const GEN_ABSENT_WORD = "\x83\x94\x83\x95\x83\x96";

namespace {

const char* const GLOSSES[] = {
    "to write", "book", "letter", "mountain", "river", "tree", "person", "water", "fire", "day", "month",
    "year", "to go", "to come", "to see", "to eat", "to drink", "big", "small", "new", "old", "long",
    "short", "(n)", "(v5r)", "(adj-i)", "(adv)", "(P)", "rain", "snow", "wind", "sky", "sea", "road",
    "town", "country", "language", "word", "meaning", "reading", "school", "teacher", "student", "friend",
    "family", "house", "door", "window", "car", "train", "time", "money", "work", "music", "picture"};

struct sjis_source {
  std::mt19937 rng;
  explicit sjis_source(uint32_t seed) : rng(seed) {}
  unsigned below(unsigned n) { return static_cast<unsigned>(rng() % n); }
  // Skewed towards the front, as character frequencies are.
  unsigned skewed(unsigned n) {
    double u = std::uniform_real_distribution<double>(0, 1)(rng);
    return static_cast<unsigned>(u * u * u * n) % n;
  }
  void kanji(std::string& s) {
    // Leads 0x89..0x9F, trails 0x40..0xFC without 0x7F: level-1 kanji.
    unsigned i = skewed(23 * 188);
    unsigned trail = 0x40 + i % 188;
    if (trail >= 0x7F) ++trail;
    s += static_cast<char>(0x89 + i / 188);
    s += static_cast<char>(trail);
  }
  void hiragana(std::string& s) {
    s += '\x82';
    s += static_cast<char>(0x9F + below(83));
  }
  void katakana(std::string& s) {  // 0x8340..0x8393, without 0x837F
    unsigned t = 0x40 + below(83);
    if (t >= 0x7F) ++t;
    s += '\x83';
    s += static_cast<char>(t);
  }
};

}  // namespace

std::vector<gen_note> generate_notes(long count, uint32_t seed) {
  sjis_source g(seed);
  std::vector<gen_note> out;
  out.reserve(static_cast<size_t>(count));
  for (long i = 0; i < count; ++i) {
    gen_note n;
    const size_t title_bytes = 2 + g.below(11);  // 2..12
    while (n.title.size() + 2 <= title_bytes) {
      const unsigned kind = g.below(10);
      if (kind < 6) g.kanji(n.title);
      else if (kind < 8) g.hiragana(n.title);
      else g.katakana(n.title);
    }
    if (n.title.size() < title_bytes) n.title += static_cast<char>('A' + g.below(26));
    const size_t note_bytes = 20 + g.below(181);  // 20..200
    std::string reading;
    for (unsigned k = 2 + g.below(6); k > 0; --k) g.hiragana(reading);
    n.note = reading + " /";
    while (n.note.size() < note_bytes) {
      n.note += GLOSSES[g.skewed(std::size(GLOSSES))];
      n.note += g.below(8) == 0 ? "/\n" : "/";
    }
    n.note.resize(note_bytes - 1);
    if (static_cast<unsigned char>(n.note.back()) >= 0x80) n.note.back() = '/';  // no half character at the end
    n.note += '\n';
    out.push_back(std::move(n));
  }
  return out;
}

// ---- real-size notes ----

// の, は, に, を, が, と, で, た, し, て, ... : the front of the hiragana
// frequencies (Shift-JIS trail bytes after 0x82).
namespace {
const unsigned char COMMON_KANA[] = {0xCC, 0xCD, 0xC9, 0xF0, 0xAA, 0xC6, 0xC5, 0xBD, 0xB5, 0xC4,
                                     0xA2, 0xE9, 0xA9, 0xC8, 0xB7, 0xE7, 0xA4, 0xE0, 0xE8, 0xB1};
const char* const WORDS[] = {"water", "note", "the", "and", "memo", "JEV", "data", "list", "file", "OK",
                             "TODO", "2027", "tel", "mail", "http", "page", "index", "word", "key", "city",
                             "Tokyo", "Osaka", "meeting", "draft", "price", "yen", "No.", "ver", "test", "end"};
}  // namespace

const char* const REAL_COMMON_KANA_UTF8[2] = {"\xE3\x81\xAE", "\xE3\x81\xAF"};  // の, は
const char* const REAL_COMMON_WORD = "water";
const char* const REAL_RARE_WORD = "seldom";
const char* const GEN_ABSENT_CHAR_UTF8 = "\xE3\x83\xB4";  // ヴ

struct real_note_source::state {
  std::mt19937 rng;
  explicit state(uint32_t seed) : rng(seed) {}
  unsigned below(unsigned n) { return static_cast<unsigned>(rng() % n); }
  double unit() { return std::uniform_real_distribution<double>(0, 1)(rng); }
  unsigned skewed(unsigned n) {
    const double u = unit();
    return static_cast<unsigned>(u * u * u * n) % n;
  }
  void kanji(std::string& s) {
    // Level-1 leads 0x89..0x97 without 0x94, trails 0x40..0xFC without 0x7F.
    const unsigned i = skewed(14 * 188);
    unsigned lead = 0x89 + i / 188;
    if (lead >= 0x94) ++lead;
    unsigned trail = 0x40 + i % 188;
    if (trail >= 0x7F) ++trail;
    s += static_cast<char>(lead);
    s += static_cast<char>(trail);
  }
  void hiragana(std::string& s) {
    s += '\x82';
    if (below(2) == 0) s += static_cast<char>(COMMON_KANA[skewed(std::size(COMMON_KANA))]);
    else s += static_cast<char>(0x9F + below(83));
  }
  void katakana(std::string& s) {  // 0x8340..0x8393, without 0x837F
    unsigned t = 0x40 + below(83);
    if (t >= 0x7F) ++t;
    s += '\x83';
    s += static_cast<char>(t);
  }
  void half_katakana(std::string& s) { s += static_cast<char>(0xA6 + below(0xDF - 0xA6 + 1)); }
  void ascii(std::string& s) {
    if (!s.empty() && s.back() != ' ') s += ' ';
    s += WORDS[skewed(std::size(WORDS))];
    s += ' ';
  }
  // Appends mixed text until s holds at least `bytes` more bytes (a
  // character is never cut).
  void text(std::string& s, size_t bytes) {
    const size_t goal = s.size() + bytes;
    while (s.size() < goal) {
      const unsigned k = below(100);
      if (k < 40) kanji(s);
      else if (k < 70) hiragana(s);
      else if (k < 78) katakana(s);
      else if (k < 85) half_katakana(s);
      else ascii(s);
    }
  }
};

real_note_source::real_note_source(uint32_t seed) : s_(new state(seed)) {}
real_note_source::~real_note_source() { delete s_; }

gen_note real_note_source::next() {
  state& g = *s_;
  gen_note n;
  const size_t title_bytes = 5 + g.below(56);  // 5..60
  while (n.title.size() < title_bytes) {
    const size_t before = n.title.size();
    g.text(n.title, 1);
    if (n.title.size() > title_bytes) {  // the last character or word did not fit
      n.title.resize(before);
      while (n.title.size() < title_bytes) n.title += static_cast<char>('A' + g.below(26));
    }
  }
  if (n.title.back() == ' ') n.title.back() = 'Z';
  if (g.below(20) != 0) {
    const double u = g.unit();
    const size_t note_bytes = 1 + static_cast<size_t>(2047 * u * u);
    while (n.note.size() < note_bytes) {
      const size_t line = 7 + g.below(113);
      const size_t room = note_bytes - n.note.size();
      const size_t before = n.note.size();
      if (room <= 2) {
        n.note.append(room - 1, '.');
      } else {
        g.text(n.note, std::min(line, room - 1));
        if (n.note.size() > before + room - 1) {
          // Cut back to a character boundary within the room.
          size_t keep = before;
          for (size_t i = before; i < n.note.size();) {
            const unsigned char c = static_cast<unsigned char>(n.note[i]);
            const size_t w = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC) ? 2 : 1;
            if (i + w > before + room - 1) break;
            i += w;
            keep = i;
          }
          n.note.resize(keep);
          n.note.append(before + room - 1 - keep, '.');
        }
      }
      n.note += '\n';
    }
    // One Note in about a thousand begins with the rare word.
    if (g.below(1000) == 0 && n.note.size() + 7 <= 2048) n.note.insert(0, std::string(REAL_RARE_WORD) + ' ');
  }
  return n;
}
