// Date and time texts from an injected clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "editor/date_time.h"
#include "platform/clock.h"
#include "support/session.h"

namespace {

// Sets the clock to fixed local times and compares the date and time texts made from it, the
// weekday in Shift-JIS.
time_t local(int y, int mo, int d, int h, int mi, int s) {
  struct tm t {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  // Lets mktime settle daylight time itself, so the hour asked for is the hour read back.
  t.tm_isdst = -1;
  return mktime(&t);
}

TEST(EditorDateTime, TextsFromTheClock) {
  struct {
    int y, mo, d, h, mi, s;
    std::u8string date;
    const char* time;
  } cases[] = {
      {2000, 1, 1, 9, 5, 9, u8"00-01-01(土) ", "09:05:09"},
      {1993, 3, 14, 23, 59, 59, u8"93-03-14(日) ", "23:59:59"},
      {2026, 12, 21, 0, 0, 0, u8"26-12-21(月) ", "00:00:00"},
  };
  for (const auto& c : cases) {
    clock_set_for_test(local(c.y, c.mo, c.d, c.h, c.mi, c.s));
    char date[14], time[9];
    std::memset(date, 'x', sizeof date);
    date_text(date);
    time_text(time);
    EXPECT_EQ(std::string(date), sjis(c.date));
    // Eight date characters, two parentheses, a two-byte weekday and a space make 13, which with
    // the terminator fills date[14].
    EXPECT_EQ(std::strlen(date), 13u);
    EXPECT_STREQ(time, c.time);
  }
  clock_set_for_test(0);
}

}  // namespace
