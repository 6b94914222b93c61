// The record clipboard.
#include "browser/clipboard.h"

#include <cstdlib>
#include <cstring>

#include "browser/browse_page.h"
#include "console/console.h"
#include "console/dialogs.h"
#include "shell/failure.h"
#include "shell/mode_loop.h"
#include "shell/note_db.h"
#include "texts/texts.h"

// Holds one record as three heap strings owned by the clipboard. Copying duplicates the new fields
// before the old ones are freed, and adding lends the strings to rec_fields, stores a note and
// reloads the page.
record_clipboard clipboard = {nullptr, nullptr, nullptr};

namespace {

// A null field becomes a one-byte empty string, so the result can always be passed to free.
char* copy_of(const char* s) {
  if (s == nullptr) s = "";
  size_t n = std::strlen(s) + 1;
  char* c = static_cast<char*>(std::malloc(n));
  if (c == nullptr) no_memory();
  std::memcpy(c, s, n);
  return c;
}

void release_at_exit() { clipboard_release(); }

}  // namespace

void clipboard_copy(const char* item, const char* title, const char* note) {
  // Registers the exit release once, on the first copy.
  static bool exit_hook = false;
  if (!exit_hook) {
    exit_hook = true;
    std::atexit(release_at_exit);
  }
  // Copy first: the fields may point into the clipboard itself.
  char* i = copy_of(item);
  char* t = copy_of(title);
  char* n = copy_of(note);
  clipboard_release();
  clipboard = {i, t, n};
}

void clipboard_add(browse_page* page) {
  if (clipboard.item == nullptr || clipboard.item[0] == 0) return;
  // These are the clipboard's own strings, not copies, so they must stay allocated while note_add
  // uses them.
  rec_fields[0] = clipboard.item;
  rec_fields[1] = clipboard.title;
  rec_fields[2] = clipboard.note;
  rec_fields[3] = nullptr;
  if (note_add(page->database) != 1) {
    fatal_exit_after(CANNOT_ADD);
  }
  page_load(page, MODE_BROWSE);
  page_draw_count(page);
}

void clipboard_release() {
  std::free(clipboard.item);
  std::free(clipboard.title);
  std::free(clipboard.note);
  // With null pointers, a repeated release, such as the one at exit, frees nothing twice.
  clipboard = {nullptr, nullptr, nullptr};
}
