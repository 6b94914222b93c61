// The terminal's own key sequences, from its terminfo entry.
#include "platform/keys.h"
#include "platform/terminfo.h"

// Feeds the decoder's table from two sources: a fixed list that pairs capability names with key
// events, then a loop that builds the names of the numbered function keys. Every entry passes
// through key_decoder_add, which keeps the earlier of two equal sequences, so the fixed list wins
// over the loop.
void key_decoder_add_terminfo(key_decoder& d) {
  struct cap {
    const char* name;
    key_event event;
  };
  const uint8_t S = SHIFT_LEFT;
  static const cap caps[] = {
      {"kcuu1", {SCAN_UP, EXTENDED, 0}},     {"kcud1", {SCAN_DOWN, EXTENDED, 0}},
      {"kcub1", {SCAN_LEFT, EXTENDED, 0}},   {"kcuf1", {SCAN_RIGHT, EXTENDED, 0}},
      {"khome", {SCAN_HOME, EXTENDED, 0}},   {"kend", {SCAN_END, EXTENDED, 0}},
      {"kpp", {SCAN_PGUP, EXTENDED, 0}},     {"knp", {SCAN_PGDN, EXTENDED, 0}},
      {"kich1", {SCAN_INS, EXTENDED, 0}},    {"kdch1", {SCAN_DEL, EXTENDED, 0}},
      {"kDC", {SCAN_DEL, EXTENDED, S}},      {"kLFT", {SCAN_LEFT, EXTENDED, S}},
      {"kRIT", {SCAN_RIGHT, EXTENDED, S}},   {"kri", {SCAN_UP, EXTENDED, S}},
      {"kind", {SCAN_DOWN, EXTENDED, S}},    {"kHOM", {SCAN_HOME, EXTENDED, S}},
      {"kEND", {SCAN_END, EXTENDED, S}},     {"kcbt", {SCAN_BACK_TAB, EXTENDED, S}},
      {"kent", {13, 0, 0}},                  {"kf11", {SCAN_F11, EXTENDED, 0}},
      {"kf12", {SCAN_F11 + 1, EXTENDED, 0}},
  };
  for (const cap& c : caps) key_decoder_add(d, terminfo_string(c.name), c.event);
  // kf1..kf10 are F1..F10; kf13..kf22 are Shift+F1..F10 by the usual
  // convention of terminfo entries.
  for (int i = 0; i < 10; ++i) {
    // The loop leaves out kf11 and kf12, which the fixed list covers. With i = 9 the names are
    // kf10 and kf22, and the events carry SCAN_F1 + 9 and SCAN_SHIFT_F1 + 9.
    std::string plain = "kf" + std::to_string(i + 1), shifted = "kf" + std::to_string(i + 13);
    key_decoder_add(d, terminfo_string(plain.c_str()),
                    key_event{static_cast<uint8_t>(SCAN_F1 + i), EXTENDED, 0});
    key_decoder_add(d, terminfo_string(shifted.c_str()),
                    key_event{static_cast<uint8_t>(SCAN_SHIFT_F1 + i), EXTENDED, S});
  }
}
