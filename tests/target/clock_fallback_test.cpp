// The library on a 32-bit C library without 64-bit time functions (glibc
// before 2.34): dlsym is replaced in this executable and finds none of
// them, so the library must still load and answer from the C library's
// 32-bit clock and calendar, pinned here before 2038.  This unit is built
// with the 32-bit time_t, so what it defines are those 32-bit functions.
#include "entry_points.h"
#include "fake_jni_env.h"
#include "lottery_model.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <string>

static_assert(sizeof(time_t) == 4, "the fallback is the 32-bit time_t of a 32-bit target");

namespace {

const jobject serviceObject = nullptr;

// 2033-05-18 03:33:20.456789 UTC.  Constant-initialised: the library reads
// the clock while it loads.
time_t pinnedSeconds = 2000000000;
suseconds_t pinnedMicroseconds = 456789;

int refusedLookups = 0;

const char* const timeFunctions64[] = {"__time64", "__clock_gettime64", "__localtime64_r", "__mktime64"};

void useUtc() {
    setenv("TZ", "UTC0", 1);
    tzset();
}

}  // namespace

// What an older glibc answers: no such functions.  Every other name is the
// real dlsym's.
extern "C" void* dlsym(void* handle, const char* name) noexcept {
    for (const char* absent : timeFunctions64) {
        if (std::strcmp(name, absent) == 0) {
            ++refusedLookups;
            return nullptr;
        }
    }
    using Dlsym = void* (*)(void*, const char*);
    static const auto real = reinterpret_cast<Dlsym>(dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34"));
    return real(handle, name);
}

extern "C" time_t time(time_t* result) noexcept {
    if (result) *result = pinnedSeconds;
    return pinnedSeconds;
}

extern "C" int gettimeofday(struct timeval* clock, void*) noexcept {
    clock->tv_sec = pinnedSeconds;
    clock->tv_usec = pinnedMicroseconds;
    return 0;
}

namespace {

TEST(ClockWithout64BitTime, LooksUpEach64BitFunctionAndAnswersFrom32Bit) {
    useUtc();
    FakeJniEnv env;
    const jstring code = entryPoints().getReturnCode(&env, serviceObject);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(refusedLookups, 4);
    // POS number, year code 34, seconds since 2033-01-01.
    EXPECT_EQ(FakeJniEnv::text(code), "12343411849600");

    pinnedSeconds = 2147483647;  // 2038-01-19 03:14:07, the last 32-bit second
    const jstring last = entryPoints().getReturnCode(&env, serviceObject);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(FakeJniEnv::text(last), "12343901566847");
    pinnedSeconds = 2000000000;
}

TEST(ClockWithout64BitTime, KeyChoiceFollowsThe32BitSecond) {
    std::srand(static_cast<unsigned>(pinnedSeconds));
    const long expectedId = 1004 + std::rand() % 10;
    FakeJniEnv env;
    const jstring ciphertext = entryPoints().encrypt(&env, serviceObject, env.javaString("1234567"));
    ASSERT_NE(ciphertext, nullptr);
    const std::string text = FakeJniEnv::text(ciphertext);
    ASSERT_GE(text.size(), 68u);
    EXPECT_EQ(std::stol(text.substr(60, 8)), expectedId);
}

// The first draw of the process: no other test of this executable draws
// before it (each runs in a process of its own).
TEST(ClockWithout64BitTime, LotteryStartsFromTheMicrosecondClock) {
    unsigned long long state = lottery_model::firstState(pinnedSeconds, pinnedMicroseconds / 1000);
    ASSERT_EQ(state, 2000000000456ULL);
    for (int draw = 0; draw < 2; ++draw) {
        const std::string expected = lottery_model::draw(state);
        FakeJniEnv env;
        const jstring actual = entryPoints().getLottery(&env, serviceObject);
        ASSERT_NE(actual, nullptr);
        EXPECT_EQ(FakeJniEnv::text(actual), expected) << "draw " << draw;
    }
}

}  // namespace
