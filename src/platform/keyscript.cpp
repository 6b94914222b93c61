// Key scripts: parsing the JEV_KEYS text form (see keyscript.h).
#include "platform/keyscript.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/glyphs.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The key a name stands for; false for an unknown name.
bool named_key(std::string_view name, key_event& k) {
  struct entry {
    const char* name;
    key_event key;
  };
  static const entry names[] = {
      {"Up", {SCAN_UP, EXTENDED, 0}},       {"Down", {SCAN_DOWN, EXTENDED, 0}},
      {"Left", {SCAN_LEFT, EXTENDED, 0}},   {"Right", {SCAN_RIGHT, EXTENDED, 0}},
      {"Home", {SCAN_HOME, EXTENDED, 0}},   {"End", {SCAN_END, EXTENDED, 0}},
      {"PgUp", {SCAN_PGUP, EXTENDED, 0}},   {"PgDn", {SCAN_PGDN, EXTENDED, 0}},
      {"Ins", {SCAN_INS, EXTENDED, 0}},     {"Del", {SCAN_DEL, EXTENDED, 0}},
      {"S-Del", {SCAN_DEL, EXTENDED, SHIFT_LEFT}},
      {"RET", {13, 0, 0}},                  {"S-RET", {13, 0, SHIFT_LEFT}},
      {"TAB", {9, 0, 0}},                   {"BS", {8, 0, 0}},
      {"ESC", {27, 0, 0}},                  {"Space", {32, 0, 0}},
      {"S-Space", {32, 0, SHIFT_LEFT}},
  };
  for (const entry& e : names) {
    // The lengths are compared first because a string_view need not end in NUL; this also keeps
    // "In" or "Insert" from matching "Ins".
    if (name.size() == strlen(e.name) && strncasecmp(name.data(), e.name, name.size()) == 0) {
      k = e.key;
      return true;
    }
  }
  std::string n(name);
  for (char& c : n) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  // F1..F10 alone or with one modifier: S- Shift, C- Ctrl, A- Alt.
  uint8_t base = SCAN_F1;
  bool shift = false;
  std::string f = n;
  // A letter and "-" before an F may still be a control key: "C-F" leaves f as "F", too short for
  // the function-key branch, so the last test below gives Ctrl+F, code 6. An unknown prefix leaves
  // f whole, and "X-F1" ends as an unknown name.
  if (n.size() > 2 && n[1] == '-' && n[2] == 'F') {
    if (n[0] == 'S') base = SCAN_SHIFT_F1, shift = true;
    else if (n[0] == 'C') base = SCAN_CTRL_F1;
    else if (n[0] == 'A') base = SCAN_ALT_F1;
    if (base != SCAN_F1) f = n.substr(2);
  }
  if (f.size() >= 2 && f.size() <= 3 && f[0] == 'F') {
    int num = 0;
    for (size_t i = 1; i < f.size(); ++i) {
      if (f[i] < '0' || f[i] > '9') return false;
      num = num * 10 + (f[i] - '0');
    }
    // Turns away F0, F11 and above, and a leading zero: "F01" gives num 1 but is not a key name.
    if (num < 1 || num > 10 || f[1] == '0') return false;
    // The scan code carries the modifier: with Ctrl+F1 at 94, "C-F3" gives 94 + 3 - 1 = 96. Only
    // Shift is also put in the shift state.
    k = key_event{static_cast<uint8_t>(base + num - 1), EXTENDED, static_cast<uint8_t>(shift ? SHIFT_LEFT : 0)};
    return true;
  }
  if (n.size() == 3 && n[0] == 'C' && n[1] == '-' && n[2] >= 'A' && n[2] <= 'Z') {
    // "C-A" gives 1 and "C-Z" 26, so C-H, C-I and C-M are the same events as BS, TAB and RET.
    k = key_event{static_cast<uint8_t>(n[2] - 'A' + 1), 0, 0};
    return true;
  }
  return false;
}

// The keys of a quoted text's characters; false when it is not UTF-8.
bool text_keys(std::string_view text, std::vector<script_item>& out) {
  for (size_t i = 0; i < text.size();) {
    int len;
    uint32_t cp = utf8_decode(text, i, len);
    // The keys before the bad bytes are already in out at this point; keyscript_parse passes its
    // own list, which it drops on failure.
    if (len == 0) return false;
    i += len;
    uint8_t b[2];
    int n = sjis_of_unicode(cp, b);
    if (n == 0) {
      out.push_back(script_item{false, key_event{0, NO_SJIS, 0}, cp});
      continue;
    }
    // A double-byte character is one event holding both bytes, not two keys.
    out.push_back(script_item{false, key_event{b[0], static_cast<uint8_t>(n == 2 ? b[1] : 0), 0}});
  }
  return true;
}

// The keys of a paste of the text (UTF-8, with the escapes \t \n \r \e
// for TAB, LF, CR and ESC): the bytes a terminal sends for it in bracketed
// paste, through the key decoder.
void paste_keys(std::string_view text, std::vector<script_item>& out) {
  // The start and end sequences put the decoder in its paste mode, so line breaks and control
  // bytes follow the same rules as at a terminal.
  std::string bytes = "\x1b[200~";
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      const char* from = "tnre\\";
      const char* to = "\t\n\r\x1b\\";
      // strchr also finds the terminator of from, so without the second test a backslash before a
      // NUL byte would count as an escape. A backslash before an unlisted character stays as it
      // is.
      if (const char* e = strchr(from, text[i + 1]); e != nullptr && *e != '\0') {
        c = to[e - from];
        ++i;
      }
    }
    bytes += c;
  }
  bytes += "\x1b[201~";
  key_decoder d;
  key_decoder_init(d);
  for (char c : bytes) key_decoder_feed(d, static_cast<uint8_t>(c));
  key_event k;
  while (key_decoder_next(d, k)) out.push_back(script_item{false, k});
  key_decoder_close(d);
}

// A quoted text starting at text[i] ('"'): its characters, \" and \\ taken
// as " and \ (other escapes kept for the caller), and the index after it;
// npos when it does not end.
size_t quoted(std::string_view text, size_t i, std::string& s, bool keep_escapes) {
  size_t j = i + 1;
  for (; j < text.size() && text[j] != '"'; ++j) {
    if (text[j] == '\\' && j + 1 < text.size() && (text[j + 1] == '"' || text[j + 1] == '\\')) {
      // Keeps the pair whole for paste_keys, which undoes it itself. Typed in a paste, \\n must
      // give a backslash and an n; reduced to \n here, it would become a line break there.
      if (keep_escapes && text[j + 1] == '\\') s += '\\';
      ++j;
    }
    s += text[j];
  }
  return j == text.size() ? std::string_view::npos : j + 1;
}

}  // namespace

int keyscript_parse(std::string_view text, std::vector<script_item>& out, std::string& error) {
  // Items collect here and reach out only after the whole script has parsed, so a failure part way
  // leaves out unchanged.
  std::vector<script_item> items;
  int line = 1;
  size_t i = 0;
  // Takes line by reference, so the message names the line reached at the time of the call. It
  // returns 0 for the caller to return in turn.
  auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(line) + ": " + what;
    return 0;
  };
  while (i < text.size()) {
    char c = text[i];
    if (is_blank(c)) {
      if (c == '\n') ++line;
      ++i;
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '"') {
      std::string s;
      const size_t j = quoted(text, i, s, false);
      if (j == std::string_view::npos) return fail("unterminated text");
      if (!text_keys(s, items)) return fail("text not in UTF-8: \"" + s + "\"");
      // Line breaks inside the text are counted only after both checks, so their errors name the
      // line where the text starts.
      for (char ch : s) line += ch == '\n';
      i = j;
    } else {
      // A quote or '#' ends a token as a blank does, so paste"x" and RET#note need no space
      // between.
      size_t j = i;
      while (j < text.size() && !is_blank(text[j]) && text[j] != '#' && text[j] != '"') ++j;
      std::string_view token = text.substr(i, j - i);
      key_event k{};
      // The command words are compared exactly, unlike key names: "Snap" falls through to
      // named_key and is an unknown name.
      if (token == "snap") {
        items.push_back(script_item{true, k});
      } else if (token == "idle") {
        script_item item{false, k};
        item.idle = true;
        items.push_back(item);
      } else if (token == "size") {
        while (j < text.size() && is_blank(text[j])) line += text[j++] == '\n';
        size_t e = j;
        while (e < text.size() && !is_blank(text[e]) && text[e] != '#') ++e;
        const std::string arg(text.substr(j, e - j));
        int cols = 0, lines = 0;
        char x = 0, rest = 0;
        // The fourth conversion catches trailing characters: "80x25" converts 3 items, "80x25a" 4
        // and "80" only 1. The count is tested first, so the values are looked at only when all
        // three were read.
        if (std::sscanf(arg.c_str(), "%d%c%d%c", &cols, &x, &lines, &rest) != 3 || (x != 'x' && x != 'X') || cols <= 0 ||
            lines <= 0 || cols > 9999 || lines > 9999)
          return fail("size wants COLSxLINES, not '" + arg + "'");
        script_item item{false, k};
        item.size_cols = cols;
        item.size_lines = lines;
        items.push_back(item);
        j = e;
      } else if (token == "paste") {
        while (j < text.size() && is_blank(text[j])) line += text[j++] == '\n';
        std::string s;
        const size_t end = j < text.size() && text[j] == '"' ? quoted(text, j, s, true) : std::string_view::npos;
        if (end == std::string_view::npos) return fail("paste without its quoted text");
        paste_keys(s, items);
        // Only real line breaks in the script count; an escape \n is still a backslash and an n in
        // s, since paste_keys expands it in its own copy.
        for (char ch : s) line += ch == '\n';
        j = end;
      } else if (named_key(token, k)) {
        items.push_back(script_item{false, k});
      } else {
        return fail("unknown key name '" + std::string(token) + "'");
      }
      // For size and paste, j has been moved past the argument as well, so it is not read again as
      // a token.
      i = j;
    }
  }
  out.insert(out.end(), items.begin(), items.end());
  return 1;
}
