/*
 * Runs shell commands for tests that drive the program from outside. A headless run writes the key
 * script to a file in the folder, waits for the program to end, then keeps its exit status and
 * output; its dumps are cut from the screen file on request. A tmux pane runs the program live
 * instead, with keys sent and screens captured by separate commands on one socket. Nothing there
 * waits for the program to react, so a test calls wait_for before it reads a line.
 */
#include <algorithm>
// Running programs of the build for end-to-end tests.
#include "support/program_run.h"

#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "support/temp_dir.h"

std::string shell(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  // Here status is left as the caller set it, which is why have_tmux starts from -1.
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  if (status != nullptr) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

namespace {

long now_ms() {
  timeval t;
  gettimeofday(&t, nullptr);
  return t.tv_sec * 1000L + t.tv_usec / 1000L;
}

}  // namespace

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  // Inside single quotes nothing can be escaped, so a quote closes the word, adds an escaped quote
  // and opens it again: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

void headless_program::run(const std::string& args, const std::string& script, int lines) {
  const std::string keys = folder + "/keys.txt", screen = folder + "/screen.txt", output = folder + "/out.txt";
  write_host_file(keys, script);
  write_host_file(screen, "");
  // Later assignments win in the shell, so env, placed last, can override the variables set before
  // it.
  const std::string command = "cd " + shell_quote(folder) + " && unset JEV_DRIVES && PATH=/nonexistent JEV_KEYS=" + shell_quote(keys) +
                              " JEV_SCREEN=" + shell_quote(screen) + " JEV_LINES=" + std::to_string(lines) +
                              " XDG_STATE_HOME=" + shell_quote(folder + "/.state") + " " + env + " " +
                              shell_quote(program) + " " + args + " >" + shell_quote(output) + " </dev/null";
  int r = std::system(command.c_str());
  status = WIFEXITED(r) ? WEXITSTATUS(r) : -1;
  out = read_host_file(output);
}

std::vector<std::string> headless_program::dumps() const { return split_dumps(read_host_file(folder + "/screen.txt")); }

std::vector<std::string> split_dumps(const std::string& all) {
  std::vector<std::string> d;
  for (size_t at = 0; at < all.size();) {
    // The mark is 5 bytes long, so end + 5 keeps the closing line in its dump. Text after the last
    // mark is an unfinished dump and is dropped.
    size_t end = all.find("\n---\n", at);
    if (end == std::string::npos) break;
    d.push_back(all.substr(at, end + 5 - at));
    at = end + 5;
  }
  return d;
}

std::string dump_line(const std::string& dump, int n) {
  size_t at = 0;
  for (int i = 0; i < n; ++i) {
    at = dump.find('\n', at);
    if (at == std::string::npos) return "";
    ++at;
  }
  // Without a further newline the count becomes huge and substr stops at the end of the text.
  return dump.substr(at, dump.find('\n', at) - at);
}

bool have_tmux() {
  int status = -1;
  shell("tmux -V", &status);
  return status == 0;
}

// Each pane gets a server of its own: a new server on the socket of one just
// killed could meet that server still going down and vanish with it.
static int tmux_servers = 0;

tmux_program::tmux_program(const std::string& command, const std::string& working_folder)
    : folder(working_folder), tmux("tmux -u -f /dev/null -S " + shell_quote(working_folder + "/tmux-" + std::to_string(++tmux_servers) + ".socket")) {
  setenv("LC_ALL", "C.UTF-8", 1);
  const std::string script = "cd " + shell_quote(folder) + " && env -u JEV_KEYS -u JEV_SCREEN -u JEV_DRIVES XDG_STATE_HOME=" +
                             shell_quote(folder + "/.state") + " " +
                             command + "; echo \"[exit $?]\"; sleep 60";
  // Quoted twice because two shells read it: the one that starts tmux and the sh inside the pane.
  // The script's final sleep keeps the pane readable for a minute after the command ends.
  shell(tmux + " new-session -d -s jev -x 80 -y 25 " + shell_quote("sh -c " + shell_quote(script)));
}

tmux_program::~tmux_program() { shell(tmux + " kill-server"); }

void tmux_program::send(const std::string& keys) { shell(tmux + " send-keys -t jev " + keys); }

std::string tmux_program::screen() { return shell(tmux + " capture-pane -p -t jev"); }

std::string tmux_program::line(int n) { return dump_line("\n" + screen(), n); }

bool tmux_program::wait_for(const std::string& text, int n) {
  const long end = now_ms() + 10000;
  while (now_ms() < end) {
    const std::string where = n == 0 ? screen() : line(n);
    if (where.find(text) != std::string::npos) return true;
    usleep(20000);
  }
  return false;
}

bool shows(const std::string& line, const std::string& text, size_t at_least) {
  size_t same = 0;
  while (same < line.size() && same < text.size() && line[same] == text[same]) ++same;
  if (same == text.size()) return line.size() == text.size();
  // Cut at column 80: the half of a double-byte character in the last
  // column shows as "?".
  if (same < std::min(at_least, text.size())) return false;
  // For "abcdef" with at_least 3, "abcd" and "abc?" pass, but "abcx" does not.
  return same == line.size() || (line.size() == same + 1 && line[same] == '?');
}
