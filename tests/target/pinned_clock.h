// A wall clock for the test executables of this directory: the C library's
// clock functions are replaced inside the executable, so the library under
// test (which resolves them at load time like any other C library symbol)
// reads whatever instant the test pins.  Only the real-time clock is pinned;
// the other clocks keep running.
#ifndef TOLVK_TESTS_PINNED_CLOCK_H
#define TOLVK_TESTS_PINNED_CLOCK_H

#include <cstdint>

namespace pinned_clock {

// Seconds since the epoch, 64 bits on every platform.
void pin(int64_t seconds, int milliseconds = 0);

}  // namespace pinned_clock

#endif
