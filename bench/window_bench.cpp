// The window's work for one frame: the change test, the render, the scaling by area to the
// window's size and, where there is a display, the upload to it. The budgets follow from the
// window's share of a core: 0.5% for a still picture is 71 us a frame for everything, wake-up
// and sound included; 1.5% for a picture that changes every frame is 214 us.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/budget.h"
#include "bench/screens.h"
#include "host/compose.h"
#include "host/frontend.h"
#include "host/presenter.h"
#include "host/render.h"
#include "pc/machine.h"
#include "pc/memory.h"

namespace {

// A window of 1133 x 866: an 800-line picture and its border, as on a 1080-line display.
constexpr int canvas_width = 1133;
constexpr int canvas_height = 866;

using Change = void (*)(std::uint64_t);

void still(std::uint64_t) {}
void fade(std::uint64_t frame) { kiv_bench::fade_step(static_cast<int>(frame)); }
// One colour through the greys, as joinapp's prompt under the logo: shown on one row only, the
// rest of the screen in other colours.
void pulse_scene() {
    kiv_bench::text_scene();
    pc::Machine& m = pc::machine();
    for (std::uint16_t cell = 0; cell < 2000; ++cell) {
        const auto at = static_cast<std::uint16_t>(cell * 2 + 1);
        const std::uint8_t attribute = m.memory.peekb(pc::text_segment, at);
        const bool prompt = cell / 80 == 20;
        const bool blue = (attribute & 0x0F) == 1 || (attribute >> 4) == 1;
        if (prompt || blue) m.memory.pokeb(pc::text_segment, at, prompt ? 0x01 : 0x07);
    }
}
void pulse(std::uint64_t frame) {
    pc::Machine& m = pc::machine();
    const auto v = static_cast<std::uint8_t>(frame % 64);
    m.vga.set_dac(m.vga.text_colour_dac(1), {v, v, v});
}

// The presenter onto a canvas in memory, taking frames from the machine as the window does.
void present(benchmark::State& state, void (*scene)(), Change change) {
    scene();
    pc::Machine& m = pc::machine();
    host::Presenter presenter;
    std::vector<std::uint32_t> pixels(std::size_t{canvas_width} * canvas_height);
    const host::Canvas canvas{pixels.data(), canvas_width, canvas_height, canvas_width};
    std::uint64_t frame = 0;
    const auto one = [&] {
        presenter.take(m, frame);
        benchmark::DoNotOptimize(presenter.present(canvas, 256).size());
    };
    one();
    for (auto _ : state) {
        state.PauseTiming();
        change(++frame);
        state.ResumeTiming();
        one();
    }
}

void present_text_still(benchmark::State& s) { present(s, kiv_bench::text_scene, still); }
void present_text_typing(benchmark::State& s) { present(s, kiv_bench::text_scene, kiv_bench::type_one_cell); }
void present_text_fade(benchmark::State& s) { present(s, kiv_bench::text_scene, fade); }
void present_text_pulse(benchmark::State& s) { present(s, pulse_scene, pulse); }
void present_13h_still(benchmark::State& s) { present(s, kiv_bench::graphics_scene, still); }
void present_13h_scroller(benchmark::State& s) {
    present(s, kiv_bench::graphics_scene, kiv_bench::scroll_rows);
}
void present_13h_fade(benchmark::State& s) { present(s, kiv_bench::graphics_scene, fade); }
void present_13h_fire(benchmark::State& s) { present(s, kiv_bench::graphics_scene, kiv_bench::burn); }

KIV_BENCHMARK(present_text_still, 10);
KIV_BENCHMARK(present_text_typing, 200);
KIV_BENCHMARK(present_text_fade, 214);
KIV_BENCHMARK(present_text_pulse, 100);
KIV_BENCHMARK(present_13h_still, 10);
KIV_BENCHMARK(present_13h_scroller, 100);
KIV_BENCHMARK(present_13h_fade, 214);
KIV_BENCHMARK(present_13h_fire, 214);

// The window itself, take and show, upload included: needs a display (Xvfb will do).
void window(benchmark::State& state, void (*scene)(), Change change) {
    scene();
    pc::Machine& m = pc::machine();
    std::unique_ptr<host::Frontend> frontend = host::make_sdl_frontend();
    std::string error;
    if (!frontend || !frontend->open(error)) {
        state.SkipWithError(("no window: " + error).c_str());
        return;
    }
    std::uint64_t frame = 0;
    host::Input input;
    frontend->take_frame(m, frame);
    frontend->present(256);
    for (auto _ : state) {
        state.PauseTiming();
        change(++frame);
        state.ResumeTiming();
        frontend->take_frame(m, frame);
        frontend->present(256);
        frontend->collect(input);
    }
    frontend->close(m, false);
}

void window_text_still(benchmark::State& s) { window(s, kiv_bench::text_scene, still); }
void window_text_fade(benchmark::State& s) { window(s, kiv_bench::text_scene, fade); }
void window_13h_scroller(benchmark::State& s) {
    window(s, kiv_bench::graphics_scene, kiv_bench::scroll_rows);
}
void window_13h_fire(benchmark::State& s) { window(s, kiv_bench::graphics_scene, kiv_bench::burn); }

KIV_BENCHMARK(window_text_still, 20);
KIV_BENCHMARK(window_text_fade, 214);
KIV_BENCHMARK(window_13h_scroller, 214);
KIV_BENCHMARK(window_13h_fire, 214);

}  // namespace
