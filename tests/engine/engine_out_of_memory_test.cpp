// Memory running out inside each of the engine's exported operations, at
// every point: the k-th allocation alone fails, or every one from the k-th
// on, for each k until the call no longer reaches its k-th allocation.  Each
// attempt starts from a cold pool at validation level 3, where a reference
// released twice or a record in use on the free list is reported.
//
// The caller gives the operation the only reference to each operand.  When
// the call fails, the rule is that those references are still the caller's:
// the test checks that the operands hold their values, releases them, and
// then checks that the pool holds exactly what it held before the operands
// were made, so a record that the failed call kept, or released once too
// often, shows.  When the call completes, GMP checks its result.  Either
// way the next operations must give exact results from distinct records.
#include "bigint_gmp.h"
#include "heap_failures.h"
#include "vector_runner.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using bigint_test::from_mpz;
using bigint_test::to_mpz;
using engine_vectors::PoolSandbox;

// What a call hands back: numbers (each one reference), a plain integer or
// text.  Filled in by the call, with nothing allocated by the test itself.
struct Result {
    bigint numbers[3] = {nullptr, nullptr, nullptr};
    long value = 0;
    std::string text;
    const char* printed = nullptr;  // text written to a stream
};

struct Expected {
    std::vector<mpz_class> numbers;
    long value = 0;
    std::string text;
};

using Operands = std::vector<mpz_class>;

struct OperationCase {
    const char* name;
    Operands operands;
    // Calls the operation with the caller's references `given`.
    std::function<void(bigint* given, Result& result)> call;
    std::function<Expected(const Operands&)> expected;
};

Expected numbers(std::vector<mpz_class> values) { return Expected{std::move(values), 0, ""}; }
Expected value(long v) { return Expected{{}, v, ""}; }
Expected text(std::string t) { return Expected{{}, 0, std::move(t)}; }

mpz_class truncated_quotient(const mpz_class& a, const mpz_class& b) {
    mpz_class q;
    mpz_tdiv_q(q.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
    return q;
}
mpz_class floored_residue(const mpz_class& a, const mpz_class& m) {
    mpz_class r;
    mpz_fdiv_r(r.get_mpz_t(), a.get_mpz_t(), m.get_mpz_t());
    return r;
}

// A 1024-bit RSA modulus, a base below it, a dividend of some 6,000 bits
// and a three-component divisor, whose long division runs through some
// hundreds of levels.
const mpz_class kModulus(
    "135066410865995223349603216278805969938881475605667027524485143851526510604859533833940287150571909441798207282164471551373680419703964191743046496589274256239341020864383202110372958725762358509643110564073501508187510676594629205563685529475213500852879416377328533906109750544334999811150056977236890927563");
const mpz_class kBase = kModulus / 7 + 1234567;
const mpz_class kLong = kModulus * kModulus * kModulus * kModulus * kModulus * kModulus + 987654321;
const mpz_class kDivisor("98765432109876543210987");

// A stream over a fixed buffer without a buffer of its own, opened once
// before any allocation is counted: reading and writing it allocates nothing.
class MemoryStream {
public:
    MemoryStream(const char* content, const char* mode) {
        snprintf(storage, sizeof storage, "%s", content);
        stream = fmemopen(storage, sizeof storage, mode);
        if (stream != nullptr) setvbuf(stream, nullptr, _IONBF, 0);
    }
    ~MemoryStream() {
        if (stream != nullptr) fclose(stream);
    }
    FILE* stream;
    char storage[4096];
};

MemoryStream scanned("-98765432109876543210987654321x", "r");
MemoryStream printed("", "w");

std::vector<OperationCase> operationCases() {
    const mpz_class n = kModulus;
    return {
        {"int_to_bi", {}, [](bigint*, Result& r) { r.numbers[0] = int_to_bi(INT_MIN); },
         [](const Operands&) { return numbers({mpz_class(INT_MIN)}); }},
        {"str_to_bi", {}, [digits = "-" + kModulus.get_str()](bigint*, Result& r) { r.numbers[0] = str_to_bi(digits.c_str()); },
         [](const Operands&) { return numbers({-kModulus}); }},
        {"bi_scan", {},
         [](bigint*, Result& r) {
             rewind(scanned.stream);
             r.numbers[0] = bi_scan(scanned.stream);
         },
         [](const Operands&) { return numbers({mpz_class("-98765432109876543210987654321")}); }},
        {"bi_print", {-kModulus},
         [](bigint* g, Result& r) {
             printed.storage[0] = '\0';
             rewind(printed.stream);
             bi_print(printed.stream, g[0]);
             fputc('\0', printed.stream);
             r.printed = printed.storage;
         },
         [](const Operands& o) { return text(o[0].get_str()); }},
        {"bi_to_int", {mpz_class(INT_MIN)}, [](bigint* g, Result& r) { r.value = bi_to_int(g[0]); },
         [](const Operands&) { return value(INT_MIN); }},
        {"bi_compare", {n, kBase}, [](bigint* g, Result& r) { r.value = bi_compare(g[0], g[1]); },
         [](const Operands&) { return value(1); }},
        {"bi_is_odd", {n}, [](bigint* g, Result& r) { r.value = bi_is_odd(g[0]); },
         [](const Operands&) { return value(1); }},
        {"bi_bits", {n}, [](bigint* g, Result& r) { r.value = bi_bits(g[0]); },
         [](const Operands&) { return value(1024); }},
        {"bi_int_add", {n}, [](bigint* g, Result& r) { r.numbers[0] = bi_int_add(g[0], INT_MAX); },
         [](const Operands& o) { return numbers({o[0] + INT_MAX}); }},
        {"bi_int_subtract", {mpz_class(5)}, [](bigint* g, Result& r) { r.numbers[0] = bi_int_subtract(g[0], INT_MIN); },
         [](const Operands& o) { return numbers({o[0] - INT_MIN}); }},
        {"bi_add", {kBase, kLong}, [](bigint* g, Result& r) { r.numbers[0] = bi_add(g[0], g[1]); },
         [](const Operands& o) { return numbers({o[0] + o[1]}); }},
        // A sum that outgrows its first operand's storage: made in a cold
        // pool, 2^31 - 1 has one component and room for no more.  The room
        // for the carry has to be there before the operand is written.
        {"bi_add carrying out of a full component", {mpz_class(INT_MAX), mpz_class(1)},
         [](bigint* g, Result& r) { r.numbers[0] = bi_add(g[0], g[1]); },
         [](const Operands& o) { return numbers({o[0] + o[1]}); }},
        {"bi_subtract", {kBase, kLong}, [](bigint* g, Result& r) { r.numbers[0] = bi_subtract(g[0], g[1]); },
         [](const Operands& o) { return numbers({o[0] - o[1]}); }},
        {"bi_negate", {n}, [](bigint* g, Result& r) { r.numbers[0] = bi_negate(g[0]); },
         [](const Operands& o) { return numbers({-o[0]}); }},
        {"bi_abs", {-n}, [](bigint* g, Result& r) { r.numbers[0] = bi_abs(g[0]); },
         [](const Operands& o) { return numbers({abs(o[0])}); }},
        {"bi_half", {n}, [](bigint* g, Result& r) { r.numbers[0] = bi_half(g[0]); },
         [](const Operands& o) { return numbers({o[0] / 2}); }},
        {"bi_double", {n}, [](bigint* g, Result& r) { r.numbers[0] = bi_double(g[0]); },
         [](const Operands& o) { return numbers({o[0] * 2}); }},
        {"bi_int_multiply", {n}, [](bigint* g, Result& r) { r.numbers[0] = bi_int_multiply(g[0], INT_MIN); },
         [](const Operands& o) { return numbers({o[0] * INT_MIN}); }},
        // Operands of 34 components: the split product.
        {"bi_multiply", {n, -kBase}, [](bigint* g, Result& r) { r.numbers[0] = bi_multiply(g[0], g[1]); },
         [](const Operands& o) { return numbers({o[0] * o[1]}); }},
        {"bi_square", {n}, [](bigint* g, Result& r) { r.numbers[0] = bi_square(g[0]); },
         [](const Operands& o) { return numbers({o[0] * o[0]}); }},
        {"bi_int_divide", {-n}, [](bigint* g, Result& r) { r.numbers[0] = bi_int_divide(g[0], 10); },
         [](const Operands& o) { return numbers({truncated_quotient(o[0], 10)}); }},
        {"bi_int_rem", {-n}, [](bigint* g, Result& r) { r.value = bi_int_rem(g[0], 10); },
         [](const Operands& o) { return value(mpz_class(o[0] - truncated_quotient(o[0], 10) * 10).get_si()); }},
        {"bi_int_mod", {-n}, [](bigint* g, Result& r) { r.value = bi_int_mod(g[0], 10); },
         [](const Operands& o) { return value(floored_residue(o[0], 10).get_si()); }},
        {"bi_divide", {-kLong, kDivisor}, [](bigint* g, Result& r) { r.numbers[0] = bi_divide(g[0], g[1]); },
         [](const Operands& o) { return numbers({truncated_quotient(o[0], o[1])}); }},
        {"bi_rem", {-kLong, kDivisor}, [](bigint* g, Result& r) { r.numbers[0] = bi_rem(g[0], g[1]); },
         [](const Operands& o) { return numbers({o[0] - truncated_quotient(o[0], o[1]) * o[1]}); }},
        {"bi_mod", {-kLong, kDivisor}, [](bigint* g, Result& r) { r.numbers[0] = bi_mod(g[0], g[1]); },
         [](const Operands& o) { return numbers({floored_residue(o[0], o[1])}); }},
        {"bi_binary_divide", {kModulus * 3 + 5, -kDivisor},
         [](bigint* g, Result& r) { r.numbers[0] = bi_binary_divide(g[0], g[1]); },
         [](const Operands& o) { return numbers({truncated_quotient(o[0], o[1])}); }},
        {"bi_power", {mpz_class(-12345), mpz_class(41)}, [](bigint* g, Result& r) { r.numbers[0] = bi_power(g[0], g[1]); },
         [](const Operands& o) { mpz_class p; mpz_pow_ui(p.get_mpz_t(), o[0].get_mpz_t(), o[1].get_ui()); return numbers({p}); }},
        {"bi_mod_power", {kBase, mpz_class(65537), n},
         [](bigint* g, Result& r) { r.numbers[0] = bi_mod_power(g[0], g[1], g[2]); },
         [](const Operands& o) { mpz_class p; mpz_powm(p.get_mpz_t(), o[0].get_mpz_t(), o[1].get_mpz_t(), o[2].get_mpz_t()); return numbers({p}); }},
        {"bi_mod_power, negative exponent", {kBase, mpz_class(-3), n},
         [](bigint* g, Result& r) { r.numbers[0] = bi_mod_power(g[0], g[1], g[2]); },
         [](const Operands& o) { mpz_class p; mpz_powm(p.get_mpz_t(), o[0].get_mpz_t(), o[1].get_mpz_t(), o[2].get_mpz_t()); return numbers({p}); }},
        {"bi_mod_inverse", {kBase, n}, [](bigint* g, Result& r) { r.numbers[0] = bi_mod_inverse(g[0], g[1]); },
         [](const Operands& o) { mpz_class p; mpz_invert(p.get_mpz_t(), o[0].get_mpz_t(), o[1].get_mpz_t()); return numbers({p}); }},
        {"bi_gcd", {kBase * 6, -(n * 4)}, [](bigint* g, Result& r) { r.numbers[0] = bi_gcd(g[0], g[1]); },
         [](const Operands& o) { return numbers({gcd(o[0], o[1])}); }},
        {"bi_egcd", {-kBase, n},
         [](bigint* g, Result& r) { r.numbers[0] = bi_egcd(g[0], g[1], &r.numbers[1], &r.numbers[2]); },
         [](const Operands& o) {
             // The engine's multipliers are the extended Euclid's; GMP's may
             // differ, so only the gcd and the identity are compared here.
             return numbers({gcd(o[0], o[1])});
         }},
        {"bi_lcm", {kBase, mpz_class("123456789012345678")}, [](bigint* g, Result& r) { r.numbers[0] = bi_lcm(g[0], g[1]); },
         [](const Operands& o) { return numbers({lcm(o[0], o[1])}); }},
        {"bi_jacobi", {kBase, n}, [](bigint* g, Result& r) { r.numbers[0] = bi_jacobi(g[0], g[1]); },
         [](const Operands& o) { return numbers({mpz_class(mpz_jacobi(o[0].get_mpz_t(), o[1].get_mpz_t()))}); }},
        {"bi_factorial", {mpz_class(60)}, [](bigint* g, Result& r) { r.numbers[0] = bi_factorial(g[0]); },
         [](const Operands& o) { mpz_class f; mpz_fac_ui(f.get_mpz_t(), o[0].get_ui()); return numbers({f}); }},
        {"bi_sqrt", {n}, [](bigint* g, Result& r) { r.numbers[0] = bi_sqrt(g[0]); },
         [](const Operands& o) { return numbers({sqrt(o[0])}); }},
        {"bi_random", {n},
         [](bigint* g, Result& r) {
             srandom(7);
             r.numbers[0] = bi_random(g[0]);
         },
         [](const Operands&) { return numbers({}); }},  // checked for its range below
        // The value class over a copy of the caller's number.
        {"BigInteger::toBase in bases 2, 10 and 16", {-kBase},
         [](bigint* g, Result& r) {
             const BigInteger number(bi_copy(g[0]));
             r.text = number.toBase(2) + " " + number.toBase(10) + " " + number.toBase(16);
             bi_free(g[0]);
         },
         [](const Operands& o) { return text(o[0].get_str(2) + " " + o[0].get_str(10) + " " + o[0].get_str(16)); }},
        {"BigInteger::modPow", {kBase, n},
         [](bigint* g, Result& r) {
             BigInteger base(bi_copy(g[0]));
             const BigInteger modulus(bi_copy(g[1]));
             r.numbers[0] = base.modPow(BigInteger(65537), modulus).get();
             bi_free(g[0]);
             bi_free(g[1]);
         },
         [](const Operands& o) { mpz_class p; mpz_powm_ui(p.get_mpz_t(), o[0].get_mpz_t(), 65537, o[1].get_mpz_t()); return numbers({p}); }},
        {"BigInteger::operator- and operator/", {kBase},
         [](bigint* g, Result& r) {
             const BigInteger number(bi_copy(g[0]));
             r.numbers[0] = (-number / 7).get();
             bi_free(g[0]);
         },
         [](const Operands& o) { return numbers({truncated_quotient(-o[0], 7)}); }},
    };
}

// Empty when the result is what GMP says, else what differs.  Releases the
// result's numbers.
std::string mismatch(const OperationCase& op, Result& result) {
    const Expected expected = op.expected(op.operands);
    if (result.printed != nullptr) result.text = result.printed;
    std::string problem;
    if (std::string(op.name) == "bi_random") {
        const mpz_class got = to_mpz(result.numbers[0]);
        if (got < 0 || got >= op.operands[0]) problem = "random number out of range: " + got.get_str();
    } else if (std::string(op.name) == "bi_egcd") {
        const mpz_class g = to_mpz(result.numbers[0]);
        const mpz_class identity = op.operands[0] * to_mpz(result.numbers[1]) + op.operands[1] * to_mpz(result.numbers[2]);
        if (g != expected.numbers[0] || identity != g) problem = "gcd or multipliers wrong";
    } else {
        for (size_t i = 0; i < expected.numbers.size() && problem.empty(); ++i) {
            if (result.numbers[i] == nullptr) problem = "no result";
            else if (to_mpz(result.numbers[i]) != expected.numbers[i])
                problem = to_mpz(result.numbers[i]).get_str() + " instead of " + expected.numbers[i].get_str();
        }
        if (result.value != expected.value)
            problem += std::to_string(result.value) + " instead of " + std::to_string(expected.value);
        if (result.text != expected.text) problem += "text \"" + result.text.substr(0, 60) + "\" instead of \"" + expected.text.substr(0, 60) + "\"";
    }
    for (bigint& number : result.numbers) {
        if (number != nullptr) bi_free(number);
        number = nullptr;
    }
    return problem;
}

// The operations after a failure: two fresh numbers must be distinct
// records with their own values (a record on the free list twice would be
// handed out twice), and the operation must now give GMP's result.
void checkNextOperations(const OperationCase& op, int inUse) {
    bigint a = int_to_bi(111);
    bigint b = int_to_bi(222);
    EXPECT_NE(a, b) << "one record handed out twice";
    EXPECT_EQ(to_mpz(a), 111);
    EXPECT_EQ(to_mpz(b), 222);
    bi_free(a);
    bi_free(b);

    std::vector<bigint> given;
    for (const mpz_class& operand : op.operands) given.push_back(from_mpz(operand));
    Result result;
    op.call(given.data(), result);
    EXPECT_EQ(mismatch(op, result), "") << "the next call";
    EXPECT_EQ(bigint_test::active_count(), inUse) << "the next call kept numbers";
}

// One attempt; returns whether an allocation failed in it.
bool attempt(const OperationCase& op, heap_failures::Mode mode, long k) {
    PoolSandbox cold;  // level 3, nothing pooled
    const int inUse = bigint_test::active_count();
    std::vector<bigint> given;
    for (const mpz_class& operand : op.operands) given.push_back(from_mpz(operand));

    Result result;
    std::string error;
    bool outOfMemory = false;
    heap_failures::arm(mode, k);
    try {
        op.call(given.data(), result);
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    } catch (const std::exception& e) {
        error = e.what();
    }
    heap_failures::disarm();
    const bool hit = heap_failures::failed();

    EXPECT_EQ(error, "");
    if (outOfMemory) {
        // The caller's references: still held, numbers untouched.
        for (size_t i = 0; i < given.size(); ++i) {
            EXPECT_EQ(to_mpz(given[i]), op.operands[i]) << "operand " << i << " changed";
            bi_free(given[i]);
        }
        for (bigint number : result.numbers) EXPECT_EQ(number, nullptr) << "a result stored by a failed call";
    } else if (error.empty()) {
        EXPECT_EQ(mismatch(op, result), "");
    }
    if (error.empty()) {
        EXPECT_EQ(bigint_test::active_count(), inUse) << "numbers kept by the call";
        EXPECT_NO_THROW(double_check());
        EXPECT_NO_THROW(triple_check());
        checkNextOperations(op, inUse);
    }
    return hit;
}

void failEveryAllocationPoint(heap_failures::Mode mode) {
    long points = 0;
    for (const OperationCase& op : operationCases()) {
        SCOPED_TRACE(op.name);
        long k = 1;
        for (; k < 100000; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k));
            const bool hit = attempt(op, mode, k);
            if (::testing::Test::HasFailure()) return;
            if (!hit) break;
        }
        points += k - 1;
    }
    printf("%ld allocation points failed\n", points);
}

// The pool's promise: once it holds records of the sizes an operation
// needs, repeating the operation allocates nothing, scratch areas
// included.  The operands come from the pool too, and records leave and
// rejoin the free list in a changing order, so the pool settles over some
// rounds (four for the modular power); after the warm-up every round must
// allocate nothing.
struct SteadyCase {
    const char* name;
    Operands operands;
    std::function<bigint(bigint* given)> call;
};

TEST(SteadyState, WarmOperationsAllocateNothing) {
    const SteadyCase cases[] = {
        {"bi_mod_power, RSA-sized", {kBase, mpz_class(65537), kModulus},
         [](bigint* g) { return bi_mod_power(g[0], g[1], g[2]); }},
        {"bi_multiply, split", {kLong, -kModulus}, [](bigint* g) { return bi_multiply(g[0], g[1]); }},
    };
    const int warmUp = 8;
    for (const SteadyCase& c : cases) {
        SCOPED_TRACE(c.name);
        PoolSandbox cold;
        for (int round = 0; round < warmUp + 3; ++round) {
            std::vector<bigint> given;
            for (const mpz_class& operand : c.operands) given.push_back(from_mpz(operand));
            heap_failures::arm(heap_failures::Mode::only, 0);  // counts, never fails
            const bigint result = c.call(given.data());
            heap_failures::disarm();
            bi_free(result);
            if (round >= warmUp) {
                EXPECT_EQ(heap_failures::allocations(), 0) << "round " << round;
            }
        }
    }
}

TEST(OutOfMemory, OneAllocationFailsAtEveryPointOfEveryOperation) {
    failEveryAllocationPoint(heap_failures::Mode::only);
}

TEST(OutOfMemory, EveryAllocationFailsFromEveryPointOfEveryOperation) {
    failEveryAllocationPoint(heap_failures::Mode::from);
}

}  // namespace
