// Encrypts arbitrary bytes as a message under every key of the service's
// table and checks each ciphertext against GMP: the key's id spliced in
// after the 60th digit of m^e mod n, or std::out_of_range when that number
// has fewer than 60 digits (a message that reads as 0 or 1).  No message may
// leave a number of the engine in use.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gmpxx.h>

#include "BigInteger.h"
#include "RSA.h"
#include "SecurityService.h"
#include "bigint_internal.h"
#include "read_decimal.h"

namespace {

constexpr size_t kHeadDigits = 60;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "message fuzzer: %s\n", what.c_str());
    std::abort();
}

// The ciphertext text, or "" when it has no 60-digit head to splice into.
std::string expected_ciphertext(const mpz_class& message, const Keys& key) {
    mpz_class c;
    mpz_powm(c.get_mpz_t(), message.get_mpz_t(), mpz_class(key.exponent).get_mpz_t(),
             mpz_class(key.modulus).get_mpz_t());
    std::string digits = c.get_str();
    if (digits.size() < kHeadDigits) return "";
    std::ostringstream id;
    id << std::setw(8) << std::setfill('0') << key.id;
    return digits.substr(0, kHeadDigits) + id.str() + digits.substr(kHeadDigits);
}

void check_under(const std::string& message, const mpz_class& value, const Keys& key) {
    const std::string expected = expected_ciphertext(value, key);
    std::string got;
    try {
        got = RSA::encryptRSA(message, key);
    } catch (const std::out_of_range&) {
        if (!expected.empty()) fail("std::out_of_range under key " + std::to_string(key.id));
        return;
    }
    if (expected.empty()) fail("no std::out_of_range under key " + std::to_string(key.id));
    if (got != expected) {
        fail("wrong ciphertext under key " + std::to_string(key.id) + ": " + got + " instead of " +
             expected);
    }
}

}  // namespace

// The service's own key table, so that the fuzzer checks exactly the keys
// the library encrypts with.
struct SecurityServiceTestAccess {
    static const Keys (&keys(const SecurityService& service))[10] { return service.pKeys; }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const SecurityService service;
    const std::string message(reinterpret_cast<const char*>(data), size);
    const mpz_class value = read_decimal(message);
    const int in_use_at_start = bi_pool_state_for_tests().active_count;
    for (const Keys& key : SecurityServiceTestAccess::keys(service)) {
        check_under(message, value, key);
    }
    const int in_use_at_end = bi_pool_state_for_tests().active_count;
    if (in_use_at_end != in_use_at_start) {
        fail("numbers in use went from " + std::to_string(in_use_at_start) + " to " +
             std::to_string(in_use_at_end));
    }
    return 0;
}
