// Makes the next allocation through operator new in this process fail, with
// the exception a test chooses.  The library's failures that no input can
// provoke (running out of memory, an engine error, a foreign exception) are
// raised this way inside a real call, so the test sees how the call reports
// them.  operator new is replaced in the test executable, which the shared
// library's calls reach as well.
#ifndef TOLVK_TESTS_ALLOCATION_FAULT_H
#define TOLVK_TESTS_ALLOCATION_FAULT_H

namespace allocation_fault {

enum class Kind {
    none,
    badAlloc,      // std::bad_alloc
    engineError,   // std::runtime_error with an engine-style text and line end
    standard,      // std::logic_error: a standard exception of no kind the bridge names
    foreign,       // an int: no standard exception at all
};

// The text of the engineError fault.
constexpr const char* engineErrorText = "bi_multiply: injected failure\n";
// The text of the standard fault.
constexpr const char* standardErrorText = "injected logic error";

void failNextAllocation(Kind kind);
// True while an armed fault has not been hit yet.
bool armed();

}  // namespace allocation_fault

#endif
