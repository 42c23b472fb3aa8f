// The arbitrary-precision integer engine: the division step by one
// component, the engine-wide state, storage pool and reference counts,
// normal form, comparison and additive arithmetic, multiplication, division,
// conversions and text, number theory, and start-up and shut-down.  Each
// section builds only on the ones above it.
//
// A number is `sign` times its magnitude, held as 31-bit components in 64-bit
// slots, least significant first.  The spare bits let an operation add,
// subtract or multiply component by component and settle every carry and
// borrow afterwards in one `normalize`.

#include "BigInteger.h"
#include "Wipe.h"
#include "bigint_internal.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#define BITSPERBYTE 8
#define BITS(type) (static_cast<int>(BITSPERBYTE * sizeof(type)))
#define INTBITS BITS(int)

static const int MININT = static_cast<int>(1u << (INTBITS - 1));
static const int MAXINT = ~MININT;
static const int PERMANENT = 123456789;

static const int bi_radix_bits = BITS(comp) / 2 - 1;
static const comp bi_radix = static_cast<comp>(1) << bi_radix_bits;
static const comp bi_radix_mask = bi_radix - 1;

static const int KARATSUBA_THRESH = 12;

// Where a component is two machine words, arithmetic on whole components
// costs twice the loads and two instructions an add; the linear passes then
// read only the low word of what is known to fit it, and write only the low
// word where the high one is already zero or never read.  On x86-64 the
// whole components are as cheap and the passes vectorize.
static const bool components_span_two_words = sizeof(comp) > sizeof(void*);
static_assert(!components_span_two_words || __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the low word of a component is the one at its address");

// Under an emulator (qemu-arm, where the armel builds are run and timed)
// every branch into another 4 KB page of code than the one its block began
// in is a lookup of translated code, some hundred host instructions.  A hot
// function shorter than `bytes` (a power of two up to 4096) that starts on
// a multiple of it lies wholly within one page, loops and all.  The
// padding costs at most `bytes` of code; only 32-bit ARM is emulated.
#if defined(__arm__)
#define WITHIN_ONE_PAGE(bytes) __attribute__((aligned(bytes)))
#else
#define WITHIN_ONE_PAGE(bytes)
#endif

bigint bi_0, bi_1, bi_2, bi_10, bi_m1, bi_maxint, bi_minint;

// ===========================================================================
// Division step by one component
// ===========================================================================
//
// Every division by one component, the single pass from the top that
// divides a number by an int (bi_int_divide, bi_int_rem, text output) and
// gives the long division its first estimate, divides at each step the
// running remainder and the next component, r R + c with r < m and R = 2^31,
// by the divisor m.  The step is the two-word by one-word division with a
// precomputed reciprocal of N. Möller and T. Granlund, "Improved division
// by invariant integers", IEEE Transactions on Computers 60(2), 2011,
// Algorithm 4.  It trades the hardware division, a library call on the
// 32-bit target, for one 32x32->64-bit multiplication, an addition and at
// most two corrections, and gives the exact quotient and remainder.  It
// comes first in this file because the engine-wide state keeps one.
//
// The paper's step works in base B = 2^32 and needs a "normalized" divisor,
// one with its top bit set, and a dividend u1 B + u0 with u1 below it.  So
// m (1 <= m <= 2^31) is shifted left by s = clz(m) bits, norm = m 2^s, and
// the step divides (r R + c) 2^s by norm: the same quotient, below R since
// r < m, and the remainder times 2^s.  The dividend is below
// m R 2^s = norm 2^31, so u1 is below norm.  The reciprocal is
// v = floor((B^2 - 1) / norm) - B.
//
// The running remainder is kept scaled, as r 2^s, from one step to the next
// (`scaled_remainder`): the next dividend is then that times R plus c 2^s,
// and no step shifts its remainder back and forth.  `remainder` unscales it
// at the end.
//
// A 64-bit processor takes a shorter step instead (`wide_step`), with a
// multiplier that makes the quotient exact (T. Granlund and P. Montgomery,
// "Division by invariant integers using multiplication", PLDI 1994): with
// l = ceil(log2 m), so 2^(l-1) < m <= 2^l, the multiplier
// M = ceil(2^(63+l) / m) = (2^(63+l) + e) / m, 0 <= e < m, is below 2^64,
// and floor(x / m) = floor(x M / 2^(63+l)) for every dividend
// x = r R + c < m 2^31 <= 2^62: x M / 2^(63+l) exceeds x / m by
// x e / (m 2^(63+l)) < 2^(62+l) / (m 2^(63+l)) < 1/m, too little to reach
// the next integer.  The step is one 64 x 64 -> 128-bit multiplication of
// 2x (below 2^63) by M, a shift of the high word by l and the remainder's
// multiplication: no correction, no normalizing shift, and its remainder
// is kept as it is (s counts as 0).
#if defined(__SIZEOF_INT128__)
static const bool wide_step = true;
__extension__ typedef unsigned __int128 double_machine_word;
#else
static const bool wide_step = false;
#endif

class comp_divisor {
public:
    // The running remainder and the reciprocal: machine words.
    typedef std::conditional<wide_step, uint64_t, uint32_t>::type word;

    explicit constexpr comp_divisor(comp m)
        : divisor_(m),
          shift_(wide_step ? 0 : __builtin_clz(static_cast<uint32_t>(m))),
          norm_(static_cast<uint32_t>(m) << shift_),
#if defined(__SIZEOF_INT128__)
          wide_shift_(wide_shift_of(m)),
          inverse_(wide_multiplier(m, wide_shift_)) {
    }
#else
          inverse_(static_cast<uint32_t>(~static_cast<uint64_t>(0) / norm_ - two_to_32)) {
    }
#endif

    constexpr comp divisor() const { return divisor_; }

    // One step: returns floor((r R + c) / m) for 0 <= c < R, where
    // `scaled_remainder` holds r 2^s with r < m, and leaves the new
    // remainder there, scaled.  A division from the top starts from 0.
    // `below_radix` promises m < R, as a component is.
    template <bool below_radix = false>
    comp divide(word& scaled_remainder, comp c) const {
#if defined(__SIZEOF_INT128__)
        const uint64_t x = scaled_remainder << bi_radix_bits | static_cast<uint64_t>(c);
        const uint64_t q = static_cast<uint64_t>(static_cast<double_machine_word>(x + x) * inverse_ >> 64) >> wide_shift_;
        scaled_remainder = x - q * static_cast<uint64_t>(divisor_);
        return static_cast<comp>(q);
#else
        // The two terms' bits do not overlap: r 2^s R has its low s + 31
        // bits clear, and c 2^s is below 2^(s + 31).
        uint32_t u1, u0;
        if (components_span_two_words) {
            // Word by word: a 32-bit processor makes each 64-bit shift by a
            // variable count several instructions.  (c >> 1) >> (31 - s)
            // is c 2^s's high word for every s, 0 included; for m < R, s is
            // at least 1 and one shift, c >> (32 - s), gives it.
            const uint32_t component = static_cast<uint32_t>(c);
            const uint32_t high = below_radix ? component >> (32 - shift_) : (component >> 1) >> (31 - shift_);
            u1 = scaled_remainder >> (32 - bi_radix_bits) | high;
            u0 = scaled_remainder << bi_radix_bits | component << shift_;
        } else {
            const uint64_t both = (static_cast<uint64_t>(scaled_remainder) << bi_radix_bits) +
                                  (static_cast<uint64_t>(c) << shift_);
            u1 = static_cast<uint32_t>(both >> 32);
            u0 = static_cast<uint32_t>(both);
        }
        // The paper's candidate quotient is the high word, plus one, of
        // v u1 + u; its low word tells the first correction when to apply.
        // On 32-bit ARM that is one umlal accumulating into u, written out
        // so that u1, which dies there, is both a factor and the high
        // accumulator (ARMv5 keeps only the other factor apart from the
        // accumulators): only u0, which the remainder needs, is copied.
        uint32_t candidate_low = u0;
        uint32_t candidate_high = u1;
#if defined(__arm__) && (!defined(__thumb__) || defined(__thumb2__))
        __asm__("umlal %0, %1, %2, %3" : "+r"(candidate_low), "+r"(candidate_high) : "r"(inverse_), "r"(u1));
#else
        const uint64_t candidate = static_cast<uint64_t>(inverse_) * u1 + (static_cast<uint64_t>(u1) << 32 | u0);
        candidate_low = static_cast<uint32_t>(candidate);
        candidate_high = static_cast<uint32_t>(candidate >> 32);
#endif
        uint32_t q = candidate_high + 1;
        uint32_t rem = u0 - q * norm_;  // modulo B
        if (rem > candidate_low) {
            --q;
            rem += norm_;
        }
        if (__builtin_expect(rem >= norm_, 0)) {  // rare
            ++q;
            rem -= norm_;
        }
        scaled_remainder = rem;
        return static_cast<comp>(q);
#endif
    }

    comp remainder(word scaled_remainder) const {
        return static_cast<comp>(scaled_remainder >> shift_);
    }

private:
    static constexpr uint64_t two_to_32 = static_cast<uint64_t>(1) << 32;

#if defined(__SIZEOF_INT128__)
    // The wide step's l and M.  M by two 64-bit divisions, as
    // 2^(63+l) = 2^(31+l) 2^32 with 2^(31+l) <= 2^62 and m < 2^32: the
    // first quotient is below 2^32 since m > 2^(l-1).
    static constexpr int wide_shift_of(comp m) {
        return m == 1 ? 0 : 64 - __builtin_clzll(static_cast<uint64_t>(m) - 1);
    }
    static constexpr uint64_t wide_multiplier(comp m, int l) {
        const uint64_t d = static_cast<uint64_t>(m);
        const uint64_t high = static_cast<uint64_t>(1) << (31 + l);
        const uint64_t low = (high % d) << 32;
        return (high / d << 32) + low / d + (low % d != 0 ? 1 : 0);
    }
#endif

    comp divisor_;
    int shift_;
    uint32_t norm_;
#if defined(__SIZEOF_INT128__)
    int wide_shift_;
#endif
    // v, the paper's, or the wide step's M.
    word inverse_;
};

// ===========================================================================
// Engine-wide state
// ===========================================================================
//
// Everything the engine keeps between calls, besides the constants above.
// One thread at a time (see BigInteger.h).  bi_initialize sets up the
// derived values and the pool; the division helper below starts valid
// (a reciprocal of 1) and needs no setting up.

// Derived from the radix by bi_initialize: 2^30, floor(sqrt(2^31)) = 46340
// (the scale of multi_divide), and the bits of a full component, 31.
static comp bi_radix_o2;
static int bi_radix_sqrt;
static int bi_comp_bits;

// The pool: released records for reuse, the records in use (a list only at
// validation level 3, a count always), and the validation level.
static real_bigint free_list;
static int free_count;
static real_bigint active_list;
static int active_count;
static int check_level;

// The reciprocal of the divisor bi_int_divide or bi_int_rem used last.
// Making one costs a 64-bit division, a library call on the 32-bit target,
// and writing a number in a base divides by that same base for every digit.
static comp_divisor last_int_divisor(1);

// The split product's one scratch area and its size in components, kept
// between products so that a warm engine allocates nothing there.  (A plain
// array: a standard container's out-of-line members would be exported by
// the library.  And not a function's static: on the 32-bit target every
// use of one calls the runtime's guard.)
static std::unique_ptr<comp[]> split_scratch_storage;
static size_t split_scratch_capacity;

// ===========================================================================
// Storage pool, reference counts and validation
// ===========================================================================

// The one way the engine reports a failure: the caller decides what to do.
[[noreturn]] void bi_error(const char* err_str) {
    throw std::runtime_error(std::string(err_str));
}

// Walks the free list: every record there has no reference left, and the
// list is exactly `free_count` long.
void double_check() {
    int count = 0;
    for (real_bigint bi = free_list; bi != nullptr; bi = bi->next) {
        if (bi->refs != 0) bi_error("double_check: found a non-zero ref on the free list\n");
        ++count;
    }
    if (count != free_count) {
        fprintf(stderr, "double_check: free_count is %d but the free list has %d items\n",
                free_count, count);
        bi_error("double_check: free list count error");
    }
}

// Walks the active list (kept at level 3 only): every record there is
// referenced, and the list is exactly `active_count` long.
void triple_check() {
    int count = 0;
    for (real_bigint bi = active_list; bi != nullptr; bi = bi->next) {
        if (bi->refs == 0) bi_error("triple_check: found a zero ref on the active list\n");
        ++count;
    }
    if (count != active_count) {
        fprintf(stderr, "triple_check: active_count is %d but active_list has %d items\n",
                active_count, count);
        bi_error("triple_check: active_count error");
    }
}

static bool on_active_list(real_bigint bi) {
    for (real_bigint p = active_list; p != nullptr; p = p->next) {
        if (p == bi) return true;
    }
    return false;
}

// Looks only at the reference count and the pool lists, never at the value.
void check_real(real_bigint bi) {
    if (check_level == 0) return;
    if (bi->refs == 0) bi_error("check: zero refs in bigint\n");
    if (bi->refs < 0) bi_error("check: negative refs in bigint\n");
    if (check_level < 3) {
        if (bi->next != nullptr) bi_error("check: attempt to use a bigint from the free list\n");
    } else if (!on_active_list(bi)) {
        bi_error("check: attempt to use a bigint not on the active list\n");
    }
    if (check_level > 1) double_check();
    if (check_level > 2) triple_check();
}

// At level 0 a handle costs one comparison.
void check(real_bigint bi) {
    if (check_level > 0) check_real(bi);
}

// Capacity only grows, at least doubling, so repeated growth is amortised.
// When the memory is not there the number keeps its old storage and the
// operation fails with std::bad_alloc: the library lives inside its host's
// process, which running out of memory must not end.  The old array is
// wiped before it goes back to the C heap (realloc would free it as it
// stands), so that no copy of a number outlives its record.
static void grow_storage(real_bigint bi, int n) {
    int new_max = 2 * bi->max_comps > n ? 2 * bi->max_comps : n;
    comp* grown = static_cast<comp*>(malloc(static_cast<size_t>(new_max) * sizeof(comp)));
    if (grown == nullptr) throw std::bad_alloc();
    const size_t old_bytes = static_cast<size_t>(bi->max_comps) * sizeof(comp);
    memcpy(grown, bi->comps, old_bytes);
    wipe_memory(bi->comps, old_bytes);
    free(bi->comps);
    bi->comps = grown;
    bi->max_comps = new_max;
}

// Inlined where records are made and grown, which is at every step of an
// operation: the capacity is almost always there already.
__attribute__((always_inline)) static inline void grow_capacity(real_bigint bi, int n) {
    if (bi->max_comps < n) grow_storage(bi, n);
}

// The new top components read as zero.
void more_comps(real_bigint bi, int n) {
    grow_capacity(bi, n);
    comp* c = bi->comps;
    for (int i = bi->num_comps; i < n; ++i) c[i] = 0;
    if (bi->num_comps < n) bi->num_comps = n;
}

// A record from the C heap, for when the pool has none to reuse.
static real_bigint new_record(int num_comps) {
    real_bigint bi = static_cast<real_bigint>(malloc(sizeof(_real_bigint)));
    if (bi == nullptr) throw std::bad_alloc();
    bi->comps = static_cast<comp*>(malloc(static_cast<size_t>(num_comps) * sizeof(comp)));
    if (bi->comps == nullptr) {
        free(bi);
        throw std::bad_alloc();
    }
    bi->max_comps = num_comps;
    return bi;
}

// alloc, for a caller that writes every component itself: a reused record
// is only grown, since the zeros alloc would add there are overwritten.
// Out of memory is std::bad_alloc, with the pool as it was: a reused record
// is grown while it still heads the free list.  Inlined, as drop_reference is:
// every operation makes a record, and in a warm engine it is the head of
// the free list.
__attribute__((always_inline)) static inline real_bigint alloc_record(int num_comps, bool clear_new) {
    real_bigint bi;
    if (free_list != nullptr) {
        bi = free_list;
        if (check_level > 0 && bi->refs != 0) bi_error("bigint alloc: refs was not 0\n");
        if (clear_new) more_comps(bi, num_comps);
        else grow_capacity(bi, num_comps);
        free_list = bi->next;
        --free_count;
    } else {
        bi = new_record(num_comps);
    }
    bi->num_comps = num_comps;
    bi->refs = 1;
    if (check_level > 2) {
        bi->next = active_list;
        active_list = bi;
    } else {
        bi->next = nullptr;
    }
    ++active_count;
    return bi;
}

// A record with one reference and `num_comps` components; neither the sign
// nor the components are set (a reused record keeps its old ones, zero
// beyond its old length).  The most recently released record is reused
// first, so a steady state allocates nothing.
real_bigint alloc(int num_comps) {
    return alloc_record(num_comps, true);
}

bigint bi_copy(bigint obi) {
    check(obi);
    if (obi->refs != PERMANENT) ++obi->refs;
    return obi;
}

static void unlink_active(real_bigint bi) {
    for (real_bigint* link = &active_list; *link != nullptr; link = &(*link)->next) {
        if (*link == bi) {
            *link = bi->next;
            return;
        }
    }
}

// The last release puts the record, with its component array, at the head
// of the free list.  Inlined where the engine releases its own references,
// as often as it makes records.
__attribute__((always_inline)) static inline void drop_reference(bigint obi) {
    check(obi);
    if (obi->refs == PERMANENT) return;
    if (--obi->refs > 0) return;
    if (check_level > 2) unlink_active(obi);
    --active_count;
    obi->next = free_list;
    free_list = obi;
    ++free_count;
    if (check_level > 0 && active_count < 0)
        bi_error("bi_free: active_count went negative - double-freed bigint?\n");
}

void bi_free(bigint obi) {
    drop_reference(obi);
}

// A fresh record holding bi's number, with room for `room` components, and
// the caller's reference released.
static real_bigint copy_with_room(real_bigint bi, int room) {
    real_bigint biR = alloc_record(room, false);
    biR->num_comps = bi->num_comps;
    biR->sign = bi->sign;
    memcpy(biR->comps, bi->comps, static_cast<size_t>(bi->num_comps) * sizeof(comp));
    drop_reference(bi);
    return biR;
}

// clone, with room for `room` components made before the caller's reference
// is released or its number changed.  An operation whose result grows at
// most that far can no longer fail once it has the record: running out of
// memory leaves the caller's reference held and its number as it was.
// Inlined: most operations start here, and most hold the only reference.
__attribute__((always_inline)) static inline real_bigint clone_with_room(real_bigint bi, int room) {
    if (bi->refs == 1) {
        grow_capacity(bi, room);
        return bi;
    }
    return copy_with_room(bi, room);
}

// A record the caller may change: the caller's own when it held the only
// reference (never a permanent one), else a fresh copy.
real_bigint clone(real_bigint bi) {
    return clone_with_room(bi, bi->num_comps);
}

// One reference that an operation works with, released when the holder goes
// out of scope unless it was handed on first.  The operations made of other
// operations keep every intermediate in one, so a failure part-way (memory
// running out, an engine error) gives back every record the call took.
//
// Every operation leaves the references passed to it held when it fails,
// so a holder hands its reference over only once the operation has
// returned: combine and apply_to below.
class held {
public:
    held() = default;
    explicit held(bigint bi) : bi_(bi) {}
    held(held&& other) noexcept : bi_(other.bi_) { other.bi_ = nullptr; }
    held& operator=(held&& other) noexcept {
        if (this != &other) {
            reset();
            bi_ = other.bi_;
            other.bi_ = nullptr;
        }
        return *this;
    }
    held(const held&) = delete;
    held& operator=(const held&) = delete;
    ~held() { reset(); }

    // The number, to look at; the holder keeps its reference.
    bigint get() const { return bi_; }
    // A second reference, in a holder of its own.
    held copy() const { return held(bi_copy(bi_)); }
    // Hands the reference to the caller.
    bigint release() {
        bigint bi = bi_;
        bi_ = nullptr;
        return bi;
    }

private:
    void reset() {
        if (bi_ != nullptr) bi_free(bi_);
        bi_ = nullptr;
    }

    bigint bi_ = nullptr;
};

// op(a, b), which takes both over once it returns; when it fails they are
// still the holders' to release.
template <typename Operation>
static held combine(Operation op, held&& a, held&& b) {
    held result(op(a.get(), b.get()));
    a.release();
    b.release();
    return result;
}

// op(a, values...) for an operation of one number and plain values.
template <typename Operation, typename... Values>
static held apply_to(Operation op, held&& a, Values... values) {
    held result(op(a.get(), values...));
    a.release();
    return result;
}

// Runs `op` on the call's own references to the caller's numbers and
// releases the caller's only once the result exists: a failure leaves them
// held and, since the call's references keep every record shared, their
// numbers untouched.
template <typename Operation, typename... Bigints>
static bigint keeping_arguments(Operation op, Bigints... args) {
    bigint biR = op(held(bi_copy(args))...).release();
    (bi_free(args), ...);
    return biR;
}

void bi_permanent(bigint obi) {
    check(obi);
    if (check_level > 0 && obi->refs != 1) bi_error("bi_permanent: refs was not 1\n");
    obi->refs = PERMANENT;
}

void bi_depermanent(bigint obi) {
    check(obi);
    if (check_level > 0 && obi->refs != PERMANENT) bi_error("bi_depermanent: bigint was not permanent\n");
    obi->refs = 1;
}

void bi_no_check() {
    check_level = 0;
}

bi_pool_state bi_pool_state_for_tests() {
    return bi_pool_state{active_count, free_count, check_level};
}

void bi_set_check_level_for_tests(int level) {
    check_level = level;
}

// ===========================================================================
// Normal form
// ===========================================================================

// Moves the excess of every component from `from` up over 0..2^31-1 (a
// carry, or a borrow when negative) into the next one, up to but not out of
// the top, without a branch: the arithmetic shift is the floored quotient
// by 2^31 and the mask the non-negative residue.
//
// Needs: n >= 1, 0 <= from, and components from `from` up of magnitude
// below 2^62, so that no component plus the carry into it overflows.
// Afterwards: components from..n-2 are in 0..2^31-1, the value is
// unchanged, and the top holds whatever is left, which may be negative or
// 2^31 or more (settle_top's work).
static inline void carry_up(comp* c, int from, int n) {
    comp carry = 0;
    for (int i = from; i < n - 1; ++i) {
        const comp t = c[i] + carry;
        c[i] = t & bi_radix_mask;
        carry = t >> bi_radix_bits;
    }
    c[n - 1] += carry;
}

// The part of normalize left when every component is already in
// 0..2^31-1: drop zero components from the top and give zero the sign +1.
//
// Needs: every component, the top included, in 0..2^31-1.  Afterwards the
// record is in normal form.
static inline void trim(real_bigint bi) {
    const comp* c = bi->comps;
    int top = bi->num_comps - 1;
    while (top > 0 && c[top] == 0) --top;
    bi->num_comps = top + 1;
    if (top == 0 && c[0] == 0) bi->sign = 1;
}

// The rest of normalize once every component below the top is in range: a
// negative top means a negative magnitude, which is negated (a second pass,
// only then); a top of 2^31 or more carries into one new component.
//
// Needs: components 0..n-2 in 0..2^31-1, and a top whose magnitude, once
// the sign is settled, is below 2^62, so that it carries into at most one
// new component.  Afterwards the record is in normal form with the same
// value; it may have grown by one component (more_comps can move `comps`).
// Inlined: it ends every sum and difference, and in most of them only
// reads the top and trims.
__attribute__((always_inline)) static inline void settle_top(real_bigint bi) {
    const int n = bi->num_comps;
    comp* c = bi->comps;
    if (c[n - 1] < 0) {
        bi->sign = -bi->sign;
        for (int i = 0; i < n; ++i) c[i] = -c[i];
        carry_up(c, 0, n);
    }
    if (c[n - 1] >= bi_radix) {
        more_comps(bi, n + 1);
        c = bi->comps;
        c[n] = c[n - 1] >> bi_radix_bits;
        c[n - 1] &= bi_radix_mask;
    }
    trim(bi);
}

// normalize for a record whose components below `from` are in normal form
// and were not changed.
//
// Needs: components 0..from-1 in 0..2^31-1; from `from` up, what carry_up
// and settle_top need (magnitudes below 2^62, the settled top below 2^62).
// Afterwards the record is in normal form with the same value.
static void normalize_from(real_bigint bi, int from) {
    carry_up(bi->comps, from, bi->num_comps);
    settle_top(bi);
}

// Brings any component values back to 0..2^31-1, flips the sign where the
// magnitude came out negative, adds at most one component for a carry out
// of the top, trims zero top components and gives zero the sign +1.  The
// value never changes, and neither does the record's shape beyond that: a
// component is added exactly when the magnitude reaches 2^31^n.  Callers
// leave no component of 2^31 or more while the top is negative, and no top
// that would carry more than one component.
void normalize(real_bigint bi) {
    normalize_from(bi, 0);
}

// Only a change to component 0 since the record was last in normal form:
// the carry or borrow stops at the first component that absorbs it, and
// only one that reaches the top needs the rest of normalize.
//
// Needs: the record in normal form except component 0, whose magnitude is
// below 2^62.  An early stop leaves a record of two components or more with
// a non-zero top, so neither a trim nor the sign of zero is at stake there;
// a one-component record always goes through settle_top.  Afterwards the
// record is in normal form with the same value.
static void normalize_from_bottom(real_bigint bi) {
    comp* c = bi->comps;
    const int n = bi->num_comps;
    for (int i = 0; i < n - 1; ++i) {
        const comp carry = c[i] >> bi_radix_bits;
        if (carry == 0) return;
        c[i] &= bi_radix_mask;
        c[i + 1] += carry;
    }
    settle_top(bi);
}

// ===========================================================================
// Comparison, sign and additive arithmetic
// ===========================================================================

static bool is_zero_record(real_bigint bi) {
    return bi->num_comps == 1 && bi->comps[0] == 0;
}

// Normal form makes the order follow sign, then length, then the components
// from the top.
static int compare_values(real_bigint a, real_bigint b) {
    if (a->sign != b->sign) return a->sign > b->sign ? 1 : -1;
    if (a->num_comps != b->num_comps) return a->num_comps > b->num_comps ? a->sign : -a->sign;
    for (int c = a->num_comps - 1; c >= 0; --c) {
        if (a->comps[c] != b->comps[c]) return a->comps[c] > b->comps[c] ? a->sign : -a->sign;
    }
    return 0;
}

int bi_compare(bigint obia, bigint obib) {
    check(obia);
    check(obib);
    int result = obia == obib ? 0 : compare_values(obia, obib);
    drop_reference(obia);
    drop_reference(obib);
    return result;
}

// Adds `i` to the signed value through component 0 alone; normalize runs
// any carry or borrow up.
static bigint add_int_to_value(bigint obi, int i, bool subtract) {
    check(obi);
    real_bigint biR = clone_with_room(obi, obi->num_comps + 1);
    const comp widened = static_cast<comp>(i);
    if ((biR->sign == 1) != subtract) biR->comps[0] += widened;
    else biR->comps[0] -= widened;
    normalize_from_bottom(biR);
    check(biR);
    return biR;
}

bigint bi_int_add(bigint obi, int i) {
    return add_int_to_value(obi, i, false);
}

bigint bi_int_subtract(bigint obi, int i) {
    return add_int_to_value(obi, i, true);
}

// A component in normal form fits its low 32-bit word; on a 32-bit target
// reading only that word halves the loads.
static inline uint32_t low_word(comp c) {
    return static_cast<uint32_t>(c);
}

// The low word of a component in memory, as storage of its own.
typedef uint32_t __attribute__((may_alias)) component_word;

static inline component_word& low_word_at(comp* at) {
    return *reinterpret_cast<component_word*>(at);
}

// Stores a value below 2^31 over a component whose high word is already
// zero (one in normal form).
static inline void overwrite_low_word(comp* at, comp value) {
    if (components_span_two_words) {
        low_word_at(at) = low_word(value);
    } else {
        *at = value;
    }
}

// Stores a value below 2^31 as a component that is read only through its
// low word, leaving the high word as it was where a component is two words.
static inline void set_low_word(comp* at, uint32_t value) {
    if (components_span_two_words) {
        low_word_at(at) = value;
    } else {
        *at = value;
    }
}

// Steps of a sum or a difference of components in normal form, with the
// carry (0 or 1) or borrow (0 or -1) of the step below.  A sum is at most
// 2^32 - 1 and a difference at least -2^31, so a step fits a 32-bit word,
// unsigned for a sum and signed for a difference: on a 32-bit target that
// is half the work of a step on whole components.
struct sum_step {
    typedef uint32_t word;
    static word of(comp x, comp y) { return low_word(x) + low_word(y); }
};

struct difference_step {
    typedef int32_t word;
    static word of(comp x, comp y) { return static_cast<word>(low_word(x)) - static_cast<word>(low_word(y)); }
};

// r[0 .. n) combined with b[0 .. n) in place, each carry or borrow taken
// on the way; returns the whole last step (0 for n = 0), whose bits from 31
// up are the carry or borrow out: taken into the next step as it is
// shifted, one instruction on ARM.  Only the low words are written, so the
// high ones must be zero already where a component is two words.
template <typename Step>
__attribute__((always_inline)) static inline typename Step::word combine_steps(comp* r, const comp* b, int n) {
    typename Step::word t = 0;
#pragma GCC unroll 4
    for (int c = 0; c < n; ++c) {
        t = Step::of(r[c], b[c]) + (t >> bi_radix_bits);
        overwrite_low_word(r + c, t & bi_radix_mask);
    }
    return t;
}

// r[0 .. n) combined with b[0 .. nb), nb <= n, taking each carry or borrow
// on the way; past b's components the carry runs only as far as it
// reaches.  The top component is left as it comes out, for settle_top: it
// may be negative or 2^31 or more.
template <typename Step>
static void combine_components(comp* r, int n, const comp* b, int nb) {
    typedef typename Step::word word;
    const int body = nb < n ? nb : n - 1;
    int c = body;
    word carry = combine_steps<Step>(r, b, body) >> bi_radix_bits;
    if (nb == n) {
        r[c] = static_cast<word>(Step::of(r[c], b[c]) + carry);
        return;
    }
    for (; carry != 0 && c < n - 1; ++c) {
        const word t = static_cast<word>(low_word(r[c])) + carry;
        r[c] = t & bi_radix_mask;
        carry = t >> bi_radix_bits;
    }
    r[c] += carry;
}

// Combines the magnitudes component by component, adding when the
// effective signs agree.  The top and the sign are settled as normalize
// settles them.
static bigint add_values(bigint obia, bigint obib, bool subtract) {
    check(obia);
    check(obib);
    const int nb = obib->num_comps;
    real_bigint biR = clone_with_room(obia, (nb > obia->num_comps ? nb : obia->num_comps) + 1);
    if (nb > biR->num_comps) more_comps(biR, nb);
    const bool adding = (biR->sign == obib->sign) != subtract;
    if (adding) combine_components<sum_step>(biR->comps, biR->num_comps, obib->comps, nb);
    else combine_components<difference_step>(biR->comps, biR->num_comps, obib->comps, nb);
    drop_reference(obib);
    settle_top(biR);
    check(biR);
    return biR;
}

bigint bi_add(bigint obia, bigint obib) {
    return add_values(obia, obib, false);
}

bigint bi_subtract(bigint obia, bigint obib) {
    return add_values(obia, obib, true);
}

bigint bi_negate(bigint obi) {
    check(obi);
    real_bigint biR = clone(obi);
    if (!is_zero_record(biR)) biR->sign = -biR->sign;
    check(biR);
    return biR;
}

bigint bi_abs(bigint obi) {
    check(obi);
    real_bigint biR = clone(obi);
    biR->sign = 1;
    check(biR);
    return biR;
}

// Each component's low bit moves down as 2^30 into the component below,
// which was already shifted and so stays below 2^31.
bigint bi_half(bigint obi) {
    check(obi);
    real_bigint biR = clone(obi);
    comp* c = biR->comps;
    const int n = biR->num_comps;
    for (int i = 0; i < n; ++i) {
        if ((c[i] & 1) && i > 0) c[i - 1] += bi_radix_o2;
        c[i] >>= 1;
    }
    if (n > 1 && c[n - 1] == 0) --biR->num_comps;
    if (is_zero_record(biR)) biR->sign = 1;
    check(biR);
    return biR;
}

// From the top down, so the component receiving a carry is already doubled
// (even) and stays below 2^31 after taking it.
bigint bi_double(bigint obi) {
    check(obi);
    real_bigint biR = clone_with_room(obi, obi->num_comps + 1);
    for (int i = biR->num_comps - 1; i >= 0; --i) {
        comp* c = biR->comps;
        c[i] *= 2;
        if (c[i] >= bi_radix) {
            c[i] -= bi_radix;
            if (i == biR->num_comps - 1) {
                more_comps(biR, biR->num_comps + 1);
                c = biR->comps;
            }
            c[i + 1] += 1;
        }
    }
    check(biR);
    return biR;
}

int bi_is_odd(bigint obi) {
    check(obi);
    int result = static_cast<int>(obi->comps[0] & 1);
    bi_free(obi);
    return result;
}

int bi_is_even(bigint bi) {
    return 1 - bi_is_odd(bi);
}

int bi_is_zero(bigint obi) {
    check(obi);
    int result = obi->sign == 1 && is_zero_record(obi);
    bi_free(obi);
    return result;
}

int bi_is_one(bigint obi) {
    check(obi);
    int result = obi->sign == 1 && obi->num_comps == 1 && obi->comps[0] == 1;
    bi_free(obi);
    return result;
}

int bi_is_negative(bigint obi) {
    check(obi);
    int result = obi->sign == -1;
    bi_free(obi);
    return result;
}

// ===========================================================================
// Multiplication
// ===========================================================================

// Magnitude of an int as a 64-bit value: -2^31 gives 2^31.
static comp int_magnitude(int i) {
    comp wide = static_cast<comp>(i);
    return wide < 0 ? -wide : wide;
}

bigint bi_int_multiply(bigint obi, int i) {
    check(obi);
    real_bigint biR = clone_with_room(obi, obi->num_comps + 1);
    if (i < 0) biR->sign = -biR->sign;
    const comp m = int_magnitude(i);
    comp* c = biR->comps;
    for (int k = 0; k < biR->num_comps; ++k) c[k] *= m;
    normalize(biR);
    check(biR);
    return biR;
}

// The schoolbook rows run in blocks of up to four, swept column by column:
// a column of the block collects the products of the block's rows that
// reach it, what the rows before the block left there and the carry from
// the column below, keeps its low 31 bits and passes the rest up.  The sum
// is held unsigned and stays below 2^64: four products are at most
// 4 (2^31 - 1)^2 = 2^64 - 2^34 + 4, the component left below is under 2^31,
// and the carry, a previous sum shifted down by 31, is under 2^33.  So a
// product costs one multiply-accumulate (a single instruction on 32-bit
// ARM), and the carry work is done once per column of four rows instead of
// once per product.  A fifth row would not fit.
static const int rows_per_block = 4;
typedef uint64_t column_sum;

// sum + a b.  On 32-bit ARM this is the one instruction umlal, but GCC
// turns a chain of them, as a column sums, into separate multiplies and
// 64-bit adds (three instructions a product instead of one), so there it
// is written out.  (Thumb-1 has no umlal.)
static inline column_sum multiply_add(column_sum sum, uint32_t a, uint32_t b) {
#if defined(__arm__) && (!defined(__thumb__) || defined(__thumb2__))
    uint32_t low = static_cast<uint32_t>(sum);
    uint32_t high = static_cast<uint32_t>(sum >> 32);
    __asm__("umlal %0, %1, %2, %3" : "+r"(low), "+r"(high) : "r"(a), "r"(b));
    return static_cast<column_sum>(high) << 32 | low;
#else
    return sum + static_cast<column_sum>(a) * b;
#endif
}

// What a column passes to the one above: the carry, its sum's bits from 31
// up.  On 32-bit ARM a column passes its whole sum instead and the column
// above takes the carry out of it together with the component the rows
// before left there: the carry as a 64-bit value of its own costs three
// instructions and adding the component two more, taken together three.
// The component plus the top bit of the sum's low word stays below
// 2^31 + 1, so adding it cannot overflow the word; twice the high word is
// then added across both words.
#if defined(__arm__) && (!defined(__thumb__) || defined(__thumb2__))
static const bool columns_pass_sums = true;

static inline column_sum carry_out_plus(column_sum sum_below, uint32_t below) {
    const uint32_t high_word = static_cast<uint32_t>(sum_below >> 32);
    uint32_t low = below + (static_cast<uint32_t>(sum_below) >> bi_radix_bits);
    uint32_t high;
    __asm__("adds %0, %0, %2, lsl #1\n\tadc %1, %3, %2, lsr #31"
            : "+r"(low), "=r"(high)
            : "r"(high_word), "r"(0u)
            : "cc");
    return static_cast<column_sum>(high) << 32 | low;
}
#else
static const bool columns_pass_sums = false;

static inline column_sum carry_out_plus(column_sum sum_below, uint32_t below) {
    return (sum_below >> bi_radix_bits) + below;
}
#endif

// One column j of a block of `Rows` rows with multipliers m, over `b` of
// `width` components.  Row i reaches the column when b has a component
// j - i; the rows before the block left a component there when j < width
// (the partial product so far ends just above it), and left nothing at all
// for the first block.  Unchecked columns are those where both hold for
// every row of the block.  Returns the carry into column j + 1.
template <int Rows, bool First, bool Checked>
static inline column_sum block_column(comp* r, int j, const uint32_t* m, const comp* b, int width,
                                      column_sum carry) {
    const bool below = !First && (!Checked || j < width);
    column_sum sum = carry;
    if constexpr (columns_pass_sums) sum = carry_out_plus(carry, below ? low_word(r[j]) : 0);
    else if (below) sum += low_word(r[j]);
    for (int i = 0; i < Rows; ++i) {
        const int k = j - i;
        if (!Checked || (k >= 0 && k < width)) sum = multiply_add(sum, m[i], low_word(b[k]));
    }
    const comp column = static_cast<comp>(sum & bi_radix_mask);
    if (below) overwrite_low_word(r + j, column);
    else r[j] = column;
    return columns_pass_sums ? sum : sum >> bi_radix_bits;
}

// Columns j and j + 1, with the carry into j; returns the carry into j + 2.
// On x86-64 the two are summed side by side, one in each 64-bit lane of an
// SSE2 register.  Its multiply takes the low 32-bit word of each lane, which
// is where a component in normal form keeps its value, so row i's products
// for both columns, m[i] b[j - i] and m[i] b[j + 1 - i], are one multiply
// of one load of two components.  A lane holds the same sum as a column
// alone, less the carry from below, which is added after (so within the
// bound above).  Elsewhere the pair is two single columns.
#if defined(__x86_64__)
// Components k and k + 1 of c in the low and high lane, a lane zero where
// a Checked column has no component there (outside 0 .. width); nothing
// outside is read.
template <bool Checked>
static inline __m128i component_pair(const comp* c, int k, int width) {
    const bool low = !Checked || (k >= 0 && k < width);
    const bool high = !Checked || (k + 1 >= 0 && k + 1 < width);
    const __m128i* at = reinterpret_cast<const __m128i*>(c + k);
    if (low && high) return _mm_loadu_si128(at);
    if (low) return _mm_loadl_epi64(at);
    if (high) return _mm_slli_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + k + 1)), 8);
    return _mm_setzero_si128();
}

template <int Rows, bool First, bool Checked>
static inline column_sum column_pair(comp* r, int j, const uint32_t* m, const comp* b, int width,
                                     column_sum carry) {
    __m128i sums = First ? _mm_setzero_si128() : component_pair<Checked>(r, j, width);
    for (int i = 0; i < Rows; ++i) {
        const int k = j - i;
        if (Checked && (k + 1 < 0 || k >= width)) continue;
        sums = _mm_add_epi64(sums, _mm_mul_epu32(component_pair<Checked>(b, k, width), _mm_set1_epi64x(m[i])));
    }
    const column_sum low = static_cast<column_sum>(_mm_cvtsi128_si64(sums)) + carry;
    const column_sum high = static_cast<column_sum>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums))) +
                            (low >> bi_radix_bits);
    r[j] = static_cast<comp>(low & bi_radix_mask);
    r[j + 1] = static_cast<comp>(high & bi_radix_mask);
    return high >> bi_radix_bits;
}
#else
template <int Rows, bool First, bool Checked>
static inline column_sum column_pair(comp* r, int j, const uint32_t* m, const comp* b, int width,
                                     column_sum carry) {
    carry = block_column<Rows, First, Checked>(r, j, m, b, width, carry);
    return block_column<Rows, First, Checked>(r, j + 1, m, b, width, carry);
}
#endif

// Whether a pair of columns costs less than two single ones.
#if defined(__x86_64__)
static const bool columns_in_pairs = true;
#else
static const bool columns_in_pairs = false;
#endif

// Column j of a block over b of a fixed width, with the words of b it
// multiplies already at hand: window[i] is the low word of b[j - i] for
// the rows i that reach the column, those from (j - Width + 1) up to j.
template <int Rows, bool First, int Width>
static inline column_sum window_column(comp* r, int j, const uint32_t* m, const uint32_t* window,
                                       column_sum carry) {
    const bool below = !First && j < Width;
    column_sum sum = carry;
    if constexpr (columns_pass_sums) {
        const uint32_t left = below ? low_word(r[j]) : 0;
        sum = j == 0 ? left : carry_out_plus(carry, left);  // nothing carried into column 0
    } else if (below) {
        sum += low_word(r[j]);
    }
    for (int i = 0; i < Rows; ++i) {
        if (i <= j && j - i < Width) sum = multiply_add(sum, m[i], window[i]);
    }
    const comp column = static_cast<comp>(sum & bi_radix_mask);
    if (below) overwrite_low_word(r + j, column);
    else r[j] = column;
    return columns_pass_sums ? sum : sum >> bi_radix_bits;
}

// Every column of a block over b of a fixed width, unrolled whole, single
// columns sliding a window over b: each word of b is loaded once per block
// instead of once per row that reaches it, and stays in a register while
// the window passes, the edges included.  Returns the carry out of the top.
template <int Rows, bool First, int Width>
static inline column_sum window_columns(comp* r, const uint32_t* m, const comp* b) {
    uint32_t window[Rows] = {};
    column_sum carry = 0;
#pragma GCC unroll 40
    for (int j = 0; j < Width + Rows - 1; ++j) {
        for (int i = Rows - 1; i > 0; --i) window[i] = window[i - 1];
        if (j < Width) window[0] = low_word(b[j]);
        carry = window_column<Rows, First, Width>(r, j, m, window, carry);
    }
    return carry;
}

// The columns from `from` up to `width` that every row of the block
// reaches, for a width known only when running, four steps at a time.
template <int Rows, bool First>
static inline column_sum full_columns(comp* r, int from, const uint32_t* m, const comp* b, int width,
                                      column_sum carry) {
    const int step = columns_in_pairs ? 2 : 1;
    int j = from;
#pragma GCC unroll 4
    for (; j + step <= width; j += step) {
        carry = columns_in_pairs ? column_pair<Rows, First, false>(r, j, m, b, width, carry)
                                 : block_column<Rows, First, false>(r, j, m, b, width, carry);
    }
    if (j < width) carry = block_column<Rows, First, false>(r, j, m, b, width, carry);
    return carry;
}

// Adds the rows a[0 .. Rows) times b into r, which holds the partial
// product of the rows before (r[0 .. width) here, r above it unwritten), or
// nothing for the first block, and leaves r[0 .. width + Rows) in normal
// form.  The widths that a 1024-bit modular power makes (the halves of 8
// and 9 components in the split products, and the 17 and 34 components of
// the modulus or its halves times a short estimate in the long division)
// are fixed and unrolled whole; 0 stands for any other width.  Where
// columns go in pairs, a fixed width takes every column in pairs, since
// which rows reach which lane is then settled when compiling; otherwise it
// slides its window over every column.  Any other width tells the columns
// that every row reaches apart from the edges.
template <int Rows, bool First, int Width>
static inline void add_row_block(comp* r, const comp* a, const comp* b, int width) {
    if (Width != 0) width = Width;
    uint32_t m[Rows];
    for (int i = 0; i < Rows; ++i) m[i] = low_word(a[i]);
    const int columns = width + Rows - 1;
    column_sum carry = 0;
    int j = 0;
    if constexpr (Width != 0 && columns_in_pairs) {
#pragma GCC unroll 20
        for (; j + 2 <= columns; j += 2) carry = column_pair<Rows, First, true>(r, j, m, b, width, carry);
    } else if constexpr (Width != 0) {
        carry = window_columns<Rows, First, Width>(r, m, b);
        j = columns;
    } else {
        for (; j < Rows - 1 && j < width; ++j) carry = block_column<Rows, First, true>(r, j, m, b, width, carry);
        carry = full_columns<Rows, First>(r, j, m, b, width, carry);
        if (j < width) j = width;
    }
    for (; j < columns; ++j) carry = block_column<Rows, First, true>(r, j, m, b, width, carry);
    r[j] = static_cast<comp>(columns_pass_sums ? carry >> bi_radix_bits : carry);
}

// Inlined into the loop over the blocks even when the compiler would call it:
// a call per block of a 9-component product is a sizeable part of its work.
template <bool First, int Width>
__attribute__((always_inline)) static inline void add_rows(comp* r, const comp* a, int rows, const comp* b,
                                                           int width) {
    switch (rows) {
    case 1: return add_row_block<1, First, Width>(r, a, b, width);
    case 2: return add_row_block<2, First, Width>(r, a, b, width);
    case 3: return add_row_block<3, First, Width>(r, a, b, width);
    default: return add_row_block<rows_per_block, First, Width>(r, a, b, width);
    }
}

static int rows_from(int c1, int na) {
    return na - c1 < rows_per_block ? na - c1 : rows_per_block;
}

#if defined(__x86_64__)
// A block of Rows rows that is not the last of its product, with the
// columns left unsettled: each pair's sums are split into their low 31 bits
// and the rest, which is added to the column above, in the vector register,
// instead of carried up column by column in scalar steps.  A column then
// holds less than 2^31 + 2^33 (the rest of four products and what the
// column held is below 2^33), and four more products fit beside that:
// 4 (2^31 - 1)^2 + 2^31 + 2^33 < 2^64.  A last block of one row, whose
// scalar carries settle every column it reaches, takes such columns too.
// Writes r[0 .. Width + Rows); r holds the columns of the rows before
// (r[0 .. Width) here), or nothing for the first block.
template <int Rows, bool First, int Width>
static inline void add_row_block_unsettled(comp* r, const comp* a, const comp* b) {
    static_assert((Width + Rows - 1) % 2 == 0, "the columns go in whole pairs");
    const int columns = Width + Rows - 1;
    const __m128i low_bits = _mm_set1_epi64x(bi_radix_mask);
    // Each multiplier in both lanes, taken before r is written.
    __m128i m[Rows];
    for (int i = 0; i < Rows; ++i) m[i] = _mm_set1_epi64x(low_word(a[i]));
    __m128i rest_below = _mm_setzero_si128();
#pragma GCC unroll 20
    for (int j = 0; j < columns; j += 2) {
        __m128i sums = First ? _mm_setzero_si128() : component_pair<true>(r, j, Width);
        for (int i = 0; i < Rows; ++i) {
            const int k = j - i;
            if (k + 1 < 0 || k >= Width) continue;
            sums = _mm_add_epi64(sums, _mm_mul_epu32(component_pair<true>(b, k, Width), m[i]));
        }
        const __m128i rest = _mm_srli_epi64(sums, bi_radix_bits);
        // The rest of column j - 1 (the high lane below) and of column j.
        const __m128i carried =
            _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(rest_below), _mm_castsi128_pd(rest), 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r + j), _mm_add_epi64(_mm_and_si128(sums, low_bits), carried));
        rest_below = rest;
    }
    r[columns] = _mm_cvtsi128_si64(_mm_unpackhi_epi64(rest_below, rest_below));
}

// The 9 x 9 product, the most frequent, as two unsettled blocks of four
// rows and a last row that settles the columns from 8 up.
static inline void square_rows_of_nine(comp* r, const comp* a, const comp* b) {
    add_row_block_unsettled<4, true, 9>(r, a, b);
    add_row_block_unsettled<4, false, 9>(r + 4, a + 4, b);
    carry_up(r, 0, 9);  // columns 0 to 7 settled, their carry into column 8
    add_row_block<1, false, 9>(r + 8, a + 8, b, 9);
}
#endif

// Height, like Width, is a fixed row count or 0 for any: the square
// products of the split halves run their blocks unrolled, without choosing
// a block's rows at run time.  Each kernel is a function of its own, called
// straight from where a product is made, never inlined there: the split
// product makes three, and three copies of each kernel would only be more
// code to fetch.  The square kernels, under 2 KB each and run for most of
// the split products' rows, each lie within one page.
template <int Width, int Height>
__attribute__((noinline)) WITHIN_ONE_PAGE(Height != 0 ? 2048 : 4) static void schoolbook_rows(
    comp* r, const comp* a, int na, const comp* b, int nb) {
#if defined(__x86_64__)
    if constexpr (Width == 9 && Height == 9) return square_rows_of_nine(r, a, b);
#endif
    if (Height != 0) na = Height;
    int c1 = rows_from(0, na);
    add_rows<true, Width>(r, a, c1, b, nb);
#pragma GCC unroll 3
    for (; c1 < na; c1 += rows_per_block) add_rows<false, Width>(r + c1, a + c1, rows_from(c1, na), b, nb);
}

// r[0 .. na+nb) = a x b for components in normal form, in blocks of rows of
// `a`, each block leaving the partial product in normal form.  Every
// component of r is written; the top one may be zero.  The kernel is chosen
// by comparisons inlined where the product is made, so that a product costs
// one call: a dispatcher in between, with its table of jumps, costs a call,
// an indirect jump and a return more.  (On an in-order ARM core each is a
// pipeline refill; under an emulator each is a lookup of translated code,
// which the emulated JVM's figures show.)
__attribute__((always_inline)) static inline void schoolbook_product(comp* r, const comp* a, int na, const comp* b,
                                                                     int nb) {
    if (nb == 9) {
        if (na == 9) return schoolbook_rows<9, 9>(r, a, na, b, nb);
        return schoolbook_rows<9, 0>(r, a, na, b, nb);
    }
    if (nb == 8) {
        if (na == 8) return schoolbook_rows<8, 8>(r, a, na, b, nb);
        return schoolbook_rows<8, 0>(r, a, na, b, nb);
    }
    if (nb == 17) return schoolbook_rows<17, 0>(r, a, na, b, nb);
    if (nb == 34) return schoolbook_rows<34, 0>(r, a, na, b, nb);
    return schoolbook_rows<0, 0>(r, a, na, b, nb);
}

// Schoolbook product of two records, one row per component of the first.
static real_bigint regular_multiply(real_bigint bia, real_bigint bib) {
    check(bia);
    check(bib);
    real_bigint biR = alloc_record(bia->num_comps + bib->num_comps, false);
    biR->sign = 1;
    schoolbook_product(biR->comps, bia->comps, bia->num_comps, bib->comps, bib->num_comps);
    trim(biR);
    check(biR);
    if (!is_zero_record(biR)) biR->sign = bia->sign * bib->sign;
    drop_reference(bia);
    drop_reference(bib);
    return biR;
}

// Components of a number in normal form seen in place: `length` of them from
// `comps`, the top one non-zero unless the number is zero (one component 0).
// Only their low words are read: the split product's sums of halves leave
// the high word unwritten where a component is two words.
struct comp_view {
    const comp* comps;
    int length;
};

static const comp zero_component = 0;

static inline bool is_zero_component(comp c) {
    return components_span_two_words ? low_word(c) == 0 : c == 0;
}

static inline bool is_zero_view(comp_view v) {
    return v.length == 1 && is_zero_component(v.comps[0]);
}

// The `n` components of a number from `from` on, as a number of its own in
// normal form: trimmed, and zero where the number has none there.
static comp_view half_view(const comp* c, int length, int from, int n) {
    int present = length - from;
    if (present > n) present = n;
    if (present <= 0) return comp_view{&zero_component, 1};
    while (present > 1 && is_zero_component(c[from + present - 1])) --present;
    return comp_view{c + from, present};
}

// sum = x + y, in normal form; returns its length.  Inlined into the split
// product: its sums are a few components long, and a call and return cost
// about as much as summing them.  The sums are read only as operands of
// products, which read the low word of a component alone, so where a
// component is two words the high one is not written.
__attribute__((always_inline)) static inline int add_views(comp* sum, comp_view x, comp_view y) {
    const bool y_longer = x.length < y.length;
    const comp* longer = y_longer ? y.comps : x.comps;
    const comp* shorter = y_longer ? x.comps : y.comps;
    const int long_length = y_longer ? y.length : x.length;
    const int short_length = y_longer ? x.length : y.length;
    // The whole last step, whose top bit is the carry, as combine_components
    // keeps it.
    uint32_t t = 0;
    int c = 0;
#pragma GCC unroll 4
    for (; c < short_length; ++c) {
        t = low_word(longer[c]) + low_word(shorter[c]) + (t >> bi_radix_bits);
        set_low_word(sum + c, t & bi_radix_mask);
    }
    for (; c < long_length; ++c) {
        t = low_word(longer[c]) + (t >> bi_radix_bits);
        set_low_word(sum + c, t & bi_radix_mask);
    }
    const uint32_t carry = t >> bi_radix_bits;
    if (carry == 0) return c;
    set_low_word(sum + c, carry);
    return c + 1;
}

// A component in normal form, or the difference of two (which lies
// between -2^31 and 2^31 and is kept as its signed low word), as a value.
static inline comp normal_value(comp c) {
    return components_span_two_words ? static_cast<comp>(low_word(c)) : c;
}

static inline comp difference_value(comp c) {
    return components_span_two_words ? static_cast<comp>(static_cast<int32_t>(low_word(c))) : c;
}

// The carry of the split product's assembly pass, between -2 and 2 (a step
// is at most 2 (2^31 - 1) plus the carry either way): kept in one word where
// a component takes two.
typedef std::conditional<components_span_two_words, int32_t, comp>::type middle_carry;

// into[0 .. n) -= what[0 .. n), both in normal form, no carries taken.  The
// two never overlap, which lets the compiler subtract several components at
// once.  The differences are read only through difference_value, so where a
// component is two words the high one is left as it was.
static void subtract_components(comp* __restrict into, const comp* __restrict what, int n) {
    if (components_span_two_words) {
#pragma GCC unroll 4
        for (int c = 0; c < n; ++c) {
            low_word_at(into + c) = low_word(into[c]) - low_word(what[c]);
        }
    } else {
        for (int c = 0; c < n; ++c) into[c] -= what[c];
    }
}

// The last step of a split product, where r holds jl (jl_length
// components, then zeros up to 2n) and ik from 2n (ik_placed components,
// then zeros): adds mid - jl - ik at n.  The middle product less jl is
// formed in the scratch, then added at n less ik in one pass that takes the
// carries and borrows.
static void assemble_middle(comp* r, int n, int length, comp* mid, int mid_length, int jl_length,
                            int ik_placed) {
    subtract_components(mid, r, jl_length);

    // The difference is never negative and the whole product fits r, so a
    // carry left at the top of r is cancelled by middle components beyond
    // it, which are dropped.  Every component of r is in normal form here.
    const comp* ik = r + 2 * n;
    comp* above = r + n;
    const int room = length - n;
    const int along = mid_length < room ? mid_length : room;
    middle_carry carry = 0;
    int c = 0;
#pragma GCC unroll 4
    for (; c < ik_placed; ++c) {
        const comp t = normal_value(above[c]) + difference_value(mid[c]) - normal_value(ik[c]) + carry;
        overwrite_low_word(above + c, t & bi_radix_mask);
        carry = static_cast<middle_carry>(t >> bi_radix_bits);
    }
    for (; c < along; ++c) {
        const comp t = normal_value(above[c]) + difference_value(mid[c]) + carry;
        overwrite_low_word(above + c, t & bi_radix_mask);
        carry = static_cast<middle_carry>(t >> bi_radix_bits);
    }
    for (; carry != 0 && c < room; ++c) {
        const comp t = normal_value(above[c]) + carry;
        overwrite_low_word(above + c, t & bi_radix_mask);
        carry = static_cast<middle_carry>(t >> bi_radix_bits);
    }
}

// assemble_middle where a component is two words, in 32-bit steps: one pass
// over the scratch takes jl and ik from mid, each with a borrow chain of its
// own, and a second adds the difference at n with one carry chain.  The
// difference is il + jk, never negative, so it is a number in normal form
// when the passes meet, and every step fits a word: a difference of two
// components in normal form with its borrow is at least -2^31, a sum with
// its carry below 2^32.  A step keeps the whole last step, whose top bit is
// the borrow or carry into the next.
static void assemble_middle_in_words(comp* r, int n, int length, comp* mid, int mid_length) {
    const comp* jl = r;
    const comp* ik = r + 2 * n;
    const int jl_end = 2 * n < mid_length ? 2 * n : mid_length;
    const int ik_end = length - 2 * n < mid_length ? length - 2 * n : mid_length;
    int32_t less_jl = 0;
    int32_t less_ik = 0;
    const auto step = [&](int c, uint32_t j, uint32_t k) {
        less_jl = static_cast<int32_t>(low_word(mid[c]) - j) + (less_jl >> bi_radix_bits);
        less_ik = static_cast<int32_t>((less_jl & bi_radix_mask) - k) + (less_ik >> bi_radix_bits);
        low_word_at(mid + c) = less_ik & bi_radix_mask;
    };
    const int both_end = jl_end < ik_end ? jl_end : ik_end;
    int c = 0;
#pragma GCC unroll 4
    for (; c < both_end; ++c) step(c, low_word(jl[c]), low_word(ik[c]));
    for (; c < jl_end; ++c) step(c, low_word(jl[c]), 0);
    for (; c < ik_end; ++c) step(c, 0, low_word(ik[c]));
    for (; c < mid_length; ++c) step(c, 0, 0);

    // The whole product fits r, so what would pass its top is dropped.
    comp* above = r + n;
    const int room = length - n;
    const int along = mid_length < room ? mid_length : room;
    uint32_t sum = 0;
    c = 0;
#pragma GCC unroll 4
    for (; c < along; ++c) {
        sum = low_word(above[c]) + low_word(mid[c]) + (sum >> bi_radix_bits);
        low_word_at(above + c) = sum & bi_radix_mask;
    }
    for (; (sum >> bi_radix_bits) != 0 && c < room; ++c) {
        sum = low_word(above[c]) + 1;
        low_word_at(above + c) = sum & bi_radix_mask;
    }
}

// c[from .. to) = 0.  The fills are a few components, and on 32-bit ARM the
// call of memset that the compiler makes of such a loop goes through the
// PLT: under an emulator three lookups of translated code (the call, the
// PLT's jump and the return), more than the stores cost.  There an empty
// statement that may touch memory keeps each store a store of its own.
static inline void zero_components(comp* c, int from, int to) {
    for (int i = from; i < to; ++i) {
        c[i] = 0;
#if defined(__arm__)
        __asm__("" : : : "memory");
#endif
    }
}

static int longer_of(int a, int b) {
    return a > b ? a : b;
}

static int split_point(int na, int nb) {
    return (longer_of(na, nb) + 1) / 2;
}

// Scratch that a split product of operands of at most `longer` components
// needs: the two sums (n + 1 each), their product (2n + 2), then what the
// products of the halves need, whose operands have at most n + 1 components.
static size_t split_scratch_size(int longer) {
    if (longer < KARATSUBA_THRESH) return 0;
    const int n = (longer + 1) / 2;
    return static_cast<size_t>(4 * n + 4) + split_scratch_size(n + 1);
}

// The halves of a second operand and their sum, made once for many products
// by the same number (the divisor of a long division multiplies every
// level's estimate), with the same for each of the three where its own
// product splits again.  They serve a split of the product at point `n`
// only; a product that splits elsewhere forms its own.
struct prepared_halves {
    int n;
    comp_view high, low, sum;
    const prepared_halves* high_halves;
    const prepared_halves* low_halves;
    const prepared_halves* sum_halves;
};

static inline void product_of_views(comp* r, comp_view a, comp_view b, comp* scratch,
                                    const prepared_halves* halves_of_b);

// Karatsuba on views of the operands, with halves i, j of the first and
// k, l of the second: the product is ik R^2n + ((i+j)(k+l) - ik - jl) R^n
// + jl, assembled in r[0 .. na+nb).  jl is made in place at the bottom of r
// and ik from 2n on; the sums and their product go to the scratch, and
// assemble_middle (in word steps where a component is two words) adds that
// product less jl and ik at n.  Products of the halves recurse, so each of
// them splits again or runs the schoolbook rows by the lengths of its own
// trimmed operands; `halves_of_b`, when not null, holds b's halves and their
// sum, made beforehand.  On 32-bit ARM it lies within one page.
WITHIN_ONE_PAGE(4096) static void split_product(comp* r, comp_view a, comp_view b, comp* scratch,
                                               const prepared_halves* halves_of_b) {
    const int n = split_point(a.length, b.length);
    const int length = a.length + b.length;
    const prepared_halves* prepared = halves_of_b != nullptr && halves_of_b->n == n ? halves_of_b : nullptr;
    const comp_view bi_i = half_view(a.comps, a.length, n, n);
    const comp_view bi_j = half_view(a.comps, a.length, 0, n);
    const comp_view bi_k = prepared != nullptr ? prepared->high : half_view(b.comps, b.length, n, n);
    const comp_view bi_l = prepared != nullptr ? prepared->low : half_view(b.comps, b.length, 0, n);
    comp* sum_ij = scratch;
    comp* sum_kl = sum_ij + (n + 1);
    comp* mid = sum_kl + (n + 1);
    comp* rest = mid + (2 * n + 2);

    // A zero upper half (of a shorter operand, or of an estimate shorter
    // than the divisor) makes ik zero: nothing to multiply, and its rows
    // would not even fit above 2n.  Two non-zero upper halves always fit.
    const bool ik_zero = is_zero_view(bi_i) || is_zero_view(bi_k);
    if (!ik_zero) {
        product_of_views(r + 2 * n, bi_i, bi_k, rest, prepared != nullptr ? prepared->high_halves : nullptr);
    }
    const int ik_placed = ik_zero ? 0 : bi_i.length + bi_k.length;
    zero_components(r, 2 * n + ik_placed, length);

    const int jl_length = bi_j.length + bi_l.length;
    product_of_views(r, bi_j, bi_l, rest, prepared != nullptr ? prepared->low_halves : nullptr);
    zero_components(r, jl_length, 2 * n);

    const comp_view ij{sum_ij, add_views(sum_ij, bi_i, bi_j)};
    const comp_view kl = prepared != nullptr ? prepared->sum : comp_view{sum_kl, add_views(sum_kl, bi_k, bi_l)};
    const int mid_length = ij.length + kl.length;
    product_of_views(mid, ij, kl, rest, prepared != nullptr ? prepared->sum_halves : nullptr);
    if (components_span_two_words) {
        assemble_middle_in_words(r, n, length, mid, mid_length);
    } else {
        assemble_middle(r, n, length, mid, mid_length, jl_length, ik_placed);
    }
}

// r[0 .. na+nb) = a x b; the shorter operand decides between the split and
// the schoolbook rows.  `halves_of_b`, when not null, describes b.
__attribute__((always_inline)) static inline void product_of_views(comp* r, comp_view a, comp_view b,
                                                                   comp* scratch,
                                                                   const prepared_halves* halves_of_b) {
    if ((a.length < b.length ? a.length : b.length) < KARATSUBA_THRESH) {
        schoolbook_product(r, a.comps, a.length, b.comps, b.length);
    } else {
        split_product(r, a, b, scratch, halves_of_b);
    }
}

// Wipes the split product's scratch area, which holds sums and products of
// the halves of the last operands.
static void wipe_split_scratch() {
    wipe_memory(split_scratch_storage.get(), split_scratch_capacity * sizeof(comp));
}

// The split product's scratch area, grown to what operands of at most
// `longer` components need; a product calls nothing that multiplies again,
// so one area serves every call.  Failing to grow it throws std::bad_alloc
// before anything has changed; the smaller area is wiped before it goes.
static comp* split_scratch(int longer) {
    const size_t needed = split_scratch_size(longer);
    if (split_scratch_capacity < needed) {
        std::unique_ptr<comp[]> grown(new comp[needed]);
        wipe_split_scratch();
        split_scratch_storage = std::move(grown);
        split_scratch_capacity = needed;
    }
    return split_scratch_storage.get();
}

bi_scratch_view bi_split_scratch_for_tests() {
    return bi_scratch_view{split_scratch_storage.get(), split_scratch_capacity};
}

// bi_multiply, with obib's halves prepared where `halves_of_b` is not null.
__attribute__((always_inline)) static inline bigint multiply_numbers(bigint obia, bigint obib,
                                                                     const prepared_halves* halves_of_b) {
    check(obia);
    check(obib);
    const int na = obia->num_comps;
    const int nb = obib->num_comps;
    if ((na < nb ? na : nb) < KARATSUBA_THRESH) return regular_multiply(obia, obib);

    comp* scratch = split_scratch(longer_of(na, nb));
    real_bigint biR = alloc_record(na + nb, false);
    split_product(biR->comps, comp_view{obia->comps, na}, comp_view{obib->comps, nb}, scratch, halves_of_b);
    biR->sign = obia->sign * obib->sign;
    drop_reference(obia);
    drop_reference(obib);
    trim(biR);
    check(biR);
    return biR;
}

bigint bi_multiply(bigint obia, bigint obib) {
    return multiply_numbers(obia, obib, nullptr);
}

bigint bi_square(bigint bi) {
    bigint product = combine(bi_multiply, held(bi_copy(bi)), held(bi_copy(bi))).release();
    bi_free(bi);
    return product;
}

// ===========================================================================
// Division and remainders
// ===========================================================================
//
// Division by an int is one pass from the top with the step of comp_divisor
// (head of the file).  Division by a number of two components or more is
// multi_divide2's long division, by estimate and correction.  For N >= D,
// D of two components or more with top component d at index o, R = 2^31:
//
//   A level estimates q^ ("q hat") = floor(N / (d R^o)), never below the
//   true quotient q = floor(N / D) since d R^o <= D, and measures the
//   excess E = q^ D - N, which is therefore above -D.  When E < D the
//   estimate is exact or one too high:
//   q = q^ - 1 if E > 0, else q = q^.  Otherwise E itself, a smaller
//   dividend, is divided by D on the next level, and
//   q = q^ - ceil(E / D) = q^ - floor(E / D) - (1 unless D divides E).
//
// As a recursion each level calls the next and corrects its estimate on the
// way back.  The depth grows with the length of the quotient (each level
// removes more than 15 bits of it once multi_divide has scaled d to 46340
// or more), so the levels run as a loop instead, and, as the next two
// paragraphs show, one with no way back.
//
// Whether D divides a level's excess is read from the level below instead
// of multiplying back.  The level below divides E; its remainder r' is the
// remainder of E by D, so D divides E exactly when r' = 0.  This level's
// own remainder, N - q D with q as above, works out to D - r' when r' != 0
// and to 0 when r' = 0: non-zero exactly when the level below has one.  So
// every level has a remainder exactly when the innermost level has, which is
// when the innermost excess is non-zero (there |E| < D, so the remainder is
// D - E or -E).  One flag taken at the innermost level corrects them all.
//
// So level k's quotient is q_k = q^_k - q_(k+1) - c, with the same c at
// every level (1 when the innermost excess is non-zero), and the innermost
// level K's is q_K = q^_K - 1 when E_K > 0, else q^_K.  Unrolled from the
// outermost level the c's alternate in sign and cancel in pairs, and what
// is left of them and of the innermost level's 1 is one exactly when
// (-1)^K E_K > 0:
//
//   q = q^_0 - q^_1 + q^_2 - ... + (-1)^K q^_K - (1 if (-1)^K E_K > 0).
//
// Each level adds or subtracts its estimate into the quotient on the way
// down, then, and keeps nothing of it once the next level starts.

// The reciprocal of m, remade only when m is not the divisor used last.
static const comp_divisor& int_divisor(comp m) {
    if (last_int_divisor.divisor() != m) last_int_divisor = comp_divisor(m);
    return last_int_divisor;
}

// Schoolbook division by a machine integer from the top; the running
// remainder stays below the divisor (at most 2^31), so every step fits,
// and every quotient component is below 2^31, so only the trim is left.
bigint bi_int_divide(bigint obinumer, int denom) {
    check(obinumer);
    if (denom == 0) bi_error("bi_int_divide: divide by zero\n");
    real_bigint biR = clone(obinumer);
    if (denom < 0) biR->sign = -biR->sign;
    const comp_divisor divisor = int_divisor(int_magnitude(denom));
    comp* c = biR->comps;
    comp_divisor::word r = 0;
    for (int k = biR->num_comps - 1; k >= 0; --k) c[k] = divisor.divide(r, c[k]);
    trim(biR);
    check(biR);
    return biR;
}

// The magnitude modulo m, by the same division from the top (the quotient
// is not kept); nothing changes.
int bi_int_rem(bigint obi, int m) {
    check(obi);
    if (m == 0) bi_error("bi_int_rem: divide by zero\n");
    const comp_divisor divisor = int_divisor(int_magnitude(m));
    comp_divisor::word scaled = 0;
    for (int k = obi->num_comps - 1; k >= 0; --k) divisor.divide(scaled, obi->comps[k]);
    comp r = divisor.remainder(scaled);
    if (obi->sign != 1) r = -r;
    bi_free(obi);
    return static_cast<int>(r);
}

int bi_int_mod(bigint bi, int m) {
    if (m <= 0) bi_error("bi_int_mod: zero or negative modulus\n");
    int r = bi_int_rem(bi, m);
    if (r < 0) r += m;
    return r;
}

static held multi_divide2(held numer, held denom);

// Scales a divisor whose top component is small, so that the first
// estimate of multi_divide2 is close; the quotient does not change.
static held multi_divide(held numer, held denom) {
    if (denom.get()->comps[denom.get()->num_comps - 1] < bi_radix_sqrt) {
        numer = apply_to(bi_int_multiply, std::move(numer), bi_radix_sqrt);
        denom = apply_to(bi_int_multiply, std::move(denom), bi_radix_sqrt);
    }
    return multi_divide2(std::move(numer), std::move(denom));
}

// A level's estimate q^ = floor(N / (d R^o)), where `top` divides by the
// divisor's top component d, at index o, written to q; returns its length.
// The quotient components below o would be shifted out, so only those from
// o up are computed.  Needs N >= d R^o, so that q^ >= 1, and then at most
// the top one of them is zero: N's top component is not, so when it is
// below d the next step divides at least R.  Only the low words of q are
// written: the high ones must be zero already.  A function of its own:
// inlined into the level's loop, the division step's values no longer fit
// the registers of 32-bit ARM and are reloaded at every step.  Its loop
// runs for every quotient component of every level: within one page.
__attribute__((noinline)) WITHIN_ONE_PAGE(1024) static int estimate_quotient(comp* q, real_bigint numer,
                                                                             const comp_divisor& top, int o) {
    const int n = numer->num_comps;
    const comp* c = numer->comps;
    // A copy in registers: the stores of the quotient could otherwise alias
    // the divisor's fields and make every step reload them.
    const comp_divisor divisor = top;
    comp_divisor::word r = 0;
    for (int k = n - 1; k >= o; --k) overwrite_low_word(q + k - o, divisor.divide<true>(r, c[k]));
    const int length = n - o;
    return q[length - 1] == 0 ? length - 1 : length;
}

// Adds (or subtracts) a level's estimate e[0 .. n) into the quotient
// q[0 .. length), n <= length: the alternating sum at the head of the
// section.
//
// Where a component is one machine word this takes no carry or borrow:
// component by component, which vectorizes, the components leave
// 0..2^31-1, and the division settles the quotient once, by normalize,
// when every level is in.  Each level adds less than 2^31 to a component's
// magnitude, and a quotient of n components takes at most about 2n levels
// (each removes more than 15 bits), so any quotient shorter than 2^29
// components stays below the 2^62 that normalize allows.  Where a
// component is two words that would be two-word arithmetic throughout;
// there each level takes its carries or borrows in 32-bit steps, as
// combine_components does, and the sum stays in normal form: the estimates
// never grow from one level to the next (E < N), so every partial sum of
// the alternating series lies between 0 and q^_0, and a carry or borrow
// ends within the quotient's components.
static const bool quotient_settled_once = !components_span_two_words;

template <typename Step>
static inline void add_estimate_in_steps(comp* q, int length, const comp* e, int n) {
    typedef typename Step::word word;
    word t = combine_steps<Step>(q, e, n);
    int k = n;
    for (word carry = t >> bi_radix_bits; carry != 0 && k < length; ++k) {
        t = static_cast<word>(low_word(q[k])) + carry;
        overwrite_low_word(q + k, t & bi_radix_mask);
        carry = t >> bi_radix_bits;
    }
}

template <bool Subtract>
static inline void add_estimate(comp* q, int length, const comp* e, int n) {
    if (quotient_settled_once) {
        for (int k = 0; k < n; ++k) q[k] = Subtract ? q[k] - e[k] : q[k] + e[k];
    } else if (Subtract) {
        add_estimate_in_steps<difference_step>(q, length, e, n);
    } else {
        add_estimate_in_steps<sum_step>(q, length, e, n);
    }
}

// The quotient once every level is in, less one when `less_one`, in normal
// form.
static void settle_quotient(real_bigint quotient, bool less_one) {
    if (quotient_settled_once) {
        if (less_one) --quotient->comps[0];
        normalize(quotient);
        return;
    }
    if (less_one) {
        const comp one = 1;
        add_estimate_in_steps<difference_step>(quotient->comps, quotient->num_comps, &one, 1);
    }
    trim(quotient);
}

// The most components that the sum of the halves of a number of n
// components takes: one more than the longer half.  It bounds the length of
// each of the three parts (the halves and their sum) as well.
static constexpr int halves_sum_room(int n) {
    return (n + 1) / 2 + 1;
}

// The halves of a divisor for the split products of a long division, every
// level of which multiplies its estimate by the divisor: the divisor's
// halves and their sum, and those of each of the three where its products
// split again, made once for the whole division.  Divisors longer than
// `longest` components (a 2048-bit modulus after the scaling has 67) form
// them in every product instead, as any product does.
class prepared_divisor {
public:
    explicit prepared_divisor(comp_view divisor) : ready_(false) {
        if (divisor.length < KARATSUBA_THRESH || divisor.length > longest) return;
        comp* space = prepare(whole_, divisor, sums_);
        whole_.high_halves = prepare_part(parts_[0], whole_.high, space);
        whole_.low_halves = prepare_part(parts_[1], whole_.low, space);
        whole_.sum_halves = prepare_part(parts_[2], whole_.sum, space);
        ready_ = true;
    }
    prepared_divisor(const prepared_divisor&) = delete;
    prepared_divisor& operator=(const prepared_divisor&) = delete;

    const prepared_halves* halves() const { return ready_ ? &whole_ : nullptr; }

private:
    static const int longest = 68;
    static const int sums_room = halves_sum_room(longest) + 3 * halves_sum_room(halves_sum_room(longest));

    // Halves of b at its own split point, their sum at `space`; returns the
    // space after the sum.
    static comp* prepare(prepared_halves& h, comp_view b, comp* space) {
        h.n = split_point(b.length, b.length);
        h.high = half_view(b.comps, b.length, h.n, h.n);
        h.low = half_view(b.comps, b.length, 0, h.n);
        h.sum = comp_view{space, add_views(space, h.high, h.low)};
        h.high_halves = h.low_halves = h.sum_halves = nullptr;
        return space + halves_sum_room(b.length);
    }

    // The halves of a part of the divisor, where that part's products split.
    static const prepared_halves* prepare_part(prepared_halves& h, comp_view part, comp*& space) {
        if (part.length < KARATSUBA_THRESH) return nullptr;
        space = prepare(h, part, space);
        return &h;
    }

    comp sums_[sums_room];
    prepared_halves whole_;
    prepared_halves parts_[3];
    bool ready_;
};

#if defined(__x86_64__)
// r[0 .. n) less b[0 .. n), n >= 1, both in normal form, every component of
// r left in 0..2^31-1; returns the borrow out of the top, 0 or 1.  Each
// step is a 32-bit subtraction with borrow, sbb: its operands are below
// 2^31, so it borrows exactly when the difference is negative, and then
// bit 31 of the result is set and the rest is the difference plus 2^31,
// the component.  btr clears that bit and leaves it in the carry flag, the
// next step's borrow: four instructions a component, where the compiler
// keeps the borrow in a register and needs six or seven.  The loop counts
// with dec and lea, which leave the carry flag alone.
static inline unsigned subtract_with_carry_flag(comp* r, const comp* b, int n) {
    long i = -static_cast<long>(n);
    long single = n & 3;
    long blocks = n >> 2;
    unsigned long t;
    bool borrow;
    // From the ends, the index running up to zero.
    r += n;
    b += n;
    __asm__(
        "test %[single], %[single]\n\t"  // clears the carry flag
        "jz 2f\n"
        "1:\n\t"
        "mov (%[r],%[i],8), %k[t]\n\t"
        "sbb (%[b],%[i],8), %k[t]\n\t"
        "btr $31, %k[t]\n\t"
        "mov %[t], (%[r],%[i],8)\n\t"
        "lea 1(%[i]), %[i]\n\t"
        "dec %[single]\n\t"
        "jnz 1b\n"
        "2:\n\t"
        "jrcxz 4f\n"
        "3:\n\t"
        "mov (%[r],%[i],8), %k[t]\n\t"
        "sbb (%[b],%[i],8), %k[t]\n\t"
        "btr $31, %k[t]\n\t"
        "mov %[t], (%[r],%[i],8)\n\t"
        "mov 8(%[r],%[i],8), %k[t]\n\t"
        "sbb 8(%[b],%[i],8), %k[t]\n\t"
        "btr $31, %k[t]\n\t"
        "mov %[t], 8(%[r],%[i],8)\n\t"
        "mov 16(%[r],%[i],8), %k[t]\n\t"
        "sbb 16(%[b],%[i],8), %k[t]\n\t"
        "btr $31, %k[t]\n\t"
        "mov %[t], 16(%[r],%[i],8)\n\t"
        "mov 24(%[r],%[i],8), %k[t]\n\t"
        "sbb 24(%[b],%[i],8), %k[t]\n\t"
        "btr $31, %k[t]\n\t"
        "mov %[t], 24(%[r],%[i],8)\n\t"
        "lea 4(%[i]), %[i]\n\t"
        "dec %[blocks]\n\t"
        "jnz 3b\n"
        "4:"
        : [i] "+r"(i), [single] "+r"(single), [blocks] "+c"(blocks), [t] "=&r"(t), "=@ccc"(borrow)
        : [r] "r"(r), [b] "r"(b)
        : "memory");
    return borrow;
}
#endif

// r[0 .. length) less b[0 .. n), for length n or n + 1, r and b in normal
// form, the top left signed for settle_top.  Elsewhere than on x86-64,
// 32-bit steps as combine_components takes a difference, writing only the
// low words below the top (the high ones are zero already).  Inlined into
// the level's loop: it runs once a level, and a call and return cost as
// much as a few of its steps.
__attribute__((always_inline)) static inline void subtract_in_place(comp* r, int length, const comp* b, int n) {
#if defined(__x86_64__)
    const comp borrow = subtract_with_carry_flag(r, b, n);
    if (length == n) {
        r[n - 1] -= borrow << bi_radix_bits;
    } else {
        r[n] -= borrow;
    }
#else
    int32_t t = 0;
#pragma GCC unroll 4
    for (int c = 0; c < n; ++c) {
        t = difference_step::of(r[c], b[c]) + (t >> bi_radix_bits);
        overwrite_low_word(r + c, t & bi_radix_mask);
    }
    // The whole last step, its top bits the borrow.
    if (length == n) {
        r[n - 1] = t;
    } else {
        r[n] += t >> bi_radix_bits;
    }
#endif
}

// A level's excess E = q^ D - N, for the estimate q; the divisor and N stay
// the caller's.  The product is made in place, untrimmed, and N subtracted from it there:
// q^ has n - o components, or one fewer when N's top is below d, so the
// product's n + 1 or n components reach past N's n ones, and a borrow out
// of N's top stops in the product's.  Only the innermost level can leave
// that top negative (E > -D, and a negative E is smaller than D), and
// settle_top then negates the record; the top is below R, so nothing grows.
// `scratch` is the split scratch, taken for the division's first level,
// whose product is the longest.  E goes to `spare`, a record the caller
// holds alone, when there is one, else to a record from the pool; the
// caller's reference to `spare` becomes the result's.  The record is taken
// and grown before anything is written, so running out of memory changes
// nothing and leaves `spare` the caller's.
__attribute__((always_inline)) static inline real_bigint level_excess(comp_view q, real_bigint denom,
                                                                     real_bigint numer, comp* scratch,
                                                                     const prepared_halves* halves_of_denom,
                                                                     real_bigint spare) {
    const comp_view d{denom->comps, denom->num_comps};
    const int length = q.length + d.length;
    real_bigint excess;
    if (spare != nullptr) {
        grow_capacity(spare, length);
        excess = spare;
        excess->num_comps = length;
    } else {
        excess = alloc_record(length, false);
    }
    excess->sign = 1;
    product_of_views(excess->comps, q, d, scratch, halves_of_denom);
    subtract_in_place(excess->comps, excess->num_comps, numer->comps, numer->num_comps);
    settle_top(excess);
    check(excess);
    return excess;
}

// floor(N / D) for 0 < D <= N, D of two components or more, as the loop of
// estimate-and-correct levels described at the head of this section.  On
// 32-bit ARM it starts a 4 KB page of its own, as the split product does:
// its loop lies within that page, and only cold code and the literals
// pass its end.
WITHIN_ONE_PAGE(4096) static held multi_divide2(held numer, held denom) {
    const int o = denom.get()->num_comps - 1;
    const comp_divisor top(denom.get()->comps[o]);
    const prepared_divisor divisor(comp_view{denom.get()->comps, denom.get()->num_comps});
    // No level's estimate or excess is longer than the level above's
    // (E < N), so the first level's product needs the most scratch.
    const int longest_estimate = numer.get()->num_comps - o;
    comp* const scratch = (longest_estimate < o + 1 ? longest_estimate : o + 1) >= KARATSUBA_THRESH
                              ? split_scratch(longer_of(longest_estimate, o + 1))
                              : nullptr;
    // The outermost level's estimate is made in the quotient itself, which
    // the levels below then add theirs to; each of those is made in
    // `estimates`, where the next level's replaces it.
    held quotient(alloc_record(longest_estimate, false));
    held estimates(alloc_record(longest_estimate, false));
    quotient.get()->sign = 1;
    estimates.get()->sign = 1;
    if (components_span_two_words) {
        // Once for all the levels' estimates, which write the low words only.
        for (int k = 0; k < longest_estimate; ++k) quotient.get()->comps[k] = estimates.get()->comps[k] = 0;
    }
    comp* estimate = quotient.get()->comps;
    // Whether this level's estimate is subtracted: at odd levels.
    bool subtract = false;
    // The spent dividend of the level above, when the division held it
    // alone and it has room for the next excess: that excess is made in it
    // instead of a record taken from the pool while this one goes back.
    held spare;
    for (;;) {
        const comp_view approx{estimate, estimate_quotient(estimate, numer.get(), top, o)};
        held excess(level_excess(approx, denom.get(), numer.get(), scratch, divisor.halves(), spare.get()));
        spare.release();
        if (estimate == quotient.get()->comps) {
            // The outermost level: the quotient so far is its estimate.
            quotient.get()->num_comps = approx.length;
        } else if (subtract) {
            add_estimate<true>(quotient.get()->comps, quotient.get()->num_comps, approx.comps, approx.length);
        } else {
            add_estimate<false>(quotient.get()->comps, quotient.get()->num_comps, approx.comps, approx.length);
        }
        if (compare_values(excess.get(), denom.get()) < 0) {
            // The innermost level: -D < E < D (see the head of the section).
            const bool positive_excess = !is_zero_record(excess.get()) && excess.get()->sign == 1;
            const bool negative_excess = excess.get()->sign == -1;
            settle_quotient(quotient.get(), subtract ? negative_excess : positive_excess);
            return quotient;
        }
        estimate = estimates.get()->comps;
        subtract = !subtract;
        real_bigint spent = numer.release();
        numer = std::move(excess);
        if (spent->refs == 1 && spent->max_comps > numer.get()->num_comps) {
            spare = held(spent);
        } else {
            // Released inline: the holder's release is a call.
            drop_reference(spent);
        }
    }
}

// A division once its quick cases are done: either the finished quotient,
// or the operands that still need a long division and the sign its quotient
// takes.
struct division_after_quick_cases {
    held quotient;  // the finished quotient, or none when a long division is needed
    held numer;     // then: numer > denom > 0, denom of two components or more
    held denom;
    int sign;       // +1 or -1, for the long division's quotient
};

// The steps both divisions share: the divisor is tested first (so 0 / 0
// raises), both operands are made positive with the quotient's sign kept
// aside, and a zero, smaller or equal dividend, or a one-component divisor,
// is answered at once.
static division_after_quick_cases divide_without_long_division(held numer, held denom) {
    int sign = 1;
    int cmp = bi_compare(bi_copy(denom.get()), bi_0);
    if (cmp == 0) bi_error("bi_divide: divide by zero\n");
    if (cmp < 0) {
        sign = -sign;
        denom = apply_to(bi_negate, std::move(denom));
    }
    cmp = bi_compare(bi_copy(numer.get()), bi_0);
    if (cmp == 0) return {held(bi_0), held(), held(), 1};
    if (cmp < 0) {
        sign = -sign;
        numer = apply_to(bi_negate, std::move(numer));
    }
    cmp = bi_compare(bi_copy(numer.get()), bi_copy(denom.get()));
    if (cmp <= 0) {
        bigint quotient = cmp < 0 ? bi_0 : (sign == 1 ? bi_1 : bi_m1);
        return {held(quotient), held(), held(), 1};
    }
    if (denom.get()->num_comps == 1) {
        held quotient = apply_to(bi_int_divide, std::move(numer), static_cast<int>(denom.get()->comps[0]));
        if (sign == -1) quotient = apply_to(bi_negate, std::move(quotient));
        return {std::move(quotient), held(), held(), 1};
    }
    return {held(), std::move(numer), std::move(denom), sign};
}

static held quotient_of(held numer, held denom) {
    division_after_quick_cases d = divide_without_long_division(std::move(numer), std::move(denom));
    if (d.quotient.get() != nullptr) return std::move(d.quotient);
    held quotient = multi_divide(std::move(d.numer), std::move(d.denom));
    if (d.sign == -1) quotient = apply_to(bi_negate, std::move(quotient));
    return quotient;
}

bigint bi_divide(bigint binumer, bigint obidenom) {
    return keeping_arguments(quotient_of, binumer, obidenom);
}

// bia less `multiple`, the last step of a remainder: it fails only before
// it changes anything, so it may take the caller's own reference to the
// dividend, which then works in place when the caller held it alone.
static bigint less_multiple(bigint bia, held multiple) {
    bigint biR = bi_subtract(bia, multiple.get());
    multiple.release();
    return biR;
}

bigint bi_rem(bigint bia, bigint bim) {
    held quotient = combine(bi_divide, held(bi_copy(bia)), held(bi_copy(bim)));
    held multiple = combine(bi_multiply, std::move(quotient), held(bi_copy(bim)));
    bigint biR = less_multiple(bia, std::move(multiple));
    drop_reference(bim);
    return biR;
}

// The remainder of the quotient rounded down, not toward zero: for a
// negative dividend that the modulus does not divide, one multiple of the
// modulus less than bi_rem takes, which is bi_rem's result plus the modulus.
bigint bi_mod(bigint bia, bigint bim) {
    if (bi_compare(bi_copy(bim), bi_0) <= 0) bi_error("bi_mod: zero or negative modulus\n");
    held quotient = combine(bi_divide, held(bi_copy(bia)), held(bi_copy(bim)));
    held multiple = combine(bi_multiply, std::move(quotient), held(bi_copy(bim)));
    if (bia->sign == -1 && compare_values(multiple.get(), bia) != 0)
        multiple = combine(bi_subtract, std::move(multiple), held(bi_copy(bim)));
    bigint biR = less_multiple(bia, std::move(multiple));
    drop_reference(bim);
    return biR;
}

// ===========================================================================
// Conversions and text
// ===========================================================================

// The value of `i`, one reference; the most negative int takes two
// components.
bigint int_to_bi(int i) {
    held result(alloc(1));
    real_bigint biR = result.get();
    biR->sign = 1;
    biR->comps[0] = static_cast<comp>(i);
    normalize(biR);
    check(biR);
    return result.release();
}

// Text is read and written one decimal digit per step, as positional
// notation defines it: reading multiplies the number so far by 10 and adds
// the next digit; writing divides by 10, and the remainder is the next digit
// from the bottom.  Each step is a pass over every component, and on a long
// number the passes, not the arithmetic in them, are the cost.  So both
// directions fuse `digits_per_sweep` consecutive steps into one sweep over
// the components (loop fusion):
//
//   - the sweep runs the way a step's carry travels: up from the bottom
//     when multiplying, down from the top when dividing;
//   - each step keeps its own carry (reading) or remainder (writing);
//   - at each component the steps run in order, each taking the component
//     the step before it has just finished with.
//
// A step has finished with a component once it has passed it, since
// nothing travels back against the sweep, so the result is exactly that of
// the steps made one pass at a time.  The steps form a pipeline: a step at
// one component waits only for the step before it at that component and
// for its own carry from the component before, so the processor overlaps
// the steps' work instead of running one carry chain to its end before the
// next starts.  The group size is a tuning choice; results do not depend on
// it.  BigInteger's toBase writes through bi_int_divide and bi_int_rem, one
// digit per pass; the library's own decimal output goes through
// bi_decimal_text.
static const int digits_per_sweep = 4;

static bool is_digit(int ch) {
    return ch >= '0' && ch <= '9';
}

// `Count` fused reading steps, "times 10, plus the digit", on a
// non-negative number of `n` components whose top `Count` components are
// zero, room for what the steps add.  Every intermediate stays below 2^35
// and every component ends in range.  `Count` is a template argument so that
// the steps unroll and their carries stay in registers.
template <int Count>
static void times_ten_plus_sweep(comp* c, int n, const comp* digits) {
    comp carry[Count];
    for (int s = 0; s < Count; ++s) carry[s] = digits[s];
    for (int i = 0; i < n; ++i) {
        comp x = c[i];
        for (int s = 0; s < Count; ++s) {
            const comp t = x * 10 + carry[s];
            x = t & bi_radix_mask;
            carry[s] = t >> bi_radix_bits;
        }
        c[i] = x;
    }
}

// Reads `count` digits (1 to digits_per_sweep) into the number in one
// sweep: a full group, or the last digits of the text.
static void times_ten_plus(real_bigint bi, const comp* digits, int count) {
    static_assert(digits_per_sweep == 4, "one case per group size below");
    const int n = bi->num_comps + count;
    more_comps(bi, n);
    comp* c = bi->comps;
    switch (count) {
    case 1: times_ten_plus_sweep<1>(c, n, digits); break;
    case 2: times_ten_plus_sweep<2>(c, n, digits); break;
    case 3: times_ten_plus_sweep<3>(c, n, digits); break;
    default: times_ten_plus_sweep<4>(c, n, digits); break;
    }
    trim(bi);
}

// Decimal text to a number, one reading step per digit, fused in groups of
// digits_per_sweep.  After the first digit every step works in place on the
// one record.  Text without digits gives the permanent zero itself, as every
// reader of this form does.
bigint str_to_bi(const char* str) {
    int sign = 1;
    if (*str == '-') {
        sign = -1;
        ++str;
    }
    held result(bi_0);
    if (is_digit(static_cast<unsigned char>(*str))) {
        result = held(clone(bi_0));
        comp digits[digits_per_sweep];
        const wipe_on_exit wipe_digits(digits, sizeof digits);
        while (is_digit(static_cast<unsigned char>(*str))) {
            int count = 0;
            for (; count < digits_per_sweep && is_digit(static_cast<unsigned char>(*str)); ++count, ++str) {
                digits[count] = *str - '0';
            }
            times_ten_plus(result.get(), digits, count);
        }
        check(result.get());
    }
    if (sign == -1) result = apply_to(bi_negate, std::move(result));
    return result.release();
}

// The character that ends the digits is consumed, not pushed back.
bigint bi_scan(FILE* f) {
    int sign = 1;
    int ch = getc(f);
    if (ch == '-') sign = -1;
    else ungetc(ch, f);
    held result(bi_0);
    for (;;) {
        ch = getc(f);
        if (!is_digit(ch)) break;
        result = apply_to(bi_int_add, apply_to(bi_int_multiply, std::move(result), 10), ch - '0');
    }
    if (sign == -1) result = apply_to(bi_negate, std::move(result));
    return result.release();
}

// One writing step at one component: (r R + c) / 10 for a remainder r
// below 10 and a component c, leaving the new remainder in r.  Taken in two
// halves of c, (r 2^15 + c / 2^16) and then (r' 2^16 + c mod 2^16), both
// below 2^20, so each is a 32-bit division by the constant 10, which the
// compiler makes a multiplication: a 32-bit processor has no 64-bit divide,
// and the general reciprocal step of comp_divisor costs it about three times
// as much.
static inline comp divide_by_ten(uint32_t& r, comp c) {
    const uint32_t component = static_cast<uint32_t>(c);
    const uint32_t high = r << 15 | component >> 16;
    const uint32_t high_quotient = high / 10;
    const uint32_t low = (high - high_quotient * 10) << 16 | (component & 0xffff);
    const uint32_t low_quotient = low / 10;
    r = low - low_quotient * 10;
    return static_cast<comp>(high_quotient << 16 | low_quotient);
}

// digits_per_sweep fused writing steps, "divide by 10", on a number of `n`
// components, two or more: so at least 2^31, and every step divides a
// number of at least 10 and yields a real digit, never a leading zero.  The
// remainders, the next digits from the bottom, are appended to `digits`;
// returns the quotient's component count.
static int divide_by_ten_sweep(comp* c, int n, std::string& digits) {
    static_assert(digits_per_sweep == 4, "the steps are those of one group");
    uint32_t r[digits_per_sweep] = {0, 0, 0, 0};
    for (int k = n - 1; k >= 0; --k) {
        comp x = c[k];
        for (int s = 0; s < digits_per_sweep; ++s) x = divide_by_ten(r[s], x);
        c[k] = x;
    }
    for (int s = 0; s < digits_per_sweep; ++s) digits.push_back(static_cast<char>('0' + r[s]));
    while (n > 1 && c[n - 1] == 0) --n;
    return n;
}

// Digits of a non-negative number, least significant first: while the
// number is at least 10, its remainder by 10 is the next digit from the
// bottom and its quotient what is left.  The steps run fused in groups of
// digits_per_sweep while the number has two components or more, then one at
// a time on the last component; each remainder comes out of the division
// that yields that quotient, in place in one work record, without one stack
// frame per digit.
static std::string reversed_digits(held number) {
    check(number.get());
    held work = apply_to([](real_bigint bi) { return clone(bi); }, std::move(number));
    comp* c = work.get()->comps;
    int n = work.get()->num_comps;
    std::string reversed;
    reversed.reserve(static_cast<size_t>(n) * 10 + 1);
    while (n > 1) n = divide_by_ten_sweep(c, n, reversed);
    comp rest = c[0];
    for (; rest >= 10; rest /= 10) reversed.push_back(static_cast<char>('0' + rest % 10));
    reversed.push_back(static_cast<char>('0' + rest));
    work.get()->num_comps = n;
    return reversed;
}

// The digits are made before the reference is released, so a failure
// leaves it the caller's.
std::string bi_decimal_text(bigint bi) {
    held number(bi_copy(bi));
    const bool negative = bi_is_negative(bi_copy(bi));
    if (negative) number = apply_to(bi_negate, std::move(number));
    std::string reversed = reversed_digits(std::move(number));
    const wipe_on_exit wipe_reversed(&reversed[0], reversed.size());
    std::string text;
    text.reserve(reversed.size() + 1);
    if (negative) text.push_back('-');
    text.append(reversed.rbegin(), reversed.rend());
    bi_free(bi);
    return text;
}

// The text is made before anything is written, so a failure writes nothing.
void bi_print(FILE* f, bigint bi) {
    const std::string text = bi_decimal_text(bi);
    fputs(text.c_str(), f);
}

int bi_to_int(bigint obi) {
    check(obi);
    if (bi_compare(bi_copy(obi), bi_maxint) > 0 || bi_compare(bi_copy(obi), bi_minint) < 0)
        bi_error("bi_to_int: overflow\n");
    int64_t v = 0;
    int64_t m = 1;
    for (int c = 0; c < obi->num_comps; ++c) {
        v += obi->comps[c] * m;
        m <<= bi_radix_bits;
    }
    int r = static_cast<int>(obi->sign * v);
    bi_free(obi);
    return r;
}

// ===========================================================================
// Number theory
// ===========================================================================
//
// Each operation works on its own references to the caller's numbers
// (keeping_arguments) and keeps every intermediate in a holder: a failure
// part-way leaves the caller's references as they were and gives back
// everything the call took.

// Right-to-left square-and-multiply; the base is squared only while
// exponent bits remain.
static held power(held base, held exponent) {
    if (bi_is_negative(bi_copy(exponent.get()))) bi_error("bi_power: negative exponent\n");
    held result(bi_1);
    for (;;) {
        if (bi_is_odd(bi_copy(exponent.get()))) result = combine(bi_multiply, std::move(result), base.copy());
        exponent = apply_to(bi_half, std::move(exponent));
        if (bi_compare(bi_copy(exponent.get()), bi_0) <= 0) break;
        base = combine(bi_multiply, base.copy(), std::move(base));
    }
    return result;
}

bigint bi_power(bigint bi, bigint biexp) {
    return keeping_arguments(power, bi, biexp);
}

// bi_mod(a b, m), a and b taken over.
static held reduced_product(held&& a, held&& b, const held& modulus) {
    return combine(bi_mod, combine(bi_multiply, std::move(a), std::move(b)), modulus.copy());
}

static held mod_inverse(held number, held modulus);

// As bi_power, with every product reduced at once; the base is not reduced
// before its first squaring.  A modulus below 1 is refused before anything
// is made.
static held mod_power(held base, held exponent, held modulus) {
    if (!bi_is_zero(bi_copy(exponent.get())) && bi_compare(bi_copy(modulus.get()), bi_0) <= 0)
        bi_error("bi_mod: zero or negative modulus\n");
    const bool invert = bi_is_negative(bi_copy(exponent.get()));
    if (invert) exponent = apply_to(bi_negate, std::move(exponent));
    held result(bi_1);
    for (;;) {
        if (bi_is_odd(bi_copy(exponent.get()))) result = reduced_product(std::move(result), base.copy(), modulus);
        exponent = apply_to(bi_half, std::move(exponent));
        if (bi_compare(bi_copy(exponent.get()), bi_0) <= 0) break;
        base = reduced_product(base.copy(), std::move(base), modulus);
    }
    if (invert) return mod_inverse(std::move(result), std::move(modulus));
    return result;
}

bigint bi_mod_power(bigint bi, bigint biexp, bigint bim) {
    return keeping_arguments(mod_power, bi, biexp, bim);
}

// gcd = m_mul m + n_mul n.
struct euclid_result {
    held gcd;
    held m_mul;
    held n_mul;
};

// One row of the extended Euclid: (x0, x1) becomes (x1, x0 - q x1).
static void euclid_step(held& x0, held& x1, const held& q) {
    held next = combine(bi_subtract, std::move(x0), combine(bi_multiply, q.copy(), x1.copy()));
    x0 = std::move(x1);
    x1 = std::move(next);
}

// Keeps a0 m + b0 n = c0 and a1 m + b1 n = c1.  A negative operand is
// handled by one nested call on its negation, so the nesting is at most two
// deep.
static euclid_result extended_gcd(held m, held n) {
    if (bi_is_negative(bi_copy(m.get()))) {
        euclid_result r = extended_gcd(apply_to(bi_negate, std::move(m)), std::move(n));
        r.m_mul = apply_to(bi_negate, std::move(r.m_mul));
        return r;
    }
    if (bi_is_negative(bi_copy(n.get()))) {
        euclid_result r = extended_gcd(std::move(m), apply_to(bi_negate, std::move(n)));
        r.n_mul = apply_to(bi_negate, std::move(r.n_mul));
        return r;
    }
    held a0(bi_1), b0(bi_0), c0(std::move(m));
    held a1(bi_0), b1(bi_1), c1(std::move(n));
    while (!bi_is_zero(bi_copy(c1.get()))) {
        const held q = combine(bi_divide, c0.copy(), c1.copy());
        euclid_step(a0, a1, q);
        euclid_step(b0, b1, q);
        euclid_step(c0, c1, q);
        if (bi_is_negative(bi_copy(c1.get()))) {
            puts("LOGIC ERROR--negative value in egcd! (usually a bug in multi_divide2)");
            abort();
        }
    }
    return {std::move(c0), std::move(a0), std::move(b0)};
}

// The multipliers are stored only when the call succeeds.
bigint bi_egcd(bigint bim, bigint bin, bigint* bim_mul, bigint* bin_mul) {
    euclid_result r = extended_gcd(held(bi_copy(bim)), held(bi_copy(bin)));
    bi_free(bim);
    bi_free(bin);
    *bim_mul = r.m_mul.release();
    *bin_mul = r.n_mul.release();
    return r.gcd.release();
}

static held mod_inverse(held number, held modulus) {
    euclid_result r = extended_gcd(modulus.copy(), std::move(number));
    if (!bi_is_one(bi_copy(r.gcd.get()))) bi_error("bi_mod_inverse: not relatively prime\n");
    return combine(bi_mod, std::move(r.n_mul), std::move(modulus));
}

bigint bi_mod_inverse(bigint bi, bigint bim) {
    return keeping_arguments(mod_inverse, bi, bim);
}

static held gcd(held m, held n) {
    m = apply_to(bi_abs, std::move(m));
    n = apply_to(bi_abs, std::move(n));
    while (!bi_is_zero(bi_copy(n.get()))) {
        held rest = combine(bi_mod, std::move(m), n.copy());
        m = std::move(n);
        n = std::move(rest);
    }
    return m;
}

bigint bi_gcd(bigint bim, bigint bin) {
    return keeping_arguments(gcd, bim, bin);
}

static held lcm(held a, held b) {
    held product = combine(bi_multiply, a.copy(), b.copy());
    return combine(bi_divide, std::move(product), gcd(std::move(a), std::move(b)));
}

bigint bi_lcm(bigint bia, bigint bib) {
    return keeping_arguments(lcm, bia, bib);
}

// (2/b) for an odd b >= 3, from b mod 8.
static int jacobi_of_two(const held& b) {
    int r = bi_int_mod(bi_copy(b.get()), 8);
    return r == 1 || r == 7 ? 1 : -1;
}

// Quadratic reciprocity, run as a loop: `factor` carries the signs that the
// recursive formulation would multiply in on its way back, so the depth of
// the call stack does not grow with the operands.  (a/1) is 1.
static held jacobi(held a, held b) {
    if (bi_is_even(bi_copy(b.get()))) bi_error("bi_jacobi: don't know how to compute Jacobi(n, even)\n");
    if (bi_is_one(bi_copy(b.get())) && !bi_is_negative(bi_copy(a.get()))) return held(bi_1);
    int factor = 1;
    for (;;) {
        if (bi_compare(bi_copy(a.get()), bi_copy(b.get())) >= 0) {
            a = combine(bi_mod, std::move(a), b.copy());
            continue;
        }
        if (bi_is_zero(bi_copy(a.get())) || bi_is_one(bi_copy(a.get()))) {
            if (factor == 1) return a;
            return apply_to(bi_negate, std::move(a));
        }
        if (bi_compare(bi_copy(a.get()), bi_2) == 0) return held(factor * jacobi_of_two(b) == 1 ? bi_1 : bi_m1);
        if (bi_is_even(bi_copy(a.get()))) {
            factor *= jacobi_of_two(b);
            a = apply_to(bi_half, std::move(a));
            continue;
        }
        if (bi_int_mod(bi_copy(a.get()), 4) == 3 && bi_int_mod(bi_copy(b.get()), 4) == 3) factor = -factor;
        std::swap(a, b);
    }
}

bigint bi_jacobi(bigint bia, bigint bib) {
    return keeping_arguments(jacobi, bia, bib);
}

static held factorial(held n) {
    held result(bi_1);
    while (bi_compare(bi_copy(n.get()), bi_1) == 1) {
        result = combine(bi_multiply, std::move(result), n.copy());
        n = apply_to(bi_int_subtract, std::move(n), 1);
    }
    return result;
}

bigint bi_factorial(bigint bi) {
    return keeping_arguments(factorial, bi);
}

// Newton's iteration on 64-bit integers.
static int csqrt(comp c) {
    if (c < 0) bi_error("csqrt: imaginary result\n");
    if (c == 0 || c == 1) return static_cast<int>(c);
    comp r = c / 2;
    for (;;) {
        comp r2 = c / r;
        comp diff = r - r2;
        if (diff == 0 || diff == -1) return static_cast<int>(r);
        if (diff == 1) return static_cast<int>(r2);
        r = (r + r2) / 2;
    }
}

// Newton's iteration from 46340^(n-1) floor(sqrt(top)), which is never above
// the root and right in its leading component.  0 and 1 are their own roots:
// the caller's number comes back.
static held square_root(held n) {
    int cmp = bi_compare(bi_copy(n.get()), bi_0);
    if (cmp < 0) bi_error("bi_sqrt: imaginary result\n");
    if (cmp == 0 || bi_is_one(bi_copy(n.get()))) return n;
    const real_bigint number = n.get();
    held weight = power(held(int_to_bi(bi_radix_sqrt)), held(int_to_bi(number->num_comps - 1)));
    held root = apply_to(bi_int_multiply, std::move(weight), csqrt(number->comps[number->num_comps - 1]));
    for (;;) {
        held quotient = combine(bi_divide, n.copy(), root.copy());
        held difference = combine(bi_subtract, root.copy(), quotient.copy());
        if (bi_is_zero(bi_copy(difference.get())) || bi_compare(bi_copy(difference.get()), bi_m1) == 0) return root;
        if (bi_is_one(bi_copy(difference.get()))) return quotient;
        root = apply_to(bi_half, combine(bi_add, std::move(root), std::move(quotient)));
    }
}

bigint bi_sqrt(bigint obi) {
    return keeping_arguments(square_root, obi);
}

static int cbits(comp c) {
    int bits = 0;
    while (c != 0) {
        c >>= 1;
        ++bits;
    }
    return bits;
}

int bi_bits(bigint obi) {
    int bits = (obi->num_comps - 1) * bi_comp_bits + cbits(obi->comps[obi->num_comps - 1]);
    bi_free(obi);
    return bits;
}

// Aligns the divisor's top bit with the dividend's, then takes one quotient
// bit per shift.
static held binary_quotient(held numer, held denom) {
    division_after_quick_cases d = divide_without_long_division(std::move(numer), std::move(denom));
    if (d.quotient.get() != nullptr) return std::move(d.quotient);
    const int num_bits = bi_bits(bi_copy(d.numer.get()));
    const int den_bits = bi_bits(bi_copy(d.denom.get()));
    held shift = power(held(bi_2), held(int_to_bi(num_bits - den_bits)));
    d.denom = combine(bi_multiply, std::move(d.denom), std::move(shift));
    held quotient(bi_0);
    for (int i = den_bits; i <= num_bits; ++i) {
        quotient = apply_to(bi_double, std::move(quotient));
        if (bi_compare(bi_copy(d.numer.get()), bi_copy(d.denom.get())) >= 0) {
            quotient = apply_to(bi_int_add, std::move(quotient), 1);
            d.numer = combine(bi_subtract, std::move(d.numer), d.denom.copy());
        }
        d.denom = apply_to(bi_half, std::move(d.denom));
    }
    if (d.sign == -1) quotient = apply_to(bi_negate, std::move(quotient));
    return quotient;
}

bigint bi_binary_divide(bigint binumer, bigint obidenom) {
    return keeping_arguments(binary_quotient, binumer, obidenom);
}

// The square's record is the call's alone, so its components are written in
// place.
static held random_below(held bound) {
    held square = combine(bi_multiply, bound.copy(), bound.copy());
    real_bigint biR = square.get();
    for (int c = 0; c < biR->num_comps; ++c) biR->comps[c] = random();
    normalize(biR);
    return combine(bi_mod, std::move(square), std::move(bound));
}

bigint bi_random(bigint bi) {
    return keeping_arguments(random_below, bi);
}

// ===========================================================================
// Start-up and shut-down
// ===========================================================================
//
// The engine-wide state and the permanent constants are made when the
// library loads and, in practice, live until the process ends.

// The released records' components and the split product's scratch, set
// to zero: what a computation leaves there once it has released its
// numbers.  Records in use and the constants are left alone.
void bi_wipe_released() {
    for (real_bigint bi = free_list; bi != nullptr; bi = bi->next)
        wipe_memory(bi->comps, static_cast<size_t>(bi->max_comps) * sizeof(comp));
    wipe_split_scratch();
}

static void free_storage(real_bigint list) {
    while (list != nullptr) {
        real_bigint next = list->next;
        wipe_memory(list->comps, static_cast<size_t>(list->max_comps) * sizeof(comp));
        free(list->comps);
        free(list);
        list = next;
    }
}

// Out of memory part-way, the records made so far (all on the level-3
// active list, or released to the free list) go back to the system, so that
// the next start begins from nothing.
void bi_initialize() {
    bi_radix_o2 = bi_radix / 2;
    bi_radix_sqrt = csqrt(bi_radix);
    bi_comp_bits = cbits(bi_radix - 1);
    active_list = nullptr;
    active_count = 0;
    free_list = nullptr;
    free_count = 0;
    check_level = 3;
    bigint* constants[] = {&bi_0, &bi_1, &bi_2, &bi_10, &bi_m1, &bi_maxint, &bi_minint};
    const int values[] = {0, 1, 2, 10, -1, MAXINT, MININT};
    try {
        for (int k = 0; k < 7; ++k) {
            *constants[k] = int_to_bi(values[k]);
            bi_permanent(*constants[k]);
        }
    } catch (const std::bad_alloc&) {
        free_storage(active_list);
        free_storage(free_list);
        active_list = free_list = nullptr;
        active_count = free_count = 0;
        for (bigint* constant : constants) *constant = nullptr;
        throw;
    }
}

void bi_terminate() {
    bigint constants[] = {bi_0, bi_1, bi_2, bi_10, bi_m1, bi_maxint, bi_minint};
    for (bigint constant : constants) {
        bi_depermanent(constant);
        bi_free(constant);
    }
    if (active_count != 0)
        fprintf(stderr, "bi_terminate: there were %d un-freed bigints\n", active_count);
    if (check_level > 1) double_check();
    if (check_level > 2) {
        triple_check();
        free_storage(active_list);
        active_list = nullptr;
    }
    free_storage(free_list);
    free_list = nullptr;
    free_count = 0;
    wipe_split_scratch();
    split_scratch_storage.reset();
    split_scratch_capacity = 0;
}

// The engine is ready, with validation off, before any other static
// initialiser runs: in libtolvk.so the engine's unit comes first on the link
// line, and the priority keeps it first in a program that links the
// library's objects in another order (the engine's white-box tests and the
// benchmarks do).
//
// Running out of memory there must not end the host process, as an
// exception out of a static initialiser would: the engine stays unstarted,
// and the bridge's load hook tries once more and refuses the load if memory
// is still short.
static bool engine_started = false;

bool bi_start_if_needed() {
    if (engine_started) return true;
    try {
        bi_initialize();
        bi_no_check();
        engine_started = true;
    } catch (const std::bad_alloc&) {
        // Reported by the caller, which sees the engine unstarted.
    }
    return engine_started;
}

class call_bi_init {
public:
    call_bi_init() { bi_start_if_needed(); }
};
call_bi_init call_bi_init_here __attribute__((init_priority(101)));
