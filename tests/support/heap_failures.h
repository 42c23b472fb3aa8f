// Makes heap allocations fail on demand while a count runs: malloc, calloc
// and realloc are replaced inside the test executable, which the engine's
// objects and the C++ runtime's operator new (built on malloc) resolve to.
// Either one allocation fails (a passing shortage) or every one from some
// point on (memory gone for good); armed with a k never reached, it only
// counts.  Not for sanitizer builds, whose runtime owns these functions.
#ifndef TOLVK_TESTS_HEAP_FAILURES_H
#define TOLVK_TESTS_HEAP_FAILURES_H

namespace heap_failures {

enum class Mode {
    only,  // the k-th allocation fails, the others are granted
    from,  // the k-th and every later allocation fail
};

// Counts allocations from now on (the first is number 1) and fails the
// k-th, or every one from the k-th on.
void arm(Mode mode, long k);
// Stops counting and failing.
void disarm();
// Whether an allocation has failed since arm.
bool failed();
// Allocations asked for since arm (granted or not).
long allocations();

// Neither counts nor fails allocations while it lives: for a test's own
// stand-ins (a JVM's functions), whose memory is not the code's under test.
class Pause {
public:
    Pause();
    ~Pause();
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

private:
    bool wasCounting;
};

}  // namespace heap_failures

#endif
