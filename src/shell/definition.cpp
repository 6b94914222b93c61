// The definition file JEV.DEF; see definition.h.
#include "shell/definition.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/dialogs.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/host_code.h"
#include "platform/program.h"
#include "platform/text_file.h"
#include "texts/texts.h"

namespace {

const char DEF_NAME[] = "JEV.DEF";
const char COMMENT_LINE[] = ";↑この行はJEVが使用します。";

// Candidate paths are built in a 60-byte buffer.
constexpr size_t CANDIDATE_MAX = 59;

// The user's configuration folder for jev on the host: $XDG_CONFIG_HOME/jev
// ($XDG_CONFIG_HOME only when it is an absolute path), else ~/.config/jev.
// "" without either.
std::string config_folder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/jev";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/jev";
  return "";
}

// The configuration folder's JEV.DEF as a DOS path on the drive that holds
// it; "" without the folder or such a drive.
std::string config_definition() {
  const std::string config = config_folder();
  if (config.empty()) return "";
  const std::string dos = dos_from_host(config);
  if (dos.empty()) return "";
  return dos + (dos.back() == '\\' ? "" : "\\") + DEF_NAME;
}

// Where a new JEV.DEF is made: in the configuration folder (made 0700 with
// its missing parents), as a DOS path, so that the last notebook is found
// from any folder; in the current directory when that folder lies on no
// drive or cannot be made.
std::string new_definition_path() {
  const std::string config = config_folder();
  if (config.empty()) return DEF_NAME;
  for (size_t at = 1; at <= config.size(); ++at) {
    if (at < config.size() && config[at] != '/') continue;
    const std::string part = config.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return DEF_NAME;
  }
  struct stat st;
  if (::lstat(config.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != dos_user() ||
      (st.st_mode & 022) != 0)
    return DEF_NAME;
  const std::string dos = config_definition();
  return dos.empty() ? DEF_NAME : dos;
}

// Line 1 names the database for the definition file at the path: in the
// configuration folder, which is used from any folder, by its absolute DOS
// path when that fits on the line (a relative name would mean another file
// from elsewhere); anywhere else as it was given, as it always did.
std::string remembered_name(const std::string& db_name, const std::string& def_path) {
  if (def_path != config_definition()) return db_name;
  const std::string absolute = dos_absolute(db_name.c_str());
  return !absolute.empty() && absolute.size() < 79 ? absolute : db_name;
}

struct candidate {
  std::string path;
  bool limited;  // the DOS places are built in a 60-byte buffer
};

std::vector<candidate> candidates() {
  std::vector<candidate> out;
  out.push_back({DEF_NAME, true});
  std::string dir = program_directory();
  if (!dir.empty()) out.push_back({dir + DEF_NAME, true});
  out.push_back({std::string("A:\\_DAT\\") + DEF_NAME, true});
  out.push_back({std::string("C:\\_DAT\\") + DEF_NAME, true});
  // Last, the Linux place for a user's settings, as a DOS path on the drive
  // that holds it; skipped when no drive does.
  const std::string config = config_definition();
  if (!config.empty()) out.push_back({config, false});
  return out;
}

// A skipped definition file: its name as shown, and why.
struct skip_notice {
  std::string name;
  std::string text;  // " は...使いません"
};
std::vector<skip_notice> g_pending;  // not shown yet
std::vector<skip_notice> g_made;     // every one made since the start

void skipped(const std::string& path, const char* reason) {
  std::string name = dos_absolute(path.c_str());
  if (name.empty()) name = path;
  const skip_notice n{name, std::string(IS_PIECE) + reason + NOT_USED_END};
  for (const skip_notice& m : g_made)
    if (m.name == n.name && m.text == n.text) return;
  g_made.push_back(n);
  g_pending.push_back(n);
}

// A candidate opened for reading when it may be used (see definition.h):
// its descriptor, or -1 when it is not there, cannot be opened or is
// skipped (with a notice).
int open_candidate(const std::string& path) {
  const int fd = dos_open_found(path.c_str(), true);
  if (fd == DOS_REFUSED) skipped(path, OTHERS_LINK_REASON);
  if (fd < 0) return -1;
  const file_trust why = trust_of_fd(fd, false, true);
  if (why == TRUST_OK) return fd;
  dos_close(fd);
  skipped(path, trust_reason(why));
  return -1;
}

// The whole of a candidate that may be used, as it is on disk.
bool read_candidate(const std::string& path, std::string& bytes) {
  const int fd = open_candidate(path);
  if (fd < 0) return false;
  char chunk[4096];
  long r;
  while ((r = dos_read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(r));
  dos_close(fd);
  return r == 0;
}

// UTF-8 text as Shift-JIS (a character without a Shift-JIS form as 〓);
// *unmapped counts those.
std::string sjis_of_utf8(const std::string& utf8, long* unmapped = nullptr) {
  utf8_decoder d;
  std::string out;
  utf8_decode_chunk(d, utf8.data(), utf8.size(), out, true);
  if (unmapped != nullptr) *unmapped = d.unmapped;
  return out;
}

// Whether a definition file's bytes are UTF-8. Line 1 decides when it holds
// bytes above ASCII: UTF-8 when it is valid UTF-8 all of whose characters
// have a Shift-JIS form (a name the program can use; Shift-JIS that merely
// happens to be valid UTF-8, such as an even run of half-width katakana,
// reads as characters without one). With an ASCII line 1 the whole file
// tells (valid UTF-8 with bytes above ASCII), so the file keeps the encoding
// its other lines were written in.
bool definition_utf8(const std::string& bytes) {
  size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  const std::string line = bytes.substr(start, bytes.find('\n') - start);
  utf8_scan one;
  utf8_scan_feed(one, line.data(), line.size());
  if (one.non_ascii || !one.valid) {
    long unmapped = 0;
    sjis_of_utf8(line, &unmapped);
    return utf8_scan_says_utf8(one) && unmapped == 0;
  }
  utf8_scan all;
  utf8_scan_feed(all, bytes.data(), bytes.size());
  return utf8_scan_says_utf8(all);
}

text_file* open_candidate_text(const std::string& path) {
  const int fd = open_candidate(path);
  return fd < 0 ? nullptr : text_read_fd(fd, false);
}

// True when the line begins with the key (lower case, "edit=" say),
// compared without regard to letter case.
bool starts_with_key(const char* line, const char* key) {
  for (int i = 0; key[i] != 0; ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != key[i]) return false;
  }
  return true;
}

bool starts_with_edit(const char* line) { return starts_with_key(line, "edit="); }

constexpr int NAMED_AUTO = -3;

// The encoding a "code=" value names, NAMED_AUTO for "auto", -1 for none it
// knows.
int code_named(std::string value) {
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
  for (char& c : value)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  if (value == "utf-8" || value == "utf8") return TEXT_UTF8;
  if (value == "sjis" || value == "shift_jis" || value == "shift-jis" || value == "cp932") return TEXT_SJIS;
  if (value == "auto") return NAMED_AUTO;
  return -1;
}

// Line 1 as written: 79 bytes of ';' with the name over their start.
std::string first_line(const std::string& db_name) {
  std::string line(79, ';');
  line.replace(0, db_name.size() < 79 ? db_name.size() : 79, db_name.substr(0, 79));
  return line;
}

}  // namespace

std::string definition_find() {
  for (const auto& c : candidates()) {
    if (c.limited && c.path.size() > CANDIDATE_MAX) continue;
    const int fd = open_candidate(c.path);
    if (fd >= 0) {
      dos_close(fd);
      return c.path;
    }
  }
  return "";
}

void definition_tell_skipped() {
  while (!g_pending.empty()) {
    const skip_notice n = g_pending.front();
    g_pending.erase(g_pending.begin());
    tell_line_one(n.text.c_str(), n.name.c_str());
  }
}

void definition_write_skipped() {
  for (const skip_notice& n : g_pending) {
    write_text(n.name.c_str());
    write_string(n.text.c_str());
    write_string("\r\n");
  }
  g_pending.clear();
}

void definition_skipped_reset() {
  g_pending.clear();
  g_made.clear();
}

const char* trust_reason(file_trust why) {
  switch (why) {
    case TRUST_OTHER_OWNER: return OTHER_OWNER_REASON;
    case TRUST_WRITABLE: return OTHERS_WRITE_REASON;
    case TRUST_LINKED: return HARD_LINK_REASON;
    case TRUST_SYMLINK: return LINK_REASON;
    case TRUST_NOT_REGULAR: return NOT_REGULAR_REASON;
    case TRUST_OK: break;
  }
  return "";
}

bool definition_line1(const std::string& path, std::string& line) {
  std::string bytes;
  if (!read_candidate(path, bytes)) return false;
  std::string first = bytes.substr(0, bytes.find('\n'));
  if (!first.empty() && first.back() == '\r') first.pop_back();
  if (definition_utf8(bytes)) first = sjis_of_utf8(first);
  line = first.substr(0, 79);
  return true;
}

// The file is written anew beside itself and renamed over the old one, so a
// full disk or a kill never leaves it cut short: it is the old file or the new.
std::string definition_remember(const std::string& db_name) {
  std::string path = definition_find();
  if (path.empty()) {
    // A JEV.DEF skipped here (another user's, a link, one others can write)
    // keeps its name: none is made over it.
    const std::string made = new_definition_path();
    file_trust there = TRUST_OK;
    if (trust_of_name(made.c_str(), false, false, &there)) return "";
    const std::string out = first_line(remembered_name(db_name, made)) + "\r\n" + COMMENT_LINE + "\r\n";
    dos_replace_file(made.c_str(), out.data(), out.size());
    return "";
  }
  // Read the file as it is on disk and replace the bytes of its first line,
  // in the file's encoding: a UTF-8 one keeps its byte order mark, if any,
  // and the line end its line 1 had.
  std::string bytes;
  if (!read_candidate(path, bytes)) return path;
  size_t eol = bytes.find('\n');
  std::string rest = eol == std::string::npos ? "" : bytes.substr(eol + 1);
  std::string out;
  if (definition_utf8(bytes)) {
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) out = "\xEF\xBB\xBF";
    sjis_encoder e;
    const std::string line = first_line(remembered_name(db_name, path));
    sjis_encode_chunk(e, line.data(), line.size(), out);
    sjis_encode_flush(e, out);
    out += eol != std::string::npos && eol > 0 && bytes[eol - 1] != '\r' ? "\n" : "\r\n";
    out += rest;
  } else {
    out = first_line(remembered_name(db_name, path)) + "\r\n" + rest;
  }
  return dos_replace_file(path.c_str(), out.data(), out.size()) == 1 ? "" : path;
}

char* editor_command = nullptr;

char* definition_editor_command() {
  std::string path = definition_find();
  if (path.empty()) return nullptr;
  text_file* f = open_candidate_text(path);
  if (f == nullptr) return nullptr;
  char* command = nullptr;
  char line[DEF_LINE];
  while (text_get_line(f, line, sizeof line) == 1) {
    if (line[0] == ';' || !starts_with_edit(line)) continue;
    line[std::strcspn(line, "\n")] = 0;
    std::free(command);
    command = strdup(line + 5);
  }
  text_close(f);
  return command;
}

int text_output_code = TEXT_SJIS;

// The encoding the last line beginning with the key ("code=", "import=")
// names; "auto" there names none again. -1 without one.
static int last_code_line(const char* key) {
  std::string path = definition_find();
  if (path.empty()) return -1;
  text_file* f = open_candidate_text(path);
  if (f == nullptr) return -1;
  int code = -1;
  char line[DEF_LINE];
  const size_t key_length = std::strlen(key);
  while (text_get_line(f, line, sizeof line) == 1) {
    if (line[0] == ';' || !starts_with_key(line, key)) continue;
    line[std::strcspn(line, "\n")] = 0;
    const int named = code_named(line + key_length);
    if (named != -1) code = named == NAMED_AUTO ? -1 : named;
  }
  text_close(f);
  return code;
}

int definition_text_code() { return last_code_line("code="); }

int definition_import_code() { return last_code_line("import="); }

int definition_history_days() {
  std::string path = definition_find();
  if (path.empty()) return 0;
  text_file* f = open_candidate_text(path);
  if (f == nullptr) return 0;
  int days = 0;
  char line[DEF_LINE];
  while (text_get_line(f, line, sizeof line) == 1) {
    if (line[0] == ';' || !starts_with_key(line, "history=")) continue;
    line[std::strcspn(line, "\r\n")] = 0;
    const char* value = line + 8;
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    if (starts_with_key(value, "off") && value[3] == 0) days = -1;
    else if ((starts_with_key(value, "all") && value[3] == 0) || (end != value && *end == 0 && n == 0)) days = 0;
    else if (end != value && *end == 0 && n > 0 && n <= 36500000) days = static_cast<int>(n);
  }
  text_close(f);
  return days;
}

int definition_output_code() {
  const int code = definition_text_code();
  if (code >= 0) return code;
  return host_charset_utf8() ? TEXT_UTF8 : TEXT_SJIS;
}
