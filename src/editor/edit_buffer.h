// The edit buffer: the Note of the record being edited, as a list of lines
// folded into screen rows, with the cursor, the editing operations, the
// store of deleted characters and the incremental drawing of the Note area.
//
// Text is Shift-JIS: a lead byte (sjis_lead) and the byte after it form one
// double-byte character two columns wide; every other byte is one column.
// Widths and columns are counted in bytes.
//
// Rows. A line longer than ROW_BYTES is folded into rows of at most
// ROW_BYTES bytes, never between a lead byte and its trail byte: a row takes
// characters while they fit, so a row ends short (77 bytes) only where the
// next character is a double-byte one. A line needing more than MAX_FOLDS
// rows ends the program ("over fold count..<60>" and the fatal exit).
//
// Screen. Note screen row r is on screen line NOTE_TOP_LINE + r; a row's
// byte at column c is on screen column c + 1, or further right after a TAB
// in the row (drawn as blanks to the next multiple of 8 columns, cut at the
// row's 78th column; cursor_screen_column). The cursor's row is on
// screen_row and the rows above and below it are its neighbours in the
// Note, in order. Every operation keeps the Note area showing exactly that:
// only what changes is rewritten, and rows are opened and closed with the
// console's window scrolls. Columns 79 and 80 of the area stay blank.
//
// Memory. A failed allocation makes note_load fail; during editing it takes
// the "no memory" exit.
#pragma once

#include <cstdint>

struct note_db;

constexpr int ROW_BYTES = 78;       // bytes of one Note row at most
constexpr int MAX_FOLDS = 60;       // rows of one line at most
constexpr int UNDO_BYTES = 1024;    // size of the undo store
constexpr int NOTE_TOP_LINE = 4;    // screen line of Note screen row 0

// Column map codes: one per column of a row.
constexpr uint8_t MAP_NONE = 0;     // no character (after the row's end)
constexpr uint8_t MAP_SINGLE = 1;   // a single-byte character
constexpr uint8_t MAP_LEAD = 2;     // lead byte of a double-byte character
constexpr uint8_t MAP_TRAIL = 12;   // its trail byte

// One line of the Note: the text between two line breaks.
//  - text holds length bytes and a terminating zero, never a line break;
//    length + 1 <= capacity.
//  - fold_count is 0 when length <= ROW_BYTES, otherwise the number of rows
//    (2..MAX_FOLDS), and fold_table then holds the offset in text of each
//    row's first byte (fold_table[0] == 0). Row i runs up to the next row's
//    start, the last row up to the end of the text.
struct edit_line {
  edit_line* next;
  edit_line* prev;
  char* text;
  int16_t capacity;
  int16_t length;
  int16_t fold_count;
  int16_t* fold_table;
};

// The state of one editing visit. Offsets stand for references into the
// current line's text, so they survive the replacement of its buffer.
//  - The lines form a doubly linked list from first_line to last_line;
//    after a load there is always at least one line.
//  - row_start is the start of row row_index of current_line; column_map
//    codes the bytes from row_start to the end of that row; column (0..78)
//    never rests on a trail byte. Column 78 is after the last byte of a
//    full row.
//  - The title fields belong to the editor screen, which keeps them.
struct note_editor {
  uint8_t column_map[80];
  uint8_t title_map[80];
  char title_text[80];
  edit_line* first_line;
  edit_line* last_line;
  edit_line* current_line;
  int16_t row_start;
  note_db* database;
  int16_t column;
  int16_t screen_row;
  int16_t title_column;
  int16_t title_selected;
  int16_t title_length;
  int16_t note_rows;
  int16_t modified;
  int16_t row_index;
  int16_t fold_scratch[MAX_FOLDS];
  uint8_t undo_store[UNDO_BYTES];
  int16_t undo_top;
};

// Flag of note_editor_release: free the note_editor itself as well.
constexpr int RELEASE_SELF = 1;

// Initialises ed (allocating it when ed is null; null when that fails):
// no lines, an empty undo store and title, modified cleared.
note_editor* note_editor_create(note_editor* ed, note_db* database, int16_t note_rows);
// Frees every line; with RELEASE_SELF in flags also ed.
void note_editor_release(note_editor* ed, int flags);

// Rows the fold rule gives a line of these bytes: 1 up to ROW_BYTES bytes.
int fold_rows(const char* text, int length);
// True when every line of a Note text folds into MAX_FOLDS rows at most, so
// that the editor can hold it.
bool note_text_fits(const char* text);
// True when typing the text at the cursor (a line break as RET) leaves every
// line it touches within MAX_FOLDS rows.
bool note_typing_fits(const note_editor* ed, const char* text);
// The bell of a refused key.
void note_refuse();

// Builds the lines from a zero-terminated Note text (replacing any lines ed
// has): each line break ends a line, a last line break starts none, and a
// lead byte keeps the byte after it unless that is a line break or the end.
// Returns 1, or 0 when memory ran out (ed then has no lines). A line over
// MAX_FOLDS rows ends the program.
int note_load(note_editor* ed, const char* text);
// Draws the whole Note area with the first row of the Note on screen row 0
// and puts the cursor there (column 0); clears modified. This and every
// operation below need a loaded Note.
void note_draw_all(note_editor* ed);
// The Note text: every line followed by one line break. Writes at most
// capacity - 1 bytes and a terminating zero into out (nothing when capacity
// is 0) and returns the full length, so a result >= capacity means the text
// did not fit.
int32_t note_rebuild(const note_editor* ed, char* out, int32_t capacity);

// Cursor movement. Up and down keep the column where the new row allows
// (never on a trail byte); left at a row's start goes to the end of the row
// before, right at a row's end to the start of the next.
void note_cursor_right(note_editor* ed);
void note_cursor_left(note_editor* ed);
void note_cursor_up(note_editor* ed);
void note_cursor_down(note_editor* ed);
void note_row_start(note_editor* ed);  // Home
void note_row_end(note_editor* ed);    // End

// Inserts one character at the cursor and moves the cursor after it:
// (c1, 0) a single-byte character, (lead, trail) a double-byte one. A
// character that would give its line more than MAX_FOLDS rows is refused
// with a bell: false, nothing changes.
bool note_insert_char(note_editor* ed, uint8_t c1, uint8_t c2);
// RET. At column 0 of a line's first row (or on an empty line) an empty
// line is put before the cursor's; at the end of a line an empty line after
// it; inside a line the rest moves to a new line, and at column 0 of a
// continuation row an empty line is put between the two parts as well.
void note_split_line(note_editor* ed);
// DEL. At the end of a line, joins the next line to it (refused with a bell
// when the joined line would need more than MAX_FOLDS rows); at column 78 only
// moves the cursor to the next row; otherwise deletes the character at the
// cursor. What is deleted goes to the undo store.
void note_delete_char(note_editor* ed);
// BS: cursor left, then delete; nothing at the very start of the Note.
void note_backspace(note_editor* ed);
// Ctrl+U: puts the most recently deleted character (or line break) back at
// the cursor, with the cursor in front of it; nothing when the store is
// empty.
void note_take_back(note_editor* ed);

// Codes n bytes (at most 80) into map: MAP_SINGLE, MAP_LEAD and MAP_TRAIL,
// MAP_NONE for the columns after them. Used for a Note row and the Title.
void column_map_build(uint8_t map[80], const char* bytes, int n);

// For tests: the nth allocation of the edit buffer from now fails (n >= 1);
// 0 turns the failure off.
void note_fail_allocation(int nth);
