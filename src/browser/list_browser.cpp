// The browser's key loops: the list browser with its key table, and the
// empty-list browser of a database without note records.
#include "browser/browse_page.h"
#include "browser/browser.h"
#include "browser/clipboard.h"
#include "browser/commands.h"
#include "browser/filter.h"
#include "browser/history_view.h"
#include "browser/locate.h"
#include "chooser/chooser.h"
#include "console/console.h"
#include "console/dialogs.h"
#include "shell/mode_loop.h"
#include "shell/note_db.h"
#include "texts/texts.h"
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

bool with_shift() { return (shift_state() & (SHIFT_LEFT | SHIFT_RIGHT)) != 0; }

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
// for a key without a command). The key's byte alone decides: control codes
// (KEY_*) and extended scan codes (SCAN_*) do not overlap.
int dispatch(browse_page* page, int r) {
  switch (r) {
    case KEY_SPACE:
      if (with_shift()) select_all(page);
      else toggle_selection(page);
      return r;
    case KEY_RET:
      if (!with_shift()) return MODE_EDIT;
      return run_tool(browser_tools.edit_externally, page) ? MODE_BROWSE : r;
    case KEY_CTRL_U:
      // Its dialogue and outcome blank the whole of line 1, banner and all.
      if (run_tool(browser_tools.copy_to_database, page)) page_draw_banner();
      return r;
    case KEY_ESC:
      return ask_quit() ? MODE_QUIT : KEY_SPACE;
    case KEY_TAB:
      go_to_mark(page);
      return r;
    case KEY_CTRL_E: case SCAN_UP:
      move_up(page);
      return r;
    case KEY_CTRL_X: case SCAN_DOWN:
      move_down(page);
      return r;
    case KEY_CTRL_T: case SCAN_HOME:
      move_first(page);
      return r;
    case KEY_CTRL_B: case SCAN_END:
      move_last(page);
      return r;
    case SCAN_PGUP:
      move_page_up(page);
      return r;
    case SCAN_PGDN:
      move_page_down(page);
      return r;
    case SCAN_F1:
      show_help(browser_help);
      return MODE_REDRAW;
    case SCAN_F2:
      return MODE_ADD;
    case SCAN_F3:
      filter_notes(page);
      return r;
    case SCAN_F4:
      find(page, FIND_ALL);
      return r;
    case SCAN_SHIFT_F4:
      find(page, FIND_TITLES);
      return r;
    case KEY_CTRL_L:
      page->find_direction = 1;
      find(page, FIND_AGAIN);
      return r;
    case KEY_CTRL_P:
      page->find_direction = 0;
      find(page, FIND_AGAIN);
      return r;
    case SCAN_F5:
      return run_tool(browser_tools.import_separated, page) ? MODE_BROWSE : r;
    case SCAN_F6:
      return run_tool(browser_tools.import_category, page) ? MODE_BROWSE : r;
    case SCAN_F7:
      return run_tool(browser_tools.import_one, page) ? MODE_BROWSE : r;
    case SCAN_F8: case SCAN_SHIFT_F8:
      if (browser_tools.write_records != nullptr) {
        browser_tools.write_records(page, r == SCAN_SHIFT_F8);
        page_draw_banner();  // the file-name prompt blanked it
      }
      return r;
    case SCAN_F9:
      return browser_tools.choose_database != nullptr ? browser_tools.choose_database(page) : r;
    case SCAN_F10:
      save_mark(page);
      return r;
    case KEY_CTRL_Y: case SCAN_DEL: {
      const bool selected = with_shift();
      if (!selected) clipboard_copy(rec_fields[0], rec_fields[1], rec_fields[2]);
      if (delete_records(page, selected)) {
        clear_screen();
        return MODE_EMPTIED;
      }
      return r;
    }
    case KEY_CTRL_C:
      clipboard_copy(rec_fields[0], rec_fields[1], rec_fields[2]);
      return r;
    case KEY_CTRL_V:
      clipboard_add(page);
      return r;
    case KEY_CTRL_D:
      page->wide = static_cast<int16_t>(1 - page->wide);
      return MODE_REDRAW;
    case KEY_CTRL_R: {
      const int shown = show_versions(page);
      return shown != 0 ? shown : r;
    }
    case KEY_CTRL_W: {
      const int shown = show_trash(page);
      return shown != 0 ? shown : r;
    }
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
      if (ending != KEY_RET && ending != SCAN_F2 && ending != SCAN_UP && ending != SCAN_DOWN && ending != KEY_CTRL_V &&
          ending != KEY_CTRL_C) {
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
                            ? r == SCAN_F1 || r == SCAN_F2 || r == SCAN_F3 || r == SCAN_F5 || r == SCAN_F6 ||
                                  r == SCAN_F7 || r == SCAN_F9
                            : (r == KEY_ESC || r == KEY_CTRL_W) && k.second == 0;
    if (!listed) r = 0;
    switch (r) {
      case KEY_ESC:
        go_to(1, 1);
        write_blanks(60);
        r = ask_quit() ? MODE_QUIT : KEY_SPACE;
        if (r != MODE_QUIT) page_draw_banner();  // the blanked prompt line held it
        break;
      case SCAN_F1:
        show_help(empty_help);
        r = MODE_REDRAW;
        break;
      case SCAN_F2:
        r = MODE_ADD;
        break;
      case SCAN_F3:
        filter_notes(page);
        break;
      case SCAN_F5: case SCAN_F6: case SCAN_F7: {
        void (*tool)(browse_page*) = r == SCAN_F5   ? browser_tools.import_separated
                                     : r == SCAN_F6 ? browser_tools.import_category
                                                 : browser_tools.import_one;
        if (tool == nullptr) break;
        go_to(1, 1);
        write_blanks(60);
        tool(page);
        if (note_read_count(page->database) > 0) r = MODE_FILLED;
        else page_draw_banner();  // still empty: nothing redraws line 1, which the import blanked
        break;
      }
      case SCAN_F9:
        if (browser_tools.choose_database != nullptr) r = browser_tools.choose_database(page);
        break;
      case KEY_CTRL_W:
        // The trash of a notebook whose every note went: a note brought back
        // fills it again.
        r = show_trash(page);
        if (r != 0 && note_read_count(page->database) > 0) r = MODE_FILLED;
        break;
      default:
        break;
    }
  } while (!ends_empty_browser(r));
  return r;
}
