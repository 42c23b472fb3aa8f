#include "SystemClock.h"

#include <sys/time.h>
#include <time.h>

#if __TIMESIZE != 64
#include <dlfcn.h>
#endif

namespace system_clock {

namespace {

// (time_t)-1 is the clock's report of an error.
int64_t checkedReading(int64_t seconds) {
    if (seconds == -1) {
        throw DateUnavailable("the C library's clock cannot give the date: reading it failed");
    }
    return seconds;
}

}  // namespace

#if __TIMESIZE == 64

// time_t has 64 bits in every C library of this platform.

int64_t now() { return time(nullptr); }

int64_t nowAsDate() { return checkedReading(now()); }

Reading read() {
    struct timespec clock;
    clock_gettime(CLOCK_REALTIME, &clock);
    return {clock.tv_sec, clock.tv_nsec};
}

bool localTime(int64_t seconds, struct tm& fields) {
    const time_t value = seconds;
    return localtime_r(&value, &fields) != nullptr;
}

int64_t makeTime(struct tm& fields) { return mktime(&fields); }

#else

// A 32-bit platform: glibc's functions with a 64-bit time_t (__time64 and
// its kin) arrived in 2.34, and a library that imports them does not load
// on an older C library.  They are looked up by name when the clock is first
// read instead, together with the 32-bit functions that every glibc has,
// and used when all of them are there.  Plain dlsym, not dlvsym: it finds
// a definition that replaces the C library's (a test's pinned clock), and
// each name has only ever had one version.  The 32-bit functions are looked
// up too, rather than imported, so that any import of a 32-bit time
// function stays a fault for the target's time64 check.
//
// dlsym at the version the first ARM EABI glibc gave it, needed from
// libdl.so.2 as every glibc resolves it (CMakeLists.txt links it so).
#if defined(__arm__)
__asm__(".symver dlsym,dlsym@GLIBC_2.4");
#elif defined(__i386__)
__asm__(".symver dlsym,dlsym@GLIBC_2.0");
#else
#error "unknown base version of dlsym on this 32-bit platform"
#endif

namespace {

// The C library's own 64-bit records, whatever time_t this unit has.
struct Timespec64 {
    int64_t tv_sec;
    int32_t tv_nsec;
    int32_t padding;
};

struct Timeval32 {
    int32_t tv_sec;
    int32_t tv_usec;
};

struct Functions {
    // glibc 2.34 and later.
    int64_t (*time64)(int64_t*);
    int (*clockGettime64)(clockid_t, Timespec64*);
    struct tm* (*localtime64)(const int64_t*, struct tm*);
    int64_t (*mktime64)(struct tm*);
    // Every glibc.  gettimeofday, because glibc before 2.17 keeps
    // clock_gettime in librt, which the process need not have loaded.
    int32_t (*time32)(int32_t*);
    int (*gettimeofday32)(Timeval32*, void*);
    struct tm* (*localtime32)(const int32_t*, struct tm*);
    int32_t (*mktime32)(struct tm*);

    bool has64() const { return time64 && clockGettime64 && localtime64 && mktime64; }
};

template <typename Function>
void lookUp(Function& function, const char* name) {
    function = reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

Functions lookUpAll() {
    Functions f;
    lookUp(f.time64, "__time64");
    lookUp(f.clockGettime64, "__clock_gettime64");
    lookUp(f.localtime64, "__localtime64_r");
    lookUp(f.mktime64, "__mktime64");
    lookUp(f.time32, "time");
    lookUp(f.gettimeofday32, "gettimeofday");
    lookUp(f.localtime32, "localtime_r");
    lookUp(f.mktime32, "mktime");
    return f;
}

// Looked up once, on the first call from any thread (the initialisation of
// a local static is guarded), and read-only afterwards.
const Functions& functions() {
    static const Functions looked = lookUpAll();
    return looked;
}

}  // namespace

int64_t now() {
    const Functions& f = functions();
    if (f.has64()) return f.time64(nullptr);
    return f.time32 ? f.time32(nullptr) : -1;
}

// A 32-bit count goes negative after 2038-01-19 03:14:07 UTC: the dates it
// gives from then on are in 1901, or in 1969 at -1, which is also its error.
int64_t nowAsDate() {
    const int64_t seconds = checkedReading(now());
    if (seconds < 0 && !functions().has64()) {
        throw DateUnavailable(
            "the C library's clock cannot give the date: its 32-bit count of seconds ran past "
            "19 January 2038 and wrapped (a C library with 64-bit time functions, glibc 2.34 or "
            "later, is needed)");
    }
    return seconds;
}

Reading read() {
    const Functions& f = functions();
    if (f.has64()) {
        Timespec64 clock = {};
        f.clockGettime64(CLOCK_REALTIME, &clock);
        return {clock.tv_sec, clock.tv_nsec};
    }
    Timeval32 clock = {};
    if (f.gettimeofday32) f.gettimeofday32(&clock, nullptr);
    return {clock.tv_sec, clock.tv_usec * 1000L};
}

bool localTime(int64_t seconds, struct tm& fields) {
    const Functions& f = functions();
    if (f.has64()) return f.localtime64(&seconds, &fields) != nullptr;
    const int32_t value = static_cast<int32_t>(seconds);
    if (!f.localtime32 || value != seconds) return false;
    return f.localtime32(&value, &fields) != nullptr;
}

int64_t makeTime(struct tm& fields) {
    const Functions& f = functions();
    if (f.has64()) return f.mktime64(&fields);
    return f.mktime32 ? f.mktime32(&fields) : -1;
}

#endif

}  // namespace system_clock
