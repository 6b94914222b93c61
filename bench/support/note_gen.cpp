// The generator of dictionary-shaped notes in Shift-JIS, the same on every
// run (see note_gen.h).
#include "support/note_gen.h"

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
