// The clock the program reads for its date and time texts: time() of the
// host, or a fixed time a test has set, so that date texts can be checked.
#include "platform/clock.h"

namespace {
time_t g_fixed = 0;
}

time_t clock_now() { return g_fixed != 0 ? g_fixed : std::time(nullptr); }

void clock_set_for_test(time_t t) { g_fixed = t; }
