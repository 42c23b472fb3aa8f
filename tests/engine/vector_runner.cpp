/*
 * Runs vector cases against the engine and reports each mismatch as text. run_file reads a file
 * and passes each case to run_case, which looks up the Op in a table built once. run_operation
 * builds the arguments from hex, calls through the table entry and compares the Outcome with
 * Result or Error. It then releases every reference and checks that the pool's active count is
 * back where it was. Cases that expect no error run twice, once handing the call the only
 * references and once with a copy the runner keeps. Error cases run once inside a PoolSandbox.
 */
#include "vector_runner.h"

#include "bigint_hex.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>

namespace engine_vectors {
namespace {

using namespace bigint_test;

// Selects how check_outcome reads an Outcome against Result, and against MulA/MulB or Rest where
// needed.
enum class ResultKind { Number, Int, Text, Egcd, Scan };

struct Call {
    std::vector<bigint> args;
    int i = 0;
    std::string text;
};

// What a call produced; the pointers start null so release skips fields an operation did not fill.
struct Outcome {
    bigint number = nullptr;
    long integer = 0;
    std::string text;
    bigint mul_a = nullptr;
    bigint mul_b = nullptr;
};

// How the vectors call one engine operation and read its result.
struct OperationShape {
    std::vector<std::string> number_keys;  // engine-number arguments, in call order
    bool int_arg;                          // takes "I"
    bool text_arg;                         // takes "Text"
    ResultKind result;
    // Adapter that unpacks the Call and wraps the engine's return value in an Outcome.
    std::function<Outcome(const Call&)> call;
};

Outcome number(bigint value) {
    Outcome out;
    out.number = value;
    return out;
}

Outcome integer(long value) {
    Outcome out;
    out.integer = value;
    return out;
}

// Owns a std::tmpfile stream and closes it when the scope ends; f is null if creation failed.
struct TmpFile {
    FILE* f = std::tmpfile();
    ~TmpFile() {
        if (f) std::fclose(f);
    }
};

// Reads from the current position to the end of the file.
std::string read_all(FILE* f) {
    std::string text;
    for (int ch = std::getc(f); ch != EOF; ch = std::getc(f)) text += static_cast<char>(ch);
    return text;
}

// bi_print writes to a FILE*, so its output is captured in a temporary file and read back from the
// start.
Outcome print_through_file(bigint value) {
    TmpFile file;
    if (!file.f) throw std::logic_error("tmpfile failed");
    bi_print(file.f, value);
    std::rewind(file.f);
    Outcome out;
    out.text = read_all(file.f);
    return out;
}

// The text is written, rewound and scanned; whatever bi_scan left unread becomes the Outcome's
// text, which is compared against Rest.
Outcome scan_through_file(const std::string& text) {
    TmpFile file;
    if (!file.f) throw std::logic_error("tmpfile failed");
    std::fwrite(text.data(), 1, text.size(), file.f);
    std::rewind(file.f);
    Outcome out;
    out.number = bi_scan(file.f);
    out.text = read_all(file.f);
    return out;
}

using Binary = bigint (*)(bigint, bigint);
using WithInt = bigint (*)(bigint, int);
using Unary = bigint (*)(bigint);
using Predicate = int (*)(bigint);

const std::map<std::string, OperationShape>& op_table() {
    // Built on first use by a static initializer and shared by every later run_case and
    // known_operations call.
    static const std::map<std::string, OperationShape> table = [] {
        std::map<std::string, OperationShape> t;
        const std::vector<std::string> ab = {"A", "B"};
        const std::vector<std::string> a = {"A"};
        // One helper per signature fills an entry; the helpers capture t by reference and run only
        // inside this initializer.
        auto binary = [&](const char* name, Binary f) {
            t[name] = {ab, false, false, ResultKind::Number,
                       [f](const Call& c) { return number(f(c.args[0], c.args[1])); }};
        };
        auto with_int = [&](const char* name, WithInt f) {
            t[name] = {a, true, false, ResultKind::Number,
                       [f](const Call& c) { return number(f(c.args[0], c.i)); }};
        };
        auto unary = [&](const char* name, Unary f) {
            t[name] = {a, false, false, ResultKind::Number, [f](const Call& c) { return number(f(c.args[0])); }};
        };
        auto predicate = [&](const char* name, Predicate f) {
            t[name] = {a, false, false, ResultKind::Int, [f](const Call& c) { return integer(f(c.args[0])); }};
        };
        binary("bi_add", bi_add);
        binary("bi_subtract", bi_subtract);
        binary("bi_multiply", bi_multiply);
        binary("bi_divide", bi_divide);
        binary("bi_binary_divide", bi_binary_divide);
        binary("bi_rem", bi_rem);
        binary("bi_mod", bi_mod);
        binary("bi_power", bi_power);
        binary("bi_mod_inverse", bi_mod_inverse);
        binary("bi_gcd", bi_gcd);
        binary("bi_lcm", bi_lcm);
        binary("bi_jacobi", bi_jacobi);
        // bi_compare returns an int, so its entry is an Int kind rather than a Number.
        t["bi_compare"] = {ab, false, false, ResultKind::Int,
                           [](const Call& c) { return integer(bi_compare(c.args[0], c.args[1])); }};
        t["bi_egcd"] = {ab, false, false, ResultKind::Egcd, [](const Call& c) {
                            Outcome out;
                            // bi_egcd returns the gcd and fills both multipliers through
                            // out-pointers.
                            out.number = bi_egcd(c.args[0], c.args[1], &out.mul_a, &out.mul_b);
                            return out;
                        }};
        with_int("bi_int_add", bi_int_add);
        with_int("bi_int_subtract", bi_int_subtract);
        with_int("bi_int_multiply", bi_int_multiply);
        with_int("bi_int_divide", bi_int_divide);
        // bi_int_rem and bi_int_mod return machine ints, unlike the other with-int operations.
        t["bi_int_rem"] = {a, true, false, ResultKind::Int,
                           [](const Call& c) { return integer(bi_int_rem(c.args[0], c.i)); }};
        t["bi_int_mod"] = {a, true, false, ResultKind::Int,
                           [](const Call& c) { return integer(bi_int_mod(c.args[0], c.i)); }};
        t["toBase"] = {a, true, false, ResultKind::Text, [](const Call& c) {
                           Outcome out;
                           out.text = BigInteger(c.args[0]).toBase(c.i);
                           return out;
                       }};
        unary("bi_negate", bi_negate);
        unary("bi_abs", bi_abs);
        unary("bi_half", bi_half);
        unary("bi_double", bi_double);
        unary("bi_square", bi_square);
        unary("bi_factorial", bi_factorial);
        unary("bi_sqrt", bi_sqrt);
        predicate("bi_is_odd", bi_is_odd);
        predicate("bi_is_even", bi_is_even);
        predicate("bi_is_zero", bi_is_zero);
        predicate("bi_is_one", bi_is_one);
        predicate("bi_is_negative", bi_is_negative);
        predicate("bi_bits", bi_bits);
        predicate("bi_to_int", bi_to_int);
        t["bi_print"] = {a, false, false, ResultKind::Text,
                         [](const Call& c) { return print_through_file(c.args[0]); }};
        // The only three-number operation, taking A, E and M in that order.
        t["bi_mod_power"] = {{"A", "E", "M"}, false, false, ResultKind::Number, [](const Call& c) {
                                 return number(bi_mod_power(c.args[0], c.args[1], c.args[2]));
                             }};
        // Text-reading ops take no engine numbers, so no arguments are built or kept for them.
        t["str_to_bi"] = {{}, false, true, ResultKind::Number,
                          [](const Call& c) { return number(str_to_bi(c.text.c_str())); }};
        t["bi_scan"] = {{}, false, true, ResultKind::Scan, [](const Call& c) { return scan_through_file(c.text); }};
        // int_to_bi takes only I.
        t["int_to_bi"] = {{}, true, false, ResultKind::Number, [](const Call& c) { return number(int_to_bi(c.i)); }};
        return t;
    }();
    return table;
}

// Empty when `got` holds `expected_hex` in normal form.
std::string number_mismatch(const std::string& what, bigint got, const std::string& expected_hex) {
    // A null result fails first. The normal-form check runs before the hex comparison, so a
    // malformed number is reported as malformed rather than as a wrong value.
    if (got == nullptr) return what + ": no number returned";
    std::string violation = normal_form_violation(got);
    if (!violation.empty()) return what + " not in normal form: " + violation;
    std::string got_hex = bigint_to_hex(got);
    if (got_hex != expected_hex) return what + " is " + got_hex + ", expected " + expected_hex;
    return "";
}

std::string check_outcome(const VectorCase& vc, ResultKind kind, const Outcome& out) {
    const std::string& expected = vc.get("Result");
    switch (kind) {
    case ResultKind::Number:
        return number_mismatch("result", out.number, expected);
    case ResultKind::Int:
        // Int results are compared as decimal strings, the form the model records with
        // std::to_string.
        return std::to_string(out.integer) == expected
                   ? ""
                   : "result is " + std::to_string(out.integer) + ", expected " + expected;
    case ResultKind::Text:
        return out.text == expected ? "" : "text is \"" + out.text + "\", expected \"" + expected + "\"";
    case ResultKind::Egcd: {
        // Checks the gcd, then MulA, then MulB, and reports only the first mismatch.
        std::string failure = number_mismatch("gcd", out.number, expected);
        if (failure.empty()) failure = number_mismatch("multiplier of A", out.mul_a, vc.get("MulA"));
        if (failure.empty()) failure = number_mismatch("multiplier of B", out.mul_b, vc.get("MulB"));
        return failure;
    }
    case ResultKind::Scan: {
        std::string failure = number_mismatch("result", out.number, expected);
        // The stream's remainder is checked only once the number matches.
        if (failure.empty() && out.text != vc.get("Rest"))
            failure = "stream continues with \"" + out.text + "\", expected \"" + vc.get("Rest") + "\"";
        return failure;
    }
    }
    return "";
}

void release(const Outcome& out) {
    // Frees each non-null result pointer once.
    for (bigint bi : {out.number, out.mul_a, out.mul_b})
        if (bi != nullptr) bi_free(bi);
}

// Empty when every kept argument still holds its value with the reference
// count it had before the call.
std::string kept_arguments_mismatch(const std::vector<bigint>& kept, const std::vector<std::string>& hex,
                                    int refs) {
    for (size_t n = 0; n < kept.size(); ++n) {
        std::string what = "argument " + std::to_string(n + 1);
        // The reference count is checked before the value, so a changed count is reported first.
        if (kept[n]->refs != refs)
            return what + " has refs " + std::to_string(kept[n]->refs) + ", expected " + std::to_string(refs);
        std::string failure = number_mismatch(what, kept[n], hex[n]);
        if (!failure.empty()) return failure + " after the call";
    }
    return "";
}

// Once every reference a case made is released, the pool must count as
// many numbers in use as before the case.
std::string pool_back_at(int baseline) {
    // Compares the engine's active count with the baseline run_operation took before building any
    // argument.
    if (active_count() == baseline) return "";
    return "active count is " + std::to_string(active_count()) + " after releasing everything, expected " +
           std::to_string(baseline);
}

std::string error_case(const VectorCase& vc, const std::string& message, const std::vector<bigint>& kept,
                       const std::vector<std::string>& hex, int baseline) {
    const std::string& expected = vc.get("Error");
    // The message must match byte for byte; both sides are escaped in the report so newlines show
    // as \n.
    if (message != expected)
        return "error text is \"" + escape_value(message) + "\", expected \"" + escape_value(expected) + "\"";
    // Every operation, whatever it had done when it failed, leaves the
    // references it was given held and their numbers as they were, and
    // gives back everything else it took.
    std::string failure = kept_arguments_mismatch(kept, hex, 1);
    if (!failure.empty()) return failure + " (a failing call must leave its references held)";
    // Releasing the kept references should bring the pool back to the baseline.
    for (bigint bi : kept) bi_free(bi);
    return pool_back_at(baseline);
}

std::string run_operation(const VectorCase& vc, const OperationShape& operation, Sharing sharing) {
    // Taken before any argument exists, so pool_back_at measures exactly what this case allocated
    // and did not release.
    int baseline = active_count();
    std::vector<bigint> kept;
    std::vector<std::string> hex;
    Call call;
    for (const std::string& key : operation.number_keys) {
        hex.push_back(vc.get(key));
        kept.push_back(bigint_from_hex(hex.back()));
        // Sole: the call receives the runner's only reference. Shared: the call receives a
        // bi_copy, and the runner's own reference stays in kept for checking afterwards.
        call.args.push_back(sharing == Sharing::Shared ? bi_copy(kept.back()) : kept.back());
    }
    // std::stoi throws on a malformed I, which run_case reports as a harness failure.
    if (operation.int_arg) call.i = std::stoi(vc.get("I"));
    if (operation.text_arg) call.text = vc.get("Text");

    Outcome out;
    try {
        out = operation.call(call);
    } catch (const std::runtime_error& e) {
        if (!expects_error(vc)) return std::string("unexpected error: ") + escape_value(e.what());
        return error_case(vc, e.what(), kept, hex, baseline);
    }
    if (expects_error(vc)) {
        // A call that returned when an error was expected still has its results freed before the
        // failure is reported.
        release(out);
        return "expected the error \"" + escape_value(vc.get("Error")) + "\" but the call returned";
    }
    std::string failure = check_outcome(vc, operation.result, out);
    // The result is freed whether or not it matched, before the kept arguments are examined.
    release(out);
    if (!failure.empty()) return failure;
    // In Sole mode kept shares the call's own arguments and is neither checked nor freed here. In
    // Shared mode the runner's copies must come back with one reference each and their original
    // values.
    if (sharing == Sharing::Shared) {
        failure = kept_arguments_mismatch(kept, hex, 1);
        if (!failure.empty()) return failure + " (the operation changed a number it did not hold alone)";
        for (bigint bi : kept) bi_free(bi);
    }
    return pool_back_at(baseline);
}

// Redirects file descriptor 2 to /dev/null for its lifetime and restores the saved descriptor
// afterwards.
class StderrSilencer {
public:
    StderrSilencer() {
        // Flushes first so text already buffered reaches the real stderr, not /dev/null.
        std::fflush(stderr);
        saved_ = dup(2);
        // If /dev/null cannot be opened, stderr stays as it was.
        int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            dup2(null_fd, 2);
            close(null_fd);
        }
    }
    ~StderrSilencer() {
        // Flushes what was written while silenced before the descriptor is swapped back.
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
        }
    }

private:
    int saved_;
};

// Tears the pool down; the un-freed count it prints is expected here.
void terminate_quietly() {
    StderrSilencer quiet;
    bi_terminate();
}

}  // namespace

// A case expects an error exactly when it has an Error field.
bool expects_error(const VectorCase& vc) { return vc.has("Error"); }

// Names come out in the map's sorted key order.
std::vector<std::string> known_operations() {
    std::vector<std::string> names;
    for (const auto& entry : op_table()) names.push_back(entry.first);
    return names;
}

std::string run_case(const VectorCase& vc, Sharing sharing) {
    const auto& table = op_table();
    auto it = table.find(vc.get("Op"));
    // An unknown Op is returned as a failure, not thrown.
    if (it == table.end()) return "unknown operation " + vc.get("Op");
    try {
        return run_operation(vc, it->second, sharing);
    } catch (const std::exception& e) {
        return std::string("test harness failure: ") + e.what();
    }
}

std::vector<std::string> run_file(const std::string& path) {
    std::vector<std::string> failures;
    for (const VectorCase& vc : read_vector_file(path)) {
        std::vector<std::pair<Sharing, std::string>> results;
        // Error cases run only with sole references and each in its own fresh pool; the others run
        // both ways in the current pool.
        if (expects_error(vc)) {
            PoolSandbox sandbox;
            results.emplace_back(Sharing::Sole, run_case(vc, Sharing::Sole));
        } else {
            results.emplace_back(Sharing::Sole, run_case(vc, Sharing::Sole));
            results.emplace_back(Sharing::Shared, run_case(vc, Sharing::Shared));
        }
        for (const auto& result : results) {
            if (result.second.empty()) continue;
            const char* how = result.first == Sharing::Sole ? "sole references" : "shared references";
            // Each failure carries the whole case from describe and names the reference mode that
            // failed.
            failures.push_back(vc.describe() + "  with " + how + ": " + result.second);
        }
    }
    return failures;
}

// Remembers the current check level, then replaces the pool with a fresh one.
PoolSandbox::PoolSandbox() : outer_level_(bigint_test::check_level()) {
    terminate_quietly();
    bi_initialize();
}

PoolSandbox::~PoolSandbox() {
    try {
        terminate_quietly();
    } catch (const std::exception&) {
        // A list check failed at shutdown; the fresh pool below still works.
    }
    bi_initialize();
    // Restores the outer check level, where level 0 means checking was off.
    if (outer_level_ == 0) bi_no_check();
    else bi_set_check_level_for_tests(outer_level_);
}

}  // namespace engine_vectors
