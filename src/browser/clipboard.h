// The record clipboard: one whole record (Item, Title, Note) copied from the
// browser, or a header copy (an empty Item, the Title, an empty Note) from
// the editor. The browser adds a new record from it (Ctrl+V); the editor
// pastes its Title and Note into the Note.
//
// Empty (three nulls) at start; released when the program ends.
#pragma once

struct browse_page;

struct record_clipboard {
  char* item;
  char* title;
  char* note;
};

extern record_clipboard clipboard;

// Replaces the content by copies of three field strings (a null field is
// taken as empty); the "no memory" exit when they cannot be had.
void clipboard_copy(const char* item, const char* title, const char* note);
// Ctrl+V in the browser: adds the clipboard's record (with its Item) to the
// browser's database and shows the page around it. Nothing happens while the
// clipboard is empty or holds a header copy; a failed add ends the program
// with "CANNOT_ADD".
void clipboard_add(browse_page* page);
// Frees the three strings.
void clipboard_release();
