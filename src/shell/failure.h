// The end of the program after a change the record manager refused: the
// message of the place, then what lay behind the failure.
#pragma once

// Writes message, then, when the record manager's last failure (isamerr)
// has a cause (a full disk, a file that may not be written, a device
// error, a damaged file), a space and its words, and takes the fatal exit.
[[noreturn]] void fatal_exit_after(const char* message);
