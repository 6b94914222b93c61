// The handler for critical drive errors (a drive without media, say): the
// file layer asks it whether to ignore the error, retry or abort.
#include "console/console.h"
#include "console/dialogs.h"
#include "platform/console_host.h"
#include "texts/texts.h"

int drive_error_handler(int, int) {
  go_to(54, 5);
  int title = write_string(DRIVE_ERROR_TITLE);
  go_to(54, 6);
  int choices = write_string(DRIVE_ERROR_CHOICES);
  uint8_t a;
  do {
    a = read_key().key;
  } while (a != '0' && a != '1' && a != '2');
  go_to(54, 5);
  write_blanks(title);
  go_to(54, 6);
  write_blanks(choices);
  if (a == '2') {
    // Abort: the program ends inside the failing operation, so nothing
    // more (not even the exit handlers) may run.
    cursor_block();
    con_abort(2);
  }
  return a - '0';
}
