// Filter as you type (F3 in the browser): the list shows only the notes that
// hold every typed word, in Title order, and narrows with every key.
//
// Screen, over the browser's own layout (L = list_rows):
//   line 1          "Filter:" and the typed text; after it the no-match
//                   message when no note holds the words
//   lines 2 .. L+1  the matching notes as list rows, the current one
//                   highlighted, its preview beside them (narrow layout)
//   line L+2        the filter's keys and "matches/notes" at the right
//
// Keys: typed characters (a double-byte character whole) and Space extend
// the text, BS removes its last character; Up, Down, PgUp, PgDn, Home and
// End (and their control keys) move through the matches. RET makes the
// chosen note the browser's current record, shown on row 4 of a fresh page;
// ESC puts the browser back as it was. Nothing is written to the database.
#pragma once

#include <cstdint>

struct browse_page;

constexpr int FILTER_TEXT_MAX = 32;  // bytes of typed text

// On a database of filter_defer_from notes or more (by its header's count)
// the filter shows a page as soon as a short walk in Title order has found
// it (at most filter_page_walk_notes notes tested) and shows "…" for the
// count until the rest is done between keys, filter_piece_notes numbered or
// filter_scan_piece_bytes of the data file scanned at a time; on a smaller
// one every key does its whole work at once. The screens after the work are
// the same either way. Tests set them lower.
extern int32_t filter_defer_from;
extern int32_t filter_piece_notes;
extern int32_t filter_page_walk_notes;
extern int64_t filter_scan_piece_bytes;

// Runs the filter on the page's database (also an empty one); returns when
// the user leaves it, with the browser's screen and page drawn again: 1 when
// RET chose a note (the Title index stands on it), 0 otherwise.
int filter_notes(browse_page* page);
