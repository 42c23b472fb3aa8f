// Native memory running out inside encrypt, at every point of the call: the
// K-th allocation and every later one fail, or the K-th alone (a passing
// shortage, which a swallowed failure survives to give a wrong answer), for
// each K until the call no longer reaches its K-th allocation, with the
// engine's pool cold (the first encryption of the process) and warm.  Each attempt runs in a child process
// forked from the same state.  Whatever the point, the call must end with an
// OutOfMemoryError or with the right ciphertext, and the next call, with
// memory back, must give the right ciphertext: nothing ends the process and
// nothing stays broken.
#include "entry_points.h"
#include "fake_jni_env.h"
#include "heap_failures.h"
#include "paused_jvm.h"
#include "pinned_clock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const jobject serviceObject = nullptr;
// Encryptions in one second use one key; the children and the parent share it.
constexpr int64_t pinnedSecond = 1765497600;

struct Outcome {
    std::string text;             // the ciphertext, empty when the call failed
    std::string exceptionClass;   // the pending Java exception, if any
};

using Failures = heap_failures::Mode;

// One encrypt through the exported entry point; with k > 0 the library's
// allocations fail from the k-th on, or only the k-th.
Outcome encryptOnce(const std::string& message, long k, Failures failures = Failures::from) {
    FakeJniEnv env;
    const jstring argument = env.javaString(message);
    const JNINativeInterface_* jvmFunctions = env.functions;
    const JNINativeInterface_ paused = withHeapFailuresPaused(jvmFunctions);
    env.functions = &paused;

    if (k > 0) heap_failures::arm(failures, k);
    const jstring result = entryPoints().encrypt(&env, serviceObject, argument);
    heap_failures::disarm();

    env.functions = jvmFunctions;
    Outcome outcome;
    if (result != nullptr) outcome.text = FakeJniEnv::text(result);
    outcome.exceptionClass = env.pendingClass;
    if (env.utfCharsHeld != 0) outcome.exceptionClass += " (argument bytes not released)";
    return outcome;
}

enum ChildVerdict { allocationFailed = 0, wrong = 1, callCompleted = 2 };

const char* describe(Failures failures) {
    return failures == Failures::from ? "allocations failing from" : "only allocation failing:";
}

// In a child: optionally warms the pool, encrypts with allocations failing
// from the K-th on (or only the K-th), then encrypts again with memory back.
ChildVerdict attempt(const std::string& message, const std::string& expected, long k, bool warm,
                     Failures failures) {
    if (warm && encryptOnce(message, 0).text != expected) {
        fprintf(stderr, "warm-up encryption wrong\n");
        return wrong;
    }
    const Outcome failing = encryptOnce(message, k, failures);
    const bool hit = heap_failures::failed();
    const bool right = failing.text == expected && failing.exceptionClass.empty();
    const bool outOfMemory = failing.text.empty() && failing.exceptionClass == "java/lang/OutOfMemoryError";
    if (!right && !outOfMemory) {
        fprintf(stderr, "%s %ld: result \"%.40s\", exception \"%s\"\n", describe(failures), k,
                failing.text.c_str(), failing.exceptionClass.c_str());
        return wrong;
    }
    const Outcome next = encryptOnce(message, 0);
    if (next.text != expected || !next.exceptionClass.empty()) {
        fprintf(stderr, "after %s %ld: result \"%.40s\", exception \"%s\"\n", describe(failures), k,
                next.text.c_str(), next.exceptionClass.c_str());
        return wrong;
    }
    return hit ? allocationFailed : callCompleted;
}

// Runs `child` in a forked process and returns its exit status (-1: killed).
template <typename Child>
int inChild(Child child) {
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) _exit(child());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The ciphertext, computed in a child so that this process's pool stays cold.
std::string expectedCiphertext(const std::string& message) {
    int channel[2];
    if (pipe(channel) != 0) return "";
    const int status = inChild([&] {
        close(channel[0]);
        const std::string text = encryptOnce(message, 0).text;
        const bool written = write(channel[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        return written ? 0 : 1;
    });
    close(channel[1]);
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    close(channel[0]);
    return status == 0 ? text : "";
}

void failEveryAllocationPoint(bool warm, Failures failures) {
    const std::string messages[] = {
        "3141592653589793238462643383279502884197169399375105820974944592307816406286",
        // Longer than the modulus, negative, with a tail: the reduction while reading.
        "-" + std::string(1200, '7') + "123456789012345x42",
    };
    for (const std::string& message : messages) {
        SCOPED_TRACE("message of " + std::to_string(message.size()) + " characters");
        const std::string expected = expectedCiphertext(message);
        ASSERT_GE(expected.size(), 68u) << "no ciphertext without failures";
        long k = 1;
        for (; k < 100000; ++k) {
            const int verdict = inChild([&] { return attempt(message, expected, k, warm, failures); });
            ASSERT_NE(verdict, wrong) << describe(failures) << " " << k;
            ASSERT_NE(verdict, -1) << "process ended, " << describe(failures) << " " << k;
            if (verdict == callCompleted) break;
        }
        EXPECT_GT(k, 1) << "the call allocated nothing";
        printf("%s pool, %s: %ld allocation points of one encrypt checked\n", warm ? "warm" : "cold",
               failures == Failures::from ? "failing from each on" : "failing each alone", k - 1);
    }
}

class OutOfMemory : public ::testing::Test {
protected:
    void SetUp() override {
        entryPoints();
        pinned_clock::pin(pinnedSecond);
    }
};

TEST_F(OutOfMemory, EveryAllocationOfAColdEncrypt) { failEveryAllocationPoint(false, Failures::from); }

TEST_F(OutOfMemory, EveryAllocationOfAWarmEncrypt) { failEveryAllocationPoint(true, Failures::from); }

TEST_F(OutOfMemory, EachSingleAllocationOfAColdEncrypt) { failEveryAllocationPoint(false, Failures::only); }

TEST_F(OutOfMemory, EachSingleAllocationOfAWarmEncrypt) { failEveryAllocationPoint(true, Failures::only); }

}  // namespace
