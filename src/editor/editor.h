// The record editor: one record of the note database on a full screen, its
// Title on line 2 and its Note below the rule, until the user leaves.
//
// Screen (lines and columns from 1, L = list_rows):
//   line 1          title banner (drawn by the mode loop); prompts and messages
//   line 2          the Title, at most TITLE_BYTES columns
//   line 3          the horizontal rule (drawn with the banner)
//   lines 4 .. L+1  the Note area, L - 2 rows (edit_buffer.h)
//   line L+2        the editor's function-key bar
//
// The editor has two parts that share the screen, the Title part and the
// Note part; TAB (and RET in the Title part) hands over between them, and
// the Title part is always entered with the Title selected (shown reversed,
// replaced by the next typed character). The modified flag of the edit
// buffer, set by every change of Title or Note, decides whether leaving
// registers the record (register.h).
#pragma once

struct browse_page;

// The Title field's capacity in bytes (and screen columns).
constexpr int TITLE_BYTES = 78;

// Opens the editor on the browser's current record (MODE_EDIT: the record
// last read into rec_fields) or on a new, empty one (MODE_ADD) and runs it.
// Returns what the mode loop does next:
//   MODE_BROWSE  left without registering, or the Note could not be loaded
//   MODE_ADD     F2: registered when changed; open again on a new record
//   MODE_EDIT    F6/F7 after moving: open again on the
//                current record (unregistered changes are dropped); the
//                browser's cursor row is then -1
//   MODE_SAVED   registered on leaving; the browser's row marks are reset
// Whenever the editor closes (not when the Note could not be loaded) the
// locate key of the database is emptied. With no note record in the
// database, MODE_EDIT opens a new record as MODE_ADD does.
int edit_record(browse_page* page, int mode);
