// The clock-dependent results with the wall clock pinned past 19 January
// 2038, where a 32-bit time_t has run out, and past 2106, where even an
// unsigned one has.  On the 32-bit target this also shows that the values
// kept in a `long` (the return code's seconds, the key identifiers) and the
// lottery's conversion of the clock text into its 64-bit state behave as on
// the host.
#include "BigInteger.h"
#include "entry_points.h"
#include "fake_jni_env.h"
#include "lottery_model.h"
#include "pinned_clock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <map>
#include <string>
#include <time.h>

namespace {

static_assert(sizeof(time_t) == 8, "the library is built with a 64-bit time_t");

const jobject serviceObject = nullptr;

// 2 s past the last second a signed 32-bit time_t can hold.
constexpr int64_t after2038 = 2147483649;

const char* const utc = "UTC0";
const char* const centralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

void useTimeZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
}

struct ReturnCodeCase {
    const char* zone;
    int64_t seconds;
    const char* expected;   // POS number, year code, seconds into the year
};

TEST(ClockAfter2038, ReturnCode) {
    const ReturnCodeCase cases[] = {
        {utc, 2147483647, "12343901566847"},          // 2038-01-19 03:14:07, last 32-bit second
        {utc, 2147483648, "12343901566848"},          // one second later
        {utc, 2240611199, "12344131622399"},          // 2040-12-31 23:59:59, leap year
        {utc, 2272147199, "12344231535999"},          // 2041-12-31 23:59:59, common year
        {utc, 4070908800 + 5097600, "123410005097600"},  // 2099-03-01: three-digit year code
        {utc, 4294967296, "12340703220096"},          // 2106-02-07 06:28:16, past 32 unsigned bits
        {centralEurope, 2540282400, "12345115678000"},  // 2050-07-01 12:00 CEST, summer time
    };
    for (const ReturnCodeCase& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(c.seconds));
        useTimeZone(c.zone);
        pinned_clock::pin(c.seconds);
        FakeJniEnv env;
        const jstring code = entryPoints().getReturnCode(&env, serviceObject);
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(FakeJniEnv::text(code), c.expected);
    }
}

// Whether the calendar below fails, as the C library's mktime does for a
// date it cannot represent.
bool makeTimeFails = false;

}  // namespace

// The C library's mktime, failing on demand.  Defined under the name the
// headers give it, so that it replaces the function the library calls on
// each platform (__mktime64 with the 32-bit target's 64-bit time_t).
extern "C" time_t mktime(struct tm* fields) noexcept {
    if (makeTimeFails) {
        errno = EOVERFLOW;
        return -1;
    }
#ifdef __USE_TIME_BITS64
    const char* const realName = "__mktime64";
#else
    const char* const realName = "mktime";
#endif
    using MakeTime = time_t (*)(struct tm*);
    static const auto real = reinterpret_cast<MakeTime>(dlsym(RTLD_NEXT, realName));
    return real(fields);
}

namespace {

struct UnknowableDate {
    const char* what;
    int64_t seconds;
    bool calendarFails;
    const char* reason;  // part of the refusal's text
};

// No made-up date: a clock that reports an error, a second whose year does
// not fit the calendar's fields, a start of the year that mktime refuses.
TEST(ClockAfter2038, ReturnCodeIsRefusedWhenTheDateCannotBeKnown) {
    const UnknowableDate cases[] = {
        {"clock error", -1, false, "reading it failed"},
        {"year beyond an int", int64_t{1} << 60, false, "cannot represent the current second"},
        {"mktime failing", after2038, true, "cannot represent the start of the current year"},
    };
    useTimeZone(utc);
    for (const UnknowableDate& c : cases) {
        SCOPED_TRACE(c.what);
        pinned_clock::pin(c.seconds);
        makeTimeFails = c.calendarFails;
        FakeJniEnv env;
        EXPECT_EQ(entryPoints().getReturnCode(&env, serviceObject), nullptr);
        makeTimeFails = false;
        EXPECT_EQ(env.pendingClass, "java/lang/IllegalStateException");
        EXPECT_EQ(env.pendingMessage.rfind("the C library's clock cannot give the date: ", 0), 0u)
            << env.pendingMessage;
        EXPECT_NE(env.pendingMessage.find(c.reason), std::string::npos) << env.pendingMessage;
    }
    pinned_clock::pin(after2038);
    FakeJniEnv env;
    const jstring code = entryPoints().getReturnCode(&env, serviceObject);
    ASSERT_NE(code, nullptr) << env.pendingMessage;
    EXPECT_EQ(FakeJniEnv::text(code), "12343901566849");
}

// The generator is reseeded with the second, converted to unsigned int as
// srand takes it.
int expectedKeyPosition(int64_t second) {
    std::srand(static_cast<unsigned>(second));
    return std::rand() % 10;
}

struct PrivateKey {
    std::string modulus;
    std::string exponent;
};

// The private halves of the key table, by key identifier.
std::map<long, PrivateKey> privateKeys() {
    std::map<long, PrivateKey> keys;
    std::ifstream file(TOLVK_PRIVATE_KEYS);
    long id;
    PrivateKey key;
    while (file >> id >> key.modulus >> key.exponent) keys[id] = key;
    return keys;
}

std::string encryptAt(int64_t second, const std::string& message) {
    pinned_clock::pin(second);
    FakeJniEnv env;
    const jstring ciphertext = entryPoints().encrypt(&env, serviceObject, env.javaString(message));
    return ciphertext ? FakeJniEnv::text(ciphertext) : "";
}

// Every key of the table in turn, each picked by a second past 2038; the
// ciphertext names the key it was made with, is the message's power under
// that key's modulus, and decrypts with that key's private half.
TEST(ClockAfter2038, KeyChoiceFollowsTheSecond) {
    if (std::string(TOLVK_PRIVATE_KEYS).empty()) {
        GTEST_SKIP() << "the build has no private keys of its key table (TOLVK_PRIVATE_KEYS)";
    }
    const std::map<long, PrivateKey> keys = privateKeys();
    ASSERT_EQ(keys.size(), 10u) << TOLVK_PRIVATE_KEYS;
    const std::string message =
        "271828182845904523536028747135266249775724709369995957496696762772407663035354759"
        "457138217852516642742746639193200305992181741359662904357290033429526059563073813";
    bool seen[10] = {};
    int keysSeen = 0;
    for (int64_t second = after2038; keysSeen < 10 && second < after2038 + 1000; ++second) {
        const int position = expectedKeyPosition(second);
        if (seen[position]) continue;
        seen[position] = true;
        ++keysSeen;
        SCOPED_TRACE("second " + std::to_string(second));
        const std::string ciphertext = encryptAt(second, message);
        ASSERT_GE(ciphertext.size(), 68u);
        const long id = std::stol(ciphertext.substr(60, 8));
        EXPECT_EQ(id, 1004 + position);
        // Every key, so that each modulus of the table is checked against
        // its private half whatever the clock picks elsewhere.
        const PrivateKey& key = keys.at(1004 + position);
        const std::string c = ciphertext.substr(0, 60) + ciphertext.substr(68);
        BigInteger expected = BigInteger(message.c_str()).modPow(BigInteger("65537"),
                                                                 BigInteger(key.modulus.c_str()));
        EXPECT_EQ(expected.getString(), c);
        BigInteger decrypted = BigInteger(c.c_str()).modPow(BigInteger(key.exponent.c_str()),
                                                             BigInteger(key.modulus.c_str()));
        EXPECT_EQ(decrypted.getString(), message);
    }
    EXPECT_EQ(keysSeen, 10);
}

// The seed state is taken on the first draw of the process: no other test
// of this executable draws.
TEST(ClockAfter2038, LotteryStartsFromTheWholeClockText) {
    // 2038-01-19 03:30:48.123: the text 2147484648123 exceeds a 32-bit long.
    const int64_t seconds = 2147484648;
    const int milliseconds = 123;
    pinned_clock::pin(seconds, milliseconds);
    unsigned long long state = lottery_model::firstState(seconds, milliseconds);
    ASSERT_EQ(state, 2147484648123ULL);
    for (int draw = 0; draw < 3; ++draw) {
        const std::string expected = lottery_model::draw(state);
        FakeJniEnv env;
        const jstring actual = entryPoints().getLottery(&env, serviceObject);
        ASSERT_NE(actual, nullptr);
        EXPECT_EQ(FakeJniEnv::text(actual), expected) << "draw " << draw;
    }
}

}  // namespace
