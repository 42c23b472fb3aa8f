#include "heap_failures.h"

#include <cstddef>

// The C library's own allocator, under the names glibc exports for code that
// replaces malloc and still needs the original.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);

namespace {

bool counting = false;
heap_failures::Mode mode = heap_failures::Mode::only;
long failing = 0;  // number of the (first) allocation to fail
long made = 0;     // allocations asked for since arm
bool anyFailed = false;

bool grant() {
    if (!counting) return true;
    ++made;
    const bool fails = mode == heap_failures::Mode::only ? made == failing : made >= failing;
    if (fails) anyFailed = true;
    return !fails;
}

}  // namespace

void heap_failures::arm(Mode how, long k) {
    mode = how;
    failing = k;
    made = 0;
    anyFailed = false;
    counting = true;
}

void heap_failures::disarm() { counting = false; }

bool heap_failures::failed() { return anyFailed; }

long heap_failures::allocations() { return made; }

heap_failures::Pause::Pause() : wasCounting(counting) { counting = false; }

heap_failures::Pause::~Pause() { counting = wasCounting; }

extern "C" void* malloc(std::size_t size) {
    return grant() ? __libc_malloc(size) : nullptr;
}

extern "C" void* calloc(std::size_t count, std::size_t size) {
    return grant() ? __libc_calloc(count, size) : nullptr;
}

extern "C" void* realloc(void* block, std::size_t size) {
    return grant() ? __libc_realloc(block, size) : nullptr;
}
