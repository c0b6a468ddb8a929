// The terminal's work for one frame: the VGA state laid out as cells for a 120 x 40 terminal and
// the escape sequences that bring the last picture up to date. 2% of a core during a fade is
// 285 us a frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/budget.h"
#include "bench/screens.h"
#include "host/term/term_screen.h"
#include "pc/machine.h"

namespace {

using Change = void (*)(std::uint64_t);

void still(std::uint64_t) {}
void fade(std::uint64_t frame) { kiv_bench::fade_step(static_cast<int>(frame)); }

void diff(benchmark::State& state, void (*scene)(), Change change) {
    scene();
    pc::Machine& m = pc::machine();
    host::TermLayout layout;
    host::TermPicture shown, next;
    std::string out;
    std::uint64_t frame = 0;
    layout.build(m, frame, 120, 40, shown);
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        change(++frame);
        state.ResumeTiming();
        layout.build(m, frame, 120, 40, next);
        out.clear();
        host::paint(&shown, next, out);
        bytes += out.size();
        std::swap(shown, next);
    }
    state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

void term_text_still(benchmark::State& s) { diff(s, kiv_bench::text_scene, still); }
void term_text_typing(benchmark::State& s) { diff(s, kiv_bench::text_scene, kiv_bench::type_one_cell); }
void term_text_fade(benchmark::State& s) { diff(s, kiv_bench::text_scene, fade); }
void term_13h_fire(benchmark::State& s) { diff(s, kiv_bench::graphics_scene, kiv_bench::burn); }

KIV_BENCHMARK(term_text_still, 40);
KIV_BENCHMARK(term_text_typing, 60);
KIV_BENCHMARK(term_text_fade, 285);
KIV_BENCHMARK(term_13h_fire, 285);

}  // namespace
