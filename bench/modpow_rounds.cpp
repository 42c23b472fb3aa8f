// One modular power of the RSA step, repeated: a fixed 308-digit base to the
// power 65537 modulo the first 309-digit modulus of the key table.  Meant to
// run under an instruction counter (scripts/count-instructions): the program
// first makes one warm-up power, which fills the engine's pool, then ROUNDS
// more, so the difference between a run of ROUNDS and a run of 0 divided by
// ROUNDS is the cost of one power in a warm engine, start-up excluded.
// `encrypt` does the same for the whole RSA step, RSA::encryptRSA of a fixed
// 309-digit message under that key: reading, power, writing and wiping.
//
// Usage: tolvk_modpow_rounds [tolvk|encrypt|gmp] ROUNDS
// (gmp, mpz_powm on the same numbers, only where the program was built with
// GMP, which the target build is not.)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BigInteger.h"
#include "RSA.h"
#include "bench_key_table.h"

#ifdef TOLVK_ROUNDS_WITH_GMP
#include <gmp.h>
#endif

namespace {

std::string fixed_base() {
    std::string digits;
    while (digits.size() < 308) digits += "3141592653589793238462643383279502884197";
    digits.resize(308);
    return digits;
}

Keys first_1024_bit_key() {
    for (const Keys& key : bench_key_table()) {
        if (key.modulus.size() == 309) return key;
    }
    std::fprintf(stderr, "no 309-digit modulus in the key table\n");
    std::exit(2);
}

std::string first_1024_bit_modulus() {
    return first_1024_bit_key().modulus;
}

int run_encrypt(long rounds) {
    std::string message = fixed_base();
    message += "27";
    message.resize(309);
    const Keys key = first_1024_bit_key();
    const std::string first = RSA::encryptRSA(message, key);
    for (long r = 0; r < rounds; ++r) RSA::encryptRSA(message, key);
    std::printf("%s\n", first.c_str());
    return 0;
}

int run_tolvk(const std::string& base_text, const std::string& modulus_text, long rounds) {
    const BigInteger base(base_text.c_str());
    const BigInteger exponent(65537);
    const BigInteger modulus(modulus_text.c_str());
    const std::string first = BigInteger(bi_mod_power(base.get(), exponent.get(), modulus.get())).getString();
    for (long r = 0; r < rounds; ++r) {
        bigint power = bi_mod_power(base.get(), exponent.get(), modulus.get());
        bi_free(power);
    }
    std::printf("%s\n", first.c_str());
    return 0;
}

#ifdef TOLVK_ROUNDS_WITH_GMP
int run_gmp(const std::string& base_text, const std::string& modulus_text, long rounds) {
    mpz_t base, exponent, modulus, power;
    mpz_init_set_str(base, base_text.c_str(), 10);
    mpz_init_set_ui(exponent, 65537);
    mpz_init_set_str(modulus, modulus_text.c_str(), 10);
    mpz_init(power);
    for (long r = 0; r <= rounds; ++r) mpz_powm(power, base, exponent, modulus);
    std::printf("%s\n", mpz_get_str(nullptr, 10, power));
    mpz_clears(base, exponent, modulus, power, nullptr);
    return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s tolvk|gmp ROUNDS\n", argv[0]);
        return 2;
    }
    const long rounds = std::strtol(argv[2], nullptr, 10);
    const std::string base = fixed_base();
    const std::string modulus = first_1024_bit_modulus();
    if (std::strcmp(argv[1], "tolvk") == 0) return run_tolvk(base, modulus, rounds);
    if (std::strcmp(argv[1], "encrypt") == 0) return run_encrypt(rounds);
#ifdef TOLVK_ROUNDS_WITH_GMP
    if (std::strcmp(argv[1], "gmp") == 0) return run_gmp(base, modulus, rounds);
#endif
    std::fprintf(stderr, "%s: unknown or unavailable implementation %s\n", argv[0], argv[1]);
    return 2;
}
