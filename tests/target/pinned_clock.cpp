// On a 32-bit glibc built with _TIME_BITS=64 the headers redirect `time` and
// `clock_gettime` to the 64-bit entry points `__time64` and
// `__clock_gettime64`; the definitions below carry the same redirection, so
// the one source replaces whichever variant the library calls on each
// platform.
#include "pinned_clock.h"

#include <dlfcn.h>
#include <time.h>

namespace {

// Constant-initialised: the library reads the clock from its static
// initialisers, before any dynamic initialiser of this executable has run.
// 29 February 2040, 12:00:00 UTC until a test pins something else.
int64_t pinnedSeconds = 2214129600;
long pinnedNanoseconds = 0;

#ifdef __USE_TIME_BITS64
constexpr const char* realClockGettimeName = "__clock_gettime64";
#else
constexpr const char* realClockGettimeName = "clock_gettime";
#endif

using ClockGettime = int (*)(clockid_t, struct timespec*);

int realClockGettime(clockid_t clock, struct timespec* result) {
    static const auto real =
        reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, realClockGettimeName));
    return real(clock, result);
}

}  // namespace

void pinned_clock::pin(int64_t seconds, int milliseconds) {
    pinnedSeconds = seconds;
    pinnedNanoseconds = milliseconds * 1000000L;
}

extern "C" time_t time(time_t* result) noexcept {
    const time_t now = static_cast<time_t>(pinnedSeconds);
    if (result) *result = now;
    return now;
}

extern "C" int clock_gettime(clockid_t clock, struct timespec* result) noexcept {
    if (clock != CLOCK_REALTIME && clock != CLOCK_REALTIME_COARSE)
        return realClockGettime(clock, result);
    result->tv_sec = static_cast<time_t>(pinnedSeconds);
    result->tv_nsec = pinnedNanoseconds;
    return 0;
}
