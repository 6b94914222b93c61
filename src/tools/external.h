// The external editor: the browser's current record handed to a text editor
// of the user's choice (Shift+RET) and taken back when the editor saved it.
//
// The record goes into the exchange file "TMP" of the private folder
// (tools/working_file.h: NAME-PID.TMP), a text file made anew each time:
//   line 1   the Title (empty for the stored empty Title "\n")
//   line 2   78 "=", a separator
//   then     the Note exactly as stored (normally ending with a line break)
// The command (editor_command from the definition file, or the default) is
// run through the command interpreter with every whole word TMP replaced by
// the file's host path in single quotes, in the current directory; no text
// of the record or the file ever goes into the command line.
//
// The record is taken back only when the file's time stamp changed while the
// editor ran (its size is not looked at): line 1 is the new Title (at most
// EXCHANGE_TITLE_BYTES, cut at a character boundary), line 2 is skipped
// whatever it holds, and the rest is the new Note, unchanged; a Note over
// EXCHANGE_NOTE_BYTES or more than the record buffer holds with Item and
// Title is refused ("レコードが長すぎます: PATH に残します"), the file kept. The Item stays the record's. The file is read whole before the
// old record is deleted, so a file that cannot be read changes nothing. The
// old record is deleted and the new one added (the record count stays); a
// failed delete writes "CANNOT_DEL" and ends the program with exit code 0; a
// failed add writes the record manager's message and " CANNOT_ADD" and takes
// the fatal exit, the text still in "TMP". "TMP" is removed once the record
// is stored or the file was not saved; it stays when its text was refused.
//
// The browser redraws its frame and page afterwards (it returns MODE_BROWSE);
// the Title index stands on the record, the new version when it was replaced.
#pragma once

struct browse_page;

constexpr int EXCHANGE_TITLE_BYTES = 254;
constexpr int EXCHANGE_NOTE_BYTES = 32512;

// The command run when the definition file has no "edit=" line: the user's
// editor from VISUAL or EDITOR, else vi, on "TMP".
extern const char* const DEFAULT_EDITOR_COMMAND;

void edit_externally(browse_page* page);
