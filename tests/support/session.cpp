// The headless console session of UI tests (see session.h).
#include "support/session.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/dialogs.h"
#include "platform/console_host.h"
#include "platform/dump.h"
#include "platform/glyphs.h"
#include "platform/keyscript.h"

namespace {

int g_keys_out_count = 0;

bool keys_ran_out(key_event& key) {
  // Calls 1 to 100 are answered with ESC and the 101st gets false. Only the first reports a
  // failure, so one shortage of keys gives one report.
  if (++g_keys_out_count > 100) return false;
  if (g_keys_out_count == 1) {
    std::string screen;
    const text_screen& s = con_screen();
    for (int y = 0; y < s.lines; ++y) screen += screen_line_text(s, y) + "\n";
    ADD_FAILURE() << "the keys ran out; the screen:\n" << screen;
  }
  key = key_event{KEY_ESC, 0, 0};
  return true;
}

// GoogleTest's printer, with stdout and stderr given back to it while it
// prints, so its reports never land on a session's screen.
class unrouted_printer : public testing::TestEventListener {
 public:
  explicit unrouted_printer(testing::TestEventListener* inner) : inner_(inner) {}
  ~unrouted_printer() override { delete inner_; }

// The routing comes back only if it was on before the event, so events outside a session leave
// stdout and stderr alone.
#define JEV_FORWARD(method, type)                  \
  void method(const type& x) override {            \
    bool routed = con_stdio_routed();              \
    if (routed) con_route_stdio(false);            \
    inner_->method(x);                             \
    if (routed) con_route_stdio(true);             \
  }
  JEV_FORWARD(OnTestProgramStart, testing::UnitTest)
  JEV_FORWARD(OnEnvironmentsSetUpStart, testing::UnitTest)
  JEV_FORWARD(OnEnvironmentsSetUpEnd, testing::UnitTest)
  JEV_FORWARD(OnTestSuiteStart, testing::TestSuite)
  JEV_FORWARD(OnTestStart, testing::TestInfo)
  JEV_FORWARD(OnTestPartResult, testing::TestPartResult)
  JEV_FORWARD(OnTestEnd, testing::TestInfo)
  JEV_FORWARD(OnTestSuiteEnd, testing::TestSuite)
  JEV_FORWARD(OnEnvironmentsTearDownStart, testing::UnitTest)
  JEV_FORWARD(OnEnvironmentsTearDownEnd, testing::UnitTest)
  JEV_FORWARD(OnTestProgramEnd, testing::UnitTest)
#undef JEV_FORWARD
  void OnTestIterationStart(const testing::UnitTest& u, int i) override { inner_->OnTestIterationStart(u, i); }
  void OnTestIterationEnd(const testing::UnitTest& u, int i) override { inner_->OnTestIterationEnd(u, i); }

 private:
  testing::TestEventListener* inner_;
};

// Done once per process, because the listeners outlast each session. Release hands the printer
// over to the caller, the wrapper then owns and deletes it, and Append makes the listener list the
// wrapper's owner.
void wrap_printer() {
  static bool done = false;
  if (done) return;
  done = true;
  testing::TestEventListeners& l = testing::UnitTest::GetInstance()->listeners();
  if (testing::TestEventListener* p = l.default_result_printer()) {
    l.Release(p);
    l.Append(new unrouted_printer(p));
  }
}

}  // namespace

// Routing goes off first and on last, so the screen, its file and the key hook are all in place
// before any output is sent to them. Resetting the counter gives each session its own hundred ESCs
// and its own failure report.
session::session(int lines) {
  wrap_printer();
  con_route_stdio(false);
  con_headless(lines);
  con_set_screen_file(screen_file());
  con_set_keys_out(keys_ran_out);
  g_keys_out_count = 0;
  list_rows = static_cast<int16_t>(con_lines() - 2);
  last_prompt_width = 0;
  con_route_stdio(true);
}

// The members are destroyed after this body, so the console lets go of the screen file while its
// folder still exists.
session::~session() {
  con_route_stdio(false);
  con_set_keys_out(nullptr);
  con_set_screen_file("");
}

void session::keys(std::u8string_view script) {
  keys(std::string_view(reinterpret_cast<const char*>(script.data()), script.size()));
}

void session::keys(std::string_view script_utf8) {
  std::vector<script_item> items;
  std::string error;
  // A script that does not parse adds no keys at all, not even those before the error.
  if (!keyscript_parse(script_utf8, items, error)) {
    ADD_FAILURE() << "bad key script: " << error;
    return;
  }
  con_keys_add(items);
}

size_t session::keys_left() const { return con_keys_left(); }

std::string session::line(int n) const {
  const text_screen& s = con_screen();
  // A line off the screen reads as empty, so a wrong number fails a comparison instead of indexing
  // outside the cells.
  if (n < 1 || n > s.lines) return std::string();
  return screen_line_text(s, n - 1);
}

std::string session::text() const {
  std::string t;
  for (int n = 1; n <= con_screen().lines; ++n) t += line(n) + "\n";
  return t;
}

bool session::shows(std::u8string_view t) const {
  // Each line is searched by itself, so text that wraps onto the next line is not found.
  std::string want = U8(t);
  for (int n = 1; n <= con_screen().lines; ++n)
    if (line(n).find(want) != std::string::npos) return true;
  return false;
}

std::string session::rev(int n) const {
  const text_screen& s = con_screen();
  if (n < 1 || n > s.lines) return std::string();
  return screen_rev_runs(s, n - 1);
}

// Unlike line and rev, this has no range check: both numbers must be at least 1 and lie on the
// screen.
uint8_t session::cell(int col, int line) const { return con_screen().cell[line - 1][col - 1]; }

// The console counts columns from 0 and tests count from 1, so the home position reads as 1.
int session::cursor_col() const { return con_screen().col + 1; }

int session::cursor_line() const { return con_screen().line + 1; }

std::string session::shape() const { return cursor_shape_name(con_screen().shape); }

std::string session::dump() const { return screen_dump(con_screen(), 0); }

std::vector<std::string> session::snaps() const {
  std::string all = read_host_file(screen_file());
  std::vector<std::string> dumps;
  const std::string head = "--- screen ";
  for (size_t at = all.find(head); at != std::string::npos;) {
    // The search starts past the current heading, or it would find the same one again. Each dump
    // runs up to the next heading and the last one to the end of the file; with no heading the
    // list is empty.
    size_t next = all.find(head, at + head.size());
    dumps.push_back(all.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return dumps;
}
