// The chooser's "File to open " field: a one-line editor of at most 60
// bytes of Shift-JIS text, and what RET does with the text.
//
// The default "*.DB" is only a hint shown in reverse video while the field
// is fresh: typing replaces it, Left and Right adopt it, and RET on an
// untouched field finds an empty text. kinds[i] tells what text[i] is
// (KIND_SINGLE, KIND_LEAD, KIND_TRAIL), so the cursor never stops between
// the two bytes of a character.
#include <cstdlib>
#include <cstring>
#include <string>

#include "chooser/chooser_internal.h"
#include "console/console.h"
#include "console/dialogs.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "shell/mode_loop.h"
#include "texts/texts.h"

namespace {

constexpr int FIELD_LABEL_LINE = 7;

void rebuild_kinds(entry_field* f) {
  for (int i = 0; i < f->length; ++i) {
    if (sjis_lead(static_cast<uint8_t>(f->text[i])) && i + 1 < f->length) {
      f->kinds[i] = KIND_LEAD;
      f->kinds[++i] = KIND_TRAIL;
    } else {
      f->kinds[i] = KIND_SINGLE;
    }
  }
}

// Size of the character at byte i.
int char_size(const entry_field* f, int i) { return f->kinds[i] == KIND_LEAD && i + 1 < f->length ? 2 : 1; }

// Scrolls the shown part so that the cursor's column is inside the field
// (the first byte shown is always a character's first byte), then draws
// the shown part and blanks the rest of the field's width.
void show(entry_field* f) {
  if (f->cursor < f->line_offset) f->line_offset = f->cursor;
  while (f->cursor - f->line_offset > FIELD_SHOWN - 1) f->line_offset += char_size(f, f->line_offset);
  go_to(f->column, f->line);
  int n = 0;
  for (int i = f->line_offset; i < f->length;) {
    const int size = char_size(f, i);
    if (n + size > FIELD_SHOWN) break;
    write_text_bytes(f->text + i, size);
    n += size;
    i += size;
  }
  write_blanks(FIELD_SHOWN - n);
}

// Left and Right adopt the default as the text; every other key empties it.
void leave_fresh(entry_field* f, bool adopt) {
  f->fresh = 0;
  if (adopt) std::strcpy(f->text, f->fallback);
  else f->text[0] = 0;
  f->length = f->cursor = static_cast<int>(std::strlen(f->text));
  rebuild_kinds(f);
  f->line_offset = 0;
  show(f);
}

void insert_char(entry_field* f, key_pair k) {
  const int size = k.second != 0 ? 2 : 1;
  // A character that does not fit is ignored (also at the maximum: the key
  // never ends the editing, it would leave the dialog without a pick).
  if (f->length + size > f->maximum) return;
  if (f->fresh) leave_fresh(f, false);
  const int at = f->cursor;
  std::memmove(f->text + at + size, f->text + at, static_cast<size_t>(f->length - at));
  std::memmove(f->kinds + at + size, f->kinds + at, static_cast<size_t>(f->length - at));
  f->text[at] = static_cast<char>(k.key);
  if (size == 2) {
    f->text[at + 1] = static_cast<char>(k.second);
    f->kinds[at] = KIND_LEAD;
    f->kinds[at + 1] = KIND_TRAIL;
  } else {
    f->kinds[at] = KIND_SINGLE;
  }
  f->length += size;
  f->cursor += size;
  f->text[f->length] = 0;
  show(f);
}

void delete_at_cursor(entry_field* f) {
  if (f->length == 0 || f->cursor >= f->length) return;
  const int size = f->kinds[f->cursor] == KIND_LEAD ? 2 : 1;
  const int at = f->cursor;
  std::memmove(f->text + at, f->text + at + size, static_cast<size_t>(f->length - at - size));
  std::memmove(f->kinds + at, f->kinds + at + size, static_cast<size_t>(f->length - at - size));
  f->length -= size;
  f->text[f->length] = 0;
  show(f);
}

// The text split as the standard library splits a file name: drive ("C:"),
// directory (up to the last separator), name, extension (from the name's
// last dot).
struct split_name {
  std::string drive, dir, name, ext;
};

split_name split(const char* text) {
  split_name s;
  const char* p = text;
  if (p[0] != 0 && p[1] == ':') {
    s.drive.assign(p, 2);
    p += 2;
  }
  const char* base = p;
  for (const char* k = p; *k != 0; ++k) {
    if (sjis_lead(static_cast<uint8_t>(*k)) && k[1] != 0) {
      ++k;
      continue;
    }
    if (*k == '\\' || *k == '/') base = k + 1;
  }
  s.dir.assign(p, static_cast<size_t>(base - p));
  std::string rest = base;
  const size_t dot = rest == "." || rest == ".." ? std::string::npos : rest.rfind('.');
  s.name = rest.substr(0, dot);
  if (dot != std::string::npos) s.ext = rest.substr(dot);
  return s;
}

bool begins_with_db(const std::string& ext) {
  if (ext.size() < 3 || ext[0] != '.') return false;
  return (ext[1] == 'D' || ext[1] == 'd') && (ext[2] == 'B' || ext[2] == 'b');
}

// A text that names no file: go to the drive and directory it names and
// list its name and extension there (the default mask for none). 1, or 0
// when the text is refused (a drive that is not there, a directory that
// does not exist).
int take_pattern(entry_field* f, const split_name& s) {
  file_chooser* fc = f->owner;
  if (!s.drive.empty()) {
    const int d = dos_path_drive(s.drive.c_str());
    if (d < 0 || d >= drive_count()) return 0;
    if (!drive_mapped(d) || dos_check_drive(s.drive.c_str()) < 0) return 0;
    dos_set_drive(d);
    fc->drive = d;
  }
  if (!s.dir.empty()) {
    const std::string dir = s.drive + s.dir;
    if (dos_chdir(dir.c_str()) != 1) return 0;
  }
  fc->file_mask = s.name.empty() && s.ext.empty() ? "*.DB" : s.name + s.ext;
  return 1;
}

}  // namespace

entry_field* field_create(file_chooser* owner, const char* fallback) {
  auto* f = static_cast<entry_field*>(std::calloc(1, sizeof(entry_field)));
  if (f == nullptr) no_memory();
  f->owner = owner;
  f->maximum = FIELD_MAXIMUM;
  f->column = FIELD_COLUMN;
  f->line = FIELD_LINE;
  f->text = static_cast<char*>(std::calloc(static_cast<size_t>(f->maximum) + 1, 1));
  f->kinds = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(f->maximum) + 1, 1));
  f->fallback = strdup(fallback);
  if (f->text == nullptr || f->kinds == nullptr || f->fallback == nullptr) no_memory();
  f->fresh = 1;
  f->cursor = static_cast<int>(std::strlen(f->fallback));
  field_draw(f);
  return f;
}

void field_draw(const entry_field* f) {
  go_to(FIELD_COLUMN, FIELD_LABEL_LINE);
  write_string(CHOOSER_FIELD_LABEL);
  if (!f->fresh) {
    show(const_cast<entry_field*>(f));
    return;
  }
  go_to(f->column, f->line);
  reverse_on();
  write_string(f->fallback);
  reverse_off();
}

void field_destroy(entry_field* f) {
  if (f == nullptr) return;
  std::free(f->text);
  std::free(f->kinds);
  std::free(f->fallback);
  std::free(f);
}

int field_edit(entry_field* f) {
  for (;;) {
    go_to(f->column + f->cursor - f->line_offset, f->line);
    cursor_block();
    const key_pair k = read_key_or_resize();
    cursor_hide();
    if (k.key == SCAN_RESIZE && k.second == EXTENDED) return CHOOSER_RESIZED;
    if (k.key >= 0x20 && k.second != EXTENDED) {
      insert_char(f, k);
      continue;
    }
    switch (k.key) {
      case KEY_BS:
      case SCAN_LEFT:
        if (f->fresh) leave_fresh(f, k.key == SCAN_LEFT);
        if (f->cursor == 0) break;
        f->cursor -= f->cursor >= 2 && f->kinds[f->cursor - 1] == KIND_TRAIL ? 2 : 1;
        if (k.key == SCAN_LEFT) {
          show(f);
          break;
        }
        delete_at_cursor(f);
        break;
      case SCAN_DEL:
        delete_at_cursor(f);
        break;
      case SCAN_RIGHT:
        if (f->fresh) leave_fresh(f, true);
        if (f->cursor < f->length) f->cursor += f->kinds[f->cursor] == KIND_LEAD ? 2 : 1;
        show(f);
        break;
      case KEY_RET:
        go_to(f->column, f->line);
        return KEY_RET;
      case KEY_TAB:
      case KEY_ESC:
        return k.key;
      case SCAN_F1:
        show_help_over(chooser_help);
        break;
      default:
        break;
    }
  }
}

int field_run(entry_field* f) {
  for (;;) {
    const int r = field_edit(f);
    if (r != KEY_RET) return r;
    if (f->length == 0) continue;
    const split_name s = split(f->text);
    if (!s.ext.empty() && s.ext.find('*') == std::string::npos && !begins_with_db(s.ext)) continue;
    if (!s.name.empty() && s.name.find('*') == std::string::npos) {
      const std::string path = s.drive + s.dir + s.name + s.ext;
      std::memcpy(picked_path, path.c_str(), path.size() + 1);  // at most 60 bytes
      return CHOOSER_PICKED;
    }
    if (take_pattern(f, s)) return CHOOSER_PATTERN;
  }
}
