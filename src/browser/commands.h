// The list browser's commands, one function each; the key dispatch of
// list_browser.cpp calls them. Each keeps the page invariant of
// browse_page.h.
#pragma once

struct browse_page;

// One record up / down; across the top or bottom of the page the list
// window scrolls by one line. Running into an end changes nothing.
void move_up(browse_page* page);
void move_down(browse_page* page);
void move_first(browse_page* page);
void move_last(browse_page* page);
void move_page_up(browse_page* page);
void move_page_down(browse_page* page);
// TAB: the record saved by F10 (the current one when none was saved) on row 0.
void go_to_mark(browse_page* page);
// F10: saves the current record as the mark.
void save_mark(browse_page* page);

// Space: toggles the current record's selection flag and the selected count.
void toggle_selection(browse_page* page);
// Shift+Space: selects or deselects every record (see select_all_next).
void select_all(browse_page* page);

// DEL / Ctrl+Y: deletes the current record (selected: every selected record)
// after asking. Returns 1 when the database is empty afterwards, else 0.
int delete_records(browse_page* page, int selected);
