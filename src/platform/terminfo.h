// The terminal's capabilities, read from terminfo through ncursesw's
// terminfo layer. Kept apart because <term.h> defines a macro for every
// capability name (lines, columns, tab, ...).
#pragma once

#include <string>

// Loads the entry of $TERM for the terminal on fd. False when there is none
// (the callers then use ANSI defaults).
bool terminfo_setup(int fd);

// A string capability by its short name ("cup", "kf1"), with padding
// removed; "" when the terminal lacks it or no entry is loaded.
std::string terminfo_string(const char* cap);

// A string capability with one or two parameters filled in, e.g. cup with
// (line, column), 0-based; "" when it is missing.
std::string terminfo_param(const char* cap, int a, int b = 0);

// A boolean capability ("xenl", "am").
bool terminfo_flag(const char* cap);
