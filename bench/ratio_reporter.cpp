/*
 * ReportRuns records each run's CPU time per iteration in nanoseconds, keyed by benchmark name,
 * before the console reporter prints the runs as usual. After all benchmarks, PrintRatios joins
 * each "<operation>/tolvk" figure to its "/gmp" partner and prints both beside their quotient, in
 * the order the tolvk halves were first recorded; an operation missing either half is left out.
 */
#include "ratio_reporter.h"

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace {
const std::string tolvk_suffix = "/tolvk";
const std::string gmp_suffix = "/gmp";

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string format_time(double ns) {
    char text[32];
    // Picks the unit by size: 1.5e6 ns prints as 1.50 ms, 2500 ns as 2.50 us.
    if (ns >= 1e6) {
        std::snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
    } else if (ns >= 1e3) {
        std::snprintf(text, sizeof text, "%.2f us", ns / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%.1f ns", ns);
    }
    return text;
}
}  // namespace

RatioReporter::RatioReporter()
    : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        Record(run);
    }
    ConsoleReporter::ReportRuns(runs);
}

// With repetitions the median stands for the operation; without, the one run.
void RatioReporter::Record(const Run& run) {
    if (run.error_occurred) {
        return;
    }
    // Of the aggregates only the median is kept; mean, stddev and the others return here.
    const bool is_median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    if (run.run_type == Run::RT_Aggregate && !is_median) {
        return;
    }
    const std::string name = run.run_name.function_name;
    // Converts from the run's unit to nanoseconds: 12.5 in microseconds, times 1e9 over 1e6, gives
    // 12500 ns.
    const double ns = run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    if (ends_with(name, tolvk_suffix)) {
        const std::string operation = name.substr(0, name.size() - tolvk_suffix.size());
        if (std::find(operations_.begin(), operations_.end(), operation) == operations_.end()) {
            operations_.push_back(operation);
        }
    }
    // The median always wins; otherwise the first repetition is kept until a median replaces it,
    // and a single run simply stores its time.
    if (is_median || cpu_ns_by_name_.count(name) == 0 || run.repetitions <= 1) {
        cpu_ns_by_name_[name] = ns;
    }
}

void RatioReporter::PrintRatios(std::ostream& out) const {
    out << "\n== tolvk beside GMP (CPU time per operation, same numbers, same run)\n";
    char line[160];
    std::snprintf(line, sizeof line, "%-40s %12s %12s %10s\n", "operation", "tolvk", "GMP", "ratio");
    out << line;
    for (const std::string& operation : operations_) {
        const auto tolvk = cpu_ns_by_name_.find(operation + tolvk_suffix);
        const auto gmp = cpu_ns_by_name_.find(operation + gmp_suffix);
        if (tolvk == cpu_ns_by_name_.end() || gmp == cpu_ns_by_name_.end()) {
            continue;
        }
        std::snprintf(line, sizeof line, "%-40s %12s %12s %9.1fx\n", operation.c_str(),
                      format_time(tolvk->second).c_str(), format_time(gmp->second).c_str(),
                      tolvk->second / gmp->second);
        out << line;
    }
}
