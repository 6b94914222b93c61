// The chooser's two lists: the files matching the pattern, and the
// subdirectories of the current path followed by one "[-X-]" entry per
// block device. Each shows 7 names in 11-column slots on lines 3-9 and
// scrolls inside its own columns; the highlight (node and line) lasts until
// the lists are rebuilt.
#include <cstdio>
#include <cstring>

#include "chooser/chooser_internal.h"
#include "console/console.h"
#include "console/dialogs.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "shell/mode_loop.h"
#include "shell/note_db.h"
#include "texts/texts.h"

namespace {

// The columns a window scroll moves: the slot and the one column a 12-byte
// name takes beyond it, nothing of the list beside it.
constexpr int SCROLL_WIDTH = LIST_NAME_MAX;
// Where a refused pick or move says why: the free line below the entry field.
constexpr int MESSAGE_LINE = 9;

void draw_first_names(const name_list& list, int column) {
  const name_node* n = list.first;
  for (int line = LIST_TOP; line <= LIST_BOTTOM; ++line) {
    write_slot(column, line, n != nullptr && n->name != nullptr ? n->name : "");
    if (n != nullptr && n->name != nullptr) n = n->next;
  }
}

void reset_cursor(list_cursor& c, const name_list& list) {
  c.node = list.first;
  c.line = LIST_TOP;
}

const char* name_of(const name_node* n) { return n->name != nullptr ? n->name : ""; }

// Releases both lists (they are rebuilt by the next outer pass).
void drop_lists(file_chooser* fc) {
  list_release(fc->files);
  list_release(fc->directories);
  fc->file_cursor.node = fc->dir_cursor.node = nullptr;
}

// RET on "[-X-]": X becomes the current drive at its root, unless its
// current directory cannot be read (no media after the drive-error prompt,
// an unmapped letter); then the dialog's drive stays current.
void change_drive(file_chooser* fc, char letter) {
  const int x = letter - 'A';
  const bool floppy = x == 0 || x == 1;
  if (floppy) cursor_block();
  const char drive_only[3] = {letter, ':', 0};
  if (dos_set_drive(x) != 1 || dos_check_drive(drive_only) != 1 || dos_getcwd(x).empty()) {
    dos_set_drive(fc->drive);
  } else {
    fc->current_path = drive_only;
    fc->drive = x;
    const char root[4] = {letter, ':', '\\', 0};
    dos_chdir(root);
  }
  if (floppy) cursor_hide();
}

// The key loop of one list. On_ret handles RET on the highlighted node and
// returns the list's result, or 0 to go on.
int run_list(file_chooser* fc, list_cursor& c, int column, int (*on_ret)(file_chooser*, list_cursor&)) {
  for (;;) {
    write_slot(column, c.line, name_of(c.node), true);
    const key_pair k = read_key_or_resize();
    if (k.key == SCAN_RESIZE && k.second == EXTENDED) return CHOOSER_RESIZED;
    if (k.key >= 0x21 && k.second != EXTENDED) continue;
    switch (k.key) {
      case SCAN_UP:
        if (c.node->previous == nullptr) break;
        write_slot(column, c.line, name_of(c.node));
        c.node = c.node->previous;
        if (c.line == LIST_TOP) scroll_down(LIST_TOP, LIST_BOTTOM, column, column + SCROLL_WIDTH - 1);
        else --c.line;
        break;
      case SCAN_DOWN:
        if (c.node->next == nullptr || c.node->next->name == nullptr) break;
        write_slot(column, c.line, name_of(c.node));
        c.node = c.node->next;
        if (c.line == LIST_BOTTOM) scroll_up(LIST_TOP, LIST_BOTTOM, column, column + SCROLL_WIDTH - 1);
        else ++c.line;
        break;
      case KEY_TAB:
        write_slot(column, c.line, name_of(c.node));
        return KEY_TAB;
      case KEY_ESC:
        return KEY_ESC;
      case SCAN_F1:
        show_help_over(chooser_help);
        break;
      case KEY_RET: {
        const int r = on_ret(fc, c);
        if (r != 0) return r;
        break;
      }
      default:
        break;
    }
  }
}

// Says inside the box why a pick or a move is refused, until a key is
// pressed; the list stays.
void refuse(const char* why) {
  go_to(FIELD_COLUMN, MESSAGE_LINE);
  const int width = write_string(why);
  read_key();
  go_to(FIELD_COLUMN, MESSAGE_LINE);
  write_blanks(width);
}

// RET in the file list: the full path of the file. A path the program
// cannot use (a host name without a Shift-JIS form, too long for the name
// buffers) is refused with the reason inside the box, and the list goes on.
int pick_file(file_chooser* fc, list_cursor& c) {
  if (c.node->name == nullptr) return 0;
  const std::string path = with_backslash(fc->current_path) + c.node->name;
  if (const char* why = note_name_problem(path.c_str())) {
    refuse(why);
    return 0;
  }
  std::memcpy(picked_path, path.c_str(), path.size() + 1);
  return CHOOSER_PICKED;
}

// RET in the directory list: into the directory or onto the drive.
int enter_directory(file_chooser* fc, list_cursor& c) {
  const char* name = c.node->name;
  if (name == nullptr) return 0;
  if (name[0] == '[' && name[1] == '-') {
    change_drive(fc, name[2]);
  } else if (dos_chdir(name[0] == '.' && name[1] == '.' ? ".." : name) != 1) {
    // No permission, gone since it was listed, or a host name without a
    // Shift-JIS form (no DOS path reaches that folder).
    refuse(dos_error == DOS_ERR_NAME_NO_HOST_FORM ? NO_SHIFT_JIS_FORM : CANNOT_MOVE_THERE);
    return 0;
  }
  const int line = c.line;
  const int column = DIR_LIST_COLUMN;
  drop_lists(fc);
  write_slot(column, line, "");
  return CHOOSER_MOVED;
}

}  // namespace

std::string with_backslash(const std::string& path) {
  if (!path.empty() && path.back() == '\\') return path;
  return path + "\\";
}

void write_slot(int column, int line, const char* name, bool highlighted) {
  go_to(column, line);
  if (highlighted) reverse_on();
  // At most LIST_NAME_MAX columns, never half a double-byte character.
  char shown[LIST_NAME_MAX + 1];
  int n = 0;
  for (int i = 0; name[i] != 0;) {
    const int size = sjis_lead(static_cast<uint8_t>(name[i])) && name[i + 1] != 0 ? 2 : 1;
    if (n + size > LIST_NAME_MAX) break;
    for (int j = 0; j < size; ++j) shown[n++] = name[i++];
  }
  shown[n] = 0;
  write_text(shown);
  if (n < LIST_SLOT) write_blanks(LIST_SLOT - n);
  if (highlighted) reverse_off();
  if (n < LIST_NAME_MAX) write_blanks(LIST_NAME_MAX - (n < LIST_SLOT ? LIST_SLOT : n));
}

void list_files(file_chooser* fc) {
  list_start(fc->files);
  if (dos_find_first(fc->pattern.c_str(), 0, fc->find) == 1) {
    do {
      list_append(fc->files, fc->find.found.name.c_str());
    } while (dos_find_next(fc->find) == 1);
  }
  go_to(FILE_LIST_COLUMN, 2);
  write_string(CHOOSER_FILES_LABEL);
  draw_first_names(fc->files, FILE_LIST_COLUMN);
  reset_cursor(fc->file_cursor, fc->files);
}

void list_directories(file_chooser* fc) {
  list_start(fc->directories);
  const std::string pattern = with_backslash(fc->current_path) + "*.";
  if (dos_find_first(pattern.c_str(), DOS_ATTR_DIRECTORY, fc->find) == 1) {
    bool first = true;
    do {
      const dos_find_entry& e = fc->find.found;
      if ((e.attribute & DOS_ATTR_DIRECTORY) != 0 && !(first && e.name == "."))
        list_append(fc->directories, e.name.c_str());
      first = false;
    } while (dos_find_next(fc->find) == 1);
  }
  const int devices = drive_count();
  for (int d = 0; d < devices; ++d) {
    char entry[8];
    std::snprintf(entry, sizeof entry, "[-%c-]", 'A' + d);
    list_append(fc->directories, entry);
  }
  go_to(DIR_LIST_COLUMN, 2);
  write_string(CHOOSER_DIRS_LABEL);
  draw_first_names(fc->directories, DIR_LIST_COLUMN);
  reset_cursor(fc->dir_cursor, fc->directories);
}

namespace {

// A list's names from the one on its top line: the highlighted node with
// as many before it as lines above it.
void draw_scrolled(const name_list& list, const list_cursor& c, int column) {
  name_list shown = list;
  if (c.node != nullptr) {
    shown.first = c.node;
    for (int line = c.line; line > LIST_TOP && shown.first->previous != nullptr; --line)
      shown.first = shown.first->previous;
  }
  draw_first_names(shown, column);
}

}  // namespace

void draw_lists(const file_chooser* fc) {
  go_to(FILE_LIST_COLUMN, 2);
  write_string(CHOOSER_FILES_LABEL);
  draw_scrolled(fc->files, fc->file_cursor, FILE_LIST_COLUMN);
  go_to(DIR_LIST_COLUMN, 2);
  write_string(CHOOSER_DIRS_LABEL);
  draw_scrolled(fc->directories, fc->dir_cursor, DIR_LIST_COLUMN);
}

int run_file_list(file_chooser* fc) { return run_list(fc, fc->file_cursor, FILE_LIST_COLUMN, pick_file); }

int run_directory_list(file_chooser* fc) {
  return run_list(fc, fc->dir_cursor, DIR_LIST_COLUMN, enter_directory);
}
