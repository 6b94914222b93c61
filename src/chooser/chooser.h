// The database file chooser: the dialog F9 in the browser opens over the top
// of the screen to pick another note database.
//
// It lists the .DB files of the current directory, its subdirectories and
// the drives, offers an entry field "File to open " and the buttons OK and
// CANCEL; TAB moves the focus field -> files -> directories -> OK -> CANCEL
// -> field. Moving into a directory or drive changes the program's current
// drive and directory, and those stay when the dialog ends. RET on OK or
// CANCEL remembers the current directory in fallback_dir (shell/mode_loop.h)
// and refreshes the dialog.
#pragma once

struct browse_page;

// MODE_OPEN_PICKED with picked_path set (a full path when picked from the
// list, the typed path otherwise; the screen is left for the caller to
// redraw), or 1 when the dialog was left with ESC (the screen under it
// restored). When the window changed its size while it was open, the dialog
// was drawn again alone on the cleared screen (or, on a screen too short for
// it, ended with a message until a key), and ESC gives MODE_REDRAW, for the
// browser to lay itself out for the new size.
int run_chooser(browse_page* page);
