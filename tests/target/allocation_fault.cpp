/*
 * Replaces the global operator new so that a fault armed by failNextAllocation is thrown by the
 * next allocation, and only that one. The fault is disarmed as it fires, so armed then reports
 * false. Allocations with no fault armed go to malloc and are released by the matching operator
 * delete through free.
 */
#include "allocation_fault.h"

#include <cstdlib>
#include <new>
#include <stdexcept>

namespace {

allocation_fault::Kind nextFault = allocation_fault::Kind::none;

[[noreturn]] void raise(allocation_fault::Kind kind) {
    switch (kind) {
    case allocation_fault::Kind::engineError:
        throw std::runtime_error(allocation_fault::engineErrorText);
    case allocation_fault::Kind::standard:
        throw std::logic_error(allocation_fault::standardErrorText);
    case allocation_fault::Kind::foreign:
        throw 42;
    default:
        // Kind::badAlloc, and any kind not listed, throws std::bad_alloc.
        throw std::bad_alloc();
    }
}

}  // namespace

void allocation_fault::failNextAllocation(Kind kind) { nextFault = kind; }

bool allocation_fault::armed() { return nextFault != Kind::none; }

void* operator new(std::size_t size) {
    if (nextFault != allocation_fault::Kind::none) {
        const allocation_fault::Kind kind = nextFault;
        // Disarmed before throwing, so an allocation made while building the exception is not
        // faulted again.
        nextFault = allocation_fault::Kind::none;
        raise(kind);
    }
    // A zero-byte request asks malloc for one byte, so malloc returning null for size zero cannot
    // turn into bad_alloc.
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }

void operator delete(void* block, std::size_t) noexcept { std::free(block); }
