// Arbitrary-precision signed integers: a reference-counted API of free
// functions over `bigint` handles, and the owning value class `BigInteger`.
//
// Ownership: every `bigint` passed to an engine operation is taken over by
// it; a caller that keeps a value passes `bi_copy(value)`.  Every operation
// returns exactly one reference that the caller owns (or a permanent
// constant, which needs no release but may be released harmlessly).
//
// Failure: an operation that throws (std::bad_alloc when memory runs out,
// std::runtime_error for an engine error) has taken nothing over: the
// references passed to it are still the caller's, to release as before, with
// their numbers unchanged, and everything else the call took is back in the
// pool.
//
// The engine keeps process-wide state and takes no lock: one thread at a time.
#ifndef __BIGINT_H
#define __BIGINT_H

#include <cstdint>
#include <cstdio>
#include <string>

typedef int64_t comp;

struct _real_bigint {
    int refs;              // references held; 0 on the free list; PERMANENT
    _real_bigint* next;    // free-list / active-list link, else null
    int num_comps;         // components in use, at least 1
    int max_comps;         // capacity of comps
    int sign;              // +1 or -1
    comp* comps;           // magnitude, least significant first
};

typedef _real_bigint* bigint;
typedef _real_bigint* real_bigint;

// The engine's functions and constants are exported from the library; the
// rest of it is built hidden (see CMakeLists.txt), the value class below
// too, which is compiled inline into each of its users.
#pragma GCC visibility push(default)

extern bigint bi_0, bi_1, bi_2, bi_10, bi_m1, bi_maxint, bi_minint;

// Storage, reference counts, validation.
void bi_initialize();
void bi_terminate();
void bi_no_check();
bigint bi_copy(bigint obi);
void bi_free(bigint obi);
void bi_permanent(bigint obi);
void bi_depermanent(bigint obi);
[[noreturn]] void bi_error(const char* err_str);

// Conversions and text.
bigint int_to_bi(int i);
bigint str_to_bi(const char* str);
bigint bi_scan(FILE* f);
void bi_print(FILE* f, bigint bi);
int bi_to_int(bigint obi);

// Comparison, sign and additive arithmetic.
int bi_compare(bigint obia, bigint obib);
bigint bi_int_add(bigint obi, int i);
bigint bi_int_subtract(bigint obi, int i);
bigint bi_add(bigint obia, bigint obib);
bigint bi_subtract(bigint obia, bigint obib);
bigint bi_negate(bigint obi);
bigint bi_abs(bigint obi);
bigint bi_half(bigint obi);
bigint bi_double(bigint obi);
int bi_is_odd(bigint obi);
int bi_is_even(bigint bi);
int bi_is_zero(bigint obi);
int bi_is_one(bigint obi);
int bi_is_negative(bigint obi);

// Multiplication.
bigint bi_int_multiply(bigint obi, int i);
bigint bi_multiply(bigint obia, bigint obib);
bigint bi_square(bigint bi);

// Division and remainders.
bigint bi_int_divide(bigint obinumer, int denom);
int bi_int_rem(bigint obi, int m);
int bi_int_mod(bigint bi, int m);
bigint bi_divide(bigint binumer, bigint obidenom);
bigint bi_rem(bigint bia, bigint bim);
bigint bi_mod(bigint bia, bigint bim);

// Number theory.
bigint bi_power(bigint bi, bigint biexp);
bigint bi_mod_power(bigint bi, bigint biexp, bigint bim);
bigint bi_mod_inverse(bigint bi, bigint bim);
bigint bi_gcd(bigint bim, bigint bin);
bigint bi_egcd(bigint bim, bigint bin, bigint* bim_mul, bigint* bin_mul);
bigint bi_lcm(bigint bia, bigint bib);
bigint bi_jacobi(bigint bia, bigint bib);
bigint bi_factorial(bigint bi);
bigint bi_sqrt(bigint obi);
bigint bi_random(bigint bi);
int bi_bits(bigint obi);
bigint bi_binary_divide(bigint binumer, bigint obidenom);

#pragma GCC visibility pop

// Owns exactly one reference to its number.  Members never hand `v` itself
// to the engine, which would consume it; they pass `get()`, a fresh copy.
class BigInteger {
public:
    explicit BigInteger(int i) : v(int_to_bi(i)) {}
    explicit BigInteger(const char* str) : v(str_to_bi(str)) {}
    explicit BigInteger(bigint value) : v(value) {}
    BigInteger(const BigInteger& other) : v(bi_copy(other.v)) {}
    BigInteger& operator=(BigInteger other) {
        bigint mine = v;
        v = other.v;
        other.v = mine;
        return *this;
    }
    ~BigInteger() { bi_free(v); }

    bigint get() const { return bi_copy(v); }

    std::string toBase(int base) const;
    std::string getString() const { return toBase(10); }

    BigInteger operator-() const {
        return BigInteger(onCopy([](bigint mine) { return bi_negate(mine); }));
    }
    BigInteger operator/(int by) const {
        return BigInteger(onCopy([by](bigint mine) { return bi_int_divide(mine, by); }));
    }
    int operator%(int by) const {
        return onCopy([by](bigint mine) { return bi_int_rem(mine, by); });
    }
    int cmp(const BigInteger& o) const {
        bigint mine = get();
        return bi_compare(mine, o.get());
    }
    bool operator>=(const BigInteger& o) const { return cmp(o) >= 0; }
    // A failed power (out of memory, a modulus below 1) leaves the three
    // copies held, as the engine leaves what a failed operation was given;
    // they are this object's to release then.
    BigInteger modPow(const BigInteger& exp, const BigInteger& m) {
        bigint base = get();
        bigint power = exp.get();
        bigint modulus = m.get();
        try {
            return BigInteger(bi_mod_power(base, power, modulus));
        } catch (...) {
            bi_free(base);
            bi_free(power);
            bi_free(modulus);
            throw;
        }
    }

private:
    // Runs an engine operation on a copy of the number.  A failed operation
    // (out of memory, a division by zero) leaves the copy held, as the engine
    // leaves what a failed operation was given; it is this object's to
    // release then, or the number would stay counted in use for good.
    template <typename Operation>
    auto onCopy(Operation operation) const -> decltype(operation(bigint())) {
        bigint mine = get();
        try {
            return operation(mine);
        } catch (...) {
            bi_free(mine);
            throw;
        }
    }

    bigint v;
};

// "-" and the magnitude for a negative number; otherwise, while the number
// is at least the base, its remainder by the base is the next digit from the
// bottom and its quotient what is left to write.  A loop, not one stack frame
// per digit, so that very long numbers print too.  Base 0 fails in the
// division; bases that would never end or have no digit table entry are
// refused first.
inline std::string BigInteger::toBase(int base) const {
    if (base != 0 && (base < 2 || base > 16)) bi_error("toBase: base must be from 2 to 16\n");
    if (bi_is_negative(get())) return "-" + (-*this).toBase(base);
    static const char table[] = "0123456789abcdef";
    const BigInteger base_value(base);
    std::string reversed;
    BigInteger rest(get());
    while (rest >= base_value) {
        BigInteger quotient = rest / base;
        reversed.push_back(table[rest % base]);
        rest = quotient;
    }
    reversed.push_back(table[rest % base]);
    return std::string(reversed.rbegin(), reversed.rend());
}

#endif
