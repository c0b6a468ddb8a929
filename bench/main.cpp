// The benchmarks' main: Google Benchmark's own, with a column for each benchmark's budget and,
// at the end, the list of those over it. With --budgets the exit code is 1 when any is over;
// without it (as ./test runs them once, on whatever machine) the figures are only shown.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "bench/budget.h"
#include "pc/machine.h"

namespace kiv_bench {

namespace {

std::map<std::string, double>& budgets() {
    static std::map<std::string, double> table;
    return table;
}

// The budget of a run: its benchmark's name without arguments or repetition suffixes.
const double* budget_of(const std::string& run_name) {
    for (const auto& [name, budget] : budgets()) {
        if (run_name == name || run_name.rfind(name + "/", 0) == 0) return &budget;
    }
    return nullptr;
}

class BudgetReporter final : public benchmark::ConsoleReporter {
public:
    // Colours only for a terminal, so that a log or a pipe gets plain text.
    BudgetReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown = runs;
        for (Run& run : shown) {
            const double* budget = budget_of(run.benchmark_name());
            if (budget == nullptr || run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const double cpu_us = run.GetAdjustedCPUTime() * to_us(run.time_unit);
            const bool over = cpu_us > *budget;
            char label[96];
            std::snprintf(label, sizeof label, "budget %.1f us%s", *budget, over ? "  OVER" : "");
            run.report_label = label;
            if (over) over_.push_back(run.benchmark_name());
            ++checked_;
        }
        ConsoleReporter::ReportRuns(shown);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::ostream& out = GetOutputStream();
        if (over_.empty()) {
            out << checked_ << " benchmarks within budget\n";
        } else {
            out << "over budget:";
            for (const std::string& name : over_) out << ' ' << name;
            out << '\n';
        }
        out << std::flush;
    }

    bool any_over() const { return !over_.empty(); }

private:
    static double to_us(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kNanosecond:
                return 1e-3;
            case benchmark::kMicrosecond:
                return 1.0;
            case benchmark::kMillisecond:
                return 1e3;
            case benchmark::kSecond:
                return 1e6;
        }
        return 1.0;
    }

    std::vector<std::string> over_;
    int checked_ = 0;
};

class QuietMonitor final : public pc::Monitor {
public:
    void frame(std::uint64_t) override {}
    void key_wanted(bool) override {}
    void event(const pc::TraceEvent&) override {}
    void beep() override {}
};

}  // namespace

benchmark::internal::Benchmark* with_budget(const char* name, void (*fn)(benchmark::State&),
                                            double budget_us) {
    budgets()[name] = budget_us;
    return benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMicrosecond);
}

void boot_quiet_machine() {
    static QuietMonitor monitor;
    pc::MachineConfig config;
    config.program_name = "BENCH";
    pc::machine().boot(config);
    pc::machine().set_monitor(&monitor);
}

}  // namespace kiv_bench

int main(int argc, char** argv) {
    bool check = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--budgets") == 0) {
            check = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 64;
    kiv_bench::BudgetReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return check && reporter.any_over() ? 1 : 0;
}
