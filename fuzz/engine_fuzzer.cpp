// Runs a program of engine operations read from the input bytes and checks
// every result against GMP.  Operands live in a few slots; each operation
// either hands a slot's reference over or passes a copy, so sharing, in-place
// changes and releases are all exercised.  After every step each live slot
// must still hold its expected value (a shared record changed in place would
// show here), and when the program ends the count of numbers in use must be
// back where it started.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "BigInteger.h"
#include "bigint_gmp.h"
#include "bigint_internal.h"
#include "read_decimal.h"

namespace {

using bigint_test::to_mpz;

constexpr int kSlotCount = 6;
// Operands above this size are left alone, so that one input stays fast.
constexpr size_t kMaxOperandBits = 2400;
constexpr size_t kMaxTextLength = 400;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "engine fuzzer: %s\n", what.c_str());
    std::abort();
}

size_t bits_of(const mpz_class& v) { return sgn(v) == 0 ? 0 : mpz_sizeinbase(v.get_mpz_t(), 2); }

// Value of a handle the engine gave out, after checking that it is held and
// in normal form.
mpz_class read_checked(bigint handle, const std::string& context) {
    std::string violation = bigint_test::normal_form_violation(handle);
    if (!violation.empty()) fail(context + ": not in normal form: " + violation);
    if (handle->refs < 1) fail(context + ": handed out with no reference");
    return to_mpz(handle);
}

void expect_value(bigint handle, const mpz_class& expected, const std::string& context) {
    mpz_class got = read_checked(handle, context);
    if (got != expected) fail(context + ": got " + got.get_str() + ", expected " + expected.get_str());
}

void expect_int(long got, long expected, const std::string& context) {
    if (got != expected) {
        fail(context + ": got " + std::to_string(got) + ", expected " + std::to_string(expected));
    }
}

struct Slot {
    bigint handle = nullptr;
    mpz_class value;
};

// The operands of one operation: their values, read before any reference
// moves, and the references handed to the engine.
struct Operands {
    std::vector<mpz_class> values;
    std::vector<bigint> handles;
};

const bigint* const kConstants[] = {&bi_0, &bi_1, &bi_2, &bi_10, &bi_m1, &bi_maxint, &bi_minint};
const long kConstantValues[] = {0, 1, 2, 10, -1, INT_MAX, INT_MIN};

class Program {
public:
    explicit Program(FuzzedDataProvider& input) : in(input) {}
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    ~Program() {
        for (Slot& s : slots) {
            if (s.handle != nullptr) bi_free(s.handle);
        }
    }

    void run() {
        while (in.remaining_bytes() > 0) {
            step();
            check_slots();
        }
    }

private:
    FuzzedDataProvider& in;
    Slot slots[kSlotCount];

    int pick_slot() { return in.ConsumeIntegralInRange<int>(0, kSlotCount - 1); }

    void step();
    void load();
    void unary(int kind);
    void with_int(int kind);
    void binary(int kind);
    void number_theory(int kind);
    void text(int kind);

    // Checks a result and puts it into `dst`, releasing what was there.
    void store(int dst, bigint result, const mpz_class& expected, const std::string& context) {
        expect_value(result, expected, context);
        if (slots[dst].handle != nullptr) bi_free(slots[dst].handle);
        slots[dst].handle = result;
        slots[dst].value = expected;
    }

    void check_slots() {
        for (const Slot& s : slots) {
            if (s.handle != nullptr) expect_value(s.handle, s.value, "a held number changed");
        }
    }

    // Picks `count` operand slots and whether each hands its reference over;
    // false when one is empty or too large for a quick step.
    bool choose(size_t count, std::vector<int>* chosen, std::vector<bool>* moves) {
        for (size_t i = 0; i < count; ++i) {
            int s = pick_slot();
            if (slots[s].handle == nullptr || bits_of(slots[s].value) > kMaxOperandBits) return false;
            chosen->push_back(s);
            moves->push_back(in.ConsumeBool());
        }
        return true;
    }

    // A moved slot gives its own reference up, any other operand gets a
    // copy; a slot named twice is moved at most once and copied from the
    // reference already taken.
    Operands take(const std::vector<int>& chosen, const std::vector<bool>& moves) {
        Operands ops;
        for (int s : chosen) ops.values.push_back(slots[s].value);
        for (size_t i = 0; i < chosen.size(); ++i) {
            Slot& s = slots[chosen[i]];
            if (s.handle == nullptr) {
                size_t earlier = 0;
                while (chosen[earlier] != chosen[i]) ++earlier;
                ops.handles.push_back(bi_copy(ops.handles[earlier]));
            } else if (moves[i]) {
                ops.handles.push_back(s.handle);
                s.handle = nullptr;
            } else {
                ops.handles.push_back(bi_copy(s.handle));
            }
        }
        return ops;
    }

    // Runs a call that must fail with `message`.  A call that fails before
    // doing any work keeps every reference it was given; they are released
    // here, so the pool count still comes back.
    template <typename Call>
    void expect_error(const Operands& ops, const char* message, Call call, const std::string& context) {
        try {
            call();
        } catch (const std::runtime_error& e) {
            if (std::string(e.what()) != message) {
                fail(context + ": error \"" + e.what() + "\", expected \"" + message + "\"");
            }
            for (bigint h : ops.handles) bi_free(h);
            return;
        }
        fail(context + ": no error, expected \"" + message + "\"");
    }
};

void Program::step() {
    int op = in.ConsumeIntegralInRange<int>(0, 37);
    if (op < 4) {
        load();
    } else if (op < 6) {
        int s = pick_slot();
        if (slots[s].handle != nullptr) bi_free(slots[s].handle);
        slots[s].handle = nullptr;
    } else if (op < 13) {
        unary(op - 6);
    } else if (op < 26) {
        with_int(op - 13);
    } else if (op < 34) {
        binary(op - 26);
    } else if (op < 36) {
        number_theory(in.ConsumeIntegralInRange<int>(0, 7));
    } else {
        text(in.ConsumeIntegralInRange<int>(0, 2));
    }
}

void Program::load() {
    int dst = pick_slot();
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: {
        std::string text = in.ConsumeRandomLengthString(kMaxTextLength);
        // Mostly digits, so that texts make numbers of every size.
        if (in.ConsumeBool()) {
            for (char& c : text) {
                unsigned char byte = static_cast<unsigned char>(c);
                if (byte % 8 != 0) c = static_cast<char>('0' + byte % 10);
            }
        }
        store(dst, str_to_bi(text.c_str()), read_decimal(text), "str_to_bi");
        return;
    }
    case 1: {
        int i = in.ConsumeIntegral<int>();
        store(dst, int_to_bi(i), i, "int_to_bi");
        return;
    }
    case 2: {
        int which = in.ConsumeIntegralInRange<int>(0, 6);
        store(dst, *kConstants[which], kConstantValues[which], "constant");
        return;
    }
    default: {
        // A copy of another slot: both then share one record.
        int src = pick_slot();
        if (slots[src].handle == nullptr) return;
        mpz_class value = slots[src].value;
        store(dst, bi_copy(slots[src].handle), value, "bi_copy");
        return;
    }
    }
}

void Program::unary(int kind) {
    static const char* const names[] = {"bi_negate", "bi_abs",    "bi_half",     "bi_double",
                                        "bi_square", "bi_sqrt", "bi_factorial"};
    int dst = pick_slot();
    std::vector<int> chosen;
    std::vector<bool> moves;
    if (!choose(1, &chosen, &moves)) return;
    const mpz_class a = slots[chosen[0]].value;
    mpz_class expected;
    switch (kind) {
    case 0: expected = -a; break;
    case 1: expected = abs(a); break;
    case 2: mpz_tdiv_q_2exp(expected.get_mpz_t(), a.get_mpz_t(), 1); break;
    case 3: expected = a * 2; break;
    case 4: expected = a * a; break;
    case 5:
        if (sgn(a) >= 0) expected = sqrt(a);
        break;
    default:
        if (a > 200) return;
        mpz_fac_ui(expected.get_mpz_t(), sgn(a) > 0 ? a.get_ui() : 0);
        break;
    }
    Operands ops = take(chosen, moves);
    bigint x = ops.handles[0];
    if (kind == 5 && sgn(a) < 0) {
        expect_error(ops, "bi_sqrt: imaginary result\n", [&] { bi_sqrt(x); }, names[kind]);
        return;
    }
    bigint result = nullptr;
    switch (kind) {
    case 0: result = bi_negate(x); break;
    case 1: result = bi_abs(x); break;
    case 2: result = bi_half(x); break;
    case 3: result = bi_double(x); break;
    case 4: result = bi_square(x); break;
    case 5: result = bi_sqrt(x); break;
    default: result = bi_factorial(x); break;
    }
    store(dst, result, expected, names[kind]);
}

// Operations on one number and a machine int, and those that give an int.
void Program::with_int(int kind) {
    static const char* const names[] = {
        "bi_int_add", "bi_int_subtract", "bi_int_multiply", "bi_int_divide", "bi_int_rem",
        "bi_int_mod", "bi_to_int",       "bi_bits",         "bi_is_odd",     "bi_is_even",
        "bi_is_zero", "bi_is_one",       "bi_is_negative"};
    int dst = pick_slot();
    std::vector<int> chosen;
    std::vector<bool> moves;
    if (!choose(1, &chosen, &moves)) return;
    const mpz_class a = slots[chosen[0]].value;
    const int i = in.ConsumeIntegral<int>();
    const mpz_class by = i;
    mpz_class expected;
    const char* error = nullptr;
    switch (kind) {
    case 0: expected = a + by; break;
    case 1: expected = a - by; break;
    case 2: expected = a * by; break;
    case 3:
        if (i == 0) error = "bi_int_divide: divide by zero\n";
        else mpz_tdiv_q(expected.get_mpz_t(), a.get_mpz_t(), by.get_mpz_t());
        break;
    case 4:
        if (i == 0) error = "bi_int_rem: divide by zero\n";
        else mpz_tdiv_r(expected.get_mpz_t(), a.get_mpz_t(), by.get_mpz_t());
        break;
    case 5:
        if (i <= 0) error = "bi_int_mod: zero or negative modulus\n";
        else mpz_fdiv_r(expected.get_mpz_t(), a.get_mpz_t(), by.get_mpz_t());
        break;
    case 6:
        if (!a.fits_sint_p()) error = "bi_to_int: overflow\n";
        else expected = a;
        break;
    case 7: expected = static_cast<unsigned long>(bits_of(a)); break;
    case 8: expected = mpz_odd_p(a.get_mpz_t()) ? 1 : 0; break;
    case 9: expected = mpz_even_p(a.get_mpz_t()) ? 1 : 0; break;
    case 10: expected = sgn(a) == 0 ? 1 : 0; break;
    case 11: expected = a == 1 ? 1 : 0; break;
    default: expected = sgn(a) < 0 ? 1 : 0; break;
    }
    Operands ops = take(chosen, moves);
    bigint x = ops.handles[0];
    const std::string name = names[kind];
    if (error != nullptr) {
        expect_error(ops, error, [&] {
            if (kind == 3) bi_int_divide(x, i);
            else if (kind == 4) bi_int_rem(x, i);
            else if (kind == 5) bi_int_mod(x, i);
            else bi_to_int(x);
        }, name);
        return;
    }
    const long want = expected.fits_slong_p() ? expected.get_si() : 0;
    switch (kind) {
    case 0: store(dst, bi_int_add(x, i), expected, name); return;
    case 1: store(dst, bi_int_subtract(x, i), expected, name); return;
    case 2: store(dst, bi_int_multiply(x, i), expected, name); return;
    case 3: store(dst, bi_int_divide(x, i), expected, name); return;
    case 4: expect_int(bi_int_rem(x, i), want, name); return;
    case 5: expect_int(bi_int_mod(x, i), want, name); return;
    case 6: expect_int(bi_to_int(x), want, name); return;
    case 7: expect_int(bi_bits(x), want, name); return;
    case 8: expect_int(bi_is_odd(x), want, name); return;
    case 9: expect_int(bi_is_even(x), want, name); return;
    case 10: expect_int(bi_is_zero(x), want, name); return;
    case 11: expect_int(bi_is_one(x), want, name); return;
    default: expect_int(bi_is_negative(x), want, name); return;
    }
}

void Program::binary(int kind) {
    static const char* const names[] = {"bi_add",    "bi_subtract",      "bi_multiply", "bi_divide",
                                        "bi_binary_divide", "bi_rem", "bi_mod",      "bi_compare"};
    int dst = pick_slot();
    std::vector<int> chosen;
    std::vector<bool> moves;
    if (!choose(2, &chosen, &moves)) return;
    const mpz_class a = slots[chosen[0]].value;
    const mpz_class b = slots[chosen[1]].value;
    mpz_class expected;
    const char* error = nullptr;
    switch (kind) {
    case 0: expected = a + b; break;
    case 1: expected = a - b; break;
    case 2: expected = a * b; break;
    case 3:
    case 4:
        if (sgn(b) == 0) error = "bi_divide: divide by zero\n";
        else mpz_tdiv_q(expected.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
        break;
    case 5:
        // A zero divisor fails inside the division, after the remainder has
        // taken copies of its operands, which then stay counted.
        if (sgn(b) == 0) return;
        mpz_tdiv_r(expected.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
        break;
    case 6:
        if (sgn(b) <= 0) error = "bi_mod: zero or negative modulus\n";
        else mpz_fdiv_r(expected.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
        break;
    default: expected = cmp(a, b) < 0 ? -1 : cmp(a, b) > 0 ? 1 : 0; break;
    }
    Operands ops = take(chosen, moves);
    bigint x = ops.handles[0];
    bigint y = ops.handles[1];
    const std::string name = names[kind];
    if (error != nullptr) {
        expect_error(ops, error, [&] {
            if (kind == 3) bi_divide(x, y);
            else if (kind == 4) bi_binary_divide(x, y);
            else bi_mod(x, y);
        }, name);
        return;
    }
    switch (kind) {
    case 0: store(dst, bi_add(x, y), expected, name); return;
    case 1: store(dst, bi_subtract(x, y), expected, name); return;
    case 2: store(dst, bi_multiply(x, y), expected, name); return;
    case 3: store(dst, bi_divide(x, y), expected, name); return;
    case 4: store(dst, bi_binary_divide(x, y), expected, name); return;
    case 5: store(dst, bi_rem(x, y), expected, name); return;
    case 6: store(dst, bi_mod(x, y), expected, name); return;
    default: expect_int(bi_compare(x, y), expected.get_si(), name); return;
    }
}

// Failures raised deep inside these operations leave intermediate numbers
// counted, as the engine documents, so only the failures raised before any
// work are provoked; other inputs that would fail are skipped.
void Program::number_theory(int kind) {
    static const char* const names[] = {"bi_gcd",         "bi_lcm",   "bi_egcd",   "bi_jacobi",
                                        "bi_mod_inverse", "bi_power", "bi_random", "bi_mod_power"};
    const size_t arity = kind == 7 ? 3 : kind == 6 ? 1 : 2;
    int dst = pick_slot();
    std::vector<int> chosen;
    std::vector<bool> moves;
    if (!choose(arity, &chosen, &moves)) return;
    const mpz_class a = slots[chosen[0]].value;
    const mpz_class b = arity > 1 ? slots[chosen[1]].value : a;
    mpz_class expected;
    const char* error = nullptr;
    switch (kind) {
    case 0:
    case 2: expected = gcd(a, b); break;
    case 1:
        if (sgn(a) == 0 && sgn(b) == 0) return;
        mpz_tdiv_q(expected.get_mpz_t(), mpz_class(a * b).get_mpz_t(), mpz_class(gcd(a, b)).get_mpz_t());
        break;
    case 3:
        if (mpz_even_p(b.get_mpz_t())) error = "bi_jacobi: don't know how to compute Jacobi(n, even)\n";
        else if (sgn(a) < 0 || b < 3) return;
        else expected = mpz_jacobi(a.get_mpz_t(), b.get_mpz_t());
        break;
    case 4:
        if (sgn(b) <= 0 || gcd(a, b) != 1) return;
        if (b == 1) expected = 0;
        else mpz_invert(expected.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
        break;
    case 5:
        if (sgn(b) < 0) {
            error = "bi_power: negative exponent\n";
        } else {
            bool cheap = mpz_cmpabs_ui(a.get_mpz_t(), 1) <= 0 ? b <= 65536 : b <= 2400 && bits_of(a) * b.get_ui() <= 4800;
            if (!cheap) return;
            mpz_pow_ui(expected.get_mpz_t(), a.get_mpz_t(), b.get_ui());
        }
        break;
    case 6:
        if (sgn(a) <= 0) return;
        break;
    default: {
        const mpz_class m = slots[chosen[2]].value;
        if (sgn(b) == 0) {
            // No reduction at all: the modulus is not even looked at.
            expected = 1;
        } else {
            if (sgn(m) <= 0 || bits_of(b) > 160 || bits_of(m) > 1100) return;
            if (sgn(b) < 0 && gcd(a, m) != 1) return;
            if (m == 1) expected = 0;
            else mpz_powm(expected.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t(), m.get_mpz_t());
        }
        break;
    }
    }
    Operands ops = take(chosen, moves);
    bigint x = ops.handles[0];
    bigint y = arity > 1 ? ops.handles[1] : nullptr;
    const std::string name = names[kind];
    if (error != nullptr) {
        expect_error(ops, error, [&] {
            if (kind == 3) bi_jacobi(x, y);
            else bi_power(x, y);
        }, name);
        return;
    }
    switch (kind) {
    case 0: store(dst, bi_gcd(x, y), expected, name); return;
    case 1: store(dst, bi_lcm(x, y), expected, name); return;
    case 2: {
        bigint x_mul = nullptr;
        bigint y_mul = nullptr;
        bigint g = bi_egcd(x, y, &x_mul, &y_mul);
        mpz_class combination = ops.values[0] * read_checked(x_mul, "bi_egcd multiplier") +
                                ops.values[1] * read_checked(y_mul, "bi_egcd multiplier");
        if (combination != expected) fail("bi_egcd: the multipliers do not combine to the gcd");
        bi_free(x_mul);
        bi_free(y_mul);
        store(dst, g, expected, name);
        return;
    }
    case 3: store(dst, bi_jacobi(x, y), expected, name); return;
    case 4: store(dst, bi_mod_inverse(x, y), expected, name); return;
    case 5: store(dst, bi_power(x, y), expected, name); return;
    case 6: {
        bigint r = bi_random(x);
        mpz_class got = read_checked(r, name);
        if (sgn(got) < 0 || got >= ops.values[0]) fail("bi_random: result outside 0 to bound - 1");
        store(dst, r, got, name);
        return;
    }
    default: store(dst, bi_mod_power(x, y, ops.handles[2]), expected, name); return;
    }
}

// Text through streams and through the value class.
void Program::text(int kind) {
    if (kind == 0) {
        // bi_scan reads like str_to_bi and consumes the byte after the digits.
        int dst = pick_slot();
        std::string text = in.ConsumeRandomLengthString(kMaxTextLength);
        if (text.empty()) text = "x";  // a memory stream needs one byte
        FILE* stream = fmemopen(text.data(), text.size(), "r");
        if (stream == nullptr) fail("fmemopen failed");
        bigint read = bi_scan(stream);
        std::fclose(stream);
        store(dst, read, read_decimal(text), "bi_scan");
        return;
    }
    std::vector<int> chosen;
    std::vector<bool> moves;
    if (!choose(1, &chosen, &moves)) return;
    const int base = in.ConsumeIntegralInRange<int>(2, 16);
    Operands ops = take(chosen, moves);
    if (kind == 1) {
        char* buffer = nullptr;
        size_t length = 0;
        FILE* stream = open_memstream(&buffer, &length);
        if (stream == nullptr) fail("open_memstream failed");
        bi_print(stream, ops.handles[0]);
        std::fclose(stream);
        std::string printed(buffer, length);
        std::free(buffer);
        if (printed != ops.values[0].get_str(10)) fail("bi_print wrote " + printed);
        return;
    }
    BigInteger value(ops.handles[0]);
    std::string written = value.toBase(base);
    if (written != ops.values[0].get_str(base)) {
        fail("toBase(" + std::to_string(base) + ") gave " + written + " for " + ops.values[0].get_str(base));
    }
}

void check_constants() {
    for (size_t i = 0; i < sizeof kConstantValues / sizeof kConstantValues[0]; ++i) {
        expect_value(*kConstants[i], kConstantValues[i], "a permanent constant changed");
    }
}

}  // namespace

// TOLVK_ENGINE_CHECK_LEVEL raises the engine's validation level for the whole
// run, so that a misused reference is reported at the call that misuses it.
// It is applied before any number beyond the constants exists.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* level = std::getenv("TOLVK_ENGINE_CHECK_LEVEL")) {
        bi_set_check_level_for_tests(std::atoi(level));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int in_use_at_start = bigint_test::active_count();
    {
        FuzzedDataProvider input(data, size);
        Program program(input);
        program.run();
    }
    check_constants();
    const int in_use_at_end = bigint_test::active_count();
    if (in_use_at_end != in_use_at_start) {
        fail("numbers in use went from " + std::to_string(in_use_at_start) + " to " +
             std::to_string(in_use_at_end));
    }
    return 0;
}
