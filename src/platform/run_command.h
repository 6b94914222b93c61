// Running a command line through the host's command interpreter, /bin/sh,
// the stand-in for DOS's COMMAND.COM as the C library's system() reaches it:
// the command is run and waited for.
//
// While it runs, the console is suspended (the terminal back in its normal
// mode, so the command can use it; nothing happens headless) and this
// program ignores the keyboard's interrupt and quit signals, which the
// command gets with their default actions. Afterwards the program's screen
// comes back whole. The command starts in the host directory of the current
// DOS directory of the current drive, so a relative file name means the same
// file to the program and to the command. The command line is passed in the
// host's charset (host_code.h).
#pragma once

// The command's exit status (0..255; 128 + n when signal n ended it), or -1
// when the command is null or /bin/sh could not be started.
int run_command(const char* command);
