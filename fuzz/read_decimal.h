// What the engine's decimal reader makes of a text, computed with GMP for
// the fuzzers to check against: an optional "-", then digits up to the
// first byte that is not one (a NUL included); no digits read as zero.
#ifndef TOLVK_FUZZ_READ_DECIMAL_H
#define TOLVK_FUZZ_READ_DECIMAL_H

#include <string>

#include <gmpxx.h>

inline mpz_class read_decimal(const std::string& text) {
    bool negative = !text.empty() && text[0] == '-';
    size_t begin = negative ? 1 : 0;
    size_t end = begin;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == begin) return 0;
    mpz_class v(text.substr(begin, end - begin), 10);
    return negative ? mpz_class(-v) : v;
}

#endif
