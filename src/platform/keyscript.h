// Key scripts: the keys of a headless run, in the text form of JEV_KEYS.
//
// Tokens are separated by blanks; '#' outside a quoted text starts a comment
// that runs to the end of the line.
//   "text"     each character typed as one key (UTF-8 in the script,
//              Shift-JIS to the program; one without a Shift-JIS form is
//              the key {0, NO_SJIS}, as from a terminal); \" and \\ stand
//              for " and \, any other backslash is itself
//   F1..F10 S-F1..S-F10 C-F1..C-F10 A-F1..A-F10 (Shift, Ctrl, Alt)
//   Up Down Left Right Home End PgUp PgDn Ins Del S-Del
//   RET S-RET TAB BS ESC Space S-Space C-A..C-Z
//              one key each (names are matched without regard to case)
//   paste "text"
//              the text as a terminal's bracketed paste sends it: its keys
//              marked KEY_PASTED, a paste's end after them; in the text
//              \t \n \r \e stand for TAB, LF, CR and ESC (and \" \\ as above)
//   snap       append the current screen to the screen file
//   size COLSxLINES
//              the window takes that size, as a terminal's resize does
//              (the program is told as by SIGWINCH)
//   idle       the program's work between keys (con_set_idle_work) runs to
//              its end, as it does at a terminal while no key is typed
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/keys.h"

struct script_item {
  bool snap;        // a snap; otherwise the key below
  key_event key;
  uint32_t no_sjis = 0;  // the code point of a key {0, NO_SJIS}
  int size_cols = 0;     // a size step (not a snap, no key) when above 0
  int size_lines = 0;
  bool idle = false;     // an idle step (not a snap, no key)
};

// Parses a script and appends its items. Returns 1, or 0 with a message
// naming the line and the token in error (nothing appended then).
int keyscript_parse(std::string_view text, std::vector<script_item>& out, std::string& error);
