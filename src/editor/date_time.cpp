// The editor's date and time texts in local time. The date and its day of
// the week come from one reading of the clock, so around midnight they cannot
// belong to different days; the day's character is found by looking up the
// day name that asctime writes among the seven.
#include "editor/date_time.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/clock.h"

namespace {
const char WEEKDAYS[] = "日月火水木金土";
const char NAMES[] = "SunMonTueWedThuFriSat";
}  // namespace

void date_text(char* out) {
  time_t now = clock_now();
  struct tm t;
  localtime_r(&now, &t);
  char text13[32];
  std::snprintf(text13, sizeof text13, "%02d-%02d-%02d(  ) ", t.tm_year % 100, t.tm_mon + 1, t.tm_mday);
  std::memcpy(out, text13, 13);
  out[13] = 0;
  // The day's name as the standard calendar text writes it, looked up among
  // the seven.
  char text[32];
  asctime_r(&t, text);
  int index = 0;
  for (int i = 0; i < 7; ++i)
    if (std::strncmp(NAMES + 3 * i, text, 3) == 0) index = i;
  out[9] = WEEKDAYS[2 * index];
  out[10] = WEEKDAYS[2 * index + 1];
}

void time_text(char* out) {
  time_t now = clock_now();
  struct tm t;
  localtime_r(&now, &t);
  char text8[32];
  std::snprintf(text8, sizeof text8, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  std::memcpy(out, text8, 9);
}
