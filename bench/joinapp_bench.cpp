// joinapp's palette fade on the machine: 64 steps of 256 colours, each addressed on its own.
#include <benchmark/benchmark.h>

#include "bench/budget.h"
#include "joinapp/APP.h"
#include "pc/machine.h"

namespace {

using namespace joinapp;

void joinapp_fade_64_steps(benchmark::State& state) {
    kiv_bench::boot_quiet_machine();
    pc::machine().vga.set_mode(0x03, pc::machine().memory);
    for (auto _ : state) {
        state.PauseTiming();
        pc::machine().vga.set_mode(0x03, pc::machine().memory);
        GETALLPAL();
        state.ResumeTiming();
        FADEOUT();
    }
}
KIV_BENCHMARK(joinapp_fade_64_steps, 64 * 20);

}  // namespace
