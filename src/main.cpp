// jev: the note database program.
#include <new>

#include "console/console.h"
#include "platform/console_host.h"
#include "shell/entry.h"

// Memory that could not be had where no check of the program's own stands
// ends it as its "no memory" exit does, but with a failure status and
// without the exit handlers: nothing is written to a database on the way
// out, so each stays as its last completed change left it (as after a
// kill; an unfinished unit never reached the files), and the terminal is
// restored with the message left in the shell.
int main(int argc, char** argv) {
  try {
    return jev_main(argc, argv);
  } catch (const std::bad_alloc&) {
    go_to(1, 1);
    write_string("no memory exitです\r\n");
    cursor_block();
    con_abort(1);
  }
}
