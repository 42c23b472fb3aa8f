#include "failing_allocator.h"

#include <cstddef>

// The C library's own allocator, under the names glibc exports for code that
// replaces malloc and still needs the original.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);

namespace {

bool counting = false;
long remaining = 0;   // allocations still granted while counting
bool anyFailed = false;
bool failOnce = false;  // only one failure, then counting stops

bool grant() {
    if (!counting) return true;
    if (remaining > 0) {
        --remaining;
        return true;
    }
    anyFailed = true;
    if (failOnce) counting = false;
    return false;
}

}  // namespace

void failing_allocator::failFrom(long firstFailure) {
    remaining = firstFailure - 1;
    anyFailed = false;
    failOnce = false;
    counting = true;
}

void failing_allocator::failOnly(long failure) {
    failFrom(failure);
    failOnce = true;
}

void failing_allocator::stop() { counting = false; }

bool failing_allocator::failed() { return anyFailed; }

failing_allocator::Pause::Pause() : wasCounting(counting) { counting = false; }

failing_allocator::Pause::~Pause() { counting = wasCounting; }

extern "C" void* malloc(std::size_t size) {
    return grant() ? __libc_malloc(size) : nullptr;
}

extern "C" void* calloc(std::size_t count, std::size_t size) {
    return grant() ? __libc_calloc(count, size) : nullptr;
}

extern "C" void* realloc(void* block, std::size_t size) {
    return grant() ? __libc_realloc(block, size) : nullptr;
}
