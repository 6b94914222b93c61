// Bulk import from text files: the browser's F7 (one record from a whole
// file), F6 (records introduced by "Category:" lines) and F5 (one record per
// line, Title and Note split at a separator the user types, after a test
// pass over the whole file).
//
// Files are Shift-JIS text read in text mode (CR LF is one line break).
// Every record is added through note_add, unselected (Item " "), assembled
// in rec_buffer behind the Item, so no record ever grows past it.
//
// Each tool ends with the browser's cursor row 0 and, once a file was read,
// the Title index on the first note, so that the next page load starts at
// the top. The caller redraws the browser afterwards.
#pragma once

struct browse_page;

// F7: the whole file (at most 32757 bytes) as one record.
void import_one(browse_page* page);
// F6: a Title line, a "Category:" line, the Note lines, the next Title ...
void import_by_category(browse_page* page);
// F5: one record per line, split after the first separator.
void import_by_separator(browse_page* page);
