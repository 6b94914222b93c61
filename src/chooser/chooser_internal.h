// The file chooser's pieces: name lists, the entry field, the saved screen
// rectangle and the dialog object that owns them while it runs.
//
// Results passed between the pieces are key bytes (TAB, RET, ESC) or one of
// the codes below.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dir_search.h"
#include "platform/glyphs.h"  // sjis_lead

constexpr int CHOOSER_PICKED = 101;     // picked_path is set (MODE_OPEN_PICKED)
constexpr int CHOOSER_MOVED = 200;      // the current drive or directory changed
constexpr int CHOOSER_PATTERN = 201;    // the entry field named a search pattern
constexpr int CHOOSER_RESIZED = 202;    // the window changed its size: the dialog is drawn again

// Dialog layout (columns and lines from 1).
constexpr int FILE_LIST_COLUMN = 8;
constexpr int DIR_LIST_COLUMN = 21;
constexpr int LIST_TOP = 3;
constexpr int LIST_BOTTOM = 9;
constexpr int LIST_SLOT = 11;     // a shorter name is padded to this width
constexpr int LIST_NAME_MAX = 12; // a longer (host) name is cut to this width
constexpr int FIELD_COLUMN = 34;
constexpr int FIELD_LINE = 8;
constexpr int FIELD_MAXIMUM = 60;
// The box: columns 2-78, lines 1-10; everything is drawn inside it.
constexpr int BOX_LEFT = 2;
constexpr int BOX_RIGHT = 78;
constexpr int BOX_LINES = 10;
// The field shows the columns from FIELD_COLUMN to the box's inner edge and
// scrolls its text within them.
constexpr int FIELD_SHOWN = BOX_RIGHT - 1 - FIELD_COLUMN + 1;
constexpr int PATH_MAXIMUM = 60;

// A doubly linked list of names. The last node has no name and marks the
// end; an empty list is that node alone.
struct name_node {
  name_node* previous;
  name_node* next;
  char* name;  // heap string; null on the end node
};
struct name_list {
  name_node* first;
  name_node* end;
};

// Starts an empty list, releasing what the list held.
void list_start(name_list& list);
// Appends a copy of the name before the end node.
void list_append(name_list& list, const char* name);
void list_release(name_list& list);


// Kinds of the entry field's text bytes.
constexpr uint8_t KIND_SINGLE = 1;
constexpr uint8_t KIND_LEAD = 2;
constexpr uint8_t KIND_TRAIL = 0x0C;

struct file_chooser;

struct entry_field {
  file_chooser* owner;
  int fresh;        // 1 while the default is shown selected, untouched
  int cursor;       // byte position in text
  int line_offset;  // the first byte shown (the text scrolls within FIELD_SHOWN columns)
  int maximum;
  int length;
  int column, line;
  char* text;       // maximum + 1 bytes
  char* fallback;   // the default text
  uint8_t* kinds;   // maximum + 1 bytes, one per text byte
};

// Creates the field and draws it: "File to open " at (34, 7), the default in
// reverse video at (34, 8), fresh, cursor after the default, text empty.
entry_field* field_create(file_chooser* owner, const char* fallback);
void field_destroy(entry_field* field);
// Edits until RET, TAB or ESC and returns that key.
int field_edit(entry_field* field);
// Runs the focused field: edits, and on RET checks the text. Returns TAB,
// ESC, CHOOSER_PICKED (picked_path set), CHOOSER_PATTERN (the owner's
// drive, path and file mask set for the next listing) or CHOOSER_RESIZED.
int field_run(entry_field* field);
// Draws the field again as it stands (its label, the text or the default).
void field_draw(const entry_field* field);

// Columns 1-79 of lines 1-13 as they were.
struct saved_screen;
saved_screen* screen_save();
void screen_restore(const saved_screen* saved);
void screen_release(saved_screen* saved);

// Where a list's highlight is.
struct list_cursor {
  name_node* node;
  int line;
};

struct file_chooser {
  dos_find_record find;
  name_list files;
  name_list directories;
  std::string current_path;  // "C:\WORK" or "C:\"
  std::string pattern;       // current path, "\", file mask
  std::string file_mask;     // "*.DB", or the mask a typed pattern gave
  int drive;                 // 0 = A
  entry_field* field;
  saved_screen* saved;
  list_cursor file_cursor;
  list_cursor dir_cursor;
};

// The current path with a backslash when it does not end with one.
std::string with_backslash(const std::string& path);

// Lists and draws the files matching the pattern, and the subdirectories of
// the current path followed by the drives.
void list_files(file_chooser* fc);
void list_directories(file_chooser* fc);
// Runs the focused list; returns TAB, ESC, CHOOSER_PICKED (file list),
// CHOOSER_MOVED (directory list) or CHOOSER_RESIZED.
int run_file_list(file_chooser* fc);
int run_directory_list(file_chooser* fc);
// Draws both lists again with their labels, each scrolled as it stands.
void draw_lists(const file_chooser* fc);

// Writes a name in its list slot: cut to 12 columns, padded to 11 in the
// slot's video (reverse when highlighted), and the 12th column always
// written, so no byte of a longer name stays behind. "" blanks the slot.
void write_slot(int column, int line, const char* name, bool highlighted = false);
