// Incremental locate: typed characters form a key shown after "Locating:" on
// line 1; after every character and every backspace the browser jumps to the
// first record whose title begins with the key.
//
// The key lives in the note_db (locate_key, at most 40 bytes). It is empty
// outside a locate, except after a locate that ended with F2: the editor
// takes it as the new record's first title and empties it.
#pragma once

#include <cstdint>

struct browse_page;
struct note_db;

constexpr int LOCATE_KEY_MAX = 40;

// Runs a locate started by the key (first, second); returns the key byte
// that ended it: RET (13), F2 (60), Up (72), Down (80), Ctrl+V (22),
// Ctrl+C (3) or ESC (27). Every found record is shown on row 4 of a reloaded
// page (or higher when fewer records precede it).
int locate(browse_page* page, uint8_t first, uint8_t second);

// The search for the locate key: 1 when the Title index now stands on a
// record whose title begins with the key (letter case aside); otherwise not
// 1, and the index stands where it stood.
int note_locate(note_db* db);
