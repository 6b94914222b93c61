// Output to a text file: F8 writes the current record, Shift+F8 every
// selected record in Title order, to a file the user names on line 1.
//
// A file of the open database is refused ("cannot open"); an existing file
// is replaced only after "ﾌｧｲﾙがあります 上書きしますか(Y/N):" is answered Y
// (N or ESC: nothing written, back to the list). The file is created anew in
// text mode (CR LF on disk). Per record:
//   F8        Title, line break, Note, line break
//   Shift+F8  "●", Title, line break, Note, line break
// A Note normally ends with a line break, so each record is normally
// followed by an empty line. The Item byte is not written; a record counts
// as selected unless its Item starts with a space.
#pragma once

struct browse_page;

// selected_only 0 for F8, 1 for Shift+F8 (which does nothing at all while
// the header's selected count is 0). The browser's current record, and
// rec_fields holding it, are the same afterwards.
void write_records(browse_page* page, int selected_only);
