// Counts every heap allocation the process makes, so that a benchmark can
// tell how many an operation costs once the engine's pool is warm.
#ifndef TOLVK_BENCH_ALLOC_COUNTER_H
#define TOLVK_BENCH_ALLOC_COUNTER_H

#include <cstdint>

struct AllocCounts {
    uint64_t mallocs = 0;        // malloc and calloc
    uint64_t reallocs = 0;
    uint64_t operator_news = 0;  // each of these also makes one malloc
};

AllocCounts alloc_counts();

#endif
