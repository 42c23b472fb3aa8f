// Preloaded into the emulated armel JVM (LD_PRELOAD inside qemu-arm): pins
// the wall clock that the library reads to the second in TOLVK_PINNED_SECOND.
//
// The library is built with a 64-bit time_t, so it calls the C library's
// 64-bit entry points __time64 and __clock_gettime64.  Debian's libfaketime
// for armel replaces only the 32-bit time and clock_gettime, which the
// library never calls, so it cannot pin the library's clock on this target.
// Compiled with _TIME_BITS=64, the definitions below carry the headers'
// redirection and replace exactly the 64-bit entry points; the JVM, built
// with a 32-bit time_t, keeps its own clock.  Only the real-time clock is
// pinned; without TOLVK_PINNED_SECOND every call goes to the C library.
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>

namespace {

bool pinnedSecond(time_t* second) {
    static const char* const text = getenv("TOLVK_PINNED_SECOND");
    if (text == nullptr || *text == '\0') return false;
    *second = static_cast<time_t>(strtoll(text, nullptr, 10));
    return true;
}

using ClockGettime = int (*)(clockid_t, struct timespec*);

int realClockGettime(clockid_t clock, struct timespec* result) {
    static const auto real = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "__clock_gettime64"));
    return real(clock, result);
}

}  // namespace

extern "C" int clock_gettime(clockid_t clock, struct timespec* result) noexcept {
    time_t second;
    if ((clock != CLOCK_REALTIME && clock != CLOCK_REALTIME_COARSE) || !pinnedSecond(&second))
        return realClockGettime(clock, result);
    result->tv_sec = second;
    result->tv_nsec = 0;
    return 0;
}

extern "C" time_t time(time_t* result) noexcept {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (result) *result = now.tv_sec;
    return now.tv_sec;
}
