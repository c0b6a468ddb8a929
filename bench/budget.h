// Budgets for the benchmarks: each benchmark names the CPU time one iteration may take, and the
// shared main prints it beside the figure and says at the end which ones went over.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace kiv_bench {

// Registers `fn` under `name` with a budget of `budget_us` microseconds of CPU time per
// iteration, and returns it for further settings.
benchmark::internal::Benchmark* with_budget(const char* name, void (*fn)(benchmark::State&),
                                            double budget_us);

// A monitor for a machine run without a host: frames pass, keys never come.
void boot_quiet_machine();

}  // namespace kiv_bench

#define KIV_BENCHMARK(fn, budget_us) \
    static benchmark::internal::Benchmark* const kiv_bench_##fn = ::kiv_bench::with_budget(#fn, fn, budget_us)
