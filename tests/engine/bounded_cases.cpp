// Bounds for the engine's test programs, so that a broken engine fails in
// seconds instead of running until CTest's timeout or filling the machine's
// memory: a faulty carry can make a division loop for ever, or grow its
// numbers without end.
//
//   - Memory: the process's address space is capped (RLIMIT_AS, 2 GiB; the
//     suites need some tens of MB), so a runaway number ends in
//     std::bad_alloc, which fails its case.  Sanitizer builds reserve
//     terabytes of shadow address space and take their own limit instead
//     (hard_rss_limit_mb).  Under qemu-user the cap is not passed on, and a
//     32-bit guest has at most 4 GB anyway.
//   - Time: each case gets TOLVK_CASE_SECONDS (default 20; CTest sets more
//     for emulated and slower builds) before the program stops, naming it.
//
// Linked into each engine test program; its static object installs both
// before main runs.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define TOLVK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVK_SANITIZED 1
#endif
#endif

#ifdef TOLVK_SANITIZED
extern "C" const char* __asan_default_options() { return "hard_rss_limit_mb=2048"; }
#endif

namespace {

constexpr rlim_t kAddressSpace = static_cast<rlim_t>(2) << 30;
constexpr unsigned kDefaultCaseSeconds = 20;

char runningCase[256];
unsigned caseSeconds = kDefaultCaseSeconds;

void write_text(const char* text) {
    ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
    (void)ignored;
}

void on_alarm(int) {
    write_text("\n*** case ran past its time bound (TOLVK_CASE_SECONDS): ");
    write_text(runningCase);
    write_text("\n");
    _exit(1);
}

class CaseBound : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& info) override {
        snprintf(runningCase, sizeof runningCase, "%s.%s", info.test_suite_name(), info.name());
        alarm(caseSeconds);
    }
    void OnTestEnd(const ::testing::TestInfo&) override { alarm(0); }
};

struct InstallBounds {
    InstallBounds() {
#ifndef TOLVK_SANITIZED
        struct rlimit limit;
        if (getrlimit(RLIMIT_AS, &limit) == 0 && (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kAddressSpace)) {
            limit.rlim_cur = kAddressSpace;
            setrlimit(RLIMIT_AS, &limit);
        }
#endif
        if (const char* seconds = getenv("TOLVK_CASE_SECONDS")) {
            const long value = atol(seconds);
            if (value > 0) caseSeconds = static_cast<unsigned>(value);
        }
        signal(SIGALRM, on_alarm);
        ::testing::UnitTest::GetInstance()->listeners().Append(new CaseBound);
    }
};

const InstallBounds installBounds;

}  // namespace
