/*
 * Computes the RSA step with GMP as a reference: parse the decimal texts, raise the message modulo
 * the modulus, write the result, then splice the zero-padded key id into it.
 */
#include "gmp_reference.h"

#include <iomanip>
#include <sstream>

std::string gmp_encrypt(const std::string& message, const Keys& key) {
    const mpz_class exponent(key.exponent, 10);
    const mpz_class modulus(key.modulus, 10);
    const mpz_class m(message, 10);
    mpz_class c;
    mpz_powm(c.get_mpz_t(), m.get_mpz_t(), exponent.get_mpz_t(), modulus.get_mpz_t());
    const std::string text = c.get_str(10);
    std::ostringstream id;
    // The id is zero-padded to eight digits, so id 42 becomes 00000042, inserted after the 60th
    // digit of the result.
    id << std::setw(8) << std::setfill('0') << key.id;
    return text.substr(0, 60) + id.str() + text.substr(60);
}
