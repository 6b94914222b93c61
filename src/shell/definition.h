// The definition file JEV.DEF: line 1 holds the database used last (its name,
// then ';' up to byte 79), "edit=" lines the external editor command, lines
// beginning with ';' are comments.
//
// It is searched in five places, the first that opens for reading winning:
// JEV.DEF in the current directory, in the program file's directory,
// "A:\_DAT\", "C:\_DAT\", and last in the user's configuration folder
// $XDG_CONFIG_HOME/jev/ (default ~/.config/jev/) on the drive that holds it.
// One of the first four candidates longer than 59 bytes is skipped.
//
// A candidate is used only when it is a plain file of the user's own that
// nobody else can write (a symbolic link of the user's own to such a file
// included), as git refuses a repository another user owns: its "edit=" line
// is run. Any other is skipped, without waiting on a FIFO or a device, with
// a notice for line 1 that names it and says why, and the search goes on.
#pragma once

#include <string>

#include "platform/file_trust.h"
#include "platform/text_code.h"

constexpr int DEF_LINE = 255;  // lines are read up to 254 bytes; the rest of a longer one is dropped

// The path of the definition file found, or "" when none may be used.
std::string definition_find();

// The notices of the definition files the search skipped so far, each once
// a run: "C:\TMP\JEV.DEF は他人のファイルなので使いません". Shown on line
// 1, one after another, each until a key (definition_tell_skipped), or,
// before the screen is up for a start-up message, written as lines
// (definition_write_skipped). definition_skipped_reset forgets them and which
// were shown (a new start).
void definition_tell_skipped();
void definition_write_skipped();
void definition_skipped_reset();

// The words that say why a file found on disk is not used, ending in "ので"
// ("他人のファイルなので"), for the notices about JEV.DEF, TMP, TMP_0 and
// TMP_1.
const char* trust_reason(file_trust why);

// Line 1 of a definition file in Shift-JIS, at most 79 bytes, without its
// line end. A file in UTF-8 is read as such: when line 1 has bytes above
// ASCII, it is UTF-8 if it is valid UTF-8 all of whose characters have a
// Shift-JIS form (Shift-JIS that happens to be valid UTF-8 spells characters
// without one); with an ASCII line 1, if the whole file is valid UTF-8 with
// bytes above ASCII. False when it cannot be read.
bool definition_line1(const std::string& path, std::string& line);

// Rewrites line 1 of the definition file found (every other line kept byte
// for byte; a UTF-8 file's line 1 in UTF-8 with its own line end and byte
// order mark), or creates JEV.DEF with line 1 and the comment line in the
// configuration folder (made 0700 as needed; the current directory when it
// cannot be used). The configuration folder's JEV.DEF, used from any folder,
// names the database by its absolute DOS path when that fits on line 1. Returns "" when done, or the path of the definition file
// found when it could not be read or written anew (a full disk, a folder
// that cannot be written): that file is then kept byte for byte. A JEV.DEF
// that cannot be created where there was none is given up silently ("").
std::string definition_remember(const std::string& db_name);

// The last "edit=" value of the definition file found (a malloc'ed copy), or
// null when there is none.
char* definition_editor_command();

// The external editor command (a malloc'ed string, or null for the default).
// The program entry sets it from definition_editor_command and releases it at
// the end.
extern char* editor_command;

// The encoding the output file (F8, Shift+F8) and the exchange file TMP are
// written in: TEXT_UTF8 or TEXT_SJIS (platform/text_code.h). Shift-JIS until
// the start-up sets it from definition_output_code.
extern int text_output_code;
// The last "code=" line of the definition file found: "code=utf-8" gives
// TEXT_UTF8, "code=sjis" TEXT_SJIS (either case; "utf8", "shift_jis",
// "shift-jis" and "cp932" too); -1 without such a line.
int definition_text_code();
// The last "import=" line of the definition file found: "import=utf-8" or
// "import=sjis" (the names "code=" takes) reads every import in that
// encoding; "import=auto", or no such line, lets each file's bytes tell
// (-1).
int definition_import_code();
// The last "history=" line of the definition file found: "history=off"
// gives -1 (no history is kept), "history=DAYS" (1 or more) DAYS: the
// events older than that are dropped whenever a database is opened;
// "history=all", "history=0" or no such line 0 (every event kept). A value
// that is none of these leaves the line before it in force.
int definition_history_days();
// The "code=" setting, or without one the host's: UTF-8 (LF line ends) in a
// UTF-8, C or POSIX locale, Shift-JIS (CR LF) in any other.
int definition_output_code();
