// The character-boundary search: occurrences that begin on a trail byte are
// passed over, whatever run of lead-range bytes stands before them.
#include <gtest/gtest.h>

#include <string>

#include "tools/sjis_search.h"

namespace {

TEST(SjisFind, MatchesOnlyWhereACharacterStarts) {
  struct {
    std::string text, word;
    long at;  // offset of the match, -1 for none
  } cases[] = {
      {"abcabc", "bc", 1},
      {"abc", "", 0},
      {"ab", "abc", -1},
      {"\x82\x88\x9F\x40", "\x88\x9F", -1},          // ｈ檗 does not hold 亜
      {"\x82\x88\x9F\x40", "\x40", -1},              // nor @
      {"\x82\x88\x9F\x40", "\x9F\x40", 2},           // but holds 檗
      {"\x88\x88\x88\x88\x9F\x40", "\x88\x9F", -1},  // an even run of leads, then a trail
      {"\x88\x88\x88\x9F\x40", "\x88\x9F", 2},        // an odd run: 88 88 | 88 9F
      {"a\x88\x9F\x88\x9F", "\x9F\x88", -1},
      {"\x95\x5C\\", "\\", 2},                       // 表 then a backslash of its own
      {"\x95\x5C", "\\", -1},
      {"x\x88", "\x88", 1},                          // a lead byte at the end stands alone
      {"\xB1\x88\x9F", "\x88\x9F", 1},               // half-width katakana is one byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.word);
    const char* r = sjis_find(c.text.data(), c.text.size(), c.word.data(), c.word.size());
    EXPECT_EQ(r == nullptr ? -1 : r - c.text.data(), c.at);
  }
}

}  // namespace
