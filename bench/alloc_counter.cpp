// Replaces malloc, calloc and realloc for the whole process (the library's
// own calls included, since the executable's definitions come first in the
// symbol lookup) and the global operator new, counting each call and handing
// the work to the C library's allocator.
#include "alloc_counter.h"

#include <cstdlib>
#include <malloc.h>
#include <new>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
}

namespace {
// The benchmarks run on one thread; the counters need no atomics.
AllocCounts counts;

void* new_block(size_t size) {
    ++counts.operator_news;
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}
}  // namespace

AllocCounts alloc_counts() { return counts; }

void reset_peak_bytes() { counts.peak_bytes = counts.live_bytes; }

namespace {
void* held(void* block) {
    if (block != nullptr) {
        counts.live_bytes += malloc_usable_size(block);
        if (counts.live_bytes > counts.peak_bytes) counts.peak_bytes = counts.live_bytes;
    }
    return block;
}

void let_go(void* block) {
    if (block != nullptr) counts.live_bytes -= malloc_usable_size(block);
}
}  // namespace

extern "C" void* malloc(size_t size) noexcept {
    ++counts.mallocs;
    return held(__libc_malloc(size));
}

extern "C" void* calloc(size_t count, size_t size) noexcept {
    ++counts.mallocs;
    return held(__libc_calloc(count, size));
}

extern "C" void* realloc(void* block, size_t size) noexcept {
    ++counts.reallocs;
    const size_t before = block != nullptr ? malloc_usable_size(block) : 0;
    void* moved = __libc_realloc(block, size);
    if (moved == nullptr) return nullptr;
    counts.live_bytes -= before;
    return held(moved);
}

extern "C" void free(void* block) noexcept {
    let_go(block);
    __libc_free(block);
}

void* operator new(size_t size) { return new_block(size); }
void* operator new[](size_t size) { return new_block(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
