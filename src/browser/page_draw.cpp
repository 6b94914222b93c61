// Drawing the page: rows plain and highlighted, the whole list, the note
// preview, the frame with its key bar, banner and rules, the record count,
// and the editor's banner and key bar.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "browser/browse_page.h"
#include "browser/history_view.h"
#include "console/console.h"
#include "platform/glyphs.h"
#include "shell/entry.h"
#include "texts/texts.h"

namespace {

constexpr int PREVIEW_COLUMN = 25;
constexpr int PREVIEW_TITLE_CUT = 55;  // the title is cut at the first boundary at or after
constexpr int PREVIEW_LINE_BYTES = 56;  // on 80 columns; a wider screen adds its extra columns
constexpr int COUNT_LAST_COLUMN = 79;

const char* const BROWSER_KEYS = BROWSER_KEY_BAR;
const char* const EDITOR_KEYS = EDITOR_KEY_BAR;

bool is_lead(char c) { return sjis_lead(static_cast<uint8_t>(c)); }

// Columns the record count took when it was last drawn.
int count_width = 5;

// A row's mark: 0 (a row cleared before a page fill) is shown blank.
void write_mark(uint8_t mark) { write_text_byte(mark == 0 ? ' ' : mark); }

bool row_exists(int row) { return row >= 0 && row < list_rows && row < PAGE_TABLE_ROWS; }

// A key bar on the last line: '[' turns reverse on, ']' off; the brackets
// themselves are not shown.
void draw_key_bar(const char* bar) {
  go_to(1, list_rows + 2);
  for (const char* p = bar; *p != 0; ++p) {
    if (*p == '[') {
      reverse_on();
    } else if (*p == ']') {
      reverse_off();
    } else {
      write_byte(static_cast<uint8_t>(*p));
      if (is_lead(*p) && p[1] != 0) write_byte(static_cast<uint8_t>(*++p));
    }
  }
}

// Columns for the name before " JEV_v0.3": 59 (the banner starts at column 1
// at the most), fewer while a standing message holds the start of line 1.
constexpr int BANNER_NAME_ROOM = 59;
int banner_name_room = BANNER_NAME_ROOM;
// "…" in the program's code page.
const char ELLIPSIS[] = "\x81\x63";

// The database name in reverse, then " JEV_v0.3", ending at column 68. A name
// longer than its room loses its start (a path's leading folders) to "…",
// the cut at a character's start so that no double-byte character is split.
void draw_title_banner() {
  const char* shown = db_name;
  int length = db_name_length;
  if (length > banner_name_room) {
    const int keep = banner_name_room - 2;
    int cut = 0;
    while (cut < length - keep) cut += is_lead(db_name[cut]) && db_name[cut + 1] != 0 ? 2 : 1;
    shown = db_name + cut;
    length = 2 + (db_name_length - cut);
  }
  line_one_banner_column = 60 - length;
  line_one_banner_draw = draw_title_banner;
  go_to(line_one_banner_column, 1);
  reverse_on();
  if (shown != db_name) write_string(ELLIPSIS);
  write_text(shown);
  reverse_off();
  write_string(" JEV_v0.3");
}

// Bytes a preview line may take: 56 on 80 columns, up to the last column
// of a wider screen.
int preview_line_bytes() { return PREVIEW_LINE_BYTES + screen_columns() - SCREEN_COLUMNS; }

// n blanks, also more than one write_blanks gives on a wide screen.
void write_wide_blanks(int n) {
  for (; n > 0; n -= SCREEN_COLUMNS) write_blanks(n < SCREEN_COLUMNS ? n : SCREEN_COLUMNS);
}

// Bytes of one preview line taken from s: fewer than width, never a
// newline, never a double-byte character starting at byte width - 1.
int preview_line_length(const char* s, int width) {
  int n = 0;
  while (n < width && s[n] != 0 && s[n] != '\n') {
    if (is_lead(s[n]) && s[n + 1] != 0) {
      if (n == width - 1) break;
      n += 2;
    } else {
      n += 1;
    }
  }
  return n;
}

// A row's title from column 2, within its Title column; the columns taken.
int write_row_text(const browse_page* self, int row) {
  const char* text = self->row_texts[row];
  return write_text_field(text, static_cast<int>(std::strlen(text)), 0, page_title_width(self));
}

}  // namespace

void page_draw_row(browse_page* self, int row) {
  if (!row_exists(row)) return;
  go_to(1, row + 2);
  write_mark(self->row_marks[row]);
  const int n = write_row_text(self, row);
  if (self->row_widths[row] > n) write_blanks(self->row_widths[row] - n);
  self->row_widths[row] = static_cast<uint8_t>(n);
}

void page_draw_row_highlighted(browse_page* self, int row) {
  if (!row_exists(row)) return;
  go_to(1, row + 2);
  write_mark(self->row_marks[row]);
  reverse_on();
  const int n = write_row_text(self, row);
  if (!self->wide) write_blanks(NARROW_TITLE_WIDTH - n);
  reverse_off();
  self->row_widths[row] = static_cast<uint8_t>(self->wide ? n : NARROW_TITLE_WIDTH);
}

void page_draw(browse_page* self, int c) {
  for (int r = 0; r < list_rows && r < PAGE_TABLE_ROWS; ++r) page_draw_row(self, r);
  page_draw_row_highlighted(self, c);
  self->cursor_row = static_cast<int16_t>(c);
}

void page_draw_preview(browse_page* self) {
  if (self->wide) return;
  const char* title = rec_fields[1] != nullptr ? rec_fields[1] : "";
  go_to(PREVIEW_COLUMN, 2);
  int n = 0;
  if (std::strcmp(title, "\n") != 0) {
    while (n < PREVIEW_TITLE_CUT && title[n] != 0) n += is_lead(title[n]) && title[n + 1] != 0 ? 2 : 1;
    n = write_text_field(title, n, 0, PREVIEW_LINE_BYTES);
  }
  if (n < preview_title_width) write_blanks(preview_title_width - n);
  preview_title_width = static_cast<int16_t>(n);

  const char* note = rec_fields[2] != nullptr ? rec_fields[2] : "";
  const int width = preview_line_bytes();
  // The note's dates, when the history knows it, take the preview's last line.
  const std::string dates = note_dates_line(self->database, rec_fields[1]);
  const int last = std::min(list_rows - 3, PAGE_TABLE_ROWS - 1);
  for (int k = 0; k <= last; ++k) {
    const bool dated = k == last && !dates.empty();
    const int m = dated ? static_cast<int>(dates.size()) : preview_line_length(note, width);
    go_to(PREVIEW_COLUMN, k + 4);
    const int w = write_text_field(dated ? dates.c_str() : note, m, 0, width);
    if (self->preview_widths[k] > w) write_wide_blanks(self->preview_widths[k] - w);
    self->preview_widths[k] = static_cast<int16_t>(w);
    if (dated) break;
    note += m;
    if (*note == '\n') ++note;
  }
}

void page_draw_frame(const browse_page* self) {
  draw_key_bar(BROWSER_KEYS);
  banner_name_room = BANNER_NAME_ROOM;
  draw_title_banner();
  if (!self->wide) {
    go_to(24, 3);
    write_string(horizontal_rule + 80 - 57);
    for (int extra = screen_columns() - SCREEN_COLUMNS; extra > 0; extra -= 80)
      write_string(horizontal_rule + 80 - (extra < 80 ? extra : 80));
    for (int y = 2; y <= list_rows + 1; ++y) {
      go_to(24, y);
      write_byte(y == 3 ? 0x19 : 0x05);
    }
  }
  page_draw_count(self);
}

// Right-aligned with its last digit in column 79: five columns from column
// 75 while it fits, a longer count reaching left over the end of the key
// bar, never into column 80 of the last line (a glyph there would wrap and
// scroll the whole screen). When a count gets shorter again the key bar is
// drawn back first.
void page_draw_count(const browse_page* self) {
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%5lu",
                              static_cast<unsigned long>(static_cast<uint32_t>(self->database->record_count)));
  if (n < count_width) draw_key_bar(BROWSER_KEYS);
  go_to(COUNT_LAST_COLUMN + 1 - n, list_rows + 2);
  write_string(text);
  count_width = n;
}

void page_draw_banner() { draw_title_banner(); }

void page_draw_banner_after(int width) {
  if (!line_one_hide_banner(width)) return;
  banner_name_room = BANNER_NAME_ROOM - 1 - width;
  draw_title_banner();
}

void page_draw_editor_banner() {
  banner_name_room = BANNER_NAME_ROOM;
  draw_title_banner();
  go_to(1, 3);
  write_string(horizontal_rule);
}

void page_draw_editor_keys() { draw_key_bar(EDITOR_KEYS); }
