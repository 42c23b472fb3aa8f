/*
 * Computes expected engine results with GMP and records each one as a VectorCase: Op first, then
 * the inputs (A, B, I, E, M or Text), then Result as hex, a decimal long or text, or Error with
 * the engine's message. Each model function tests its error conditions in a fixed order before
 * computing, so the first failing test decides the recorded message. OperandSource draws inputs
 * from one SplitMix64 stream and builds numbers from 31-bit components, so a given seed reproduces
 * the same operands.
 */
#include "vector_model.h"

#include <climits>
#include <stdexcept>

namespace engine_vectors {
namespace {

// Error texts are recorded verbatim in Error fields, each ending with a newline; the runner
// compares them exactly with the text of the engine's exceptions.
const char* const kIntDivideByZero = "bi_int_divide: divide by zero\n";
const char* const kIntRemByZero = "bi_int_rem: divide by zero\n";
const char* const kIntModBad = "bi_int_mod: zero or negative modulus\n";
const char* const kDivideByZero = "bi_divide: divide by zero\n";
const char* const kModBad = "bi_mod: zero or negative modulus\n";
const char* const kNotPrime = "bi_mod_inverse: not relatively prime\n";
const char* const kNegativeExponent = "bi_power: negative exponent\n";
const char* const kJacobiEven = "bi_jacobi: don't know how to compute Jacobi(n, even)\n";
const char* const kSqrtNegative = "bi_sqrt: imaginary result\n";
const char* const kToIntOverflow = "bi_to_int: overflow\n";

// Lowercase hex with a leading "-" for negatives, the form that Result and operand fields use.
std::string hex(const mpz_class& z) { return z.get_str(16); }

// Quotient truncated toward zero: -7 / 3 gives -2.
mpz_class tdiv_q(const mpz_class& a, const mpz_class& b) {
    mpz_class q;
    mpz_tdiv_q(q.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
    return q;
}

// Remainder with the sign of the dividend: -7 rem 3 gives -1.
mpz_class tdiv_r(const mpz_class& a, const mpz_class& b) {
    mpz_class r;
    mpz_tdiv_r(r.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
    return r;
}

// Remainder with the sign of the divisor: -7 mod 3 gives 2, so a positive modulus b yields 0..b-1.
mpz_class fdiv_r(const mpz_class& a, const mpz_class& b) {
    mpz_class r;
    mpz_fdiv_r(r.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
    return r;
}

// Never negative; gcd(0, 0) is 0, which the inverse check treats as not relatively prime.
mpz_class gcd_of(const mpz_class& a, const mpz_class& b) {
    mpz_class g;
    mpz_gcd(g.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
    return g;
}

// Every case begins with its Op field, which the runner uses to pick the operation.
VectorCase start(const std::string& op) {
    VectorCase vc;
    vc.add("Op", op);
    return vc;
}

// mpz results go out in hex and long results in decimal, matching how the runner compares its
// Number and Int kinds.
void set_result(VectorCase& vc, const mpz_class& value) { vc.add("Result", hex(value)); }
void set_result(VectorCase& vc, long value) { vc.add("Result", std::to_string(value)); }
void set_error(VectorCase& vc, const char* message) { vc.add("Error", message); }

// Result of egcd_steps, with m * mul_a + n * mul_b == gcd.
struct Egcd {
    mpz_class gcd, mul_a, mul_b;
};

// The multipliers are those of the engine's own steps (negate the operand,
// recurse, negate the multiplier; then the quotient loop), not GMP's.
Egcd egcd_steps(const mpz_class& m, const mpz_class& n) {
    // A negative operand is handled by recursing on its magnitude and negating the matching
    // multiplier, so the loop below sees only non-negative operands.
    if (m < 0) {
        Egcd r = egcd_steps(-m, n);
        r.mul_a = -r.mul_a;
        return r;
    }
    if (n < 0) {
        Egcd r = egcd_steps(m, -n);
        r.mul_b = -r.mul_b;
        return r;
    }
    // Extended Euclid with truncating quotients; each row (a, b, c) keeps a*m + b*n == c. For m=4,
    // n=6 the quotients 0, 1, 2 end with c0 = 2, a0 = -1, b0 = 1, and 4*-1 + 6*1 = 2; m=-4 then
    // gives mul_a = 1.
    mpz_class a0 = 1, b0 = 0, c0 = m, a1 = 0, b1 = 1, c1 = n;
    while (c1 != 0) {
        mpz_class q = tdiv_q(c0, c1);
        mpz_class t = a0 - q * a1;
        a0 = a1;
        a1 = t;
        t = b0 - q * b1;
        b0 = b1;
        b1 = t;
        t = c0 - q * c1;
        c0 = c1;
        c1 = t;
    }
    // With n = 0 the loop never runs and the result is {m, 1, 0}.
    return {c0, a0, b0};
}

// bi_mod_inverse(a, m): the gcd test comes first, then the reduction.
void inverse_result(VectorCase& vc, const mpz_class& a, const mpz_class& m) {
    // Because the gcd test comes first, a=2, m=-4 reports not relatively prime rather than a bad
    // modulus, and a=0, m=0 also fails here.
    if (gcd_of(a, m) != 1) return set_error(vc, kNotPrime);
    if (m <= 0) return set_error(vc, kModBad);
    // Any a passes the gcd test against 1, and modulus 1 yields 0 without calling mpz_invert.
    if (m == 1) return set_result(vc, mpz_class(0));
    mpz_class inverse;
    // Here the gcd is 1 and m > 1, so the inverse exists and lies in 0..m-1.
    mpz_invert(inverse.get_mpz_t(), a.get_mpz_t(), m.get_mpz_t());
    set_result(vc, inverse);
}

void jacobi_result(VectorCase& vc, const mpz_class& a, const mpz_class& b) {
    // Even b is tested first, so b = 0 and negative even b give the Jacobi error even when a is
    // negative.
    if (mpz_even_p(b.get_mpz_t())) return set_error(vc, kJacobiEven);
    if (a < 0 || b < 0) return set_error(vc, kModBad);
    // b == 1 yields 1 for every non-negative a.
    if (b == 1) return set_result(vc, 1L);
    set_result(vc, static_cast<long>(mpz_jacobi(a.get_mpz_t(), b.get_mpz_t())));
}

}  // namespace

VectorCase model_binary(const std::string& op, const mpz_class& a, const mpz_class& b) {
    VectorCase vc = start(op);
    vc.add("A", hex(a));
    vc.add("B", hex(b));
    if (op == "bi_compare") {
        // Sign of the comparison as -1, 0 or 1: a=3, b=5 gives 0 - 1 = -1.
        set_result(vc, static_cast<long>(cmp(a, b) > 0) - static_cast<long>(cmp(a, b) < 0));
    } else if (op == "bi_add") {
        set_result(vc, mpz_class(a + b));
    } else if (op == "bi_subtract") {
        set_result(vc, mpz_class(a - b));
    } else if (op == "bi_multiply") {
        set_result(vc, mpz_class(a * b));
    } else if (op == "bi_divide" || op == "bi_binary_divide") {
        if (b == 0) set_error(vc, kDivideByZero);
        else set_result(vc, tdiv_q(a, b));
    } else if (op == "bi_rem") {
        if (b == 0) set_error(vc, kDivideByZero);
        else set_result(vc, tdiv_r(a, b));
    } else if (op == "bi_mod") {
        // The modulus must be positive; the result is then in 0..b-1.
        if (b <= 0) set_error(vc, kModBad);
        else set_result(vc, fdiv_r(a, b));
    } else if (op == "bi_power") {
        if (b < 0) set_error(vc, kNegativeExponent);
        else {
            mpz_class p;
            // b >= 0 here, and the exponent is taken as an unsigned long through get_ui.
            mpz_pow_ui(p.get_mpz_t(), a.get_mpz_t(), b.get_ui());
            set_result(vc, p);
        }
    } else if (op == "bi_mod_inverse") {
        inverse_result(vc, a, b);
    } else if (op == "bi_gcd") {
        set_result(vc, gcd_of(a, b));
    } else if (op == "bi_egcd") {
        // The model's multipliers are checked against Bezout's identity and GMP's gcd before they
        // are recorded, so a model fault throws logic_error instead of writing a wrong vector.
        Egcd r = egcd_steps(a, b);
        if (a * r.mul_a + b * r.mul_b != r.gcd || r.gcd != gcd_of(a, b))
            throw std::logic_error("egcd model broke the Bezout identity");
        set_result(vc, r.gcd);
        vc.add("MulA", hex(r.mul_a));
        vc.add("MulB", hex(r.mul_b));
    } else if (op == "bi_lcm") {
        // Only a pair of zeros fails; otherwise the sign follows a*b, so a=-4, b=6 gives -24 / 2 =
        // -12.
        if (a == 0 && b == 0) set_error(vc, kDivideByZero);
        else set_result(vc, tdiv_q(a * b, gcd_of(a, b)));
    } else if (op == "bi_jacobi") {
        jacobi_result(vc, a, b);
    } else {
        throw std::invalid_argument("no binary model for " + op);
    }
    return vc;
}

VectorCase model_int(const std::string& op, const mpz_class& a, int i) {
    VectorCase vc = start(op);
    vc.add("A", hex(a));
    vc.add("I", std::to_string(i));
    // i is widened once to an mpz so the arithmetic follows the same paths as the binary ops.
    mpz_class by(i);
    if (op == "bi_int_add") {
        set_result(vc, mpz_class(a + by));
    } else if (op == "bi_int_subtract") {
        set_result(vc, mpz_class(a - by));
    } else if (op == "bi_int_multiply") {
        set_result(vc, mpz_class(a * by));
    } else if (op == "bi_int_divide") {
        if (i == 0) set_error(vc, kIntDivideByZero);
        else set_result(vc, tdiv_q(a, by));
    } else if (op == "bi_int_rem") {
        if (i == 0) set_error(vc, kIntRemByZero);
        else set_result(vc, tdiv_r(a, by).get_si());
    } else if (op == "bi_int_mod") {
        if (i <= 0) set_error(vc, kIntModBad);
        else set_result(vc, fdiv_r(a, by).get_si());
    } else if (op == "toBase") {
        // Text in base i using GMP's digits; no error case is modelled for toBase.
        vc.add("Result", a.get_str(i));
    } else {
        throw std::invalid_argument("no int model for " + op);
    }
    return vc;
}

VectorCase model_unary(const std::string& op, const mpz_class& a) {
    VectorCase vc = start(op);
    vc.add("A", hex(a));
    if (op == "bi_negate") {
        set_result(vc, mpz_class(-a));
    } else if (op == "bi_abs") {
        set_result(vc, mpz_class(abs(a)));
    } else if (op == "bi_half") {
        // Halving truncates toward zero, so -3 gives -1, not -2.
        set_result(vc, tdiv_q(a, 2));
    } else if (op == "bi_double") {
        set_result(vc, mpz_class(2 * a));
    } else if (op == "bi_is_odd") {
        set_result(vc, static_cast<long>(mpz_odd_p(a.get_mpz_t()) != 0));
    } else if (op == "bi_is_even") {
        set_result(vc, static_cast<long>(mpz_even_p(a.get_mpz_t()) != 0));
    } else if (op == "bi_is_zero") {
        set_result(vc, static_cast<long>(a == 0));
    } else if (op == "bi_is_one") {
        set_result(vc, static_cast<long>(a == 1));
    } else if (op == "bi_is_negative") {
        set_result(vc, static_cast<long>(a < 0));
    } else if (op == "bi_square") {
        set_result(vc, mpz_class(a * a));
    } else if (op == "bi_factorial") {
        mpz_class f = 1;
        // Any a <= 1, negatives and zero included, keeps the result 1.
        if (a > 1) mpz_fac_ui(f.get_mpz_t(), a.get_ui());
        set_result(vc, f);
    } else if (op == "bi_sqrt") {
        if (a < 0) set_error(vc, kSqrtNegative);
        else set_result(vc, mpz_class(sqrt(a)));
    } else if (op == "bi_bits") {
        // Bit length of the magnitude; mpz_sizeinbase reports 1 for zero, so zero is special-cased
        // to 0. -5 gives 3.
        set_result(vc, a == 0 ? 0L : static_cast<long>(mpz_sizeinbase(a.get_mpz_t(), 2)));
    } else if (op == "bi_to_int") {
        // Bounds are inclusive, so INT_MIN itself converts and INT_MAX + 1 overflows.
        if (a > INT_MAX || a < INT_MIN) set_error(vc, kToIntOverflow);
        else set_result(vc, a.get_si());
    } else if (op == "bi_print") {
        vc.add("Result", a.get_str(10));
    } else {
        throw std::invalid_argument("no unary model for " + op);
    }
    return vc;
}

VectorCase model_mod_power(const mpz_class& base, const mpz_class& exponent, const mpz_class& modulus) {
    VectorCase vc = start("bi_mod_power");
    vc.add("A", hex(base));
    vc.add("E", hex(exponent));
    vc.add("M", hex(modulus));
    // Exponent 0 returns 1 before the modulus is ever looked at.
    if (exponent == 0) {
        set_result(vc, mpz_class(1));
        return vc;
    }
    // Checked only after the exponent test: a nonzero exponent needs a positive modulus.
    if (modulus <= 0) {
        set_error(vc, kModBad);
        return vc;
    }
    mpz_class power;
    // The base is first brought into 0..M-1, so negative bases reach mpz_powm as residues.
    mpz_class reduced = fdiv_r(base, modulus);
    mpz_class magnitude = abs(exponent);
    mpz_powm(power.get_mpz_t(), reduced.get_mpz_t(), magnitude.get_mpz_t(), modulus.get_mpz_t());
    if (exponent > 0) set_result(vc, power);
    else inverse_result(vc, power, modulus);
    return vc;
}

VectorCase model_text(const std::string& op, const std::string& text) {
    VectorCase vc = start(op);
    vc.add("Text", text);
    size_t pos = 0;
    // Reads an optional '-' then decimal digits and stops at the first other character; no digits
    // gives 0, and "-" alone also gives 0.
    bool negative = !text.empty() && text[0] == '-';
    if (negative) pos = 1;
    mpz_class value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    if (negative) value = -value;
    set_result(vc, value);
    if (op == "bi_scan") {
        // Rest skips the one character that stopped the digits: "12x34" gives Result c and Rest
        // "34"; text that ends in digits gives an empty Rest.
        vc.add("Rest", pos < text.size() ? text.substr(pos + 1) : "");
    } else if (op != "str_to_bi") {
        throw std::invalid_argument("no text model for " + op);
    }
    return vc;
}

VectorCase model_int_to_bi(int i) {
    VectorCase vc = start("int_to_bi");
    vc.add("I", std::to_string(i));
    set_result(vc, mpz_class(i));
    return vc;
}

int OperandSource::size(int max_comps) {
    static const int boundaries[] = {1, 2, 11, 12, 13, 34, 35, 67, 68};
    // 65 times in 100 a boundary count is drawn and kept if it fits. Otherwise, or when the drawn
    // count exceeds max_comps, the size is uniform in 1..max_comps, so max_comps must be at least
    // 1.
    if (rng_.chance(65)) {
        int picked = boundaries[rng_.below(sizeof boundaries / sizeof boundaries[0])];
        if (picked <= max_comps) return picked;
    }
    return 1 + static_cast<int>(rng_.below(static_cast<uint64_t>(max_comps)));
}

// Styles: 0 uniform, 1 all ones, 2 sparse, 3 mixed.
int OperandSource::component_value(int style) {
    const int max = INT_MAX;
    switch (style) {
    case 1:
        // Style 1: INT_MAX 90 times in 100, otherwise 0 or 1.
        return rng_.chance(90) ? max : static_cast<int>(rng_.below(2));
    case 2:
        // Style 2: zero 80 times in 100, otherwise 0, 1 or 2.
        return rng_.chance(80) ? 0 : static_cast<int>(rng_.below(3));
    case 3: {
        // Style 3 draws 0..9: 0-2 give 0, 3 gives 1, 4-6 give INT_MAX, and 7-9 fall through to
        // uniform.
        uint64_t pick = rng_.below(10);
        if (pick < 3) return 0;
        if (pick < 4) return 1;
        if (pick < 7) return max;
        break;
    }
    default:
        break;
    }
    // Uniform in 0..INT_MAX, the full 31-bit component range.
    return static_cast<int>(rng_.below(uint64_t(1) << 31));
}

mpz_class OperandSource::magnitude_of(int comps) {
    int style = static_cast<int>(rng_.below(4));
    mpz_class value = 0;
    // Component c sits at bit 31*c, so with comps=2 the components 5 and 1 give 5 + 2^31 =
    // 2147483653; comps=0 returns 0.
    for (int c = 0; c < comps; ++c) {
        int component = component_value(style);
        // A zero top component is raised to 1 so the number has exactly comps components.
        if (c == comps - 1 && component == 0) component = 1;
        // A small top component makes division scale its operands first.
        if (c == comps - 1 && comps > 1 && rng_.chance(20)) component = 1 + static_cast<int>(rng_.below(46340));
        mpz_class shifted = component;
        value += shifted << (31 * c);
    }
    return value;
}

mpz_class OperandSource::number_of(int comps) {
    // Four calls in 100 return zero whatever comps is; otherwise the magnitude is negated half the
    // time.
    if (rng_.chance(4)) return 0;
    mpz_class value = magnitude_of(comps);
    return rng_.chance(50) ? mpz_class(-value) : value;
}

mpz_class OperandSource::number(int max_comps) { return number_of(size(max_comps)); }

// Never zero, since size returns at least 1 and magnitude_of's top component is nonzero.
mpz_class OperandSource::positive(int max_comps) { return magnitude_of(size(max_comps)); }

int OperandSource::machine_int() {
    static const int special[] = {0, 1, -1, 2, 10, -10, 3, 46340, 46341, INT_MAX, INT_MIN, INT_MIN + 1, 65536};
    // A special value is drawn 45 times in 100.
    if (rng_.chance(45)) return special[rng_.below(sizeof special / sizeof special[0])];
    // Otherwise the low 32 bits of a draw are reinterpreted as an int, so negatives occur; 30
    // times in 100 the value is then shifted right by 0..30 bits for smaller magnitudes.
    int value = static_cast<int>(static_cast<uint32_t>(rng_.next()));
    if (rng_.chance(30)) value >>= static_cast<int>(rng_.below(31));
    return value;
}

}  // namespace engine_vectors
