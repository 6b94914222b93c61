// The fatal exit after a failed change, with the failure's cause.
#include "shell/failure.h"

#include "console/console.h"
#include "console/dialogs.h"
#include "storage/isam/isam.h"

std::string failure_cause_suffix(int error) {
  const std::string cause = isamcausetext(error);
  return cause.empty() ? cause : " " + cause;
}

void fatal_exit_after(const char* message) {
  write_string(message);
  write_string(failure_cause_suffix(isamerr).c_str());
  fatal_exit();
}
