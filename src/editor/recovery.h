// The recovery file: what is typed in the built-in editor, kept on disk so
// that a hangup, a kill or a fatal exit loses at most the last second of
// typing.
//
// The file is NAME-PID.REC in the user's private folder (state_file), made
// 0600 without following a link and never over an existing name, and then
// always replaced whole (a temporary file, forced to disk, renamed over it;
// the folder forced too). It is written while the editor is open and its
// text changed since the last write:
//   - before a key is read, when 100 keys were read since the last write or
//     the last write is a second old;
//   - when no key came for a second (the terminal's idle wait);
//   - when the program ends while the editor is open: SIGHUP, SIGTERM,
//     SIGINT and SIGQUIT end it at the next key read through exit, and the
//     exit handler writes the file; the fatal exit writes it before it waits
//     for its key.
// A write that fails (no usable private folder, a full disk) says
// "復旧ファイルが書けません" on line 1 with the bell, once a visit; typing goes on.
// It is removed when the editor closes: the note was stored, or the user
// left it dropping the text.
//
// Format (Shift-JIS text, each line ending with a line break):
//   JEV recovery 1
//   the database: the full name of its data file
//   "new" for a new note, or "edit " and the record's Title as it was
//   the Title as typed
//   the Note as typed, every line followed by a line break, to the end
// A Title never holds a line break.
//
// When a database is opened, the recovery files of it (the same data file)
// whose process ended (no process with that id, or one that is not this
// program) are offered one at a time on line 1: Y takes the text into the
// editor as a new note (never over the record it was for, which may have
// changed since), ESC keeps the file for later, N removes it. Taking
// renames the file to this process's name first, to a name that must be
// free, so a second program taking the same file fails and leaves it.
#pragma once

#include <string>

struct note_editor;
struct note_db;

// The editor opens on ed for the database; title_was is the record's Title
// as it was, or null for a new note. Stops any earlier visit.
void recovery_begin(note_editor* ed, const note_db* db, const char* title_was);
// Called before every key the editor reads: counts it and writes when due.
void recovery_before_key();
// Writes now when the text changed since the last write.
void recovery_write_now();
// The editor closed: the file is removed.
void recovery_end();

// A recovery file as read back.
struct recovery_text {
  std::string database;   // line 2
  bool was_new = true;
  std::string title_was;  // for an edited record
  std::string title;
  std::string note;
};
// Parses a recovery file's bytes; false when they are not one.
bool recovery_parse(const std::string& bytes, recovery_text& out);
// The bytes of a recovery file.
std::string recovery_format(const recovery_text& t);

// True when the process id is of a running process of this program.
bool recovery_owner_alive(long pid);

// On line 1, offers the recovery files of the database's ended processes.
// True when the user took one: the editor's next new note opens with it
// (recovery_take), already marked changed.
bool recovery_offer(const note_db* db);
// The text taken by recovery_offer, handed over once (false when none).
bool recovery_take(recovery_text& out);
