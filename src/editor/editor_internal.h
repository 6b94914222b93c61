// Internals of the editor screens shared by its source files: the state of
// one visit, the two parts and the keys they have in common.
#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"
#include "editor/edit_buffer.h"
#include "editor/editor.h"
#include "platform/glyphs.h"

struct browse_page;

// One opening of the editor, from its opening to its closing.
struct editor_visit {
  note_editor* ed;
  browse_page* page;
  int mode;  // MODE_ADD or MODE_EDIT: a new record or the current one
  // The Title the editor opened with (ESC in the Title part brings it back).
  char opening_title[TITLE_BYTES + 1];
  const char* const* help = nullptr;  // F1's text: that of the part in use
};

// What a part ends with when it hands over to the other part; otherwise it
// ends with the mode code the editor closes with.
constexpr int PART_HAND_OVER = KEY_TAB;
// What a key's action gives when the part goes on.
constexpr int PART_GOES_ON = 0;

// A key typed as text: its first byte 0x20 or above and not an extended key.
inline bool is_text_key(key_pair k) { return k.key >= 0x20 && k.second != EXTENDED; }

// A key read with the block cursor shown during the wait.
key_pair editor_read_key();
// The key the editor reads: a typed key, or {KEY_PASTE, EXTENDED} for a
// whole paste of the terminal, whose text editor_paste_text gives.
key_pair editor_next_key();
// The last paste's text in Shift-JIS, a line break as '\n', each TAB as the
// blanks up to the next multiple of 8 columns, counted from `column` (the
// column the text starts at) and from 0 after a line break.
std::string editor_paste_text(int column);

// The Title the editor opens with, set up in ed and kept in the visit: the
// stored Title of the current record for MODE_EDIT (a single line break
// counts as empty; a longer one is cut to TITLE_BYTES at a character
// boundary), else the locate key, else empty. Selected, cursor at its end.
void title_setup(editor_visit& v);
// The same with the given Title.
void title_open_with(editor_visit& v, const char* from);
// How many bytes of a stored Title the Title field shows: all of it, or the
// whole characters within TITLE_BYTES.
int title_shown_bytes(const char* stored);
// The parts; each returns PART_HAND_OVER or a mode code.
int run_title_part(editor_visit& v);
// The Title on line 2 as it stands, reversed while it is selected.
void title_redraw(const note_editor* ed);
// After a change of the window's size: the list rows and the Note area
// follow the screen, and the editor's screen is drawn again whole.
void editor_relayout(editor_visit& v);
int run_note_part(editor_visit& v);

// The keys both parts share: Ctrl+C (header copy), F1, F2, F6, F7, F9, F10.
// Returns the mode code the editor closes with, or PART_GOES_ON.
int editor_common_key(editor_visit& v, uint8_t key);
// F9: MODE_BROWSE when nothing changed; otherwise "登録しますか" decides
// (MODE_SAVED, MODE_BROWSE, or PART_GOES_ON for ESC or a refused record).
int editor_quit(editor_visit& v);

// The characters of a Shift-JIS text one at a time: a lead byte with the byte
// after it, unless that is the end or a line break. Calls each(c1, c2) with
// c2 = 0 for a one-byte character.
template <typename F>
void for_each_char(const char* text, F each) {
  for (const char* p = text; *p != '\0';) {
    auto c1 = static_cast<uint8_t>(p[0]);
    auto c2 = static_cast<uint8_t>(p[1]);
    bool pair = sjis_lead(c1) && c2 != 0 && c2 != '\n';
    each(c1, pair ? c2 : static_cast<uint8_t>(0));
    p += pair ? 2 : 1;
  }
}
