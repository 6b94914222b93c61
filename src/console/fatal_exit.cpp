// The fatal exit and the out-of-memory exit.
#include <cstdlib>

#include "console/console.h"
#include "console/dialogs.h"
#include "platform/console_host.h"
#include "texts/texts.h"

void (*fatal_exit_hook)() = nullptr;

void fatal_exit(int status) {
  // What must reach the disk before the wait (the editor's recovery file).
  if (fatal_exit_hook != nullptr) fatal_exit_hook();
  write_string(FATAL_EXIT_TAIL);
  write_byte('\r');
  write_byte('\n');
  read_key();
  cursor_block();
  // Through exit: the record manager's exit handler closes the databases.
  con_exit(status);
}

void no_memory() {
  go_to(1, 1);
  write_string(NO_MEMORY);
  fatal_exit();
}
