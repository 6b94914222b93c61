// The terminal back end (see terminal.h).
#include "platform/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/render.h"
#include "platform/signals.h"
#include "platform/terminfo.h"
#include "texts/texts.h"

namespace {

int g_in = -1, g_out = -1;
termios g_saved;
bool g_have_saved = false;
volatile sig_atomic_t g_screen = 0;
int g_rows = SCREEN_DEFAULT_LINES;
int g_lines = SCREEN_DEFAULT_LINES;  // the screen's line count
bool g_size_changed = false;         // the window's size changed; the console has not taken it yet
int g_now_rows = SCREEN_DEFAULT_LINES, g_now_cols = SCREEN_COLUMNS;  // the window as it is now
bool g_small_shown = false;  // the too-small message is on the terminal
termios g_raw;               // screen mode, for the signal handlers
volatile sig_atomic_t g_redraw = 0;    // draw everything at the next update
volatile sig_atomic_t g_stopped = 0;   // the screen was left for a stop
volatile sig_atomic_t g_key_read = 0;  // a key read outside screen mode has raw input set
termios g_key_raw;                     // the input mode of that read
int g_delay_ms = 25;
int g_idle_ms = -1;
void (*g_idle_hook)() = nullptr;
bool (*g_idle_work)() = nullptr;
constexpr int HOLD_RECHECK_MS = 500;
constexpr uint8_t CTRL_Z = 0x1A;
term_caps g_caps;
term_shown g_shown;
key_decoder g_keys;
std::string g_enter, g_leave;
// The leave and enter sequences again, in static storage for the signal
// handlers.
char g_emergency[512];
size_t g_emergency_len = 0;
char g_reenter[256];
size_t g_reenter_len = 0;

void write_all(const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(g_out, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string terminfo_cup(int line, int col) { return terminfo_param("cup", line, col); }

std::string cap_or(const char* name, const char* fallback) {
  std::string s = terminfo_string(name);
  return s.empty() ? std::string(fallback) : s;
}

// The locale whose charset the terminal speaks; C and POSIX mean UTF-8.
locale_t terminal_locale(std::string& charset) {
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (loc != static_cast<locale_t>(0)) {
    charset = nl_langinfo_l(CODESET, loc);
    if (charset != "ANSI_X3.4-1968") return loc;
    freelocale(loc);
  }
  charset = "UTF-8";
  loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc != static_cast<locale_t>(0) ? loc : LC_GLOBAL_LOCALE;
}

// Bracketed paste, switched on with the screen: the entry's BE and BD, or
// xterm's mode 2004 for the terminals that have it without saying so
// (xterm-likes, tmux, screen). Others get neither.
void paste_modes(bool loaded, std::string& on, std::string& off) {
  if (loaded) {
    on = terminfo_string("BE");
    off = terminfo_string("BD");
    if (!on.empty() && !off.empty()) return;
  }
  on.clear();
  off.clear();
  const char* term = getenv("TERM");
  if (term == nullptr) return;
  for (const char* name : {"xterm", "tmux", "screen", "rxvt", "alacritty", "foot", "kitty", "wezterm", "st-", "vte"}) {
    if (strncmp(term, name, strlen(name)) == 0) {
      on = "\x1b[?2004h";
      off = "\x1b[?2004l";
      return;
    }
  }
}

void load_caps(const std::string& charset, locale_t widths) {
  bool utf8 = strcasecmp(charset.c_str(), "UTF-8") == 0;
  g_caps = term_ansi_caps(widths);
  g_caps.rows = g_rows;
  g_caps.cols = g_now_cols;
  g_caps.charset = utf8 ? reinterpret_cast<iconv_t>(-1) : iconv_open(charset.c_str(), "UTF-32LE");
  bool loaded = terminfo_setup(g_out);
  if (loaded) {
    if (!terminfo_param("cup", 0, 0).empty()) g_caps.cup = terminfo_cup;
    g_caps.clear = cap_or("clear", g_caps.clear.c_str());
    g_caps.rev = cap_or("rev", "\x1b[7m");
    g_caps.sgr0 = cap_or("sgr0", "\x1b[0m");
    g_caps.hide = cap_or("civis", "");
    g_caps.show = cap_or("cnorm", "");
    g_caps.block = terminfo_param("Ss", 2);
    g_caps.normal = terminfo_string("Se");
    g_caps.bell = cap_or("bel", "\a");
    g_caps.eat_newline = terminfo_flag("xenl");
  }
  std::string paste_on, paste_off;
  paste_modes(loaded, paste_on, paste_off);
  g_enter = terminfo_string("smcup") + terminfo_string("smkx") + paste_on;
  g_leave = g_caps.sgr0 + g_caps.normal + g_caps.show + paste_off + terminfo_string("rmkx") + terminfo_string("rmcup");
  // Without an alternate screen the program's screen would stay and the
  // shell write over it: it is cleared on the way out.
  if (terminfo_string("smcup").empty()) g_leave += g_caps.clear;
  g_emergency_len = g_leave.size() < sizeof g_emergency ? g_leave.size() : 0;
  memcpy(g_emergency, g_leave.data(), g_emergency_len);
  g_reenter_len = g_enter.size() < sizeof g_reenter ? g_enter.size() : 0;
  memcpy(g_reenter, g_enter.data(), g_reenter_len);
  key_decoder_init(g_keys, utf8 ? nullptr : charset.c_str());
  if (loaded) key_decoder_add_terminfo(g_keys);
}

termios raw_mode(bool output_too) {
  termios t = g_saved;
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  if (output_too) t.c_oflag &= ~OPOST;
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

// Reads the window's size now.
void read_size() {
  winsize ws{};
  if (ioctl(g_out, TIOCGWINSZ, &ws) != 0) return;
  if (ws.ws_row > 0) g_now_rows = ws.ws_row;
  if (ws.ws_col > 0) g_now_cols = ws.ws_col;
  g_caps.rows = g_now_rows;
  g_caps.cols = g_now_cols;
}

bool too_small() { return g_now_cols < SCREEN_COLUMNS || g_now_rows < SCREEN_MIN_LINES || g_now_rows < g_lines; }

// One line on a cleared terminal saying how big the window must be: the
// least size the screen follows the window down to.
void show_too_small() {
  char text[128];
  int n = snprintf(text, sizeof text, WINDOW_TOO_SMALL, SCREEN_COLUMNS,
                   SCREEN_MIN_LINES, g_now_cols, g_now_rows);
  if (n > g_now_cols) n = g_now_cols;
  if (n < 0) n = 0;
  write_all(g_caps.sgr0 + g_caps.clear + std::string(text, static_cast<size_t>(n)) + g_caps.hide);
  g_small_shown = true;
  g_shown.valid = false;
  g_shown.shape = -1;
}

void draw(const text_screen& s) {
  if (signals_take_resize()) {
    read_size();
    g_shown.valid = false;  // the terminal may have moved or cut what it showed
    g_small_shown = false;
    g_size_changed = true;
  }
  if (g_size_changed) return;  // drawn once the console has taken the size
  if (g_redraw) {
    g_redraw = 0;
    g_shown.valid = false;
    g_shown.shape = -1;
    g_small_shown = false;
  }
  if (too_small()) {
    if (!g_small_shown) show_too_small();
    return;
  }
  g_small_shown = false;
  std::string out;
  term_render(s, g_shown, g_caps, out);
  write_all(out);
}

}  // namespace

bool term_open() {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    g_in = g_out = fd;
  } else if (isatty(0) && isatty(1)) {
    g_in = 0;
    g_out = 1;
  } else {
    return false;
  }
  g_have_saved = tcgetattr(g_in, &g_saved) == 0;
  read_size();
  g_rows = g_now_rows;
  if (const char* d = getenv("ESCDELAY")) {
    int ms = atoi(d);
    if (ms > 0 && ms <= 10000) g_delay_ms = ms;
  }
  std::string charset;
  locale_t widths = terminal_locale(charset);
  load_caps(charset, widths);
  return true;
}

int term_rows() { return g_rows; }

void term_set_lines(int lines) { g_lines = lines; }

void term_window(int& cols, int& rows) {
  cols = g_now_cols;
  rows = g_now_rows;
}

bool term_size_changed() { return g_size_changed; }

bool term_take_size_change() {
  const bool changed = g_size_changed;
  g_size_changed = false;
  return changed;
}

void term_enter() {
  if (g_screen || g_out < 0) return;
  if (g_have_saved) {
    g_raw = raw_mode(true);
    tcsetattr(g_in, TCSADRAIN, &g_raw);
  }
  write_all(g_enter);
  g_shown.valid = false;
  g_shown.shape = -1;
  g_small_shown = false;
  g_screen = 1;
}

void term_leave() {
  if (!g_screen) return;
  write_all(g_leave);
  if (g_have_saved) tcsetattr(g_in, TCSADRAIN, &g_saved);
  g_screen = 0;
}

void term_update(const text_screen& s) {
  if (g_screen) draw(s);
}

void term_emergency_restore() {
  if (!g_screen) {
    // A key read outside screen mode: its raw input goes back too.
    if (g_key_read && g_have_saved) tcsetattr(g_in, TCSANOW, &g_saved);
    return;
  }
  ssize_t r = write(g_out, g_emergency, g_emergency_len);
  (void)r;
  if (g_have_saved) tcsetattr(g_in, TCSANOW, &g_saved);
  g_screen = 0;
  g_stopped = 1;  // a stop comes back to the screen (an end does not come back)
}

void term_emergency_resume() {
  if (g_stopped) {
    g_stopped = 0;
    if (g_have_saved) tcsetattr(g_in, TCSANOW, &g_raw);
    ssize_t r = write(g_out, g_reenter, g_reenter_len);
    (void)r;
    g_screen = 1;
  } else if (g_screen && g_have_saved) {
    // Stopped without a word (SIGSTOP): the shell may have set its own
    // modes meanwhile.
    tcsetattr(g_in, TCSANOW, &g_raw);
  } else if (g_key_read && g_have_saved) {
    tcsetattr(g_in, TCSANOW, &g_key_raw);
  }
  if (g_screen) g_redraw = 1;
}

uint32_t term_no_sjis_char() { return g_keys.no_sjis_last; }

void term_set_idle(int ms, void (*hook)()) {
  g_idle_ms = ms;
  g_idle_hook = hook;
}

void term_set_idle_work(bool (*piece)()) { g_idle_work = piece; }

int term_read_key(const text_screen& s, key_event& out) {
  if (g_in < 0) return 0;
  if (g_screen) draw(s);
  if (g_size_changed) return 2;
  bool temporary = !g_screen && g_have_saved;
  if (temporary) {
    g_key_raw = raw_mode(false);
    tcsetattr(g_in, TCSADRAIN, &g_key_raw);
    g_key_read = 1;
  }
  int result = 1;
  bool idle_due = g_idle_hook != nullptr;
  bool work_due = g_idle_work != nullptr;  // until the work says it is done
  for (;;) {
    // While the window is too small to show the screen, keys wait in the
    // terminal until it is big enough again.
    const bool hold = g_screen && too_small();
    if (!hold && key_decoder_next(g_keys, out)) {
      if (out.key != CTRL_Z || out.second != 0 || !g_screen || !signals_can_stop()) break;
      signals_stop();  // Ctrl+Z: a job-control suspend, not a key of the program
      if (g_screen) draw(s);
      continue;
    }
    if (signals_pending() != 0) {
      result = -1;
      break;
    }
    // A negative descriptor is left out by poll: held keys are not read.
    pollfd fds[2] = {{hold ? -1 : g_in, POLLIN, 0}, {signals_wake_fd(), POLLIN, 0}};
    const bool decoding = key_decoder_waiting(g_keys);
    const bool working = work_due && !hold && !decoding;
    const int timeout = working ? 0 : hold ? HOLD_RECHECK_MS : decoding ? g_delay_ms : idle_due ? g_idle_ms : -1;
    int r = poll(fds, 2, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      result = 0;
      break;
    }
    if (r == 0) {
      if (working) {
        // No key waits: one piece of the work, then the input again.
        work_due = g_idle_work != nullptr && g_idle_work();
        if (g_screen) draw(s);
      } else if (hold) {
        const int cols = g_now_cols, rows = g_now_rows;
        read_size();  // in case a size change came without its signal
        if (cols != g_now_cols || rows != g_now_rows) {
          g_size_changed = true;
          result = 2;
          break;
        }
        draw(s);
      } else if (!decoding && idle_due) {
        idle_due = false;
        g_idle_hook();
      } else {
        key_decoder_timeout(g_keys);
      }
      continue;
    }
    if (fds[1].revents & POLLIN) {
      signals_drain();
      if (g_screen) draw(s);
      if (g_size_changed) {
        result = 2;
        break;
      }
      continue;
    }
    unsigned char buf[64];
    ssize_t n = read(g_in, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      result = 0;
      break;
    }
    for (ssize_t i = 0; i < n; ++i) key_decoder_feed(g_keys, buf[i]);
  }
  if (temporary) {
    g_key_read = 0;
    tcsetattr(g_in, TCSADRAIN, &g_saved);
  }
  return result;
}
