#include "platform/clock.h"

namespace {
time_t g_fixed = 0;
}

time_t clock_now() { return g_fixed != 0 ? g_fixed : std::time(nullptr); }

void clock_set_for_test(time_t t) { g_fixed = t; }
