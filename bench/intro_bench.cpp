// The intro's own work for a frame, on the machine: the scroller's step (eight rows moved a
// pixel, the reflection leant, a column of the text drawn) and a step of its palette fade. At
// 1000 times real time a whole frame, music included, may take 14 microseconds.
#include <benchmark/benchmark.h>

#include "bench/budget.h"
#include "packintro/QELBIT.h"
#include "packintro/TORKIV.h"
#include "pc/machine.h"
#include "pc/memory.h"

namespace {

using namespace packintro;

void intro_machine() {
    kiv_bench::boot_quiet_machine();
    pc::machine().vga.set_mode(0x13, pc::machine().memory);
    for (std::uint16_t i = 0; i < 64000; ++i) {
        pc::pokeb(QELBIT::VGA_SEGMENT, i, static_cast<std::uint8_t>(i * 7 + i / 320));
    }
}

void scroller_frame(benchmark::State& state) {
    intro_machine();
    SETUPCALCS();
    SETUPTEXT2();
    GETCHARS2();
    DS().CURRVERT2 = 1;
    for (auto _ : state) {
        MOVEIT(180);
        DISPVERT2(DS().CURRVERT2, 180, 231);
        DS().CURRVERT2 = static_cast<std::int16_t>(DS().CURRVERT2 >= DS().ENND ? 1 : DS().CURRVERT2 + 1);
    }
}
KIV_BENCHMARK(scroller_frame, 4);

// A fade's 64 steps from the default palette; the budget is for all of them.
void intro_fade_64_steps(benchmark::State& state) {
    intro_machine();
    for (auto _ : state) {
        state.PauseTiming();
        pc::machine().vga.set_mode(0x13, pc::machine().memory);
        state.ResumeTiming();
        QELBIT::VGAFADEOUT();
    }
}
KIV_BENCHMARK(intro_fade_64_steps, 64 * 10);

}  // namespace
