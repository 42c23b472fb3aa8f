// Fails, from the K-th on (or only the K-th), heap allocations that the
// process makes while a count is running: malloc, calloc and realloc are replaced inside the test
// executable, which the library (and the C++ runtime's operator new, built on
// malloc) resolves them to.  This is how memory runs out for real: not one
// failure, but every request from some point on.  Not for sanitizer builds,
// whose runtime owns these functions.
#ifndef TOLVK_TESTS_FAILING_ALLOCATOR_H
#define TOLVK_TESTS_FAILING_ALLOCATOR_H

namespace failing_allocator {

// Counts allocations from now on; the `firstFailure`-th (from 1) and every
// later one return null.
void failFrom(long firstFailure);
// Counts allocations from now on; only the `failure`-th (from 1) returns
// null, and the later ones are granted again: a passing shortage, which
// shows whatever swallowed the one failure and carried on.
void failOnly(long failure);

// Stops counting and failing.
void stop();
// Whether an allocation has failed since failFrom.
bool failed();

// Neither counts nor fails allocations while it lives: for the test's own
// stand-ins, which play the JVM's part, not the library's.
class Pause {
public:
    Pause();
    ~Pause();
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

private:
    bool wasCounting;
};

}  // namespace failing_allocator

#endif
