// The engine's internal helpers and pool counters, declared for the engine's
// own unit and for white-box tests.  Not part of the library's API: like
// everything not in a public header they are hidden in libtolvk.so, and the
// tests, benchmarks and fuzzers that call them link the engine's objects.
#ifndef TOLVK_BIGINT_INTERNAL_H
#define TOLVK_BIGINT_INTERNAL_H

#include "BigInteger.h"

real_bigint alloc(int num_comps);
void more_comps(real_bigint bi, int n);
real_bigint clone(real_bigint bi);
void normalize(real_bigint bi);
void check(real_bigint bi);
void check_real(real_bigint bi);
void double_check();
void triple_check();

// Decimal text of a number, "-" first where it is negative: the text that
// BigInteger's getString gives, written in the fused sweeps of bi_print
// instead of a division and a remainder pass per digit.  Takes the
// reference over; when it throws (std::bad_alloc) the reference is still
// the caller's.
std::string bi_decimal_text(bigint bi);

// Sets every released record's components and the engine's scratch to
// zero, so that nothing of the numbers a computation has released stays
// readable in the pool.  Numbers in use are untouched; never throws.
void bi_wipe_released();

// Starts the engine unless it has started: at load, and again from the
// bridge's load hook when the first start ran out of memory.  Returns
// whether the engine is ready; never throws.
bool bi_start_if_needed();

// Test-only view of the pool: counts and validation level as they stand.
struct bi_pool_state {
    int active_count;
    int free_count;
    int check_level;
};
bi_pool_state bi_pool_state_for_tests();

// Test-only view of the split product's scratch area as it stands.
struct bi_scratch_view {
    const comp* comps;
    size_t size;
};
bi_scratch_view bi_split_scratch_for_tests();

// Test-only: lowers or raises the validation level.  Raising it is only
// meaningful right after bi_initialize(), before numbers exist.
void bi_set_check_level_for_tests(int level);

#endif
