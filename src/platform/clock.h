// The clock: the host's local time, replaceable for tests.
#pragma once

#include <ctime>

// The current calendar time; a test clock when one is set.
time_t clock_now();
// Sets a fixed time for tests (0: the real clock again).
void clock_set_for_test(time_t t);
