// jev: the note database program.
#include <cstdlib>
#include <exception>
#include <new>

#include "console/console.h"
#include "platform/console_host.h"
#include "shell/entry.h"
#include "texts/texts.h"

namespace {

// Memory that could not be had where no check of the program's own stands
// ends it as its "no memory" exit does, but with a failure status and
// without the exit handlers: nothing is written to a database on the way
// out, so each stays as its last completed change left it (as after a
// kill; an unfinished unit never reached the files, a commit cut short is
// put back by its journal at the next open), and the terminal is restored
// with the message left in the shell.
[[noreturn]] void no_memory_end() {
  go_to(1, 1);
  write_string(NO_MEMORY);
  write_string(FATAL_EXIT_TAIL);
  write_string("\r\n");
  cursor_block();
  con_abort(1);
}

// An exception that cannot go on (out of a destructor or another frame that
// lets none through): out of memory ends as above, anything else aborts as
// it always did.
[[noreturn]] void on_terminate() {
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
      no_memory_end();
    } catch (...) {
    }
  }
  std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(on_terminate);
  try {
    return jev_main(argc, argv);
  } catch (const std::bad_alloc&) {
    no_memory_end();
  }
}
