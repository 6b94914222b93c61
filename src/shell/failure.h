// The end of the program after a change the record manager refused: the
// message of the place, then what lay behind the failure.
#pragma once

#include <string>

// " " and the cause's words of the record manager's failure error (the
// site after a damaged file's), or "" when it has none: for the end of a
// line 1 message whose other parts come first (a backup's name that keeps
// the user's text).
std::string failure_cause_suffix(int error);

// Writes message, then, when the record manager's last failure (isamerr)
// has a cause (a full disk, a file that may not be written, a device
// error, a damaged file), a space and its words, and takes the fatal exit.
[[noreturn]] void fatal_exit_after(const char* message);
