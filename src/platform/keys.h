// The key decoder: a terminal's input bytes to the DOS keyboard's key
// events (key_codes.h).
//
// The decoder is fed bytes one at a time and told when no byte came within
// the escape delay; it never waits itself, so it is tested from byte
// sequences alone. What it understands:
//  - sequences from the terminal's terminfo entry (added by the caller) and
//    the Linux console's F1-F5 (ESC [ [ A..E), matched exactly first;
//  - the xterm forms: CSI A/B/C/D/H/F and SS3 A/B/C/D/H/F/P/Q/R/S, CSI n ~
//    (Home, Ins, Del, End, PgUp, PgDn, F1-F12), each with an optional
//    modifier parameter (2 = Shift, 3 = Alt, 5 = Ctrl, ...), CSI Z (back
//    tab), and the keypad's SS3 forms;
//  - the CSI-u form (CSI code ; modifier u) and xterm's modifyOtherKeys form
//    (CSI 27 ; modifier ; code ~);
//  - ESC followed within the delay by Space or RET: Alt+Space and Alt+RET,
//    taken as Shift+Space and Shift+RET; ESC before any other key is Alt,
//    which is dropped; ESC alone, once the delay has passed, is ESC;
//  - a bracketed paste (CSI 200 ~ ... CSI 201 ~) gives its text as keys
//    with KEY_PASTED: characters, TAB, one line break (13) for each CR, LF
//    or CR LF, and SCAN_PASTE_END at its end; an ESC or another control
//    byte inside it is dropped, so no byte of a paste is a command key;
//  - DEL (0x7F) is BS; other control codes are themselves; NUL is dropped;
//  - other bytes are characters in the terminal's charset (UTF-8 by
//    default), turned into Shift-JIS; one without a Shift-JIS form (from a
//    UTF-8 terminal) is the key {0, NO_SJIS}, its code point in no_sjis_last
//    once key_decoder_next has given it; sequences the decoder does not
//    know are dropped.
// Shift with F1..F10 gives scan codes 84..93, Ctrl 94..103, Alt 104..113
// (F11, F12: 133, 134; with Shift 135, 136; Ctrl 137, 138; Alt 139, 140).
// Modifiers on the cursor and editing keys keep their scan codes; Shift is
// reported in the shift state.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_codes.h"

struct key_sequence {
  std::string bytes;
  key_event event;
};

struct key_decoder {
  std::vector<key_sequence> table;  // exact sequences, each beginning with ESC
  std::string pending;              // bytes of a sequence not yet complete
  std::deque<key_event> ready;
  std::deque<uint32_t> no_sjis;  // code points of the NO_SJIS keys in ready
  uint32_t no_sjis_last = 0;     // of the NO_SJIS key given last
  bool utf8;
  iconv_t charset;  // terminal charset to CP932 when not UTF-8
  bool in_paste = false;  // between the start and the end of a bracketed paste
  bool paste_cr = false;  // the paste's last byte was CR (an LF after it adds nothing)
  int paste_idle = 0;     // escape delays passed in a paste without a byte
};

// Sets up a decoder for a terminal charset (an iconv name; null or "UTF-8"
// for UTF-8). The table starts with the built-in Linux console entries.
void key_decoder_init(key_decoder& d, const char* charset = nullptr);
void key_decoder_close(key_decoder& d);

// Adds an exact sequence (ignored unless it begins with ESC and is at least
// two bytes long). Later entries do not replace earlier ones.
void key_decoder_add(key_decoder& d, std::string_view bytes, key_event event);

// Adds the terminfo key capabilities of the current terminal (setupterm
// must have run): kf1..kf22, the cursor and editing keys, kDC, kcbt, kent.
void key_decoder_add_terminfo(key_decoder& d);

void key_decoder_feed(key_decoder& d, uint8_t byte);
// No byte came within the escape delay: finish what is pending. Inside a
// paste it waits instead; a paste that stays silent for PASTE_IDLE_DELAYS
// delays (its end lost) ends there, so keys are commands again.
void key_decoder_timeout(key_decoder& d);
constexpr int PASTE_IDLE_DELAYS = 40;
// True while pending bytes wait for more input or for the delay, and
// throughout a paste.
bool key_decoder_waiting(const key_decoder& d);
// Takes the next decoded key; false when none is ready.
bool key_decoder_next(key_decoder& d, key_event& out);
