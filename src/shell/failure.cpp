// The fatal exit after a failed change, with the failure's cause.
#include "shell/failure.h"

#include <string>

#include "console/console.h"
#include "console/dialogs.h"
#include "storage/isam/isam.h"

void fatal_exit_after(const char* message) {
  write_string(message);
  const std::string cause = isamcausetext(isamerr);
  if (!cause.empty()) {
    write_string(" ");
    write_string(cause.c_str());
  }
  fatal_exit();
}
