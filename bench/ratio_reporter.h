// The console output of Google Benchmark, plus a table that sets each of the
// library's figures beside GMP's for the same operation.  Benchmarks come in
// pairs named "<operation>/tolvk" and "<operation>/gmp".
#ifndef TOLVK_BENCH_RATIO_REPORTER_H
#define TOLVK_BENCH_RATIO_REPORTER_H

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colour only on a terminal, so that saved output stays plain text.
    RatioReporter();

    void ReportRuns(const std::vector<Run>& runs) override;
    void PrintRatios(std::ostream& out) const;

private:
    void Record(const Run& run);

    std::vector<std::string> operations_;         // in the order they ran
    std::map<std::string, double> cpu_ns_by_name_;  // per iteration
};

#endif
