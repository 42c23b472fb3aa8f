// Hand-made tables for the paths that random operands rarely reach and for
// what the vectors cannot see: the stored components, which record comes
// back, the permanent handles returned by early exits, deep divisions and
// long outputs on a small stack, and the range of bi_random.
#include "bigint_hex.h"
#include "biginteger_output.h"
#include "vector_runner.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace bigint_test;
using engine_vectors::PoolSandbox;

const comp kTop = kRadix - 1;

struct Representation {
    int sign;
    std::vector<comp> comps;
};

// Checks the record's stored form, then releases it.
void expect_stored_as(bigint bi, const Representation& expected, const std::string& what) {
    EXPECT_EQ(bi->sign, expected.sign) << what;
    EXPECT_EQ(comps_of(bi), expected.comps) << what;
    EXPECT_EQ(normal_form_violation(bi), "") << what;
    bi_free(bi);
}

struct NormalizeCase {
    const char* name;
    Representation in;
    Representation out;
};

TEST(Normalize, BorrowsCarriesSignFlipsAndTrims) {
    const NormalizeCase cases[] = {
        {"borrow empties the top, which is trimmed", {1, {-1, 1}}, {1, {kTop}}},
        {"negative top flips the sign", {1, {5, -1}}, {-1, {kRadix - 5}}},
        {"negative magnitude of a negative number turns positive", {-1, {3, -2}}, {1, {kRadix - 3, 1}}},
        {"negative zero becomes zero", {-1, {0, 0, 0}}, {1, {0}}},
        {"carry out of the top adds one component", {1, {kRadix}}, {1, {0, 1}}},
        {"carries run through full components", {1, {kRadix, kTop, kTop}}, {1, {0, 0, 0, 1}}},
        {"sums of two components", {-1, {2 * kRadix - 2, 2 * kRadix - 2}}, {-1, {kRadix - 2, kRadix - 1, 1}}},
        {"borrow runs through zero components", {1, {-1, 0, 0, 1}}, {1, {kTop, kTop, kTop}}},
    };
    for (const NormalizeCase& c : cases) {
        real_bigint bi = make_bigint(c.in.sign, c.in.comps);
        normalize(bi);
        expect_stored_as(bi, c.out, c.name);
    }
}

TEST(Normalize, GrowsAFreshRecordForItsCarry) {
    PoolSandbox fresh_pool;  // empty free list: records come new from malloc
    real_bigint bi = make_bigint(1, {kRadix});
    ASSERT_EQ(bi->max_comps, 1);
    normalize(bi);
    EXPECT_EQ(bi->max_comps, 2);
    expect_stored_as(bi, {1, {0, 1}}, "2^31");

    bigint minint = int_to_bi(INT_MIN);
    EXPECT_EQ(minint->max_comps, 2);
    expect_stored_as(minint, {-1, {0, 1}}, "int_to_bi(INT_MIN)");
}

// The most negative int where an operation takes a machine int, and where a
// number holding it is turned back into one.
TEST(MostNegativeInt, EveryOperationThatTakesAnInt) {
    const comp int_max = INT_MAX;
    expect_stored_as(int_to_bi(INT_MIN), {-1, {0, 1}}, "int_to_bi");
    expect_stored_as(bi_int_add(int_to_bi(0), INT_MIN), {-1, {0, 1}}, "0 + INT_MIN");
    expect_stored_as(bi_int_subtract(int_to_bi(0), INT_MIN), {1, {0, 1}}, "0 - INT_MIN");
    expect_stored_as(bi_int_add(int_to_bi(INT_MIN), INT_MIN), {-1, {0, 2}}, "INT_MIN + INT_MIN");
    expect_stored_as(bi_int_multiply(int_to_bi(INT_MAX), INT_MIN), {-1, {0, int_max}}, "INT_MAX * INT_MIN");
    expect_stored_as(bi_int_multiply(int_to_bi(INT_MAX), INT_MAX), {1, {1, kRadix - 2}}, "INT_MAX * INT_MAX");
    expect_stored_as(bi_int_divide(bigint_from_hex("4000000000000000"), INT_MIN), {-1, {0, 1}}, "2^62 / INT_MIN");
    expect_stored_as(bi_int_divide(int_to_bi(INT_MIN), INT_MIN), {1, {1}}, "INT_MIN / INT_MIN");
    EXPECT_EQ(bi_int_rem(bigint_from_hex("-4000000000000005"), INT_MIN), -5);
    EXPECT_EQ(bi_int_rem(int_to_bi(INT_MIN), INT_MIN), 0);
    EXPECT_EQ(bi_to_int(int_to_bi(INT_MIN)), INT_MIN);
    EXPECT_EQ(bi_to_int(bi_minint), INT_MIN);
    EXPECT_EQ(bi_to_int(bi_maxint), INT_MAX);
    EXPECT_EQ(BigInteger(INT_MIN).toBase(16), "-80000000");
    EXPECT_EQ(BigInteger(INT_MIN).getString(), "-2147483648");
    EXPECT_EQ((BigInteger(INT_MIN) / -1).getString(), "2147483648");
    EXPECT_EQ(BigInteger(INT_MIN) % INT_MIN, 0);
}

struct DivisionCase {
    const char* name;
    const char* numerator;
    const char* denominator;
    const char* quotient;
    const char* remainder;
};

// Long divisions whose first estimate is exact, one too high, or too high by
// several divisors so that the correction goes further levels down.
TEST(Division, EstimateAndCorrectionCases) {
    const DivisionCase cases[] = {
        {"small top component is scaled, estimate one too high", "c000000000000000", "4000000000000001", "2",
         "3ffffffffffffffe"},
        {"estimate overshoots by more than a divisor", "200000000000000000003039", "80000005", "3ffffffd80000019",
         "2fbc"},
        {"exact first estimate", "3fffffffffffffff", "80000001", "7fffffff", "0"},
        {"signs: negative dividend", "-200000000000000000003039", "80000005", "-3ffffffd80000019", "-2fbc"},
        {"signs: negative divisor", "200000000000000000003039", "-80000005", "-3ffffffd80000019", "2fbc"},
        {"divisor one above a power of two, top component small",
         "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", "200000000000000000000001",
         "3ffffffffffffffffffffffe00000000000000000", "1fffffffffffffffff"},
    };
    for (const DivisionCase& c : cases) {
        for (auto divide : {bi_divide, bi_binary_divide}) {
            bigint q = divide(bigint_from_hex(c.numerator), bigint_from_hex(c.denominator));
            EXPECT_EQ(bigint_to_hex(q), c.quotient) << c.name;
            EXPECT_EQ(normal_form_violation(q), "") << c.name;
            bi_free(q);
        }
        bigint r = bi_rem(bigint_from_hex(c.numerator), bigint_from_hex(c.denominator));
        EXPECT_EQ(bigint_to_hex(r), c.remainder) << c.name;
        bi_free(r);
    }
}

// The early exits hand back the permanent constants themselves.
TEST(Division, EarlyExitsReturnThePermanentConstants) {
    bigint x = bigint_from_hex("123456789abcdef");
    EXPECT_EQ(bi_divide(int_to_bi(0), bi_copy(x)), bi_0);
    EXPECT_EQ(bi_divide(bi_copy(x), bi_copy(x)), bi_1);
    EXPECT_EQ(bi_divide(bi_negate(bi_copy(x)), bi_copy(x)), bi_m1);
    EXPECT_EQ(bi_divide(int_to_bi(3), int_to_bi(5)), bi_0);
    EXPECT_EQ(bi_binary_divide(bi_copy(x), bi_negate(bi_copy(x))), bi_m1);
    EXPECT_EQ(str_to_bi(""), bi_0);
    EXPECT_EQ(bi_power(bi_copy(x), int_to_bi(0)), bi_1);
    EXPECT_EQ(bi_mod_power(bi_copy(x), int_to_bi(0), int_to_bi(0)), bi_1);
    bi_free(x);
    EXPECT_EQ(bi_1->refs, 123456789);
}

// Runs `work` on a thread whose stack is far too small for one frame per
// digit or per correction level, so recursion that deepens with the length
// of an operand crashes here instead of in a Java thread.
void run_on_small_stack(const std::function<void()>& work) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 128 * 1024);
    pthread_t thread;
    auto trampoline = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&work)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(Depth, LongOutputsAndLongQuotientsRunOnASmallStack) {
    const std::string digits = "9" + std::string(8000, '0') + "7";
    std::string printed, printed_by_value_class;
    bigint quotient = nullptr;
    bigint dividend = bi_int_subtract(bi_power(int_to_bi(3), int_to_bi(30000)), 1);  // ~1530 components
    bigint divisor = bigint_from_hex("1800000007");  // two components, top one small
    run_on_small_stack([&] {
        FILE* f = std::tmpfile();
        if (f == nullptr) return;
        bi_print(f, str_to_bi(digits.c_str()));
        std::rewind(f);
        for (int ch = std::getc(f); ch != EOF; ch = std::getc(f)) printed += static_cast<char>(ch);
        std::fclose(f);
        printed_by_value_class = BigInteger(digits.c_str()).toBase(10);
        quotient = bi_divide(bi_copy(dividend), bi_copy(divisor));
    });
    EXPECT_EQ(printed, digits);
    EXPECT_EQ(printed_by_value_class, digits);
    ASSERT_NE(quotient, nullptr);
    // dividend = quotient * divisor + remainder with 0 <= remainder < divisor
    bigint remainder = bi_subtract(bi_copy(dividend), bi_multiply(bi_copy(quotient), bi_copy(divisor)));
    EXPECT_EQ(bi_is_negative(bi_copy(remainder)), 0);
    EXPECT_EQ(bi_compare(remainder, bi_copy(divisor)), -1);
    EXPECT_EQ(normal_form_violation(quotient), "");
    bi_free(quotient);
    bi_free(dividend);
    bi_free(divisor);
}

// The split product's scratch holds, for each level of splitting, the two
// sums of halves (n + 1 components each) and their product (2n + 2):
// 4n + 4, sized for the longest operands each level can be given.  Squaring
// 93 components of all ones splits 4 times along the chain of products of
// sums (n = 47, 24, 13, 7), each sum carrying into its extra component, so
// every level fills its part of the scratch to the end.  A scratch one
// component short per level is overrun here, which the sanitizers report.
// A fresh engine, so that no longer product before has left a larger
// scratch behind.
TEST(Multiply, AllOnesSquareReachesTheEndOfTheSplitScratch) {
    PoolSandbox fresh;
    const int length = 93;
    const std::vector<comp> ones(static_cast<size_t>(length), kTop);
    // (R^L - 1)^2 = R^2L - 2 R^L + 1
    std::vector<comp> square(static_cast<size_t>(2 * length), kTop);
    square[0] = 1;
    for (int c = 1; c < length; ++c) square[static_cast<size_t>(c)] = 0;
    square[static_cast<size_t>(length)] = kTop - 1;
    expect_stored_as(bi_square(make_bigint(1, ones)), {1, square}, "square");
}

TEST(Random, StaysBelowItsBound) {
    int baseline = active_count();
    for (int n = 0; n < 50; ++n) EXPECT_TRUE(bi_is_zero(bi_random(int_to_bi(1))));
    std::set<int> seen;
    for (int n = 0; n < 400; ++n) seen.insert(bi_to_int(bi_random(int_to_bi(10))));
    EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    for (const char* bound : {"80000000", "7fffffff", "1000000000000000000000000000000000000001",
                              "ffffffffffffffffffffffffffffffffffffffffffffffffff"}) {
        for (int n = 0; n < 20; ++n) {
            bigint r = bi_random(bigint_from_hex(bound));
            EXPECT_EQ(normal_form_violation(r), "") << bound;
            EXPECT_EQ(bi_is_negative(bi_copy(r)), 0) << bound;
            EXPECT_EQ(bi_compare(r, bigint_from_hex(bound)), -1) << bound;
        }
    }
    EXPECT_EQ(active_count(), baseline);
}

TEST(Random, RejectsABoundThatIsNotPositive) {
    for (int bound : {0, -1, -10}) {
        PoolSandbox pool;
        try {
            bi_random(int_to_bi(bound));
            ADD_FAILURE() << "bi_random(" << bound << ") returned";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "bi_mod: zero or negative modulus\n");
        }
    }
}

struct TextCase {
    const char* text;
    const char* hex;
    const char* rest;  // what bi_scan leaves in the stream
};

TEST(Text, ReadersStopAtTheFirstNonDigit) {
    const TextCase cases[] = {
        {"-12x7", "-c", "7"}, {"x1", "0", "1"},   {"", "0", ""},     {" 5", "0", "5"},
        {"--5", "0", "5"},    {"-", "0", ""},     {"-0", "0", ""},   {"12\n34", "c", "34"},
        {"7\xb9" "1", "7", "1"},
    };
    for (const TextCase& c : cases) {
        bigint from_text = str_to_bi(c.text);
        EXPECT_EQ(bigint_to_hex(from_text), c.hex) << c.text;
        EXPECT_EQ(normal_form_violation(from_text), "") << c.text;
        bi_free(from_text);

        FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        std::fputs(c.text, f);
        std::rewind(f);
        bigint scanned = bi_scan(f);
        std::string rest;
        for (int ch = std::getc(f); ch != EOF; ch = std::getc(f)) rest += static_cast<char>(ch);
        std::fclose(f);
        EXPECT_EQ(bigint_to_hex(scanned), c.hex) << c.text;
        EXPECT_EQ(rest, c.rest) << c.text;
        bi_free(scanned);
    }
}

TEST(ValueClass, OutputAndComparison) {
    int baseline = active_count();
    {
        EXPECT_EQ(BigInteger(0).getString(), "0");
        EXPECT_EQ(BigInteger(-255).toBase(16), "-ff");
        EXPECT_EQ(BigInteger(255).toBase(2), "11111111");
        EXPECT_EQ(BigInteger(35).toBase(3), "1022");
        EXPECT_EQ(BigInteger("12ab").getString(), "12");
        EXPECT_EQ(BigInteger("").getString(), "0");
        BigInteger x("-123456789012345678901234567890");
        EXPECT_EQ(x.cmp(x), 0);
        EXPECT_TRUE(x >= x);
        EXPECT_LT(x.cmp(BigInteger(0)), 0);
        EXPECT_FALSE(x >= BigInteger(-1));
        EXPECT_EQ(x % 10, 0);
        EXPECT_EQ((x / 1000).getString(), "-123456789012345678901234567");
        EXPECT_EQ((-x).getString(), "123456789012345678901234567890");
        EXPECT_EQ(BigInteger(4).modPow(BigInteger(13), BigInteger(497)).getString(), "445");
        std::ostringstream out;
        out << x;
        EXPECT_EQ(out.str(), "-123456789012345678901234567890");
    }
    EXPECT_EQ(active_count(), baseline);
}

TEST(ValueClass, CopiesHoldReferencesOfTheirOwn) {
    int baseline = active_count();
    {
        BigInteger a("98765432109876543210");
        {
            BigInteger b(a);
            BigInteger c(7);
            c = b;
            EXPECT_EQ(c.getString(), "98765432109876543210");
        }
        EXPECT_EQ(a.getString(), "98765432109876543210");
    }
    EXPECT_EQ(active_count(), baseline);
}

// A failed operation must release the copy it took of the value: counted
// after the value is gone, since while it lives a kept copy only raises its
// own record's reference count and hides among the numbers in use.
TEST(ValueClass, AnEngineErrorLeavesTheObjectIntactAndNothingHeld) {
    const struct {
        const char* what;
        std::function<void(const BigInteger&)> call;
        const char* message;
    } failures[] = {
        {"x / 0", [](const BigInteger& x) { (void)(x / 0); }, "bi_int_divide: divide by zero\n"},
        {"x % 0", [](const BigInteger& x) { (void)(x % 0); }, "bi_int_rem: divide by zero\n"},
        {"toBase(0)", [](const BigInteger& x) { (void)x.toBase(0); }, "bi_int_divide: divide by zero\n"},
        {"modPow modulo 0",
         [](const BigInteger& x) { (void)BigInteger(x).modPow(BigInteger(65537), BigInteger(0)); },
         "bi_mod: zero or negative modulus\n"},
        {"modPow modulo -7",
         [](const BigInteger& x) { (void)BigInteger(x).modPow(BigInteger("123456789012345678901"), BigInteger(-7)); },
         "bi_mod: zero or negative modulus\n"},
    };
    for (const auto& failure : failures) {
        const int before = active_count();
        {
            const BigInteger x("1234567890123456789012345678901234567890");
            try {
                failure.call(x);
                ADD_FAILURE() << failure.what << " returned";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), failure.message) << failure.what;
            }
            EXPECT_EQ(x.getString(), "1234567890123456789012345678901234567890") << failure.what;
        }
        EXPECT_EQ(active_count(), before) << failure.what << " left a number in use";
    }
}

// Exponent 0 makes no product, so no modulus is looked at: 1 whatever it is.
TEST(ValueClass, ModPowToTheZerothIsOneForAnyModulus) {
    for (int modulus : {0, -5, 1, 7}) {
        EXPECT_EQ(BigInteger(9).modPow(BigInteger(0), BigInteger(modulus)).getString(), "1") << modulus;
    }
}

}  // namespace
