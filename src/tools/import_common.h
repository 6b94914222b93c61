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

// "input-file name:" on line 1, then opens the file in text mode, in the
// encoding an "import=" line of the definition file forces, or else the one
// its bytes tell (text_open_import). Null when the user gave no name (line 1
// blanked), the file cannot be opened ("cannot open " and the name, a key,
// cursor row 0, line 1 blanked), it holds a zero byte, so is no text file
// ("NULを含むファイルです: " and the name, in the same way), or it is in
// neither encoding ("N行目の文字がUTF-8でもShift-JISでもないので中止します",
// in the same way). name has room for IMPORT_NAME_MAX + 1 bytes.
text_file* import_open(browse_page* page, char* name);

// Closes f and opens the file again from its start, in the encoding f was
// read in. Null (told as import_cannot_open) when it cannot be opened.
text_file* import_reopen(browse_page* page, const char* name, text_file* f);

// The message for a file that cannot be opened: as import_open shows it.
void import_cannot_open(browse_page* page, const char* name);

// How many characters without a Shift-JIS form (n) and ill-formed UTF-8
// places (invalid) were stored as 〓, as the start of a closing message (""
// for none).
std::string unmapped_note(long n, long invalid = 0);

// Closes the file, puts the Title index on the first note when to_first is
// set, shows the message on line 1 (after the counts of what was stored as
// 〓, when there was any) until a key, then cursor row 0 and line 1
// blanked.
void import_finish(browse_page* page, text_file* f, bool to_first, const char* message);

// Points rec_buffer's first two bytes at the Item " " of an unselected record.
void import_set_item();

// The progress count after each record: "%06ld" and six backspaces.
void import_show_count(long n);
