// The storage pool and reference counts: what the library starts with, which
// record an operation hands back, that the permanent constants never change,
// the validation levels and their texts, and shutdown.
#include "bigint_hex.h"
#include "vector_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace bigint_test;
using engine_vectors::PoolSandbox;

const int kPermanent = 123456789;

// Read before any test runs: the library's start-up has run, nothing else.
const bi_pool_state kAtLoad = bi_pool_state_for_tests();

std::vector<bigint> constants() { return {bi_0, bi_1, bi_2, bi_10, bi_m1, bi_maxint, bi_minint}; }
const std::vector<std::string> kConstantHex = {"0", "1", "2", "a", "-1", "7fffffff", "-80000000"};

void expect_constants_intact(const std::string& after) {
    std::vector<bigint> all = constants();
    for (size_t n = 0; n < all.size(); ++n) {
        EXPECT_EQ(all[n]->refs, kPermanent) << kConstantHex[n] << " after " << after;
        EXPECT_EQ(bigint_to_hex(all[n]), kConstantHex[n]) << "after " << after;
        EXPECT_EQ(normal_form_violation(all[n]), "") << kConstantHex[n] << " after " << after;
    }
}

TEST(Pool, StateAfterLoad) {
    EXPECT_EQ(kAtLoad.check_level, 0);
    EXPECT_EQ(kAtLoad.active_count, 7);
    EXPECT_EQ(kAtLoad.free_count, 0);
    expect_constants_intact("load");
}

struct InPlaceOp {
    const char* name;
    std::function<bigint(bigint)> apply;
};

const std::vector<InPlaceOp>& in_place_ops() {
    static const std::vector<InPlaceOp> ops = {
        {"bi_int_add", [](bigint x) { return bi_int_add(x, INT_MIN); }},
        {"bi_int_subtract", [](bigint x) { return bi_int_subtract(x, 12345); }},
        {"bi_add", [](bigint x) { return bi_add(x, int_to_bi(-99)); }},
        {"bi_subtract", [](bigint x) { return bi_subtract(x, bigint_from_hex("123456789abcdef0123")); }},
        {"bi_negate", [](bigint x) { return bi_negate(x); }},
        {"bi_abs", [](bigint x) { return bi_abs(x); }},
        {"bi_half", [](bigint x) { return bi_half(x); }},
        {"bi_double", [](bigint x) { return bi_double(x); }},
        {"bi_int_multiply", [](bigint x) { return bi_int_multiply(x, -7); }},
        {"bi_int_divide", [](bigint x) { return bi_int_divide(x, -7); }},
    };
    return ops;
}

// An operation given the only reference changes that record; given a copy,
// it makes a fresh one and the caller's number stays as it was.
TEST(Ownership, SoleHandleChangedInPlaceSharedHandleLeftAlone) {
    const char* const value = "-5a5a5a5a5a5a5a5a5a5a5a5a5a";
    for (const InPlaceOp& op : in_place_ops()) {
        int baseline = active_count();
        bigint sole = bigint_from_hex(value);
        bigint result = op.apply(sole);
        EXPECT_EQ(result, sole) << op.name << " on a sole handle";
        bi_free(result);

        bigint kept = bigint_from_hex(value);
        result = op.apply(bi_copy(kept));
        EXPECT_NE(result, kept) << op.name << " on a copy";
        EXPECT_EQ(kept->refs, 1) << op.name;
        EXPECT_EQ(bigint_to_hex(kept), value) << op.name;
        bi_free(result);
        bi_free(kept);
        EXPECT_EQ(active_count(), baseline) << op.name;
    }
}

TEST(Ownership, ProductOfARecordWithItself) {
    int baseline = active_count();
    bigint x = bigint_from_hex("7fffffff7fffffff7fffffff7fffffff7fffffff7fffffff7fffffff7fffffff7fffffff7fffffff7fffffff7fffffff7fffffff");
    bigint square = bi_square(bi_copy(x));
    bigint product = bi_multiply(bi_copy(x), x);
    EXPECT_EQ(bigint_to_hex(product), bigint_to_hex(square));
    EXPECT_EQ(bi_compare(bi_copy(square), bi_copy(square)), 0);
    EXPECT_EQ(square->refs, 1);
    bi_free(square);
    bi_free(product);
    EXPECT_EQ(active_count(), baseline);
}

// Every constant through every operation: none may change, and the pool
// must come back to where it started.  Runs at level 3 so that a release of
// a constant's record or a reuse of it shows up as well.
TEST(Ownership, PermanentConstantsPassedEverywhereStayUnchanged) {
    PoolSandbox level3;
    using Binary = bigint (*)(bigint, bigint);
    const Binary binaries[] = {bi_add, bi_subtract, bi_multiply, bi_divide,      bi_binary_divide, bi_rem,
                               bi_mod, bi_gcd,      bi_lcm,      bi_mod_inverse, bi_jacobi};
    using Unary = bigint (*)(bigint);
    const Unary unaries[] = {bi_negate, bi_abs, bi_half, bi_double, bi_square, bi_sqrt};
    auto ignoring_errors = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const std::runtime_error&) {
        }
    };
    FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    for (bigint a : constants()) {
        for (Unary f : unaries) ignoring_errors([&] { bi_free(f(a)); });
        for (bigint b : constants()) {
            for (Binary f : binaries) ignoring_errors([&] { bi_free(f(a, b)); });
            ignoring_errors([&] { bi_free(bi_mod_power(a, b, bi_10)); });
            bi_compare(a, b);
        }
        bi_free(bi_power(a, bi_10));
        bi_free(bi_factorial(bi_10));
        bi_is_odd(a);
        bi_is_even(a);
        bi_is_zero(a);
        bi_is_one(a);
        bi_is_negative(a);
        bi_bits(a);
        bi_to_int(a);
        bi_free(bi_int_add(a, INT_MIN));
        bi_free(bi_int_multiply(a, INT_MIN));
        bi_free(bi_int_divide(a, INT_MIN));
        bi_int_rem(a, 7);
        bi_int_mod(a, 7);
        bi_print(sink, a);
        bi_free(bi_copy(a));
        bigint m0 = nullptr, m1 = nullptr;
        bi_free(bi_egcd(a, bi_10, &m0, &m1));
        bi_free(m0);
        bi_free(m1);
    }
    std::fclose(sink);
    // Errors of composite operations may hold intermediate results (the
    // sandbox collects those), so the constants are what is checked here.
    expect_constants_intact("being passed to every operation");
}

TEST(Ownership, CloneAndTheFreeList) {
    PoolSandbox fresh;
    bigint x = bigint_from_hex("-123456789abcdef");
    bi_copy(x);
    real_bigint copy = clone(x);
    EXPECT_NE(copy, x);
    EXPECT_EQ(x->refs, 1);
    EXPECT_EQ(bigint_to_hex(copy), "-123456789abcdef");
    EXPECT_EQ(clone(copy), copy);

    real_bigint zero = clone(bi_0);
    EXPECT_NE(zero, bi_0);
    EXPECT_EQ(bigint_to_hex(zero), "0");
    EXPECT_EQ(bi_copy(bi_0), bi_0);
    bi_free(bi_0);
    expect_constants_intact("clone and copy");

    // The record released last is the one handed out next.
    bi_free(copy);
    EXPECT_EQ(alloc(1), copy);
    bi_free(copy);
    bi_free(zero);
    bi_free(x);
}

TEST(Ownership, CapacityOnlyGrowsAndAtLeastDoubles) {
    PoolSandbox fresh;  // empty free list: alloc takes new storage
    real_bigint a = alloc(4);
    EXPECT_EQ(a->max_comps, 4);
    more_comps(a, 5);
    EXPECT_EQ(a->max_comps, 8);
    EXPECT_EQ(a->num_comps, 5);
    EXPECT_EQ(a->comps[4], 0);
    a->sign = 1;
    bi_free(a);
    real_bigint reused = alloc(3);
    EXPECT_EQ(reused, a);
    EXPECT_EQ(reused->max_comps, 8);
    EXPECT_EQ(reused->num_comps, 3);
    bi_free(reused);

    real_bigint b = alloc(4);
    EXPECT_EQ(b, a);
    real_bigint c = alloc(4);
    EXPECT_EQ(c->max_comps, 4);
    c->sign = 1;
    bi_free(c);
    real_bigint grown = alloc(10);
    EXPECT_EQ(grown, c);
    EXPECT_EQ(grown->max_comps, 10);
    bi_free(grown);
    bi_free(b);
}

// Released records keep what they held, for reuse, until bi_wipe_released
// zeroes them and the split product's scratch; numbers in use and the
// constants keep their values.
TEST(Ownership, WipingTheReleasedRecordsLeavesOnlyZerosThere) {
    PoolSandbox fresh;
    std::string hex;
    while (hex.size() < 320) hex += "9e3779b97f4a7c15";  // 40 components: the split product
    bigint kept = bigint_from_hex(hex);
    bi_free(bi_multiply(bi_copy(kept), bi_mod(bi_copy(kept), bigint_from_hex(hex.substr(0, 200)))));
    const int released = bi_pool_state_for_tests().free_count;
    ASSERT_GT(released, 0);
    const bi_scratch_view scratch = bi_split_scratch_for_tests();
    ASSERT_GT(scratch.size, 0u);
    ASSERT_NE(std::count(scratch.comps, scratch.comps + scratch.size, comp{0}), static_cast<long>(scratch.size));

    bi_wipe_released();
    EXPECT_EQ(std::count(scratch.comps, scratch.comps + scratch.size, comp{0}), static_cast<long>(scratch.size));
    EXPECT_EQ(bigint_to_hex(kept), hex);
    expect_constants_intact("wiping the released records");
    std::vector<real_bigint> taken;
    for (int k = 0; k < released; ++k) {
        real_bigint record = alloc(1);
        EXPECT_EQ(std::count(record->comps, record->comps + record->max_comps, comp{0}), record->max_comps)
            << "released record " << k;
        record->sign = 1;
        taken.push_back(record);
    }
    for (real_bigint record : taken) bi_free(record);
    bi_free(kept);
}

TEST(Ownership, ValueClassSequencesGiveEverythingBack) {
    int baseline = active_count();
    {
        BigInteger n("135066410865995223349603216278805969938881475605667027524485143851526510604859533833940287150571909441798207282164471551373680419703964191743046496589274256239341020864383202110372958725762358509643110564073501508187510676594629205563685529475213500852879416377328533906109750544334999811150056977236890927563");
        BigInteger m("-1234567890123456789012345678901234567890");
        for (int base = 2; base <= 16; ++base) (void)m.toBase(base);
        BigInteger c = m.modPow(BigInteger(65537), n);
        EXPECT_TRUE(c >= BigInteger(0));
        EXPECT_FALSE(c >= n);
        (void)(c / 10).getString();
    }
    EXPECT_EQ(active_count(), baseline);
}

// ---- Validation levels -------------------------------------------------

// A fresh pool at the given level.  Levels 1 and 2 are reached by lowering
// level 3 right after start-up, so only records made afterwards are used:
// the constants stay linked on the level-3 active list.
class AtLevel {
public:
    explicit AtLevel(int level) : level_(level) {
        if (level == 0) bi_no_check();
        else bi_set_check_level_for_tests(level);
    }
    // Shutdown releases the constants, which only level 3 (where they were
    // made) or level 0 (no checks) accepts.
    ~AtLevel() {
        if (level_ != 0) bi_set_check_level_for_tests(3);
    }

private:
    PoolSandbox sandbox_;
    int level_;
};

std::string error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

struct MisuseCase {
    const char* name;
    int min_level;    // reported from this level up, silent below
    int first_level;  // lowest level at which the misuse can be undone after
    const char* message;
    // Commits the misuse; returns what it reported.  Cleans up after itself.
    std::function<std::string()> run;
};

std::string double_release() {
    bigint x = int_to_bi(5);
    bigint y = int_to_bi(6);  // keeps the free list non-empty below x
    bi_free(y);
    bi_free(x);
    bigint below = x->next;
    std::string reported = error_of([&] { bi_free(x); });
    if (reported.empty()) {
        // Unnoticed at level 0: x went on the free list a second time; link
        // it once again so the pool can be torn down.
        x->next = below;
        x->refs = 0;
    }
    return reported;
}

std::string use_after_release() {
    bigint x = int_to_bi(5);
    bigint y = int_to_bi(6);
    bi_free(x);
    std::string reported = error_of([&] { bi_free(bi_add(x, bi_copy(y))); });
    bi_free(y);
    if (!reported.empty()) bi_free(y);  // the copy handed to the failed call
    return reported;
}

std::string permanent_with_two_references() {
    bigint x = int_to_bi(5);
    bi_copy(x);
    std::string reported = error_of([&] { bi_permanent(x); });
    x->refs = 2;
    bi_free(x);
    bi_free(x);
    return reported;
}

std::string depermanent_of_an_ordinary_number() {
    bigint x = int_to_bi(5);
    std::string reported = error_of([&] { bi_depermanent(x); });
    x->refs = 1;
    bi_free(x);
    return reported;
}

// A stale handle whose record somebody revived by hand: the lists give it away.
std::string revived_record() {
    bigint y = int_to_bi(6);
    bigint x = int_to_bi(5);
    bi_free(y);
    bi_free(x);
    x->refs = 1;
    std::string reported = error_of([&] { check(x); });
    x->refs = 0;
    return reported;
}

std::string referenced_record_on_the_free_list() {
    bigint live = int_to_bi(1);
    bigint x = int_to_bi(5);
    bi_free(x);
    x->refs = 1;
    std::string reported = error_of([&] { check(live); });
    x->refs = 0;
    bi_free(live);
    return reported;
}

std::string released_record_on_the_active_list() {
    bigint live = int_to_bi(1);
    bigint x = int_to_bi(5);
    x->refs = 0;
    std::string reported = error_of([&] { check(live); });
    x->refs = 1;
    bi_free(x);
    bi_free(live);
    return reported;
}

TEST(ValidationLevels, MisuseIsReportedFromItsLevelUpAndSilentBelow) {
    const MisuseCase cases[] = {
        {"double release", 1, 0, "check: zero refs in bigint\n", double_release},
        {"use after release", 1, 1, "check: zero refs in bigint\n", use_after_release},
        {"bi_permanent of a shared number", 1, 0, "bi_permanent: refs was not 1\n",
         permanent_with_two_references},
        {"bi_depermanent of an ordinary number", 1, 0, "bi_depermanent: bigint was not permanent\n",
         depermanent_of_an_ordinary_number},
        {"referenced record on the free list", 2, 0, "double_check: found a non-zero ref on the free list\n",
         referenced_record_on_the_free_list},
        {"released record on the active list", 3, 0, "triple_check: found a zero ref on the active list\n",
         released_record_on_the_active_list},
    };
    for (const MisuseCase& c : cases) {
        for (int level = c.first_level; level <= 3; ++level) {
            AtLevel pool(level);
            std::string reported = c.run();
            EXPECT_EQ(reported, level >= c.min_level ? c.message : "") << c.name << " at level " << level;
        }
    }
}

TEST(ValidationLevels, RevivedRecordIsCaughtByTheListItSitsOn) {
    const char* const expected[] = {
        "",
        "check: attempt to use a bigint from the free list\n",
        "check: attempt to use a bigint from the free list\n",
        "check: attempt to use a bigint not on the active list\n",
    };
    for (int level = 0; level <= 3; ++level) {
        AtLevel pool(level);
        EXPECT_EQ(revived_record(), expected[level]) << "level " << level;
    }
}

TEST(ValidationLevels, OperationsRunCleanAtLevel3) {
    PoolSandbox level3;
    ASSERT_EQ(check_level(), 3);
    int baseline = active_count();
    bigint x = bigint_from_hex("fedcba9876543210fedcba9876543210fedcba9876543210");
    bigint m = bigint_from_hex("1000000000000000000000000000000000000000000000000000000000000000000000007");
    bi_free(bi_mod_power(bi_copy(x), int_to_bi(65537), bi_copy(m)));
    bi_free(bi_mod_inverse(bi_copy(x), bi_copy(m)));
    bi_free(bi_sqrt(bi_multiply(bi_copy(x), bi_copy(x))));
    bi_free(x);
    bi_free(m);
    EXPECT_EQ(active_count(), baseline);
    triple_check();
    double_check();
}

std::string check_and_capture_stderr(bigint bi, std::string* printed) {
    testing::internal::CaptureStderr();
    std::string reported = error_of([&] { check(bi); });
    *printed = testing::internal::GetCapturedStderr();
    return reported;
}

// The pool's counters disagreeing with its lists, forged by hand: releases
// of a record that was never handed out again, and a number made at level 0
// that a raised level then cannot find.
TEST(ValidationLevels, CounterMismatchesAreReported) {
    {
        PoolSandbox pool;
        bi_set_check_level_for_tests(1);
        bigint live = int_to_bi(3);
        bigint y = int_to_bi(1);
        bi_free(y);  // alone on the free list, so its link is null
        std::string reported;
        for (int n = 0; n < 20 && reported.empty(); ++n) {
            y->refs = 1;
            reported = error_of([&] { bi_free(y); });
            y->next = nullptr;  // it was pushed onto itself
        }
        EXPECT_EQ(reported, "bi_free: active_count went negative - double-freed bigint?\n");

        bi_set_check_level_for_tests(2);
        std::string printed;
        EXPECT_EQ(check_and_capture_stderr(live, &printed), "double_check: free list count error");
        EXPECT_NE(printed.find("double_check: free_count is "), std::string::npos) << printed;
        EXPECT_NE(printed.find(" but the free list has 1 items\n"), std::string::npos) << printed;
        bi_no_check();
        bi_free(live);
    }
    {
        PoolSandbox pool;
        bi_no_check();
        bigint unlinked = int_to_bi(5);
        bi_set_check_level_for_tests(3);
        std::string printed;
        EXPECT_EQ(check_and_capture_stderr(bi_1, &printed), "triple_check: active_count error");
        EXPECT_EQ(printed, "triple_check: active_count is 8 but active_list has 7 items\n");
        bi_no_check();
        bi_free(unlinked);
    }
}

// ---- Shutdown ----------------------------------------------------------

std::string terminate_and_capture_stderr() {
    testing::internal::CaptureStderr();
    bi_terminate();
    return testing::internal::GetCapturedStderr();
}

TEST(Shutdown, NothingUnfreedAfterEverythingWasReleased) {
    PoolSandbox pool;
    bigint x = bigint_from_hex("-7fffffff7fffffff7fffffff7fffffff7fffffff7fffffff");
    bi_free(bi_mod_power(bi_copy(x), int_to_bi(65537), bigint_from_hex("123456789abcdef123456789abcdef")));
    bi_free(bi_divide(bi_square(bi_copy(x)), int_to_bi(7)));
    bi_free(x);
    EXPECT_EQ(terminate_and_capture_stderr(), "");
    bi_initialize();
    EXPECT_EQ(terminate_and_capture_stderr(), "") << "right after start-up";
    bi_initialize();
}

TEST(Shutdown, ReportsNumbersStillInUse) {
    PoolSandbox pool;
    int_to_bi(1);
    bi_add(int_to_bi(2), int_to_bi(3));
    bigint kept = int_to_bi(4);
    bi_copy(kept);
    EXPECT_EQ(terminate_and_capture_stderr(), "bi_terminate: there were 3 un-freed bigints\n");
    bi_initialize();
}

TEST(Shutdown, LibraryLevelPoolAfterReinitialisation) {
    {
        PoolSandbox pool;
    }
    bi_pool_state state = bi_pool_state_for_tests();
    EXPECT_EQ(state.check_level, 0);
    EXPECT_EQ(state.active_count, 7);
    expect_constants_intact("re-initialisation");
}

}  // namespace
