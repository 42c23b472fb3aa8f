// The five native methods as a JVM calls them, through a stand-in JNIEnv:
// results, the Java exceptions that failures become, and a string argument
// copied into the library's own buffer, never taken as the JVM's copy.
#include "allocation_fault.h"
#include "draw_format.h"
#include "entry_points.h"
#include "fake_jni_env.h"
#include "pinned_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <time.h>

namespace {

// The Java object a native method is invoked on; the bridge never reads it.
const jobject serviceObject = nullptr;

bool isDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

class Bridge : public ::testing::Test {
protected:
    void SetUp() override {
        // Loaded before the first call, as a JVM loads it before binding.
        entryPoints();
        setenv("TZ", "UTC0", 1);
        tzset();
    }

    void TearDown() override {
        EXPECT_EQ(env.utfCharsTaken, 0) << "the JVM's copy of a string argument was taken";
        EXPECT_EQ(env.regionOverruns, 0);
        EXPECT_EQ(env.callsWithExceptionPending, 0);
    }

    static jstring encrypt(FakeJniEnv& callEnv, jstring message) {
        return entryPoints().encrypt(&callEnv, serviceObject, message);
    }
    jstring encrypt(const std::string& message) { return encrypt(env, env.javaString(message)); }

    static jstring call(EntryPoints::WithoutArgument method, FakeJniEnv& callEnv) {
        return method(&callEnv, serviceObject);
    }
    std::string callForText(EntryPoints::WithoutArgument method) {
        const jstring result = call(method, env);
        return result ? FakeJniEnv::text(result) : "(null)";
    }

    FakeJniEnv env;
};

TEST_F(Bridge, EveryNativeMethodIsExported) {
    const EntryPoints& entries = entryPoints();
    EXPECT_NE(entries.getAccountId, nullptr);
    EXPECT_NE(entries.getAccountPwd, nullptr);
    EXPECT_NE(entries.getReturnCode, nullptr);
    EXPECT_NE(entries.getLottery, nullptr);
    EXPECT_NE(entries.encrypt, nullptr);
}

TEST_F(Bridge, CredentialsComeBackAsFreshStrings) {
    const jstring first = call(entryPoints().getAccountId, env);
    const jstring second = call(entryPoints().getAccountId, env);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(FakeJniEnv::text(first), "CWIJ_AGL");
    EXPECT_EQ(FakeJniEnv::text(second), "CWIJ_AGL");
    EXPECT_EQ(callForText(entryPoints().getAccountPwd), "KTRWVH");
    EXPECT_FALSE(env.exceptionPending());
}

TEST_F(Bridge, ReturnCodeReadsTheClock) {
    pinned_clock::pin(2147483648);   // 2038-01-19 03:14:08 UTC
    EXPECT_EQ(callForText(entryPoints().getReturnCode), "12343901566848");
}

TEST_F(Bridge, LotteryDrawsAreWellFormed) {
    for (int round = 0; round < 20; ++round) {
        EXPECT_EQ("", draw_format::problem(callForText(entryPoints().getLottery)));
    }
}

TEST_F(Bridge, EncryptSplicesTheKeyIdentifier) {
    const jstring result = encrypt("1234567890123456789");
    ASSERT_NE(result, nullptr);
    const std::string text = FakeJniEnv::text(result);
    EXPECT_TRUE(isDigits(text)) << text;
    EXPECT_GE(text.size(), 68u);
    EXPECT_LE(text.size(), 309u + 8u);
    const long id = std::stol(text.substr(60, 8));
    EXPECT_GE(id, 1004);
    EXPECT_LE(id, 1013);
    EXPECT_EQ(env.utfRegionsCopied, 1);
    EXPECT_FALSE(env.exceptionPending());
}

// The key depends on the second alone: a draw in between reseeds the same
// generator and must not matter.
TEST_F(Bridge, EncryptIsRepeatableWithinOneSecond) {
    const std::string message = "31415926535897932384626433832795";
    const jstring first = encrypt(message);
    ASSERT_NE(first, nullptr);
    call(entryPoints().getLottery, env);
    const jstring second = encrypt(message);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(FakeJniEnv::text(second), FakeJniEnv::text(first));
}

// Bytes beyond ASCII reach the service unchanged, which reads only the
// leading digits.
TEST_F(Bridge, EncryptIgnoresWhatFollowsTheDigits) {
    const jstring withUnicode = encrypt("12\xc3\xa9" "34");
    const jstring plain = encrypt("12");
    ASSERT_NE(withUnicode, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(FakeJniEnv::text(withUnicode), FakeJniEnv::text(plain));
}

TEST_F(Bridge, TooShortCiphertextBecomesIllegalArgument) {
    for (const char* message : {"0", "1", "", "abc", "-0"}) {
        SCOPED_TRACE(std::string("message \"") + message + "\"");
        FakeJniEnv callEnv;
        EXPECT_EQ(encrypt(callEnv, callEnv.javaString(message)), nullptr);
        EXPECT_EQ(callEnv.pendingClass, "java/lang/IllegalArgumentException");
        EXPECT_FALSE(callEnv.pendingMessage.empty());
        EXPECT_EQ(callEnv.throwCount, 1);
        EXPECT_EQ(callEnv.utfCharsTaken, 0);
        EXPECT_EQ(callEnv.callsWithExceptionPending, 0);
    }
}

TEST_F(Bridge, NullMessageBecomesNullPointerException) {
    EXPECT_EQ(encrypt(env, nullptr), nullptr);
    EXPECT_EQ(env.pendingClass, "java/lang/NullPointerException");
    EXPECT_EQ(env.utfRegionsCopied, 0);
}

// The JVM has raised an exception while copying the argument; the bridge
// returns at once and adds nothing of its own.
TEST_F(Bridge, FailedStringAccessLeavesTheJvmExceptionPending) {
    env.failNextGetStringUTFRegion("java/lang/StringIndexOutOfBoundsException");
    EXPECT_EQ(encrypt("12345"), nullptr);
    EXPECT_EQ(env.pendingClass, "java/lang/StringIndexOutOfBoundsException");
    EXPECT_EQ(env.throwCount, 0);
}

// An argument with characters beyond ASCII, more bytes than characters, is
// copied whole in one region (the stand-in counts any other region as an
// overrun); an empty one needs no copy.
TEST_F(Bridge, TheArgumentIsCopiedWholeIntoTheLibrarysBuffer) {
    ASSERT_NE(encrypt("12\xe2\x82\xac" "34"), nullptr);
    EXPECT_EQ(env.utfRegionsCopied, 1);

    FakeJniEnv emptyEnv;
    EXPECT_EQ(encrypt(emptyEnv, emptyEnv.javaString("")), nullptr);
    EXPECT_EQ(emptyEnv.pendingClass, "java/lang/IllegalArgumentException");
    EXPECT_EQ(emptyEnv.utfRegionsCopied, 0);
    EXPECT_EQ(emptyEnv.regionOverruns, 0);
}

// Running out of memory for the library's copy of the argument is an
// OutOfMemoryError, raised before anything is copied.
TEST_F(Bridge, OutOfMemoryWhileTakingTheArgument) {
    // Long enough that its copy cannot live inside the string object itself.
    const jstring argument = env.javaString(std::string(200, '7'));
    allocation_fault::failNextAllocation(allocation_fault::Kind::badAlloc);
    EXPECT_EQ(encrypt(env, argument), nullptr);
    ASSERT_FALSE(allocation_fault::armed()) << "the call allocated nothing";
    EXPECT_EQ(env.pendingClass, "java/lang/OutOfMemoryError");
    EXPECT_EQ(env.utfRegionsCopied, 0);
}

struct FaultCase {
    allocation_fault::Kind fault;
    const char* javaClass;
    const char* message;   // null: any
};

// Failures inside a service call stop at the boundary as Java exceptions,
// and the next call works (the bridge's lock was let go).
TEST_F(Bridge, FailuresInsideTheServiceBecomeJavaExceptions) {
    const std::string engineText = allocation_fault::engineErrorText;
    const std::string engineMessage = engineText.substr(0, engineText.size() - 1);
    const FaultCase cases[] = {
        {allocation_fault::Kind::badAlloc, "java/lang/OutOfMemoryError", nullptr},
        {allocation_fault::Kind::engineError, "java/lang/ArithmeticException", engineMessage.c_str()},
        {allocation_fault::Kind::standard, "java/lang/RuntimeException", allocation_fault::standardErrorText},
        {allocation_fault::Kind::foreign, "java/lang/RuntimeException", nullptr},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.javaClass);
        FakeJniEnv callEnv;
        allocation_fault::failNextAllocation(c.fault);
        EXPECT_EQ(call(entryPoints().getLottery, callEnv), nullptr);
        ASSERT_FALSE(allocation_fault::armed()) << "the draw allocated nothing";
        EXPECT_EQ(callEnv.pendingClass, c.javaClass);
        if (c.message) {
            EXPECT_EQ(callEnv.pendingMessage, c.message);
        }
        EXPECT_EQ(callEnv.throwCount, 1);
        EXPECT_EQ(callEnv.callsWithExceptionPending, 0);

        FakeJniEnv next;
        const jstring draw = call(entryPoints().getLottery, next);
        ASSERT_NE(draw, nullptr);
        EXPECT_EQ(FakeJniEnv::text(draw).size(), 17u);
    }
}

}  // namespace
