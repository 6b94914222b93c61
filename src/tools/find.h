// Find word: the browser's search of the note database for a word.
//
// F4 searches the Title and the Note of every record, Shift+F4 the Title
// only; a new search starts at the first note and goes down the Title index.
// Ctrl+L and Ctrl+P repeat the last search downwards or upwards from the
// record after or before the current one (the browser sets the page's find
// direction first). The record found becomes the current record and the page
// is drawn around it, on row 4 when enough records precede it; when nothing
// is found the index stays on the last record examined and line 1 says so.
//
// The word matches where its bytes occur starting at a character of the
// field, never on the trail byte of a double-byte character; letter case
// counts. The header record is never examined. The search walks the Title
// index for its first records; when it has found nothing there, the record
// the walk would reach is decided from one scan of the data file
// (find_scan.h). Marks on line 1 show that a long search is working.
#pragma once

#include <cstdint>

struct browse_page;

// The word of the last new search (at most 60 bytes), empty at start and
// after a new search left with ESC; kept for the whole run.
constexpr int FIND_WORD_MAX = 60;
extern char find_word[FIND_WORD_MAX + 1];
// 1 while the last new search looked at titles only (Shift+F4).
extern int16_t find_titles_only;

// how: FIND_ALL (F4), FIND_TITLES (Shift+F4) or FIND_AGAIN (Ctrl+L, Ctrl+P,
// in page->find_direction: 1 down, 0 up). A repeat without a word does
// nothing.
void find_records(browse_page* page, int how);

// One record examined without a match: the line-1 progress marks. The
// counter runs 0..59 over one line: the first 32 records of every 60 show
// nothing, the next 28 add one mark each, then the line is blanked again.
void find_progress(int16_t* counter);
