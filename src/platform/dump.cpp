// Screen dumps in the text form of dump.h.
#include "platform/dump.h"

#include "platform/glyphs.h"

// Each pass consumes one plain cell or one whole reverse run, so x always advances.
std::string screen_rev_runs(const text_screen& s, int y) {
  std::string runs;
  for (int x = 0; x < s.cols;) {
    if (!s.rev[y][x]) {
      ++x;
      continue;
    }
    int start = x;
    while (x < s.cols && s.rev[y][x]) ++x;
    if (!runs.empty()) runs += ',';
    // start is 0-based and x stands one past the run, which equals its last 1-based column:
    // reverse cells 2 to 4 leave start 2 and x 5, giving "3-5".
    runs += std::to_string(start + 1) + "-" + std::to_string(x);
  }
  return runs;
}

std::string screen_dump(const text_screen& s, unsigned long number) {
  std::string d = "--- screen " + std::to_string(number) + " cursor " + std::to_string(s.col + 1) + "," +
                  std::to_string(s.line + 1) + " " + cursor_shape_name(s.shape) + " ---\n";
  for (int y = 0; y < s.lines; ++y) d += screen_line_text(s, y) + "\n";
  for (int y = 0; y < s.lines; ++y) {
    std::string runs = screen_rev_runs(s, y);
    if (!runs.empty()) d += "rev " + std::to_string(y + 1) + ": " + runs + "\n";
  }
  d += "---\n";
  return d;
}
