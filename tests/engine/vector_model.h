// What the engine must answer, computed with GMP under the engine's own
// conventions (truncating division, residues of the modulus's range, the
// error texts and the order in which an operation finds its errors).  Used by
// the vector generator and by the live differential tests; host only.
#ifndef TOLVK_TESTS_ENGINE_VECTOR_MODEL_H
#define TOLVK_TESTS_ENGINE_VECTOR_MODEL_H

#include "vector_case.h"

#include <gmpxx.h>

#include <string>
#include <vector>

namespace engine_vectors {

// Ops with two engine numbers A and B: bi_compare, bi_add, bi_subtract,
// bi_multiply, bi_divide, bi_binary_divide, bi_rem, bi_mod, bi_power,
// bi_mod_inverse, bi_gcd, bi_egcd, bi_lcm, bi_jacobi.
VectorCase model_binary(const std::string& op, const mpz_class& a, const mpz_class& b);

// Ops with an engine number A and a machine int I: bi_int_add,
// bi_int_subtract, bi_int_multiply, bi_int_divide, bi_int_rem, bi_int_mod,
// toBase (I is the base).
VectorCase model_int(const std::string& op, const mpz_class& a, int i);

// Ops with one engine number A: bi_negate, bi_abs, bi_half, bi_double,
// bi_is_odd, bi_is_even, bi_is_zero, bi_is_one, bi_is_negative, bi_square,
// bi_factorial, bi_sqrt, bi_bits, bi_to_int, bi_print.
VectorCase model_unary(const std::string& op, const mpz_class& a);

VectorCase model_mod_power(const mpz_class& base, const mpz_class& exponent, const mpz_class& modulus);

// Readers of text: str_to_bi and bi_scan (which also gives the Rest of the
// stream after the consumed terminator).
VectorCase model_text(const std::string& op, const std::string& text);

VectorCase model_int_to_bi(int i);

// Operands weighted toward the component counts where the engine changes
// path and toward the component values 0, 1 and 2^31 - 1.
class OperandSource {
public:
    explicit OperandSource(uint64_t seed) : rng_(seed) {}

    // A signed number of exactly `comps` components (zero now and then).
    mpz_class number_of(int comps);
    // A signed number whose size is drawn up to `max_comps` components.
    mpz_class number(int max_comps);
    mpz_class positive(int max_comps);
    mpz_class magnitude_of(int comps);
    int size(int max_comps);
    int machine_int();
    SplitMix64& rng() { return rng_; }

private:
    SplitMix64 rng_;
    int component_value(int style);
};

}  // namespace engine_vectors

#endif
