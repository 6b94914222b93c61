// The process-wide console: back end selection, line mode, the text after
// the last screen, headless keys and dumps, and the ways out (see
// console_host.h).
#include "platform/console_host.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dump.h"
#include "platform/glyphs.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "texts/texts.h"

namespace {

enum backend_kind { BACKEND_NONE, BACKEND_TERMINAL, BACKEND_HEADLESS };

constexpr int MIN_LINES = SCREEN_MIN_LINES;
constexpr size_t TAIL_LIMIT = 8192;
constexpr long DRAW_INTERVAL_MS = 100;

backend_kind g_backend = BACKEND_NONE;
text_screen g_screen;
bool g_terminal = false;   // the terminal back end found a terminal
bool g_line_mode = true;   // terminal back end: the screen is not in use yet
bool g_finished = false;   // the console has been restored for the end
bool g_exiting = false;    // con_exit has been called
bool g_at_exit = false;    // the exit handler is registered
text_converter g_line_text[3];  // per descriptor (1, 2)
std::string g_tail;        // bytes since the last clear or cursor placement
std::vector<script_item> g_keys;
size_t g_next_key = 0;
con_keys_out_hook g_keys_out = nullptr;
bool (*g_idle_work)() = nullptr;
std::string g_screen_file;
unsigned long g_dumps = 0;
uint8_t g_shift = 0;
long g_drawn_ms = 0;  // when the terminal was last drawn
bool g_half = false;         // the last byte written was a lead byte waiting for its trail
bool g_orphan = false;       // it overwrote the lead byte of a character whose trail byte is next
char g_line_last[3] = {'\n', '\n', '\n'};  // line mode: the last byte written to fd 1, 2
bool g_resized = false;      // the screen changed its size; no resize-taking reader has seen it

// Milliseconds since some fixed moment. The coarse monotonic clock is read
// from the vDSO without a system call; its few milliseconds of granularity
// are plenty for a 100 ms drawing interval.
long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void write_fd(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

int clamp_lines(long n) { return n < MIN_LINES ? MIN_LINES : n > SCREEN_MAX_LINES ? SCREEN_MAX_LINES : static_cast<int>(n); }

// The screen takes a window size: lines 5..42, columns 80..256. A window
// smaller than 80 x 5 keeps the last usable size (the terminal shows how big
// it must be instead of the screen).
void take_size(int cols, int lines) {
  if (cols < SCREEN_COLUMNS || lines < MIN_LINES) return;
  const int was_cols = g_screen.cols, was_lines = g_screen.lines;
  screen_resize(g_screen, cols, lines);
  if (g_backend == BACKEND_TERMINAL) term_set_lines(g_screen.lines);
  if (g_screen.cols != was_cols || g_screen.lines != was_lines) g_resized = true;
}

// The terminal's window as it is now (the terminal draws again from here).
void take_window_size() {
  term_take_size_change();
  int cols = 0, rows = 0;
  term_window(cols, rows);
  take_size(cols, rows);
}

int lines_from_env() {
  const char* v = getenv("JEV_LINES");
  if (v == nullptr || *v == '\0') return SCREEN_DEFAULT_LINES;
  char* end;
  long n = strtol(v, &end, 10);
  return *end == '\0' ? clamp_lines(n) : SCREEN_DEFAULT_LINES;
}

[[noreturn]] void startup_error(const std::string& message) {
  write_fd(2, "jev: " + message + "\n");
  exit(2);
}

void load_script(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) startup_error(std::string("JEV_KEYS: cannot read ") + path);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, n);
  close(fd);
  std::string error;
  if (!keyscript_parse(text, g_keys, error)) startup_error(std::string("JEV_KEYS: ") + path + ": " + error);
}

// Restores the console for the end of the program, once.
void finish() {
  if (g_finished) return;
  g_finished = true;
  if (g_backend == BACKEND_TERMINAL && !g_line_mode) {
    term_leave();
    g_line_mode = true;
    text_converter c{};
    std::string text;
    for (char b : g_tail) text_convert(c, static_cast<uint8_t>(b), text);
    text_convert_flush(c, text);
    // Lines without their trailing blanks, and a line end to close with.
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
      size_t nl = text.find('\n', start);
      std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      line.erase(line.find_last_not_of(' ') + 1);
      out += line + "\n";
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    write_fd(1, out);
  } else if (g_backend == BACKEND_TERMINAL) {
    // Line mode to the end: the last line written still needs its end, or
    // the shell's prompt would follow on it.
    for (int fd = 1; fd <= 2; ++fd) {
      if (g_line_last[fd] == '\n') continue;
      std::string out;
      text_convert_flush(g_line_text[fd], out);
      write_fd(fd, out + "\n");
      g_line_last[fd] = '\n';
    }
  }
  con_snap();
}

void at_exit() { finish(); }

void register_exit_handler() {
  if (g_at_exit) return;
  g_at_exit = true;
  atexit(at_exit);
}

// JEV_KEY_TIMES=FILE, in a headless run only: the moment each key is asked
// for (CLOCK_MONOTONIC, in nanoseconds) is appended to FILE, one line a key,
// so that a benchmark can time what one key does, screen included, as the
// difference of two lines. A FILE that cannot be opened (or is a symbolic
// link) is left alone and nothing is written.
int g_key_times = -1;

void open_key_times() {
  const char* f = getenv("JEV_KEY_TIMES");
  if (f != nullptr && *f != '\0') g_key_times = open(f, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
}

void mark_key_time() {
  if (g_key_times < 0) return;
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  write_fd(g_key_times, std::to_string(static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec) + "\n");
}

void start() {
  if (g_backend != BACKEND_NONE) return;
  glyphs_open();
  if (const char* f = getenv("JEV_SCREEN")) g_screen_file = f;
  const char* keys = getenv("JEV_KEYS");
  if (keys != nullptr && *keys != '\0') {
    g_backend = BACKEND_HEADLESS;
    screen_init(g_screen, lines_from_env());
    load_script(keys);
    open_key_times();
  } else {
    g_backend = BACKEND_TERMINAL;
    g_terminal = term_open();
    screen_init(g_screen, clamp_lines(g_terminal ? term_rows() : SCREEN_DEFAULT_LINES));
    term_set_lines(g_screen.lines);
    if (g_terminal) take_window_size();
    g_resized = false;
  }
  signals_install(signal_hooks{term_emergency_restore, term_emergency_resume});
  register_exit_handler();
  con_route_stdio(true);
}

void enter_screen() {
  g_line_mode = false;
  for (text_converter& c : g_line_text) c = text_converter{};
  g_tail.clear();
  if (g_terminal) term_enter();
}

// True when the byte would be interpreted by the console; written as a
// glyph it is shown as a stand-in instead.
bool console_control(uint8_t byte) { return byte == 0x1B || byte == 0x0D || byte == 0x0A || byte == 0x08 || byte == 0x07; }

// True between the bytes of a character: after a lead byte that waits for
// its trail byte, inside an escape sequence, or right after a byte that
// replaced the lead byte of a double-byte character whose trail byte the
// next write replaces (blanks written over a line of marks): drawn then,
// the trail byte left alone would show as a stray half-width character.
bool inside_character() { return g_half || g_orphan || g_screen.esc_len != 0; }

// True when the cursor stands on a double-byte character on the screen.
bool on_pair() {
  const int c = g_screen.col, y = g_screen.line;
  return c + 1 < g_screen.cols && sjis_lead(g_screen.cell[y][c]) && sjis_trail(g_screen.cell[y][c + 1]);
}

// Draws what changed while the program writes without reading keys, once
// the drawing interval has passed, and only at a character boundary, so
// the terminal is never sent half a double-byte character.
void timed_draw() {
  if (!g_terminal || inside_character()) return;
  long now = now_ms();
  if (now - g_drawn_ms < DRAW_INTERVAL_MS) return;
  term_update(g_screen);
  if (term_size_changed()) {
    take_window_size();
    term_update(g_screen);
  }
  g_drawn_ms = now;
}

// Notes a clear or placement (the screen is in use from then on) or keeps
// the byte as text written after the last one. A glyph byte is one written
// with con_write_glyph.
void after_write(unsigned long placements_before, uint8_t byte, int fd, bool glyph, bool over_pair) {
  bool placed = g_screen.placements != placements_before;
  const bool was_half = g_half;
  g_half = placed ? false : was_half ? false : sjis_lead(byte);
  g_orphan = !placed && !was_half && !g_half && over_pair;
  if (g_backend != BACKEND_TERMINAL) return;
  uint8_t text = glyph && console_control(byte) ? '?' : byte;
  if (g_line_mode) {
    if (placed && !g_finished) {
      enter_screen();
    } else if (!placed) {
      int to = fd == 2 ? 2 : 1;
      std::string out;
      text_convert(g_line_text[to], text, out);
      if (!out.empty()) {
        write_fd(to, out);
        g_line_last[to] = out.back();
      }
    }
    return;
  }
  if (placed) {
    g_tail.clear();
  } else if (g_tail.size() < TAIL_LIMIT) {
    g_tail += static_cast<char>(text);
  }
  timed_draw();
}

[[noreturn]] void keys_ran_out() {
  if (g_exiting) con_abort(3);
  con_exit(3);
}

uint32_t g_script_no_sjis = 0;  // the code point of the last NO_SJIS key of the script

// The next key of the script into k; false when a size step came first
// (the screen has taken it, no key given).
bool script_key(key_event& k) {
  while (g_next_key < g_keys.size()) {
    const script_item& item = g_keys[g_next_key++];
    g_script_no_sjis = item.no_sjis;
    if (item.idle) {
      while (g_idle_work != nullptr && g_idle_work()) {
      }
      mark_key_time();
      continue;
    }
    if (item.size_cols > 0) {
      take_size(item.size_cols, item.size_lines);
      return false;
    }
    if (!item.snap) {
      k = item.key;
      return true;
    }
    con_snap();
  }
  k = key_event{};
  if (g_keys_out != nullptr && g_keys_out(k)) return true;
  keys_ran_out();
}

}  // namespace

void con_write(uint8_t byte) { con_write_stream(byte, 1); }

void con_write_stream(uint8_t byte, int fd) {
  start();
  unsigned long before = g_screen.placements;
  const bool over_pair = on_pair();
  screen_write(g_screen, byte);
  after_write(before, byte, fd, false, over_pair);
}

void con_write_glyph(uint8_t byte) {
  start();
  unsigned long before = g_screen.placements;
  const bool over_pair = on_pair();
  screen_put(g_screen, byte);
  after_write(before, byte, 1, true, over_pair);
}

void con_goto(int col, int line) {
  start();
  unsigned long before = g_screen.placements;
  screen_goto(g_screen, col, line);
  if (g_screen.placements != before) g_half = g_orphan = false;
  if (g_screen.placements == before || g_backend != BACKEND_TERMINAL) return;
  if (g_line_mode && !g_finished) enter_screen();
  g_tail.clear();
}

void con_set_shape(uint16_t shape) {
  start();
  g_screen.shape = shape;
}

uint16_t con_start_shape() { return CURSOR_START; }

void con_scroll_up(int top, int bottom, int left, int right) {
  start();
  screen_scroll_up(g_screen, top, bottom, left, right);
}

void con_scroll_down(int top, int bottom, int left, int right) {
  start();
  screen_scroll_down(g_screen, top, bottom, left, right);
}

int con_lines() {
  start();
  return g_screen.lines;
}

namespace {

// Line 1 and the cursor while a note of the keyboard's covers them.
struct covered_line {
  uint8_t cell[SCREEN_COLUMNS];
  uint8_t rev[SCREEN_COLUMNS];
  int col, line;
  bool reverse;
};

// A typed character without a Shift-JIS form: a bell and
// "Shift-JISにない文字です (U+XXXX)" on line 1, which stays until the next key.
void tell_no_sjis(uint32_t cp, covered_line& was) {
  std::memcpy(was.cell, g_screen.cell[0], sizeof was.cell);
  std::memcpy(was.rev, g_screen.rev[0], sizeof was.rev);
  was.col = g_screen.col;
  was.line = g_screen.line;
  was.reverse = g_screen.reverse;
  char note[SCREEN_COLUMNS + 1];
  const int n = std::snprintf(note, sizeof note, CHARACTER_NOT_IN_SHIFT_JIS, static_cast<unsigned>(cp));
  std::memset(g_screen.cell[0], ' ', sizeof was.cell);
  std::memset(g_screen.rev[0], 0, sizeof was.rev);
  std::memcpy(g_screen.cell[0], note, static_cast<size_t>(n));
  screen_write(g_screen, 0x07);
}

void uncover(const covered_line& was) {
  std::memcpy(g_screen.cell[0], was.cell, sizeof was.cell);
  std::memcpy(g_screen.rev[0], was.rev, sizeof was.rev);
  g_screen.col = was.col;
  g_screen.line = was.line;
  g_screen.reverse = was.reverse;
}

}  // namespace

// A key without a Shift-JIS form never reaches the program: it is told on
// line 1 until the next key, which puts line 1 back as it was.
namespace {

key_event read_key_taking(bool resize_ends) {
  start();
  covered_line was{};
  bool covered = false;
  bool asked = false;  // the key's time is marked (JEV_KEY_TIMES)
  for (;;) {
    if (int sig = signals_pending()) con_exit(128 + sig);
    if (resize_ends && g_resized) {
      g_resized = false;
      if (covered) uncover(was);
      key_event resize{};
      resize.key = SCAN_RESIZE;
      resize.second = EXTENDED;
      return resize;
    }
    key_event k{};
    uint32_t no_sjis = 0;
    if (g_backend == BACKEND_HEADLESS) {
      // A size step gives no key: the same request goes on, marked once.
      if (!asked) mark_key_time();
      asked = true;
      if (!script_key(k)) continue;
      no_sjis = g_script_no_sjis;
    } else {
      int r = g_terminal ? term_read_key(g_screen, k) : 0;
      g_drawn_ms = now_ms();
      if (r < 0) con_exit(128 + signals_pending());
      if (r == 0) keys_ran_out();
      if (r == 2) {
        take_window_size();
        continue;
      }
      no_sjis = term_no_sjis_char();
    }
    if (covered) uncover(was);
    covered = k.key == 0 && k.second == NO_SJIS;
    if (!covered) {
      g_shift = k.shift;
      return k;
    }
    tell_no_sjis(no_sjis, was);
  }
}

}  // namespace

void con_set_idle_work(bool (*piece)()) {
  g_idle_work = piece;
  term_set_idle_work(piece);
}

key_event con_read_key() { return read_key_taking(false); }

key_event con_read_key_or_resize() { return read_key_taking(true); }

uint8_t con_shift_state() { return g_shift; }

void con_poll_signal() {
  if (int sig = signals_pending()) con_exit(128 + sig);
}

const text_screen& con_screen() {
  start();
  return g_screen;
}

void con_snap() {
  if (g_screen_file.empty()) return;
  int fd = open(g_screen_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  write_fd(fd, screen_dump(g_screen, ++g_dumps));
  close(fd);
}

void con_suspend() {
  start();
  if (g_backend == BACKEND_TERMINAL && !g_line_mode) term_leave();
}

void con_resume() {
  start();
  if (g_backend == BACKEND_TERMINAL && !g_line_mode && g_terminal) term_enter();
}

void con_exit(int status) {
  if (g_exiting) con_abort(status);
  g_exiting = true;
  exit(status);
}

void con_abort(int status) {
  finish();
  _exit(status);
}

void con_headless(int lines) {
  g_backend = BACKEND_HEADLESS;
  screen_init(g_screen, lines);
  g_keys.clear();
  g_next_key = 0;
  g_keys_out = nullptr;
  g_screen_file.clear();
  g_dumps = 0;
  g_shift = 0;
  g_finished = false;
  g_exiting = false;
  register_exit_handler();
}

void con_keys_add(const std::vector<script_item>& items) {
  start();
  g_keys.insert(g_keys.end(), items.begin(), items.end());
}

size_t con_keys_left() {
  size_t left = 0;
  for (size_t i = g_next_key; i < g_keys.size(); ++i) left += g_keys[i].snap ? 0 : 1;
  return left;
}

void con_set_screen_file(const std::string& path) { g_screen_file = path; }

void con_set_keys_out(con_keys_out_hook hook) { g_keys_out = hook; }
