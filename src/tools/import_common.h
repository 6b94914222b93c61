// What the three imports share: the file dialogue, the closing dialogue and
// the Item every imported record gets.
#pragma once

#include <string>

struct browse_page;
struct text_file;

// The longest file name the dialogue takes.
constexpr int IMPORT_NAME_MAX = 60;

// Blanks 60 columns of line 1.
void import_blank_line();

// "input-file name:" on line 1, then opens the file in text mode, in either
// encoding (text_open_either). Null when the user gave no name (line 1
// blanked), the file cannot be opened ("cannot open " and the name, a key,
// cursor row 0, line 1 blanked) or it holds a zero byte, so is no text file
// ("NULを含むファイルです: " and the name, in the same way). name has room for
// IMPORT_NAME_MAX + 1 bytes.
text_file* import_open(browse_page* page, char* name);

// The message for a file that cannot be opened: as import_open shows it.
void import_cannot_open(browse_page* page, const char* name);

// How many characters without a Shift-JIS form were stored as 〓, as the
// start of a closing message ("" for none).
std::string unmapped_note(long n);

// Closes the file, puts the Title index on the first note when to_first is
// set, shows the message on line 1 (after the count of characters stored as
// 〓, when there were any) until a key, then cursor row 0 and line 1
// blanked.
void import_finish(browse_page* page, text_file* f, bool to_first, const char* message);

// Points rec_buffer's first two bytes at the Item " " of an unselected record.
void import_set_item();

// The progress count after each record: "%06ld" and six backspaces.
void import_show_count(long n);
