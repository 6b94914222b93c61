// Runs the program's entry point in process with a command line, as the shell
// would start `jev`: its exit status.
#pragma once

#include <string>
#include <vector>

int run_jev_main(std::vector<std::string> args);
