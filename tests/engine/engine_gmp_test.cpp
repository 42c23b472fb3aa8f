// Live differential tests against GMP (host only): random operands from a
// fixed seed, weighted toward the component counts where the engine changes
// path, through the same runner as the golden vectors.
#include "bigint_gmp.h"
#include "vector_model.h"
#include "vector_runner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace engine_vectors;
using namespace bigint_test;

const uint64_t kSeed = 0x7017c0de;

// A seed of each operation's own, the same on every run and every platform.
uint64_t seed_for(const std::string& op) {
    uint64_t h = 14695981039346656037ULL;
    for (char ch : op) h = (h ^ static_cast<unsigned char>(ch)) * 1099511628211ULL;
    return kSeed ^ h;
}

// Runs one case the way the vector files are run, reporting it in full and
// counting it when it fails.
void expect_case_passes(const VectorCase& vc, Sharing sharing, int& failures) {
    const std::string failure = run_case(vc, sharing);
    if (!failure.empty()) {
        ++failures;
        ADD_FAILURE() << vc.describe() << "  " << failure;
    }
}

// Runs each case the way the vector files are run and reports the first few
// failures in full.
void expect_cases_pass(const std::function<VectorCase(OperandSource&)>& make, int count, uint64_t seed) {
    OperandSource src(seed);
    int failures = 0;
    for (int n = 0; n < count && failures < 5; ++n) {
        VectorCase vc = make(src);
        vc.where = "live case " + std::to_string(n) + " of seed " + std::to_string(seed);
        if (expects_error(vc)) {
            PoolSandbox sandbox;
            expect_case_passes(vc, Sharing::Sole, failures);
        } else {
            expect_case_passes(vc, n % 2 == 0 ? Sharing::Sole : Sharing::Shared, failures);
        }
    }
}

struct OpCase {
    const char* op;
    int count;
};

class BinaryOps : public ::testing::TestWithParam<OpCase> {};

TEST_P(BinaryOps, AgreeWithGmp) {
    const OpCase param = GetParam();
    std::string op = param.op;
    expect_cases_pass(
        [&](OperandSource& src) {
            mpz_class a = src.number(200);
            mpz_class b = src.number(200);
            if (op == "bi_divide" || op == "bi_rem" || op == "bi_mod") {
                // Dividends mostly longer than divisors, so that there is a quotient.
                b = src.number(1 + static_cast<int>(src.rng().below(100)));
                if (op == "bi_mod" && src.rng().chance(95)) b = abs(b);
            }
            return model_binary(op, a, b);
        },
        param.count, seed_for(op));
}

INSTANTIATE_TEST_SUITE_P(Engine, BinaryOps,
                         ::testing::Values(OpCase{"bi_compare", 400}, OpCase{"bi_add", 400},
                                           OpCase{"bi_subtract", 400}, OpCase{"bi_multiply", 400},
                                           OpCase{"bi_divide", 400}, OpCase{"bi_rem", 300},
                                           OpCase{"bi_mod", 300}),
                         [](const ::testing::TestParamInfo<OpCase>& info) { return std::string(info.param.op); });

// A number of exactly `length` components of one of the shapes that stress
// the product: random; every component 2^31 - 1 (a carry at every step);
// only the top component (both halves of a split but the top one are zero);
// random with a run of zero components just below the middle (a lower half
// that trims short); random with the lower half zero.
mpz_class shaped_number(OperandSource& src, int length, int shape) {
    std::vector<mpz_class> comps(static_cast<size_t>(length));
    const mpz_class all_ones = (mpz_class(1) << kCompBits) - 1;
    const auto random_comp = [&src] {
        return mpz_class(static_cast<unsigned long>(src.rng().below(uint64_t(1) << kCompBits)));
    };
    for (int c = 0; c < length; ++c) {
        switch (shape) {
        case 0: comps[c] = random_comp(); break;
        case 1: comps[c] = all_ones; break;
        case 2: comps[c] = 0; break;
        case 3: comps[c] = (c >= length / 3 && c < length / 2) ? mpz_class(0) : random_comp(); break;
        default: comps[c] = c < length / 2 ? mpz_class(0) : random_comp(); break;
        }
    }
    comps[length - 1] = shape == 1 ? all_ones : mpz_class(1 + src.rng().below(1000));
    mpz_class value;
    for (int c = length - 1; c >= 0; --c) value = (value << kCompBits) + comps[c];
    return src.rng().chance(50) ? mpz_class(-value) : value;
}

// Every pair of lengths around the schoolbook/split boundary and the split
// points of 1024-bit operands and of a long division's estimates, in every
// shape: the product must be exact however the halves trim.
TEST(Products, EveryShapeUpToFortyByEightyComponentsAgreesWithGmp) {
    OperandSource src(kSeed + 40);
    int failures = 0;
    for (int na = 1; na <= 40 && failures < 5; ++na) {
        for (int nb = 1; nb <= 80 && failures < 5; ++nb) {
            const int shape = (na * 7 + nb) % 5;
            VectorCase vc = model_binary("bi_multiply", shaped_number(src, na, shape),
                                         shaped_number(src, nb, (shape + na) % 5));
            vc.where = "product of " + std::to_string(na) + " by " + std::to_string(nb) + " components";
            expect_case_passes(vc, nb % 2 == 0 ? Sharing::Sole : Sharing::Shared, failures);
        }
    }
}

// Divisors of every length from two components up past the longest whose
// halves a long division keeps for all its levels, in every shape (halves
// that trim short or are zero change where the level products split), by
// dividends that give estimates of every length up to the divisor's.
TEST(Division, EveryDivisorShapeUpToSeventyTwoComponentsAgreesWithGmp) {
    OperandSource src(kSeed + 72);
    int failures = 0;
    for (int nd = 2; nd <= 72 && failures < 5; ++nd) {
        for (int shape = 0; shape < 5 && failures < 5; ++shape) {
            const int nn = nd + 1 + static_cast<int>(src.rng().below(static_cast<uint64_t>(nd) + 2));
            const char* op = shape % 2 == 0 ? "bi_divide" : "bi_mod";
            mpz_class d = shaped_number(src, nd, shape);
            if (shape % 2 != 0) d = abs(d);
            VectorCase vc = model_binary(op, shaped_number(src, nn, (shape + nd) % 5), d);
            vc.where = std::string(op) + " of " + std::to_string(nn) + " by " + std::to_string(nd) + " components";
            expect_case_passes(vc, nd % 2 == 0 ? Sharing::Sole : Sharing::Shared, failures);
        }
    }
}

// Multiples of the divisor and their neighbours one above and one below,
// with quotients of every length up to twice the divisor's: the quotient's
// last unit depends on whether the innermost level of a long division
// leaves a remainder and on the sign of its excess, and the number of
// levels, odd or even, follows the quotient's length.
TEST(Division, MultiplesOfTheDivisorAndTheirNeighboursAgreeWithGmp) {
    OperandSource src(kSeed + 73);
    int failures = 0;
    for (int nd : {2, 3, 12, 13, 34, 35, 67}) {
        for (int nq = 1; nq <= 2 * nd && nq <= 70 && failures < 5; ++nq) {
            const mpz_class d = abs(shaped_number(src, nd, nq % 5));
            const mpz_class multiple = d * abs(shaped_number(src, nq, (nq + nd) % 5));
            const mpz_class dividends[] = {multiple, multiple + 1, multiple - 1};
            for (const mpz_class& n : dividends) {
                const char* op = nq % 2 == 0 ? "bi_divide" : "bi_mod";
                VectorCase vc = model_binary(op, n, d);
                vc.where = std::string(op) + " near a multiple, " + std::to_string(nq) + " by " +
                           std::to_string(nd) + " components";
                expect_case_passes(vc, Sharing::Sole, failures);
            }
        }
    }
}

class IntOps : public ::testing::TestWithParam<const char*> {};

TEST_P(IntOps, AgreeWithGmp) {
    std::string op = GetParam();
    expect_cases_pass([&](OperandSource& src) { return model_int(op, src.number(200), src.machine_int()); }, 400,
                      seed_for(op));
}

INSTANTIATE_TEST_SUITE_P(Engine, IntOps,
                         ::testing::Values("bi_int_add", "bi_int_subtract", "bi_int_multiply", "bi_int_divide",
                                           "bi_int_rem", "bi_int_mod"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

class UnaryOps : public ::testing::TestWithParam<const char*> {};

TEST_P(UnaryOps, AgreeWithGmp) {
    std::string op = GetParam();
    expect_cases_pass([&](OperandSource& src) { return model_unary(op, src.number(200)); }, 300,
                      seed_for(op));
}

INSTANTIATE_TEST_SUITE_P(Engine, UnaryOps,
                         ::testing::Values("bi_negate", "bi_abs", "bi_half", "bi_double", "bi_is_odd", "bi_is_even",
                                           "bi_is_zero", "bi_is_one", "bi_is_negative", "bi_square", "bi_sqrt",
                                           "bi_bits", "bi_to_int", "bi_print"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(NumberTheory, ModPowerAgreesWithGmp) {
    expect_cases_pass(
        [](OperandSource& src) {
            mpz_class modulus = src.number(35);
            if (src.rng().chance(90)) modulus = abs(modulus);
            mpz_class exponent = src.rng().chance(40) ? mpz_class(65537) : src.number(2);
            return model_mod_power(src.number(70), exponent, modulus);
        },
        120, kSeed + 3);
}

TEST(NumberTheory, GcdFamilyAgreesWithGmp) {
    for (const char* op : {"bi_gcd", "bi_egcd", "bi_lcm", "bi_mod_inverse"}) {
        SCOPED_TRACE(op);
        expect_cases_pass(
            [&](OperandSource& src) {
                mpz_class common = src.rng().chance(50) ? mpz_class(1) : src.positive(4);
                return model_binary(op, src.number(35) * common, src.number(35) * common);
            },
            150, kSeed + 4);
    }
}

TEST(NumberTheory, JacobiAgreesWithGmp) {
    expect_cases_pass(
        [](OperandSource& src) {
            mpz_class b = src.positive(20);
            if (src.rng().chance(90)) b |= 1;
            if (b == 1) b = 3;
            mpz_class a = src.rng().chance(90) ? mpz_class(abs(src.number(30))) : src.number(3);
            return model_binary("bi_jacobi", a, b);
        },
        200, kSeed + 5);
}

TEST(NumberTheory, PowerFactorialAndBinaryDivideAgreeWithGmp) {
    expect_cases_pass(
        [](OperandSource& src) {
            return model_binary("bi_power", src.number(5), mpz_class(static_cast<int>(src.rng().below(50))));
        },
        60, kSeed + 6);
    expect_cases_pass(
        [](OperandSource& src) {
            return model_unary("bi_factorial", mpz_class(static_cast<int>(src.rng().below(300)) - 10));
        },
        30, kSeed + 7);
    expect_cases_pass(
        [](OperandSource& src) {
            return model_binary("bi_binary_divide", src.number(20), src.number(1 + static_cast<int>(src.rng().below(12))));
        },
        60, kSeed + 8);
}

TEST(Conversion, ToBaseInEveryBaseAgreesWithGmp) {
    for (int base = 2; base <= 16; ++base) {
        SCOPED_TRACE(base);
        expect_cases_pass([&](OperandSource& src) { return model_int("toBase", src.number(40), base); }, 25,
                          kSeed + 9 + base);
    }
}

TEST(Conversion, TextReadersAgreeWithGmp) {
    for (const char* op : {"str_to_bi", "bi_scan"}) {
        SCOPED_TRACE(op);
        expect_cases_pass(
            [&](OperandSource& src) {
                // The decimal text of a random number, sometimes with leading
                // zeros and always followed by something that ends it.
                mpz_class value = src.number(100);
                std::string text = value.get_str(10);
                if (src.rng().chance(20)) text.insert(value < 0 ? 1 : 0, "00");
                static const char* const tails[] = {"", "x", " 7", "-3", "\n5", "\xff"};
                return model_text(op, text + tails[src.rng().below(6)]);
            },
            200, kSeed + 30);
    }
}

// bi_print then bi_scan gives the number back, and the terminator bi_scan
// consumes leaves the stream at the next number.
TEST(Conversion, PrintAndScanRoundTripThroughAFile) {
    OperandSource src(kSeed + 31);
    int baseline = active_count();
    for (int n = 0; n < 100; ++n) {
        mpz_class first = src.number(120), second = src.number(120);
        FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        bi_print(f, from_mpz(first));
        std::fputc('\n', f);
        bi_print(f, from_mpz(second));
        std::rewind(f);
        bigint read_first = bi_scan(f);
        bigint read_second = bi_scan(f);
        EXPECT_EQ(std::getc(f), EOF);
        std::fclose(f);
        EXPECT_EQ(to_mpz(read_first), first);
        EXPECT_EQ(to_mpz(read_second), second);
        EXPECT_EQ(normal_form_violation(read_first), "");
        EXPECT_EQ(normal_form_violation(read_second), "");
        bi_free(read_first);
        bi_free(read_second);
    }
    EXPECT_EQ(active_count(), baseline);
}

TEST(Conversion, DecimalTextRoundTripsThroughTheValueClass) {
    OperandSource src(kSeed + 32);
    int baseline = active_count();
    for (int n = 0; n < 200; ++n) {
        mpz_class value = src.number(200);
        std::string text = value.get_str(10);
        BigInteger number(text.c_str());
        bigint held = number.get();
        EXPECT_EQ(to_mpz(held), value);
        bi_free(held);
        EXPECT_EQ(number.getString(), text);
    }
    EXPECT_EQ(active_count(), baseline);
}

}  // namespace
