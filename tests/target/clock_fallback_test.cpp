// The library on a 32-bit C library without 64-bit time functions (glibc
// before 2.34): dlsym is replaced in this executable and finds none of
// them, so the library must still load and answer from the C library's
// 32-bit clock and calendar, pinned here.  Before 2038 it answers; once the
// 32-bit count has wrapped, or the clock reports an error, the return code
// is refused while the draws and the key choice, which take the clock only
// as a seed, go on.  This unit is built with the 32-bit time_t, so what it
// defines are those 32-bit functions.
#include "entry_points.h"
#include "fake_jni_env.h"
#include "lottery_model.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// What such a C library's clock reads at `seconds` since the epoch: the low
// 32 bits, as a signed count.
time_t thirtyTwoBitClockAt(int64_t seconds) {
    return static_cast<time_t>(static_cast<uint32_t>(seconds));
}

// Clocks from which no date can be told.
struct UnknowableDate {
    const char* what;
    time_t clock;
    const char* reason;  // part of the refusal's text
};

const UnknowableDate unknowableDates[] = {
    {"2038-01-19 03:14:08, wrapped to -2^31", thirtyTwoBitClockAt(2147483648), "19 January 2038"},
    {"2040-03-01 00:00:00, wrapped", thirtyTwoBitClockAt(2214172800), "19 January 2038"},
    {"the last second before the wrap reaches 0", thirtyTwoBitClockAt(4294967294), "19 January 2038"},
    {"an error", -1, "reading it failed"},
};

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

TEST(ClockWithout64BitTime, ReturnCodeIsRefusedWhenTheClockCannotGiveTheDate) {
    useUtc();
    for (const UnknowableDate& c : unknowableDates) {
        SCOPED_TRACE(c.what);
        pinnedSeconds = c.clock;
        FakeJniEnv env;
        EXPECT_EQ(entryPoints().getReturnCode(&env, serviceObject), nullptr);
        EXPECT_EQ(env.pendingClass, "java/lang/IllegalStateException");
        EXPECT_EQ(env.pendingMessage.rfind("the C library's clock cannot give the date: ", 0), 0u)
            << env.pendingMessage;
        EXPECT_NE(env.pendingMessage.find(c.reason), std::string::npos) << env.pendingMessage;
    }
    pinnedSeconds = 2000000000;
}

// The key is chosen by whatever the clock reads, a date or not.
TEST(ClockWithout64BitTime, KeyChoiceFollowsThe32BitSecond) {
    std::vector<time_t> clocks = {pinnedSeconds};
    for (const UnknowableDate& c : unknowableDates) clocks.push_back(c.clock);
    for (const time_t clock : clocks) {
        SCOPED_TRACE(clock);
        pinnedSeconds = clock;
        std::srand(static_cast<unsigned>(clock));
        const long expectedId = 1004 + std::rand() % 10;
        FakeJniEnv env;
        const jstring ciphertext = entryPoints().encrypt(&env, serviceObject, env.javaString("1234567"));
        ASSERT_NE(ciphertext, nullptr) << env.pendingClass << ": " << env.pendingMessage;
        const std::string text = FakeJniEnv::text(ciphertext);
        ASSERT_GE(text.size(), 68u);
        EXPECT_EQ(std::stol(text.substr(60, 8)), expectedId);
    }
    pinnedSeconds = 2000000000;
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

// Likewise from a clock that has wrapped: the draws take it as a seed only.
TEST(ClockWithout64BitTime, LotteryStartsFromAWrappedClock) {
    pinnedSeconds = thirtyTwoBitClockAt(2214172800);
    unsigned long long state = lottery_model::firstState(pinnedSeconds, pinnedMicroseconds / 1000);
    for (int draw = 0; draw < 2; ++draw) {
        const std::string expected = lottery_model::draw(state);
        FakeJniEnv env;
        const jstring actual = entryPoints().getLottery(&env, serviceObject);
        ASSERT_NE(actual, nullptr) << env.pendingClass << ": " << env.pendingMessage;
        EXPECT_EQ(FakeJniEnv::text(actual), expected) << "draw " << draw;
    }
    pinnedSeconds = 2000000000;
}

}  // namespace
