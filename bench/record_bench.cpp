// The recording's own work for a frame that changed, before the encoder has it: the canvas
// turned into YUV 4:2:0 where it was drawn. At 8x real time a frame has 1.8 ms of two cores
// for everything, the encoder's share the most of it; a whole picture redrawn (a palette step,
// the fire) may take 400 us of that here, most of it reading 3 MB of canvas, and a band (the
// scroller, typing) far less.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/budget.h"
#include "host/compose.h"
#include "host/record.h"

namespace {

void convert(benchmark::State& state, host::Rect area) {
    constexpr int w = host::Recorder::width, h = host::Recorder::height;
    std::vector<std::uint32_t> pixels(std::size_t{w} * h);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint32_t>(i * 2654435761u);
    const host::Canvas canvas{pixels.data(), w, h, w};
    host::Yuv420 out;
    out.resize(w, h);
    for (auto _ : state) {
        host::convert_to_yuv(canvas, area, out);
        benchmark::DoNotOptimize(out.bytes.data());
    }
}

// A band as joinapp's colour bars change it: only a few pixels at either end differ from the
// picture as last converted.
void yuv_band_changed_at_its_ends(benchmark::State& state) {
    constexpr int w = host::Recorder::width, h = host::Recorder::height;
    std::vector<std::uint32_t> pixels(std::size_t{w} * h, 0x102030);
    const host::Canvas canvas{pixels.data(), w, h, w};
    host::Yuv420 out;
    out.resize(w, h);
    std::uint32_t colour = 0;
    for (auto _ : state) {
        ++colour;
        for (std::size_t y = 60; y < 600; ++y) pixels[y * w + 40] = pixels[y * w + 980] = colour;
        benchmark::DoNotOptimize(host::convert_to_yuv(canvas, {30, 60, 960, 540}, out));
    }
}

void yuv_whole_frame(benchmark::State& s) {
    convert(s, {0, 0, host::Recorder::width, host::Recorder::height});
}
void yuv_scroller_band(benchmark::State& s) { convert(s, {30, 400, 960, 72}); }

KIV_BENCHMARK(yuv_whole_frame, 400);
KIV_BENCHMARK(yuv_scroller_band, 40);
KIV_BENCHMARK(yuv_band_changed_at_its_ends, 150);

}  // namespace
