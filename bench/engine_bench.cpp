// The engine's hot operations and the whole RSA step, each beside GMP doing
// the same work on the same numbers in the same run, followed by the ratios
// and by the heap allocations that one encryption costs once the pool is warm.
//
// Usage: tolvk_bench [Google Benchmark flags, e.g. --benchmark_filter=mod]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BigInteger.h"
#include "RSA.h"
#include "SecurityService.h"
#include "alloc_counter.h"
#include "bench_key_table.h"
#include "bigint_gmp.h"
#include "bigint_internal.h"
#include "gmp_reference.h"
#include "ratio_reporter.h"
#include "tolvk_jni.h"

namespace {

using bigint_test::from_mpz;
using bigint_test::to_mpz;

// Each length yields one random message of exactly that many digits, from just under the modulus's
// size to far beyond it.
const int message_lengths[] = {300, 3000, 30000, 100000, 1000000};

// Built once in main and captured by reference by every registered benchmark, so it must stay
// alive until the benchmarks have run.
struct Workload {
    Keys key;             // a key of the table with a 309-digit modulus
    mpz_class modulus;
    mpz_class exponent;
    mpz_class factor_a;   // 34 components, below the modulus
    mpz_class factor_b;   // 34 components, below the modulus
    mpz_class product;    // factor_a x factor_b: about 2048 bits
    std::string message;  // 309 digits, below the modulus
    std::vector<std::string> long_messages;  // one per message_lengths entry
};

Keys pick_key() {
    // Returns the first key in table order whose modulus text has 309 digits; an uncaught throw
    // here ends the program before anything is registered.
    for (const Keys& key : bench_key_table()) {
        if (key.modulus.size() == 309) {
            return key;
        }
    }
    throw std::runtime_error("no 309-digit modulus found in the key table");
}

Workload make_workload() {
    Workload w;
    w.key = pick_key();
    w.modulus = mpz_class(w.key.modulus, 10);
    w.exponent = mpz_class(w.key.exponent, 10);
    gmp_randclass random(gmp_randinit_default);
    // A fixed seed gives the same operands in every run, so timings of separate runs compare like
    // with like.
    random.seed(20261212);
    // Uniform in [low, high): get_z_range(n) yields 0 to n - 1, so the result is at least low and
    // below high.
    const auto between = [&random](const mpz_class& low, const mpz_class& high) {
        return mpz_class(low + random.get_z_range(high - low));
    };
    // Since 10^308 is about 2^1023.2, every 309-digit modulus exceeds this bound, so the range for
    // the factors is never empty.
    const mpz_class top_bit = mpz_class(1) << 1023;  // from here on: 34 components
    w.factor_a = between(top_bit, w.modulus);
    w.factor_b = between(top_bit, w.modulus);
    w.product = w.factor_a * w.factor_b;
    mpz_class ten_to_308;
    mpz_ui_pow_ui(ten_to_308.get_mpz_t(), 10, 308);
    // Drawn from [10^308, modulus), so the message has exactly 309 digits and needs no reduction
    // before the power.
    w.message = between(ten_to_308, w.modulus).get_str(10);
    for (int digits : message_lengths) {
        mpz_class low;
        // low is 10^(d - 1) and the range ends at 10^d, so d = 300 gives a number of exactly 300
        // digits.
        mpz_ui_pow_ui(low.get_mpz_t(), 10, digits - 1);
        w.long_messages.push_back(between(low, low * 10).get_str(10));
    }
    return w;
}

// Reads an engine result and releases it.
mpz_class value_of(bigint result) {
    // The owner releases the handle when the function returns, which is after to_mpz has copied
    // the value out.
    const BigInteger owner(result);
    return to_mpz(result);
}

// A benchmark whose engine result differs from GMP's measures nothing useful.
template <typename Value>
bool agrees(benchmark::State& state, const Value& ours, const Value& gmps) {
    // A skipped run is marked as an error, which RatioReporter::Record ignores, so the pair drops
    // out of the ratio table.
    if (ours != gmps) {
        state.SkipWithError("the engine's result differs from GMP's");
        return false;
    }
    return true;
}

using Body = std::function<void(benchmark::State&)>;

// The suffixes are what RatioReporter pairs on; the tolvk half is registered first, so it runs
// first and sets the operation's place in the table.
void register_pair(const std::string& operation, Body tolvk, Body gmp) {
    benchmark::RegisterBenchmark((operation + "/tolvk").c_str(), std::move(tolvk))
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((operation + "/gmp").c_str(), std::move(gmp))
        ->Unit(benchmark::kMicrosecond);
}

void register_multiply(const Workload& w) {
    register_pair(
        "bi_multiply 34x34 components",
        [&w](benchmark::State& state) {
            // Operands are converted once outside the timed loop; each product is freed inside it
            // so the pool can hand the same records back on the next iteration.
            const BigInteger a(from_mpz(w.factor_a));
            const BigInteger b(from_mpz(w.factor_b));
            if (!agrees(state, value_of(bi_multiply(a.get(), b.get())), w.product)) return;
            for (auto _ : state) {
                bi_free(bi_multiply(a.get(), b.get()));
            }
        },
        [&w](benchmark::State& state) {
            // Reusing r lets GMP keep its storage after the first iteration; DoNotOptimize stops
            // the call from being removed.
            mpz_class r;
            for (auto _ : state) {
                mpz_mul(r.get_mpz_t(), w.factor_a.get_mpz_t(), w.factor_b.get_mpz_t());
                benchmark::DoNotOptimize(r.get_mpz_t());
            }
        });
}

void register_mod(const Workload& w) {
    register_pair(
        "bi_mod 2048-bit by 1024-bit",
        [&w](benchmark::State& state) {
            const BigInteger product(from_mpz(w.product));
            const BigInteger modulus(from_mpz(w.modulus));
            const mpz_class expected = w.product % w.modulus;
            if (!agrees(state, value_of(bi_mod(product.get(), modulus.get())), expected)) return;
            for (auto _ : state) {
                bi_free(bi_mod(product.get(), modulus.get()));
            }
        },
        [&w](benchmark::State& state) {
            mpz_class r;
            for (auto _ : state) {
                mpz_mod(r.get_mpz_t(), w.product.get_mpz_t(), w.modulus.get_mpz_t());
                benchmark::DoNotOptimize(r.get_mpz_t());
            }
        });
}

void register_mod_power(const Workload& w) {
    register_pair(
        "bi_mod_power 1024-bit, e=65537",
        [&w](benchmark::State& state) {
            const mpz_class message(w.message, 10);
            const BigInteger base(from_mpz(message));
            const BigInteger exponent(from_mpz(w.exponent));
            const BigInteger modulus(from_mpz(w.modulus));
            mpz_class expected;
            mpz_powm(expected.get_mpz_t(), message.get_mpz_t(), w.exponent.get_mpz_t(),
                     w.modulus.get_mpz_t());
            if (!agrees(state, value_of(bi_mod_power(base.get(), exponent.get(), modulus.get())),
                        expected)) {
                return;
            }
            for (auto _ : state) {
                bi_free(bi_mod_power(base.get(), exponent.get(), modulus.get()));
            }
        },
        [&w](benchmark::State& state) {
            const mpz_class message(w.message, 10);
            mpz_class r;
            for (auto _ : state) {
                mpz_powm(r.get_mpz_t(), message.get_mpz_t(), w.exponent.get_mpz_t(),
                         w.modulus.get_mpz_t());
                benchmark::DoNotOptimize(r.get_mpz_t());
            }
        });
}

void register_text(const Workload& w) {
    register_pair(
        "getString 309 digits",
        [&w](benchmark::State& state) {
            const BigInteger value(from_mpz(mpz_class(w.message, 10)));
            // Compared as text, so the check covers the decimal conversion the loop times.
            if (!agrees(state, value.getString(), w.message)) return;
            for (auto _ : state) {
                benchmark::DoNotOptimize(value.getString());
            }
        },
        [&w](benchmark::State& state) {
            const mpz_class value(w.message, 10);
            // mpz_get_str needs room for mpz_sizeinbase's count, which may be one too many, plus a
            // sign and the terminator.
            std::vector<char> text(mpz_sizeinbase(value.get_mpz_t(), 10) + 2);
            for (auto _ : state) {
                benchmark::DoNotOptimize(mpz_get_str(text.data(), 10, value.get_mpz_t()));
            }
        });
    register_pair(
        "str_to_bi 309 digits",
        [&w](benchmark::State& state) {
            if (!agrees(state, value_of(str_to_bi(w.message.c_str())), mpz_class(w.message, 10))) {
                return;
            }
            for (auto _ : state) {
                bi_free(str_to_bi(w.message.c_str()));
            }
        },
        [&w](benchmark::State& state) {
            mpz_class r;
            for (auto _ : state) {
                mpz_set_str(r.get_mpz_t(), w.message.c_str(), 10);
                benchmark::DoNotOptimize(r.get_mpz_t());
            }
        });
}

// The lambdas keep references to key and message, which point into the Workload rather than being
// copies.
void register_encrypt(const std::string& operation, const Keys& key, const std::string& message) {
    register_pair(
        operation,
        [&key, &message](benchmark::State& state) {
            // gmp_encrypt splices the key id the same way, so the whole output string is compared,
            // not just the power.
            if (!agrees(state, RSA::encryptRSA(message, key), gmp_encrypt(message, key))) return;
            for (auto _ : state) {
                benchmark::DoNotOptimize(RSA::encryptRSA(message, key));
            }
        },
        [&key, &message](benchmark::State& state) {
            // Parses the key texts on each call, as the library's step does, so both sides pay for
            // reading.
            for (auto _ : state) {
                benchmark::DoNotOptimize(gmp_encrypt(message, key));
            }
        });
}

void register_all(const Workload& w) {
    register_multiply(w);
    register_mod(w);
    register_mod_power(w);
    register_text(w);
    register_encrypt("encryptRSA 309 digits", w.key, w.message);
    // long_messages was filled in message_lengths order, so index i names the right digit count.
    for (size_t i = 0; i < w.long_messages.size(); ++i) {
        register_encrypt("encryptRSA " + std::to_string(message_lengths[i]) + " digits", w.key,
                         w.long_messages[i]);
    }
}

int pool_records() {
    // Active plus free records: the pool's total, which stays flat when every number reuses a
    // freed record.
    const bi_pool_state pool = bi_pool_state_for_tests();
    return pool.active_count + pool.free_count;
}

// The pool should serve every number of a warm encryption from its free list;
// the strings of the RSA step itself come from operator new.
void report_allocations(const char* what, const Workload& w, const std::function<void()>& encrypt) {
    const int warm_up_calls = 10;
    const int counted_calls = 100;
    // Warm-up calls fill the pool's free list, so the counted calls see the steady state.
    for (int i = 0; i < warm_up_calls; ++i) {
        encrypt();
    }
    const int records_before = pool_records();
    const AllocCounts before = alloc_counts();
    for (int i = 0; i < counted_calls; ++i) {
        encrypt();
    }
    const AllocCounts after = alloc_counts();
    const int records_made = pool_records() - records_before;

    const double calls = counted_calls;
    // Each operator new also counts a malloc, so it is taken off below: 300 mallocs and 200 news
    // over 100 calls print 1.00.
    const uint64_t news = after.operator_news - before.operator_news;
    const uint64_t mallocs = after.mallocs - before.mallocs;
    const uint64_t reallocs = after.reallocs - before.reallocs;
    std::printf("\n== Heap allocations per %s after warm-up (%zu-digit message, mean of %d calls)\n", what,
                w.message.size(), counted_calls);
    std::printf("%-58s %8.2f\n", "engine records added to the pool (target 0)", records_made / calls);
    std::printf("%-58s %8.2f\n", "malloc/calloc outside operator new (target 0)", (mallocs - news) / calls);
    std::printf("%-58s %8.2f\n", "realloc (target 0)", reallocs / calls);
    std::printf("%-58s %8.2f\n", "operator new (strings, argument copies too)", news / calls);
}

// The most heap one encryption holds at once beyond what was held before it,
// against the message's own size (the call takes a copy of it): an over-long
// message is reduced as it is read, so what the engine adds stays near the
// modulus's size whatever the length.
void report_peak_heap(const Workload& w) {
    std::printf("\n== Peak heap of one RSA::encryptRSA beyond what was held before (message copy included)\n");
    std::printf("%-22s %16s %16s\n", "message", "peak", "message size");
    // Pointers rather than copies, so no long string is duplicated before the measurements.
    std::vector<const std::string*> messages{&w.message};
    for (const std::string& message : w.long_messages) messages.push_back(&message);
    for (const std::string* message : messages) {
        const AllocCounts before = alloc_counts();
        // Resetting after the snapshot starts the peak at the current live bytes; a peak of 52 kB
        // over 40 kB held prints 12.0 kB.
        reset_peak_bytes();
        benchmark::DoNotOptimize(RSA::encryptRSA(*message, w.key));
        const uint64_t peak = alloc_counts().peak_bytes - before.live_bytes;
        std::printf("%-22s %13.1f kB %13.1f kB\n", (std::to_string(message->size()) + " digits").c_str(),
                    peak / 1024.0, message->size() / 1024.0);
    }
}

void report_all_allocations(const Workload& w) {
    report_allocations("RSA::encryptRSA", w, [&w] {
        benchmark::DoNotOptimize(RSA::encryptRSA(w.message, w.key));
    });
    // The service's own path: key choice by the clock, the result kept alive.
    report_allocations("SecurityService::encryptData", w, [&w] {
        benchmark::DoNotOptimize(secService->encryptData(w.message));
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Initialize takes Google Benchmark's own flags out of argv; anything left is reported and
    // ends the run with status 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Lives until main returns, which covers every run of the registered lambdas that refer to it.
    const Workload workload = make_workload();
    std::printf("key %ld (%zu-digit modulus), exponent %s, message of %zu digits\n",
                workload.key.id, workload.key.modulus.size(), workload.key.exponent.c_str(),
                workload.message.size());
    register_all(workload);

    RatioReporter reporter;
    // Runs only the benchmarks the filter selects; a pair with one half filtered out is skipped by
    // PrintRatios.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(std::cout);
    // Flushed so the ratio table is out before the printf-based reports that follow.
    std::cout.flush();
    // These reports run after the timed benchmarks, whatever the filter, so their calls never
    // enter any timing.
    report_all_allocations(workload);
    report_peak_heap(workload);
    benchmark::Shutdown();
    return 0;
}
