// The program file's place: a path search for the program's own file name in
// the current directory, then in each directory of PATH, as DOS finds a
// command.
#pragma once

#include <string>

// The program file's name on this host.
constexpr const char* PROGRAM_FILE = "jev";

// The DOS path of the directory holding the program file, with a trailing
// "\" ("C:\USR\BIN\"), or "" when the search finds no such file or the
// directory lies on no mapped drive.
std::string program_directory();
