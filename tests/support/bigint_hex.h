// Test helpers that build engine numbers from hexadecimal text and read them
// back without going through the engine's own arithmetic, so that a fault in
// the conversions cannot hide a fault in the operation under test.  Needs no
// third-party library: the target build uses it as well.
//
// Nothing here consumes a reference unless its name says so.
#ifndef TOLVK_TESTS_BIGINT_HEX_H
#define TOLVK_TESTS_BIGINT_HEX_H

#include "BigInteger.h"
#include "bigint_internal.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace bigint_test {

constexpr int kCompBits = 31;
constexpr comp kRadix = comp(1) << kCompBits;

// A fresh record (one reference) holding exactly these components, least
// significant first.  The caller decides whether they are in normal form.
inline bigint make_bigint(int sign, const std::vector<comp>& comps) {
    if (comps.empty()) throw std::invalid_argument("make_bigint: no components");
    real_bigint bi = alloc(static_cast<int>(comps.size()));
    bi->sign = sign;
    for (size_t c = 0; c < comps.size(); ++c) bi->comps[c] = comps[c];
    return bi;
}

inline std::vector<comp> comps_of(bigint bi) {
    return std::vector<comp>(bi->comps, bi->comps + bi->num_comps);
}

inline int hex_digit_value(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    throw std::invalid_argument(std::string("not a hex digit: ") + ch);
}

// Normal-form components of the magnitude written in hex ("0" is zero).
inline std::vector<comp> comps_from_hex(const std::string& digits) {
    if (digits.empty()) throw std::invalid_argument("empty hex number");
    std::vector<comp> comps;
    size_t bit = 0;
    for (size_t i = digits.size(); i-- > 0; bit += 4) {
        comp nibble = hex_digit_value(digits[i]);
        size_t index = bit / kCompBits;
        int shift = static_cast<int>(bit % kCompBits);
        if (comps.size() < index + 2) comps.resize(index + 2, 0);
        comps[index] |= (nibble << shift) & (kRadix - 1);
        comps[index + 1] |= nibble >> (kCompBits - shift);
    }
    while (comps.size() > 1 && comps.back() == 0) comps.pop_back();
    return comps;
}

// A fresh record in normal form: hex magnitude with an optional leading "-".
inline bigint bigint_from_hex(const std::string& text) {
    bool negative = !text.empty() && text[0] == '-';
    std::vector<comp> comps = comps_from_hex(negative ? text.substr(1) : text);
    bool zero = comps.size() == 1 && comps[0] == 0;
    return make_bigint(negative && !zero ? -1 : 1, comps);
}

// Hex text of a number in normal form; does not consume `bi`.
inline std::string bigint_to_hex(bigint bi) {
    static const char digits[] = "0123456789abcdef";
    std::string reversed;
    size_t total_bits = static_cast<size_t>(bi->num_comps) * kCompBits;
    for (size_t bit = 0; bit < total_bits; bit += 4) {
        int nibble = 0;
        for (int b = 0; b < 4 && bit + b < total_bits; ++b) {
            size_t at = bit + b;
            nibble |= static_cast<int>((bi->comps[at / kCompBits] >> (at % kCompBits)) & 1) << b;
        }
        reversed.push_back(digits[nibble]);
    }
    while (reversed.size() > 1 && reversed.back() == '0') reversed.pop_back();
    std::string text(reversed.rbegin(), reversed.rend());
    return bi->sign < 0 ? "-" + text : text;
}

// Empty when `bi` is in normal form, else what is wrong with it.
inline std::string normal_form_violation(bigint bi) {
    if (bi->num_comps < 1) return "num_comps below 1";
    if (bi->num_comps > bi->max_comps) return "num_comps above max_comps";
    if (bi->sign != 1 && bi->sign != -1) return "sign is " + std::to_string(bi->sign);
    for (int c = 0; c < bi->num_comps; ++c) {
        if (bi->comps[c] < 0 || bi->comps[c] >= kRadix)
            return "component " + std::to_string(c) + " is " + std::to_string(bi->comps[c]);
    }
    if (bi->num_comps > 1 && bi->comps[bi->num_comps - 1] == 0) return "zero top component";
    if (bi->num_comps == 1 && bi->comps[0] == 0 && bi->sign != 1) return "negative zero";
    return "";
}

inline int active_count() { return bi_pool_state_for_tests().active_count; }
inline int free_count() { return bi_pool_state_for_tests().free_count; }
inline int check_level() { return bi_pool_state_for_tests().check_level; }

}  // namespace bigint_test

#endif
