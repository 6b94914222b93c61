// The browser's command loop: reads keys, moves the current record through
// the list, pages, jumps, marks, selects, deletes and copies records, starts
// the tools, and returns a mode code when the browser has to give way (to
// the editor, the database switch, a full redraw or the end of the program).
//
// Two variants: the list browser (page_rows > 0) and the empty-list browser
// (a database without note records). Keys are dispatched on their key byte
// alone, so an extended key whose scan code equals a control code acts as
// that control code; typed characters start the incremental locate. A key
// without a command does nothing, even when its byte equals a mode code.
#pragma once

#include <cstdint>

struct browse_page;

// The tools the browser's keys start. Each is null until its tool is linked
// in; a key whose tool is missing does nothing.
enum find_how { FIND_ALL = 0, FIND_TITLES = 1, FIND_AGAIN = 2 };
struct browser_tool_table {
  void (*find)(browse_page* page, int how);           // F4, Shift+F4, Ctrl+L, Ctrl+P
  void (*import_separated)(browse_page* page);        // F5
  void (*import_category)(browse_page* page);         // F6
  void (*import_one)(browse_page* page);              // F7
  void (*write_records)(browse_page* page, int selected_only);  // F8, Shift+F8
  int (*choose_database)(browse_page* page);          // F9: MODE_OPEN_PICKED, 1 or MODE_REDRAW
  void (*copy_to_database)(browse_page* page);        // Ctrl+U
  void (*edit_externally)(browse_page* page);         // Shift+RET
};
extern browser_tool_table browser_tools;

// The select-all toggle: 1 while the next Shift+Space selects every record,
// 0 while it deselects them; it alternates with every use for the whole run.
extern int16_t select_all_next;

// The list browser when page_rows > 0, else the empty-list browser.
int run_browser(browse_page* page);
// MODE_QUIT, MODE_REDRAW, MODE_BROWSE, MODE_ADD, MODE_EDIT, MODE_EMPTIED or
// MODE_OPEN_PICKED.
int list_browser(browse_page* page);
// MODE_QUIT, MODE_ADD, MODE_OPEN_PICKED, MODE_FILLED or MODE_REDRAW.
int empty_browser(browse_page* page);
