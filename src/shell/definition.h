// The definition file JEV.DEF: line 1 holds the database used last (its name,
// then ';' up to byte 79), "edit=" lines the external editor command, lines
// beginning with ';' are comments.
//
// It is searched in five places, the first that opens for reading winning:
// JEV.DEF in the current directory, in the program file's directory,
// "A:\_DAT\", "C:\_DAT\", and last in the user's configuration folder
// $XDG_CONFIG_HOME/jev/ (default ~/.config/jev/) on the drive that holds it.
// One of the first four candidates longer than 59 bytes is skipped.
#pragma once

#include <string>

#include "platform/text_code.h"

constexpr int DEF_LINE = 255;  // lines are read up to 254 bytes

// The path of the definition file found, or "" when none opens.
std::string definition_find();

// Line 1 of a definition file, at most 79 bytes. False when it cannot be read.
bool definition_line1(const std::string& path, std::string& line);

// Rewrites line 1 of the definition file found (every other line kept byte
// for byte), or creates JEV.DEF in the current directory with line 1 and the
// comment line. Returns "" when done, or the path of the definition file
// found when it could not be read or written anew (a full disk, a folder
// that cannot be written): that file is then kept byte for byte. A JEV.DEF
// that cannot be created where there was none is given up silently ("").
std::string definition_remember(const std::string& db_name);

// The last "edit=" value of the definition file found (a malloc'ed copy), or
// null when there is none.
char* definition_editor_command();

// The encoding the output file (F8, Shift+F8) and the exchange file TMP are
// written in: TEXT_UTF8 or TEXT_SJIS (platform/text_code.h). Shift-JIS until
// the start-up sets it from definition_output_code.
extern int text_output_code;
// The last "code=" line of the definition file found: "code=utf-8" gives
// TEXT_UTF8, "code=sjis" TEXT_SJIS (either case; "utf8", "shift_jis",
// "shift-jis" and "cp932" too); -1 without such a line.
int definition_text_code();
// The "code=" setting, or without one the host's: UTF-8 (LF line ends) in a
// UTF-8, C or POSIX locale, Shift-JIS (CR LF) in any other.
int definition_output_code();
