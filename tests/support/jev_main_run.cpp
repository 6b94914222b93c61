// Runs the program's entry point in process with a command line (see
// jev_main_run.h).
#include "support/jev_main_run.h"

#include "shell/entry.h"

int run_jev_main(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return jev_main(static_cast<int>(args.size()), argv.data());
}
