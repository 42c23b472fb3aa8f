// Counts every heap allocation the process makes, so that a benchmark can
// tell how many an operation costs once the engine's pool is warm.
#ifndef TOLVK_BENCH_ALLOC_COUNTER_H
#define TOLVK_BENCH_ALLOC_COUNTER_H

#include <cstdint>

struct AllocCounts {
    uint64_t mallocs = 0;        // malloc and calloc
    uint64_t reallocs = 0;
    uint64_t operator_news = 0;  // each of these also makes one malloc
    uint64_t live_bytes = 0;     // held now (usable sizes)
    uint64_t peak_bytes = 0;     // the most held at once since the last reset
};

AllocCounts alloc_counts();
// Starts a new peak from what is held now.
void reset_peak_bytes();

#endif
