// Key codes: the DOS keyboard's (key, second) pairs.
//
// A key event is what one DOS key read gives: second 0 for a one-byte
// character or control code, 0xFF for an extended key (key = scan code), or
// the trail byte of a double-byte character (key = lead byte), together with
// the shift state of that key.
#pragma once

#include <cstdint>

// Shift state bits, as the keyboard BIOS reports them.
constexpr uint8_t SHIFT_RIGHT = 0x01;
constexpr uint8_t SHIFT_LEFT = 0x02;
// Not a BIOS bit: the key came inside a bracketed paste (the terminal's
// paste of text). Such a key is a character, TAB (9), a line break (13) or
// the paste's end (SCAN_PASTE_END); readers that do not take pasted text
// skip them all.
constexpr uint8_t KEY_PASTED = 0x80;

// Control codes of the keys the screens take (second 0).
constexpr uint8_t KEY_CTRL_B = 2;
constexpr uint8_t KEY_CTRL_C = 3;
constexpr uint8_t KEY_CTRL_D = 4;
constexpr uint8_t KEY_CTRL_E = 5;
constexpr uint8_t KEY_CTRL_G = 7;
constexpr uint8_t KEY_BS = 8;
constexpr uint8_t KEY_TAB = 9;
constexpr uint8_t KEY_CTRL_L = 12;
constexpr uint8_t KEY_RET = 13;
constexpr uint8_t KEY_CTRL_P = 16;
constexpr uint8_t KEY_CTRL_R = 18;
constexpr uint8_t KEY_CTRL_T = 20;
constexpr uint8_t KEY_CTRL_U = 21;
constexpr uint8_t KEY_CTRL_V = 22;
constexpr uint8_t KEY_CTRL_W = 23;
constexpr uint8_t KEY_CTRL_X = 24;
constexpr uint8_t KEY_CTRL_Y = 25;
constexpr uint8_t KEY_ESC = 27;
constexpr uint8_t KEY_SPACE = 32;

// Scan codes of the extended keys (second EXTENDED).
constexpr uint8_t SCAN_F1 = 59;  // F1..F10 are 59..68
constexpr uint8_t SCAN_F2 = 60;
constexpr uint8_t SCAN_F3 = 61;
constexpr uint8_t SCAN_F4 = 62;
constexpr uint8_t SCAN_F5 = 63;
constexpr uint8_t SCAN_F6 = 64;
constexpr uint8_t SCAN_F7 = 65;
constexpr uint8_t SCAN_F8 = 66;
constexpr uint8_t SCAN_F9 = 67;
constexpr uint8_t SCAN_F10 = 68;
constexpr uint8_t SCAN_HOME = 71;
constexpr uint8_t SCAN_UP = 72;
constexpr uint8_t SCAN_PGUP = 73;
constexpr uint8_t SCAN_LEFT = 75;
constexpr uint8_t SCAN_RIGHT = 77;
constexpr uint8_t SCAN_END = 79;
constexpr uint8_t SCAN_DOWN = 80;
constexpr uint8_t SCAN_PGDN = 81;
constexpr uint8_t SCAN_INS = 82;
constexpr uint8_t SCAN_DEL = 83;
constexpr uint8_t SCAN_SHIFT_F1 = 84;  // Shift+F1..F10 are 84..93
constexpr uint8_t SCAN_SHIFT_F4 = 87;
constexpr uint8_t SCAN_SHIFT_F8 = 91;
constexpr uint8_t SCAN_CTRL_F1 = 94;
constexpr uint8_t SCAN_ALT_F1 = 104;
constexpr uint8_t SCAN_BACK_TAB = 15;
constexpr uint8_t SCAN_F11 = 133;
// Not a key of the keyboard: the editor's stand-in for a whole paste of the
// terminal, which it reads as one key (editor_next_key).
constexpr uint8_t KEY_PASTE = 200;
constexpr uint8_t SCAN_PASTE_END = 201;  // with KEY_PASTED: the last key of a paste
constexpr uint8_t SCAN_RESIZE = 202;     // not a key: the screen changed its size (con_read_key_or_resize)
constexpr uint8_t EXTENDED = 0xFF;

// second of the key event {0, NO_SJIS} that stands for a typed character
// without a Shift-JIS form (0xFE is no trail byte). The console rings the
// bell, tells the character on line 1 and reads on: the program never sees
// it. Its code point travels beside it (keys.h, keyscript.h).
constexpr uint8_t NO_SJIS = 0xFE;

struct key_event {
  uint8_t key;
  uint8_t second;
  uint8_t shift;  // SHIFT_LEFT when the key came with Shift, else 0
};

inline bool operator==(const key_event& a, const key_event& b) {
  return a.key == b.key && a.second == b.second && a.shift == b.shift;
}
