// Conversions between engine numbers and GMP integers for host-only tests,
// fuzzers and benchmarks.  Components are 31 significant bits in 64-bit
// slots, which is exactly GMP's import/export with 33 nail bits.
//
// Nothing here consumes a reference: `to_mpz` only reads, `from_mpz` makes a
// fresh record that the caller owns.
#ifndef TOLVK_TESTS_BIGINT_GMP_H
#define TOLVK_TESTS_BIGINT_GMP_H

#include "bigint_hex.h"

#include <gmpxx.h>

#include <vector>

namespace bigint_test {

constexpr size_t kNailBits = 8 * sizeof(comp) - kCompBits;

// Value of a record in normal form.
inline mpz_class to_mpz(bigint bi) {
    mpz_class z;
    mpz_import(z.get_mpz_t(), static_cast<size_t>(bi->num_comps), -1, sizeof(comp), 0,
               kNailBits, bi->comps);
    if (bi->sign < 0) z = -z;
    return z;
}

// Normal-form components of |z|, least significant first.
inline std::vector<comp> comps_of_mpz(const mpz_class& z) {
    size_t bits = mpz_sizeinbase(z.get_mpz_t(), 2);
    std::vector<comp> comps(bits / kCompBits + 1, 0);
    size_t count = 0;
    mpz_export(comps.data(), &count, -1, sizeof(comp), 0, kNailBits, z.get_mpz_t());
    comps.resize(count == 0 ? 1 : count);
    return comps;
}

// A fresh record in normal form holding z.
inline bigint from_mpz(const mpz_class& z) {
    return make_bigint(sgn(z) < 0 ? -1 : 1, comps_of_mpz(z));
}

// Lower-case hex with an optional "-", the text form of the vector files.
inline std::string mpz_to_hex(const mpz_class& z) { return z.get_str(16); }

}  // namespace bigint_test

#endif
