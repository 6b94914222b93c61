// The recovery file of the built-in editor; see recovery.h.
#include "editor/recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "console/console.h"
#include "console/dialogs.h"
#include "editor/edit_buffer.h"
#include "editor/editor.h"
#include "platform/console_host.h"
#include "platform/files.h"
#include "platform/glyphs.h"
#include "platform/state_folder.h"
#include "platform/terminal.h"
#include "shell/note_db.h"
#include "texts/texts.h"
#include "storage/isam/isam.h"

namespace {

constexpr char MAGIC[] = "JEV recovery 1";
constexpr int WRITE_EVERY_KEYS = 100;
constexpr long WRITE_EVERY_MS = 1000;

struct visit_state {
  note_editor* ed = nullptr;
  std::string database;
  bool was_new = true;
  std::string title_was;
  std::string path;       // DOS path of the file; set once it is written
  std::string written;    // the bytes last written
  bool told = false;      // a failed write was told on line 1
  int keys = 0;           // keys read since the last write
  long last_ms = 0;       // when the last write (or the opening) was
};

visit_state g_visit;
bool g_hooks_set = false;
recovery_text g_taken;
bool g_have_taken = false;
std::string g_taken_path;

long now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string without_breaks(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\n'), s.end());
  return s;
}

std::string current_bytes() {
  recovery_text t;
  t.database = g_visit.database;
  t.was_new = g_visit.was_new;
  t.title_was = g_visit.title_was;
  t.title = g_visit.ed->title_text;
  const int32_t n = note_rebuild(g_visit.ed, nullptr, 0);
  t.note.resize(static_cast<size_t>(n) + 1);
  note_rebuild(g_visit.ed, t.note.data(), n + 1);
  t.note.resize(static_cast<size_t>(n));
  return recovery_format(t);
}

// The first version: made under a temporary name of this process (a stale one
// of an ended process with the same id removed first), forced to disk, then
// given its name, which must be free.
bool write_first(const std::string& path, const std::string& bytes) {
  const std::string temp = path + "_";
  dos_delete(temp.c_str());
  int fd = dos_create_new(temp.c_str(), 0600);
  if (fd < 0) return false;
  bool ok = dos_write_exact(fd, bytes.data(), bytes.size()) == 1 && dos_sync(fd) == 1;
  ok = dos_close(fd) == 1 && ok;
  if (!ok || dos_rename_new(temp.c_str(), path.c_str()) != 1) {
    dos_delete(temp.c_str());
    return false;
  }
  return true;
}

void write_file() {
  if (g_visit.ed == nullptr || g_visit.ed->modified == 0) return;
  g_visit.keys = 0;
  g_visit.last_ms = now_ms();
  std::string bytes = current_bytes();
  if (bytes == g_visit.written) return;
  bool ok;
  if (g_visit.path.empty()) {
    const std::string path = state_file(g_visit.database.c_str(), "REC");
    ok = !path.empty() && write_first(path, bytes);
    if (ok) g_visit.path = path;
  } else {
    ok = dos_replace_file(g_visit.path.c_str(), bytes.data(), bytes.size()) == 1;
  }
  if (ok) {
    g_visit.written = std::move(bytes);
    return;
  }
  // Once a visit, on line 1 (where it stays until a prompt takes the line),
  // with the bell; the cursor goes back where the editor had it.
  if (g_visit.told) return;
  g_visit.told = true;
  const text_screen& screen = con_screen();
  const int col = screen.col + 1, line = screen.line + 1;
  go_to(1, 1);
  write_string(CANNOT_WRITE_RECOVERY);
  write_byte(0x07);
  go_to(col, line);
}

void on_idle() { write_file(); }

void at_exit() { write_file(); }

// The process id in a recovery file's name PREFIX-PID.REC, or -1.
long pid_of(const std::string& name, const std::string& prefix) {
  if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0) return -1;
  if (name.compare(name.size() - 4, 4, ".REC") != 0) return -1;
  const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::strtol(digits.c_str(), nullptr, 10);
}

// A recovery file's bytes: a plain file of the user's, opened without a link.
bool read_host(const std::string& host, std::string& out) {
  int fd = ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size < (1 << 20);
  out.clear();
  char buf[8192];
  for (ssize_t n; ok && (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0) ok = false;
    else out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

std::string comm_of(const std::string& proc) {
  std::string s;
  int fd = ::open((proc + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return s;
  char buf[64];
  ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n > 0) s.assign(buf, static_cast<size_t>(n));
  return s;
}

// The first whole characters of a Shift-JIS text within n bytes, with "..."
// when something was left out.
std::string cut_at_char(const std::string& s, size_t n) {
  if (s.size() <= n) return s;
  size_t at = 0;
  while (at < s.size()) {
    const size_t w = sjis_lead(static_cast<uint8_t>(s[at])) && at + 1 < s.size() ? 2 : 1;
    if (at + w > n - 3) break;
    at += w;
  }
  return s.substr(0, at) + "...";
}

// Asks about one file; 'Y' (taken into g_taken), 'N' (removed) or ESC.
int offer_one(const std::string& dos, const std::string& mine, const recovery_text& t) {
  std::string prompt = RECOVERY_OFFER;
  const std::string& title = t.title.empty() ? t.title_was : t.title;
  prompt += cut_at_char(title, 30);
  prompt += RECOVERY_OFFER_END;
  const int answer = ask_yes_no(prompt.c_str(), 1);
  ask_yes_no("", 1);
  if (answer == 'N') {
    dos_delete(dos.c_str());
    dos_sync_folder_of(state_folder().c_str());
    return 'N';
  }
  if (answer != 'Y') return KEY_ESC;
  // Another program may be taking it at the same time: only one rename wins.
  if (dos != mine && dos_rename_new(dos.c_str(), mine.c_str()) != 1) {
    tell_line_one(RECOVERY_TAKEN_ELSEWHERE);
    return KEY_ESC;
  }
  g_taken = t;
  g_have_taken = true;
  g_taken_path = mine;  // the file is now this process's; the editor goes on with it
  return 'Y';
}

}  // namespace

std::string recovery_format(const recovery_text& t) {
  std::string s = MAGIC;
  s += '\n';
  s += without_breaks(t.database) + '\n';
  s += t.was_new ? std::string("new") : "edit " + without_breaks(t.title_was);
  s += '\n';
  s += without_breaks(t.title) + '\n';
  s += t.note;
  return s;
}

bool recovery_parse(const std::string& bytes, recovery_text& out) {
  std::string lines[4];
  size_t at = 0;
  for (std::string& line : lines) {
    const size_t end = bytes.find('\n', at);
    if (end == std::string::npos) return false;
    line = bytes.substr(at, end - at);
    at = end + 1;
  }
  if (lines[0] != MAGIC) return false;
  out.database = lines[1];
  if (lines[2] == "new") {
    out.was_new = true;
    out.title_was.clear();
  } else if (lines[2].compare(0, 5, "edit ") == 0) {
    out.was_new = false;
    out.title_was = lines[2].substr(5);
  } else {
    return false;
  }
  out.title = lines[3];
  out.note = bytes.substr(at);
  return true;
}

bool recovery_owner_alive(long pid) {
  if (pid <= 0) return false;
  if (pid == ::getpid()) return false;  // a file of an ended process whose id came round again
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
  const std::string comm = comm_of("/proc/" + std::to_string(pid));
  // Unknown (no /proc): counted as running, so a live file is never taken.
  if (comm.empty()) return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
  return comm == comm_of("/proc/self");
}

void recovery_begin(note_editor* ed, const note_db* db, const char* title_was) {
  if (!g_hooks_set) {
    g_hooks_set = true;
    std::atexit(at_exit);
    term_set_idle(static_cast<int>(WRITE_EVERY_MS), on_idle);
    fatal_exit_hook = recovery_write_now;
  }
  g_visit = visit_state{};
  // A file just taken is this visit's file: the next write replaces it.
  g_visit.path = std::move(g_taken_path);
  g_taken_path.clear();
  g_visit.ed = ed;
  g_visit.database = db->database != nullptr ? isamdataname(db->database) : "";
  g_visit.was_new = title_was == nullptr;
  g_visit.title_was = title_was != nullptr ? title_was : "";
  g_visit.last_ms = now_ms();
}

void recovery_before_key() {
  if (g_visit.ed == nullptr) return;
  if (++g_visit.keys > WRITE_EVERY_KEYS || now_ms() - g_visit.last_ms >= WRITE_EVERY_MS) write_file();
}

void recovery_write_now() { write_file(); }

void recovery_end() {
  if (!g_visit.path.empty()) {
    dos_delete(g_visit.path.c_str());
    dos_sync_folder_of(state_folder().c_str());
  }
  g_visit = visit_state{};
}

bool recovery_offer(const note_db* db) {
  if (db->database == nullptr) return false;
  const std::string data = isamdataname(db->database);
  const std::string mine = state_file(data.c_str(), "REC");
  const std::string host_folder = state_folder();
  if (mine.empty() || host_folder.empty()) return false;
  // PREFIX is "NAME-", the DOS folder what comes before it.
  const size_t cut = mine.rfind('\\');
  const std::string dos_folder = mine.substr(0, cut + 1);
  const std::string file = mine.substr(cut + 1);
  const std::string prefix = file.substr(0, file.rfind('-') + 1);
  std::vector<std::string> names;
  if (DIR* d = ::opendir(host_folder.c_str())) {
    while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const long pid = pid_of(name, prefix);
    if (pid < 0 || recovery_owner_alive(pid)) continue;
    std::string bytes;
    recovery_text t;
    if (!read_host(host_folder + "/" + name, bytes) || !recovery_parse(bytes, t) || t.database != data) continue;
    if (offer_one(dos_folder + name, mine, t) == 'Y') return true;
  }
  return false;
}

bool recovery_take(recovery_text& out) {
  if (!g_have_taken) return false;
  out = std::move(g_taken);
  g_have_taken = false;
  return true;
}
