// The browser's key loops: the list browser with its key table, and the
// empty-list browser of a database without note records.
#include "browser/browse_page.h"
#include "browser/browser.h"
#include "browser/clipboard.h"
#include "browser/commands.h"
#include "browser/filter.h"
#include "browser/locate.h"
#include "chooser/chooser.h"
#include "console/console.h"
#include "console/dialogs.h"
#include "shell/mode_loop.h"
#include "shell/note_db.h"
#include "shell/texts.h"
#include "tools/copy.h"
#include "tools/external.h"
#include "tools/find.h"
#include "tools/import.h"
#include "tools/output.h"

// The tools the browser's keys start; an entry left null does nothing.
browser_tool_table browser_tools = {
    .find = find_records,
    .import_separated = import_by_separator,
    .import_category = import_by_category,
    .import_one = import_one,
    .write_records = write_records,
    .choose_database = run_chooser,
    .copy_to_database = copy_to_database,
    .edit_externally = edit_externally,
};

namespace {

// Key bytes of the dispatch (control codes and extended scan codes share
// one space: the byte alone decides).
enum : int {
  K_CTRL_B = 2, K_CTRL_C = 3, K_CTRL_D = 4, K_CTRL_E = 5, K_TAB = 9, K_CTRL_L = 12, K_RET = 13,
  K_CTRL_P = 16, K_CTRL_T = 20, K_CTRL_U = 21, K_CTRL_V = 22, K_CTRL_X = 24, K_CTRL_Y = 25,
  K_ESC = 27, K_SPACE = 32,
  K_F1 = 59, K_F2 = 60, K_F3 = 61, K_F4 = 62, K_F5 = 63, K_F6 = 64, K_F7 = 65, K_F8 = 66, K_F9 = 67, K_F10 = 68,
  K_HOME = 71, K_UP = 72, K_PGUP = 73, K_END = 79, K_DOWN = 80, K_PGDN = 81, K_DEL = 83,
  K_SHIFT_F4 = 87, K_SHIFT_F8 = 91,
};

bool with_shift() { return (shift_state() & 3) != 0; }

bool ends_list_browser(int r) {
  switch (r) {
    case MODE_QUIT: case MODE_REDRAW: case MODE_BROWSE: case MODE_ADD: case MODE_EDIT:
    case MODE_EMPTIED: case MODE_OPEN_PICKED:
      return true;
    default:
      return false;
  }
}

bool ends_empty_browser(int r) {
  switch (r) {
    case MODE_QUIT: case MODE_REDRAW: case MODE_ADD: case MODE_OPEN_PICKED: case MODE_FILLED:
      return true;
    default:
      return false;
  }
}

// Runs a tool when it is linked in; true when it ran.
bool run_tool(void (*tool)(browse_page*), browse_page* page) {
  if (tool == nullptr) return false;
  tool(page);
  return true;
}

// The find prompt and its messages blank line 1 where the banner stands:
// it is drawn again when the command ends.
void find(browse_page* page, int how) {
  if (browser_tools.find == nullptr) return;
  browser_tools.find(page, how);
  page_draw_banner();
}

// Carries out one command key of the list browser; returns r afterwards (0
// for a key without a command).
int dispatch(browse_page* page, int r) {
  switch (r) {
    case K_SPACE:
      if (with_shift()) select_all(page);
      else toggle_selection(page);
      return r;
    case K_RET:
      if (!with_shift()) return MODE_EDIT;
      return run_tool(browser_tools.edit_externally, page) ? MODE_BROWSE : r;
    case K_CTRL_U:
      // Its dialogue and outcome blank the whole of line 1, banner and all.
      if (run_tool(browser_tools.copy_to_database, page)) page_draw_banner();
      return r;
    case K_ESC:
      return ask_quit() ? MODE_QUIT : K_SPACE;
    case K_TAB:
      go_to_mark(page);
      return r;
    case K_CTRL_E: case K_UP:
      move_up(page);
      return r;
    case K_CTRL_X: case K_DOWN:
      move_down(page);
      return r;
    case K_CTRL_T: case K_HOME:
      move_first(page);
      return r;
    case K_CTRL_B: case K_END:
      move_last(page);
      return r;
    case K_PGUP:
      move_page_up(page);
      return r;
    case K_PGDN:
      move_page_down(page);
      return r;
    case K_F1:
      show_help(browser_help);
      return MODE_REDRAW;
    case K_F2:
      return MODE_ADD;
    case K_F3:
      filter_notes(page);
      return r;
    case K_F4:
      find(page, FIND_ALL);
      return r;
    case K_SHIFT_F4:
      find(page, FIND_TITLES);
      return r;
    case K_CTRL_L:
      page->find_direction = 1;
      find(page, FIND_AGAIN);
      return r;
    case K_CTRL_P:
      page->find_direction = 0;
      find(page, FIND_AGAIN);
      return r;
    case K_F5:
      return run_tool(browser_tools.import_separated, page) ? MODE_BROWSE : r;
    case K_F6:
      return run_tool(browser_tools.import_category, page) ? MODE_BROWSE : r;
    case K_F7:
      return run_tool(browser_tools.import_one, page) ? MODE_BROWSE : r;
    case K_F8: case K_SHIFT_F8:
      if (browser_tools.write_records != nullptr) {
        browser_tools.write_records(page, r == K_SHIFT_F8);
        page_draw_banner();  // the file-name prompt blanked it
      }
      return r;
    case K_F9:
      return browser_tools.choose_database != nullptr ? browser_tools.choose_database(page) : r;
    case K_F10:
      save_mark(page);
      return r;
    case K_CTRL_Y: case K_DEL: {
      const bool selected = with_shift();
      if (!selected) clipboard_copy(rec_fields[0], rec_fields[1], rec_fields[2]);
      if (delete_records(page, selected)) {
        clear_screen();
        return MODE_EMPTIED;
      }
      return r;
    }
    case K_CTRL_C:
      clipboard_copy(rec_fields[0], rec_fields[1], rec_fields[2]);
      return r;
    case K_CTRL_V:
      clipboard_add(page);
      return r;
    case K_CTRL_D:
      page->wide = static_cast<int16_t>(1 - page->wide);
      return MODE_REDRAW;
    default:
      // A key without a command does nothing, also one whose byte equals a
      // mode code (Ctrl+F2 .. Ctrl+F8 are scan codes 95 .. 101): only the
      // handlers above give the result that ends the browser.
      return 0;
  }
}

}  // namespace

int run_browser(browse_page* page) { return page_rows > 0 ? list_browser(page) : empty_browser(page); }

int list_browser(browse_page* page) {
  int r;
  do {
    key_pair k = read_key_or_resize();
    if (k.key == SCAN_RESIZE && k.second == EXTENDED) return MODE_REDRAW;  // laid out again for the new size
    r = k.key;
    if (k.key >= 0x21 && k.second != EXTENDED) {
      const int ending = locate(page, k.key, k.second);
      if (ending != K_RET && ending != K_F2 && ending != K_UP && ending != K_DOWN && ending != K_CTRL_V &&
          ending != K_CTRL_C) {
        r = 0;
        continue;
      }
      r = ending;
    }
    r = dispatch(page, r);
  } while (!ends_list_browser(r));
  return r;
}

int empty_browser(browse_page* page) {
  int r;
  do {
    const key_pair k = read_key_or_resize();
    if (k.key == SCAN_RESIZE && k.second == EXTENDED) return MODE_REDRAW;
    // Only ESC and the function keys below act; a typed character or any
    // other key (whose byte might equal a mode code) does nothing.
    r = k.key;
    const bool listed = k.second == EXTENDED
                            ? r == K_F1 || r == K_F2 || r == K_F3 || r == K_F5 || r == K_F6 || r == K_F7 || r == K_F9
                            : r == K_ESC && k.second == 0;
    if (!listed) r = 0;
    switch (r) {
      case K_ESC:
        go_to(1, 1);
        write_blanks(60);
        r = ask_quit() ? MODE_QUIT : K_SPACE;
        if (r != MODE_QUIT) page_draw_banner();  // the blanked prompt line held it
        break;
      case K_F1:
        show_help(browser_help);
        r = MODE_REDRAW;
        break;
      case K_F2:
        r = MODE_ADD;
        break;
      case K_F3:
        filter_notes(page);
        break;
      case K_F5: case K_F6: case K_F7: {
        void (*tool)(browse_page*) = r == K_F5   ? browser_tools.import_separated
                                     : r == K_F6 ? browser_tools.import_category
                                                 : browser_tools.import_one;
        if (tool == nullptr) break;
        go_to(1, 1);
        write_blanks(60);
        tool(page);
        if (note_read_count(page->database) > 0) r = MODE_FILLED;
        else page_draw_banner();  // still empty: nothing redraws line 1, which the import blanked
        break;
      }
      case K_F9:
        if (browser_tools.choose_database != nullptr) r = browser_tools.choose_database(page);
        break;
      default:
        break;
    }
  } while (!ends_empty_browser(r));
  return r;
}
