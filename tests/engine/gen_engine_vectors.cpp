// Writes the engine's golden vectors (one file per family) into the
// directory given on the command line, with expected values from GMP.
// Deterministic: the operands come from a fixed-seed generator of our own, so
// the same sources always write the same files.
//
//   cmake --build <build dir> --target engine_vectors
#include "vector_model.h"

#include <climits>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

using namespace engine_vectors;

namespace {

using Cases = std::vector<VectorCase>;

const uint64_t kSeed = 20261212;

mpz_class power_of_radix(int k) { return mpz_class(1) << (31 * k); }

// Values whose components sit at the edges: 0, 1, 2^31 - 1, the radix powers
// and the numbers around them.
std::vector<mpz_class> special_values() {
    std::vector<mpz_class> values = {0, 1, 2, 3, 10, 46340, 46341};
    for (int k : {1, 2, 3, 12, 34}) {
        mpz_class r = power_of_radix(k);
        for (const mpz_class& v : {mpz_class(r - 1), r, mpz_class(r + 1)}) {
            values.push_back(v);
            values.push_back(-v);
        }
    }
    values.push_back(-1);
    values.push_back(mpz_class(1) << 62);
    values.push_back((mpz_class(1) << 93) + 12345);
    return values;
}

class Family {
public:
    Family(uint64_t seed) : src(seed), specials(special_values()) {}

    // Mostly random operands; now and then one of the special values.
    mpz_class any(int max_comps) {
        if (src.rng().chance(12)) return specials[src.rng().below(specials.size())];
        return src.number(max_comps);
    }
    mpz_class nonzero(int max_comps) {
        mpz_class v = any(max_comps);
        return v == 0 ? mpz_class(7) : v;
    }

    OperandSource src;
    std::vector<mpz_class> specials;
    Cases cases;
};

Cases additive() {
    Family f(kSeed + 1);
    for (const char* op : {"bi_compare", "bi_add", "bi_subtract"}) {
        for (int n = 0; n < 30; ++n) f.cases.push_back(model_binary(op, f.any(70), f.any(70)));
        mpz_class x = f.src.number(70);
        f.cases.push_back(model_binary(op, x, x));
        f.cases.push_back(model_binary(op, x, -x));
        f.cases.push_back(model_binary(op, f.src.number(200), f.src.number(200)));
    }
    for (const char* op : {"bi_int_add", "bi_int_subtract"}) {
        for (int n = 0; n < 35; ++n) f.cases.push_back(model_int(op, f.any(13), f.src.machine_int()));
        f.cases.push_back(model_int(op, 0, INT_MIN));
        f.cases.push_back(model_int(op, mpz_class(INT_MIN), INT_MIN));
        f.cases.push_back(model_int(op, -(mpz_class(1) << 31), INT_MIN));
    }
    for (const char* op : {"bi_negate", "bi_abs", "bi_half", "bi_double"}) {
        for (int n = 0; n < 20; ++n) f.cases.push_back(model_unary(op, f.any(35)));
        f.cases.push_back(model_unary(op, 0));
        f.cases.push_back(model_unary(op, -1));
    }
    for (const char* op : {"bi_is_odd", "bi_is_even", "bi_is_zero", "bi_is_one", "bi_is_negative"}) {
        for (const mpz_class& v : {mpz_class(0), mpz_class(1), mpz_class(-1), mpz_class(-3), mpz_class(2)})
            f.cases.push_back(model_unary(op, v));
        for (int n = 0; n < 6; ++n) f.cases.push_back(model_unary(op, f.any(35)));
    }
    return f.cases;
}

// Magnitudes of exactly `comps` components: random; every component
// 2^31 - 1; zero but for the top component; random with zero components
// from a third of the way up to the middle.
enum class Shape { Random, AllOnes, TopOnly, ZeroRun };

mpz_class shaped(OperandSource& src, int comps, Shape shape) {
    switch (shape) {
    case Shape::AllOnes: return power_of_radix(comps) - 1;
    case Shape::TopOnly: return power_of_radix(comps - 1) * (1 + static_cast<int>(src.rng().below(1000)));
    case Shape::ZeroRun: {
        const mpz_class value = src.magnitude_of(comps);
        const mpz_class run = power_of_radix(comps / 2) - power_of_radix(comps / 3);
        return value - (value & run);
    }
    default: return src.magnitude_of(comps);
    }
}

Cases multiply() {
    Family f(kSeed + 2);
    const int pairs[][2] = {{1, 1},   {1, 2},   {2, 2},   {11, 11}, {11, 12}, {12, 11}, {12, 12},
                            {12, 13}, {13, 13}, {12, 100}, {100, 12}, {34, 34}, {34, 35}, {35, 35},
                            {67, 68}, {68, 68}, {1, 200}, {11, 200}, {13, 150}, {200, 200}};
    for (const auto& pair : pairs) {
        f.cases.push_back(model_binary("bi_multiply", f.src.number_of(pair[0]), f.src.number_of(pair[1])));
    }
    for (int n = 0; n < 25; ++n) f.cases.push_back(model_binary("bi_multiply", f.any(40), f.any(40)));
    for (int k : {1, 12, 34}) {
        mpz_class all_ones = power_of_radix(k) - 1;
        f.cases.push_back(model_binary("bi_multiply", all_ones, -all_ones));
    }
    // Short all-ones rows by all-ones numbers as wide as the halves of a
    // 1024-bit number and as the modulus and its halves: every column sum of
    // the schoolbook rows at its largest, in blocks of every height.
    for (int width : {8, 9, 17, 34}) {
        for (int rows : {1, 3, 4, 5, 8, 9, 11}) {
            f.cases.push_back(model_binary("bi_multiply", power_of_radix(rows) - 1, power_of_radix(width) - 1));
        }
    }
    f.cases.push_back(model_binary("bi_multiply", 0, -f.src.positive(20)));
    for (int n = 0; n < 12; ++n) f.cases.push_back(model_unary("bi_square", f.any(70)));
    for (int n = 0; n < 40; ++n) f.cases.push_back(model_int("bi_int_multiply", f.any(70), f.src.machine_int()));
    f.cases.push_back(model_int("bi_int_multiply", INT_MAX, INT_MIN));
    f.cases.push_back(model_int("bi_int_multiply", INT_MAX, INT_MAX));
    f.cases.push_back(model_int("bi_int_multiply", mpz_class(INT_MIN), INT_MIN));
    // Split products whose parts reach the product's top unevenly: a product
    // shorter than four (or three) times the split point, a zero upper half,
    // a middle product shorter than twice the split point or two components
    // longer, and carries that run to the top.  The target, which has no
    // GMP to compare with, checks the split's shapes through these files.
    const struct {
        int na, nb;
        Shape a, b;
    } shapes[] = {{17, 17, Shape::AllOnes, Shape::AllOnes}, {24, 24, Shape::AllOnes, Shape::AllOnes},
                  {23, 23, Shape::Random, Shape::Random},   {23, 13, Shape::Random, Shape::AllOnes},
                  {12, 46, Shape::Random, Shape::Random},   {12, 40, Shape::AllOnes, Shape::AllOnes},
                  {12, 24, Shape::TopOnly, Shape::Random},  {33, 66, Shape::AllOnes, Shape::AllOnes},
                  {34, 35, Shape::ZeroRun, Shape::Random},  {35, 34, Shape::Random, Shape::TopOnly},
                  {47, 70, Shape::TopOnly, Shape::Random},  {68, 70, Shape::AllOnes, Shape::ZeroRun}};
    for (const auto& s : shapes) {
        f.cases.push_back(model_binary("bi_multiply", shaped(f.src, s.na, s.a), -shaped(f.src, s.nb, s.b)));
    }
    return f.cases;
}

Cases divide() {
    Family f(kSeed + 3);
    const int pairs[][2] = {{2, 2},   {3, 2},   {4, 2},   {13, 12}, {24, 12}, {35, 34}, {67, 34},
                            {68, 34}, {68, 35}, {69, 34}, {12, 11}, {100, 13}, {200, 100}, {200, 2}};
    for (const char* op : {"bi_divide", "bi_rem", "bi_mod"}) {
        for (const auto& pair : pairs) {
            mpz_class divisor = f.src.number_of(pair[1]);
            if (divisor == 0) divisor = f.src.magnitude_of(pair[1]);
            if (std::string(op) == "bi_mod") divisor = abs(divisor);
            f.cases.push_back(model_binary(op, f.src.number_of(pair[0]), divisor));
        }
        for (int n = 0; n < 18; ++n) f.cases.push_back(model_binary(op, f.any(70), f.nonzero(40)));
        f.cases.push_back(model_binary(op, 7, 0));
        f.cases.push_back(model_binary(op, 0, 0));
        f.cases.push_back(model_binary(op, 7, -2));
    }
    // The divisor's top component is small, so the first estimate of the
    // quotient is far too high and the correction goes several levels deep.
    for (int n = 0; n < 10; ++n) {
        mpz_class divisor = power_of_radix(static_cast<int>(1 + f.src.rng().below(20))) + f.src.positive(2);
        mpz_class dividend = f.src.magnitude_of(static_cast<int>(24 + f.src.rng().below(40)));
        f.cases.push_back(model_binary("bi_divide", dividend, divisor));
        f.cases.push_back(model_binary("bi_rem", -dividend, divisor));
    }
    for (int n = 0; n < 15; ++n) f.cases.push_back(model_binary("bi_binary_divide", f.any(14), f.nonzero(6)));
    f.cases.push_back(model_binary("bi_binary_divide", f.src.number_of(40), f.src.number_of(13)));
    f.cases.push_back(model_binary("bi_binary_divide", 5, 0));
    for (const char* op : {"bi_int_divide", "bi_int_rem", "bi_int_mod"}) {
        for (int n = 0; n < 25; ++n) f.cases.push_back(model_int(op, f.any(35), f.src.machine_int()));
        f.cases.push_back(model_int(op, -((mpz_class(1) << 62) + 5), INT_MIN));
        f.cases.push_back(model_int(op, mpz_class(1) << 62, INT_MIN));
        f.cases.push_back(model_int(op, 12345, 0));
        f.cases.push_back(model_int(op, -7, -3));
    }
    return f.cases;
}

std::string random_text(SplitMix64& rng) {
    static const char* const junk[] = {"", "", "", "abc", "x7", " 12", "-5", "+3", ("\x80" "9"), ".5"};
    std::string text = rng.chance(40) ? "-" : "";
    int zeros = rng.chance(20) ? static_cast<int>(rng.below(4)) : 0;
    text.append(static_cast<size_t>(zeros), '0');
    int digits = static_cast<int>(rng.below(rng.chance(20) ? 640 : 40));
    for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + rng.below(10));
    return text + junk[rng.below(sizeof junk / sizeof junk[0])];
}

Cases conversion() {
    Family f(kSeed + 4);
    const char* const fixed_texts[] = {"",    "0",    "000", "007",         "-",          "-0",
                                      "12abc", " 12", "+12", "--5",         "-2147483648", "2147483648",
                                      "9",    "-12x7"};
    for (const char* op : {"str_to_bi", "bi_scan"}) {
        for (const char* text : fixed_texts) f.cases.push_back(model_text(op, text));
        for (int n = 0; n < 20; ++n) f.cases.push_back(model_text(op, random_text(f.src.rng())));
    }
    for (const mpz_class& v : {mpz_class(0), mpz_class(9), mpz_class(10), mpz_class(-123)})
        f.cases.push_back(model_unary("bi_print", v));
    for (int n = 0; n < 25; ++n) f.cases.push_back(model_unary("bi_print", f.any(35)));
    for (const mpz_class& v : {mpz_class(INT_MAX), mpz_class(INT_MIN), mpz_class(mpz_class(INT_MAX) + 1),
                               mpz_class(mpz_class(INT_MIN) - 1), mpz_class(0), mpz_class(-1)})
        f.cases.push_back(model_unary("bi_to_int", v));
    for (int n = 0; n < 20; ++n) f.cases.push_back(model_unary("bi_to_int", f.any(3)));
    for (int base = 2; base <= 16; ++base) {
        f.cases.push_back(model_int("toBase", 0, base));
        for (int n = 0; n < 3; ++n) f.cases.push_back(model_int("toBase", f.any(12), base));
    }
    for (int i : {0, 1, -1, INT_MAX, INT_MIN, INT_MIN + 1, 46340})
        f.cases.push_back(model_int_to_bi(i));
    for (int n = 0; n < 10; ++n) f.cases.push_back(model_int_to_bi(f.src.machine_int()));
    return f.cases;
}

Cases number_theory() {
    Family f(kSeed + 5);
    for (int n = 0; n < 15; ++n) {
        mpz_class base = f.any(4);
        f.cases.push_back(model_binary("bi_power", base, static_cast<int>(f.src.rng().below(40))));
    }
    f.cases.push_back(model_binary("bi_power", 0, 0));
    f.cases.push_back(model_binary("bi_power", -3, 3));
    f.cases.push_back(model_binary("bi_power", 5, -1));
    f.cases.push_back(model_binary("bi_power", (mpz_class(1) << 31) - 1, 60));

    for (int n = 0; n < 25; ++n) {
        mpz_class modulus = f.src.positive(35);
        // Exponents stay short: every bit costs a squaring and a reduction.
        mpz_class exponent = f.src.rng().chance(30) ? mpz_class(65537) : f.src.number(2);
        f.cases.push_back(model_mod_power(f.any(40), exponent, modulus));
    }
    // Negative exponents with an odd modulus, kept invertible most of the time.
    for (int n = 0; n < 8; ++n) {
        mpz_class modulus = f.src.positive(12) | 1;
        mpz_class base = f.src.number(12);
        if (gcd(base, modulus) != 1) base = 2;
        f.cases.push_back(model_mod_power(base, -f.src.positive(2), modulus));
    }
    struct Triple {
        long base, exponent, modulus;
    };
    for (const Triple& t : {Triple{4, 13, 497}, Triple{3, -1, 7}, Triple{2, 0, 1}, Triple{9, 1, 7},
                            Triple{-2, 3, 7}, Triple{2, 3, 0}, Triple{2, -1, 4}, Triple{2, 0, -5},
                            Triple{5, 3, 1}, Triple{5, -3, 1}, Triple{3, 2, -7}})
        f.cases.push_back(model_mod_power(t.base, t.exponent, t.modulus));

    for (int n = 0; n < 15; ++n) {
        mpz_class modulus = f.src.positive(35);
        f.cases.push_back(model_binary("bi_mod_inverse", f.any(35), modulus));
    }
    for (const auto& p : {std::make_pair(3, 7), std::make_pair(6, 9), std::make_pair(-3, 7), std::make_pair(1, 0),
                          std::make_pair(3, -7), std::make_pair(4, 0)})
        f.cases.push_back(model_binary("bi_mod_inverse", p.first, p.second));

    for (const char* op : {"bi_gcd", "bi_egcd", "bi_lcm"}) {
        for (int n = 0; n < 12; ++n) {
            mpz_class common = f.src.positive(6);
            f.cases.push_back(model_binary(op, f.any(30) * common, f.any(30) * common));
        }
        for (int n = 0; n < 6; ++n) f.cases.push_back(model_binary(op, f.any(35), f.any(35)));
        for (const auto& p : {std::make_pair(240, 46), std::make_pair(-240, 46), std::make_pair(240, -46),
                              std::make_pair(-12, 18), std::make_pair(0, 0), std::make_pair(0, -5),
                              std::make_pair(7, 3), std::make_pair(-4, 6)})
            f.cases.push_back(model_binary(op, p.first, p.second));
    }

    for (const auto& p : {std::make_pair(1001, 9907), std::make_pair(19, 45), std::make_pair(8, 21),
                          std::make_pair(5, 21), std::make_pair(30, 7), std::make_pair(2, 3),
                          std::make_pair(6, 9), std::make_pair(0, 9), std::make_pair(3, 8),
                          std::make_pair(-1, 3), std::make_pair(5, 1), std::make_pair(0, 1),
                          std::make_pair(4, -3), std::make_pair(3, 0)})
        f.cases.push_back(model_binary("bi_jacobi", p.first, p.second));
    for (int n = 0; n < 25; ++n) {
        mpz_class b = f.src.positive(12) | 1;
        if (b == 1) b = 3;
        f.cases.push_back(model_binary("bi_jacobi", abs(f.any(24)), b));
    }

    for (int v : {-5, 0, 1, 2, 10, 20, 21, 34, 100, 250})
        f.cases.push_back(model_unary("bi_factorial", v));
    for (int n = 0; n < 25; ++n) f.cases.push_back(model_unary("bi_sqrt", abs(f.any(70))));
    for (const mpz_class& v : {mpz_class(0), mpz_class(1), mpz_class(2), mpz_class(3), mpz_class(-4),
                               mpz_class(mpz_class(1) << 31), mpz_class((mpz_class(1) << 62) - 1)})
        f.cases.push_back(model_unary("bi_sqrt", v));
    for (int n = 0; n < 15; ++n) f.cases.push_back(model_unary("bi_bits", f.any(70)));
    for (const mpz_class& v : {mpz_class(0), mpz_class(1), mpz_class(-5), mpz_class(mpz_class(1) << 31),
                               mpz_class((mpz_class(1) << 62) - 1)})
        f.cases.push_back(model_unary("bi_bits", v));
    return f.cases;
}

void write_family(const std::string& dir, const std::string& name, const std::string& summary,
                  const Cases& cases) {
    std::string path = dir + "/" + name + ".txt";
    std::ofstream out(path);
    out << "# Engine test vectors: " << summary << ".\n"
        << "# Generated with GMP by gen_engine_vectors; do not edit. Regenerate with\n"
        << "#   cmake --build <build dir> --target engine_vectors\n"
        << "# Engine numbers are hex with an optional \"-\"; I (an int argument, or the\n"
        << "# base of toBase) and int results are decimal; Text is raw bytes; Error is\n"
        << "# the exact message of the failure, \\n being a line end.\n";
    for (const VectorCase& vc : cases) {
        out << "\n";
        for (const auto& field : vc.fields) {
            std::string value = escape_value(field.second);
            out << field.first << (value.empty() ? " =" : " = ") << value << "\n";
        }
    }
    if (!out) throw std::runtime_error("cannot write " + path);
    std::cout << path << ": " << cases.size() << " cases\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: gen_engine_vectors OUTPUT_DIRECTORY\n";
        return 2;
    }
    std::string dir = argv[1];
    write_family(dir, "additive", "comparison, sign, addition, halving, doubling, predicates", additive());
    write_family(dir, "multiply", "products by an int, schoolbook and split products, squares", multiply());
    write_family(dir, "divide", "quotients, remainders and residues by ints and numbers", divide());
    write_family(dir, "conversion", "text in and out, machine ints, output in bases 2 to 16", conversion());
    write_family(dir, "number_theory", "powers, modular powers and inverses, gcd, lcm, Jacobi, roots, bits",
                 number_theory());
    return 0;
}
