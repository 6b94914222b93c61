// The file chooser's dialog: the box, the outer pass that (re)builds the
// lists and the Path line, the focus cycle and the two buttons.
//
// Outer pass causes: the start, a directory change (from the directory
// list, focus then on that list), a button press (focus on the field; the
// current path is kept and remembered in fallback_dir) and a pattern typed
// into the field (focus on the file list, which then lists that pattern).
#include "chooser/chooser.h"

#include <cstdio>
#include <cstring>

#include "chooser/chooser_internal.h"
#include "console/console.h"
#include "console/dialogs.h"
#include "platform/console_host.h"
#include "platform/drives.h"
#include "platform/glyphs.h"
#include "shell/mode_loop.h"
#include "texts/texts.h"

namespace {

enum focus_kind { FOCUS_FIELD, FOCUS_FILES, FOCUS_DIRECTORIES, FOCUS_OK, FOCUS_CANCEL };
enum pass_cause { CAUSE_START, CAUSE_MOVED, CAUSE_BUTTON, CAUSE_PATTERN };

constexpr int PATH_COLUMN = 39;
constexpr int PATH_LINE = 5;
constexpr int BUTTON_LINE = 3;
constexpr int OK_COLUMN = 54;
constexpr int CANCEL_COLUMN = 64;
// The Path line ends at the box's inner edge.
constexpr int PATH_SHOWN_MAX = BOX_RIGHT - 1 - PATH_COLUMN + 1;

// The width of the path shown last; the next Path line blanks it first.
int path_width = 0;

// A double-byte character of the screen beneath that the box's edge would
// cut in two (at columns 1-2 or 78-79) is blanked, so its other half does
// not stay behind as a stray glyph.
void blank_cut_characters() {
  const text_screen& screen = con_screen();
  glyph g[SCREEN_MAX_COLUMNS];
  for (int line = 1; line <= BOX_LINES; ++line) {
    const int n = screen_line_glyphs(screen, line - 1, g);
    for (int i = 0; i < n; ++i) {
      if (g[i].cells != 2) continue;
      const int first = g[i].col + 1;  // 1-based
      if (first == BOX_LEFT - 1) {
        go_to(first, line);
        write_byte(' ');
      } else if (first == BOX_RIGHT) {
        go_to(first + 1, line);
        write_byte(' ');
      }
    }
  }
}

void draw_box() {
  blank_cut_characters();
  go_to(2, 1);
  write_byte(0x01);
  for (int i = 0; i < 75; ++i) write_byte(0x06);
  write_byte(0x02);
  for (int line = 2; line <= 9; ++line) {
    go_to(2, line);
    write_byte(0x05);
    write_blanks(75);
    write_byte(0x05);
  }
  go_to(2, 10);
  write_byte(0x03);
  for (int i = 0; i < 75; ++i) write_byte(0x06);
  write_byte(0x04);
}

void draw_path(const std::string& path) {
  go_to(34, PATH_LINE);
  write_string(CHOOSER_PATH_LABEL);
  write_blanks(path_width);
  // Cut where the line would leave the dialog, never inside a character.
  size_t n = 0;
  while (n < path.size()) {
    const size_t size = sjis_lead(static_cast<uint8_t>(path[n])) && n + 1 < path.size() ? 2 : 1;
    if (n + size > static_cast<size_t>(PATH_SHOWN_MAX)) break;
    n += size;
  }
  go_to(PATH_COLUMN, PATH_LINE);
  path_width = write_text(path.substr(0, n).c_str());
}

void draw_button(int column, const char* label, bool focused) {
  go_to(column, BUTTON_LINE);
  if (focused) reverse_on();
  write_string(label);
  if (focused) reverse_off();
}

const char* const OK_LABEL = CHOOSER_OK_LABEL;
const char* const CANCEL_LABEL = CHOOSER_CANCEL_LABEL;

// A focused button: keys until RET, TAB or ESC; TAB takes the highlight off.
int run_button(int column, const char* label) {
  draw_button(column, label, true);
  for (;;) {
    const key_pair k = read_key_or_resize();
    if (k.key == SCAN_RESIZE && k.second == EXTENDED) return CHOOSER_RESIZED;
    if (k.second == 0 && (k.key == KEY_RET || k.key == KEY_ESC)) return k.key;
    if (k.second == 0 && k.key == KEY_TAB) {
      draw_button(column, label, false);
      return KEY_TAB;
    }
    if (k.second == EXTENDED && k.key == SCAN_F1) show_help_over(chooser_help);
  }
}

void remember_fallback(const file_chooser* fc) {
  // A host path longer than the remembered one can be is not remembered:
  // going back to a cut path would be going somewhere else.
  if (fc->current_path.size() <= PATH_MAXIMUM) {
    std::memcpy(fallback_dir.path, fc->current_path.c_str(), fc->current_path.size() + 1);
  } else {
    fallback_dir.path[0] = 0;
  }
  fallback_dir.drive = fc->drive;
}

// One outer pass; returns the focus it leaves.
focus_kind outer_pass(file_chooser* fc, pass_cause cause) {
  list_start(fc->files);
  list_start(fc->directories);
  if (cause == CAUSE_BUTTON) {
    remember_fallback(fc);
  } else {
    const int drive = dos_get_drive();
    const std::string cwd = dos_getcwd(drive);
    if (cwd.empty()) fatal_exit();
    fc->drive = drive;
    fc->current_path = std::string(1, static_cast<char>('A' + drive)) + ":" + cwd;
    if (cause != CAUSE_PATTERN) fc->file_mask = "*.DB";
    fc->pattern = with_backslash(fc->current_path) + fc->file_mask;
  }
  draw_path(fc->current_path);
  list_files(fc);
  list_directories(fc);
  if (fc->field == nullptr) fc->field = field_create(fc, "*.DB");
  draw_button(OK_COLUMN, OK_LABEL, false);
  draw_button(CANCEL_COLUMN, CANCEL_LABEL, false);
  switch (cause) {
    case CAUSE_MOVED: return FOCUS_DIRECTORIES;
    case CAUSE_PATTERN: return FOCUS_FILES;
    default: return FOCUS_FIELD;
  }
}

// After the window changed its size: the dialog alone on a cleared screen,
// drawn whole as it stands (the screen saved under it is stale now); false
// when the screen has become too short for it.
bool redraw(file_chooser* fc) {
  clear_screen();
  if (screen_lines() + 1 < BOX_LINES) return false;
  draw_box();
  path_width = 0;
  draw_path(fc->current_path);
  draw_lists(fc);
  field_draw(fc->field);
  draw_button(OK_COLUMN, OK_LABEL, false);
  draw_button(CANCEL_COLUMN, CANCEL_LABEL, false);
  return true;
}

void release(file_chooser* fc) {
  list_release(fc->files);
  list_release(fc->directories);
  field_destroy(fc->field);
  if (fc->saved != nullptr) screen_release(fc->saved);
}

// A screen of fewer lines than the box: said on line 1 until a key.
bool screen_too_short() {
  if (screen_lines() + 1 >= BOX_LINES) return false;
  saved_screen* saved = screen_save();
  go_to(1, 1);
  write_string(CHOOSER_SCREEN_TOO_SHORT);
  read_key();
  screen_restore(saved);
  screen_release(saved);
  return true;
}

}  // namespace

int run_chooser(browse_page*) {
  if (screen_too_short()) return 1;
  file_chooser fc{};
  fc.drive = dos_get_drive();
  fc.saved = screen_save();
  draw_box();
  focus_kind focus = outer_pass(&fc, CAUSE_START);
  int result = 0;
  bool resized = false;
  while (result == 0) {
    switch (focus) {
      case FOCUS_FIELD: {
        const int r = field_run(fc.field);
        if (r == KEY_TAB) focus = FOCUS_FILES;
        else if (r == CHOOSER_PATTERN) focus = outer_pass(&fc, CAUSE_PATTERN);
        else result = r;  // ESC or CHOOSER_PICKED
        break;
      }
      case FOCUS_FILES: {
        const int r = run_file_list(&fc);
        if (r == KEY_TAB) focus = FOCUS_DIRECTORIES;
        else result = r;
        break;
      }
      case FOCUS_DIRECTORIES: {
        const int r = run_directory_list(&fc);
        if (r == KEY_TAB) focus = FOCUS_OK;
        else if (r == CHOOSER_MOVED) focus = outer_pass(&fc, CAUSE_MOVED);
        else result = r;
        break;
      }
      case FOCUS_OK:
      case FOCUS_CANCEL: {
        const bool ok = focus == FOCUS_OK;
        const int r = run_button(ok ? OK_COLUMN : CANCEL_COLUMN, ok ? OK_LABEL : CANCEL_LABEL);
        if (r == KEY_TAB) focus = ok ? FOCUS_CANCEL : FOCUS_FIELD;
        else if (r == KEY_RET) focus = outer_pass(&fc, CAUSE_BUTTON);
        else result = r;
        break;
      }
    }
    if (result == CHOOSER_RESIZED) {
      resized = true;
      if (redraw(&fc)) result = 0;  // the focus goes on where it was
    }
  }
  if (result == CHOOSER_RESIZED) {
    // Too short for the box: left as with ESC, saying why.
    go_to(1, 1);
    write_string(CHOOSER_SCREEN_TOO_SHORT);
    read_key();
    result = MODE_REDRAW;
  } else if (result == KEY_ESC && resized) {
    result = MODE_REDRAW;  // the browser is laid out for the new size
  } else if (result == KEY_ESC) {
    screen_restore(fc.saved);
    result = 1;
  } else {
    result = MODE_OPEN_PICKED;
  }
  release(&fc);
  return result;
}
