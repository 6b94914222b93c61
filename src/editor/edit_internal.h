// Internals of the edit buffer shared by its source files: rows of a line,
// allocation, the fold rule, drawing and the undo store.
//
// A row is named by its line and its index in the line. Screen rows are
// relative to the cursor: screen row s shows the row s - screen_row rows
// after the cursor's row. Operations change the text first, then put the
// cursor where it belongs (screen_row may briefly be -1, the row above the
// area), then bring the screen up to date.
#pragma once

#include <cstddef>
#include <cstdint>

#include "editor/edit_buffer.h"
#include "platform/glyphs.h"

// Buffer sizes: a loaded line's first buffer; a new line's buffer; the step
// by which buffers grow.
constexpr int LOAD_BUFFER = 157;
constexpr int NEW_BUFFER = 158;
constexpr int BUFFER_STEP = 78;
// The longest line that still fits in MAX_FOLDS rows.
constexpr int MAX_LINE_BYTES = MAX_FOLDS * ROW_BYTES;

inline uint8_t byte_at(const edit_line* l, int i) { return static_cast<uint8_t>(l->text[i]); }
// Width of the character at i: 2 for a lead byte with a byte after it.
inline int char_width(const edit_line* l, int i) { return sjis_lead(byte_at(l, i)) && i + 1 < l->length ? 2 : 1; }

inline int line_rows(const edit_line* l) { return l->fold_count != 0 ? l->fold_count : 1; }
inline int row_begin(const edit_line* l, int i) { return i == 0 ? 0 : l->fold_table[i]; }
inline int row_end(const edit_line* l, int i) { return i + 1 < line_rows(l) ? l->fold_table[i + 1] : l->length; }
inline int row_length(const edit_line* l, int i) { return row_end(l, i) - row_begin(l, i); }

// Offset in the current line's text of the byte at the cursor.
inline int cursor_offset(const note_editor* ed) { return ed->row_start + ed->column; }

// --- allocation (edit_line.cpp)
void* edit_malloc(size_t n);
// A line with an empty text in a buffer of the given size; null on failure.
edit_line* line_new(int capacity);
void line_free(edit_line* l);
// The smallest of NEW_BUFFER + BUFFER_STEP * k that holds n bytes and a
// terminator.
int buffer_size_for(int n);
// Puts l after `after` (or first when after is null), keeping first_line
// and last_line; unlinks l.
void line_link_after(note_editor* ed, edit_line* after, edit_line* l);
void line_unlink(note_editor* ed, edit_line* l);
// The line's text in a new buffer of the given capacity (>= length + 1);
// false when memory runs out (the line is unchanged).
bool line_rebuffer(edit_line* l, int capacity);
// Takes the "no memory" exit when p is null.
void need(const void* p);

// The fold rule: sets fold_count and fold_table from the text. False when
// the table cannot be allocated (the line is then left without one); a 61st
// row ends the program.
bool fold_line(note_editor* ed, edit_line* l);
// The same while editing: no memory is the "no memory" exit.
void refold(note_editor* ed, edit_line* l);

// --- rows and the cursor (edit_cursor.cpp)
// The row after / before (line, index); false at the end / start of the
// Note. Moving past a line other than last_line that has no next line is
// an internal inconsistency: "## error ##" and the fatal exit.
bool next_row(const note_editor* ed, edit_line*& line, int& index);
bool prev_row(edit_line*& line, int& index);
// Makes (line, index) the cursor's row: current line, row index, row start
// and column map (the column is left as it is).
void set_cursor_row(note_editor* ed, edit_line* line, int index);
void build_cursor_map(note_editor* ed);
// The column moved back into the row: after its last byte at most, never
// on a trail byte.
void clamp_column(note_editor* ed);
// Cursor to the next / previous row (which must exist), scrolling the area
// when the cursor leaves it; the column is not changed.
void step_down(note_editor* ed);
void step_up(note_editor* ed);

// --- drawing (edit_draw.cpp)
// The screen column (0-based) of the cursor: its row's bytes before it as
// drawn (a TAB to the next tab stop), kept on the screen.
int cursor_screen_column(const note_editor* ed);
// Blanks that clear what one deleted character left: 2 for most, a TAB's
// widest span for a TAB.
int blanks_after_delete(char deleted);
// Row (line, index) on screen row s: its bytes, then blanks up to column 78.
void draw_row(const edit_line* line, int index, int s);
// The cursor's row from the cursor to the row's end, then `blanks` blanks.
void draw_from_cursor(const note_editor* ed, int blanks);
// Every screen row from the cursor's down to the last; rows after the end
// of the Note are blanked.
void redraw_from_cursor(const note_editor* ed);
// Screen row s (at or below the cursor's) drawn afresh with the row that
// belongs there.
void paint_screen_row(const note_editor* ed, int s);
// Opens a blank screen row at s (rows s.. move down) / closes screen row s
// (rows below move up; the row now due on the last screen row is drawn).
// Nothing when s is not on the area.
void open_screen_row(const note_editor* ed, int s);
void close_screen_row(const note_editor* ed, int s);
// The cursor's screen row moved one down / up; at the bottom (top) the area
// scrolls and the cursor's row is drawn there.
void screen_down(note_editor* ed);
void screen_up(note_editor* ed);
// When screen_row is -1: scroll the area down and draw the cursor's row on
// screen row 0.
void bring_into_view(note_editor* ed);

// The Note area takes note_rows rows (the window changed its size) and is
// drawn whole on a cleared screen: the cursor keeps its row and column,
// moving up on screen when the area no longer reaches down to it.
void note_area_resize(note_editor* ed, int note_rows);

// --- the undo store (edit_undo.cpp)
// Records the character of n bytes (1 or 2) at bytes.
void undo_record(note_editor* ed, const char* bytes, int n);
