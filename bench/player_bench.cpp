// The player as the host pulls it: one frame of audio for each output device at the rate the
// programs give it, and ten minutes of the two songs rendered headless frame by frame.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/budget.h"
#include "music/player.h"
#include "tests/music/modgen.h"

namespace {

constexpr int host_rate = 44'100;
constexpr double minutes = 10.0;

// The pack's module when the build has made it, else a busy one of our own.
std::vector<std::uint8_t> module_bytes(const char* name) {
    std::ifstream in(std::string(KIV_PACK_DIR) + "/" + name, std::ios::binary);
    if (in) return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    modgen::Module m = modgen::beat_module();
    m.samples.push_back(modgen::square(48, 90, 48));
    for (int row = 0; row < 64; ++row) {
        m.patterns[0].push_back(
            modgen::Note{row, 2, row % 2 ? modgen::period_c2 : modgen::period_a2, 3, 0, 0});
        m.patterns[0].push_back(modgen::Note{row, 3, modgen::period_c2 / 2, 3, 0, 0});
    }
    return modgen::build(m);
}

void ten_minutes(benchmark::State& state, const char* name, music::Output output, int rate, bool read_bars) {
    const std::vector<std::uint8_t> bytes = module_bytes(name);
    const auto frames = static_cast<std::int64_t>(minutes * 60.0 * pc::frames_per_second);
    std::size_t samples = 0;
    for (auto _ : state) {
        music::Player p;
        if (!p.load(bytes, false)) {
            state.SkipWithError("the module does not load");
            return;
        }
        p.start(0, output, rate, true);
        std::vector<float> out;
        for (std::int64_t f = 1; f <= frames; ++f) {
            const pc::nanoseconds t = f * pc::frame_ns;
            // The intro's light loop: sixteen bar readings every fourth frame.
            if (read_bars && f % 4 == 0) {
                for (int k = 0; k < 16; ++k) benchmark::DoNotOptimize(p.bar(k % 4, t));
            }
            out.clear();
            p.render_until(t, host_rate, out);
            samples += out.size();
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["host_samples"] = static_cast<double>(samples) / static_cast<double>(state.iterations());
}

// One frame of audio after a minute of play, as the host asks for it once a frame.
void one_frame(benchmark::State& state, const char* name, music::Output output, int rate) {
    const std::vector<std::uint8_t> bytes = module_bytes(name);
    music::Player p;
    if (!p.load(bytes, false)) {
        state.SkipWithError("the module does not load");
        return;
    }
    p.start(0, output, rate, true);
    std::vector<float> out;
    std::int64_t f = 0;
    for (; f < static_cast<std::int64_t>(60 * pc::frames_per_second); ++f) {
        out.clear();
        p.render_until(f * pc::frame_ns, host_rate, out);
    }
    for (auto _ : state) {
        out.clear();
        p.render_until(++f * pc::frame_ns, host_rate, out);
        benchmark::DoNotOptimize(out.data());
    }
}

// The devices of the two kits at the rates the programs choose for them.
void frame_speaker(benchmark::State& s) { one_frame(s, "KiV-APP.MOD", music::Output::speaker, 10'000); }
void frame_dac_mono(benchmark::State& s) { one_frame(s, "KiV-APP.MOD", music::Output::dac_mono, 10'000); }
void frame_dac_stereo(benchmark::State& s) { one_frame(s, "TORKIV.000", music::Output::dac_stereo, 62'799); }
void frame_blaster(benchmark::State& s) { one_frame(s, "KiV-APP.MOD", music::Output::blaster, 10'000); }
void frame_blaster_pro(benchmark::State& s) {
    one_frame(s, "TORKIV.000", music::Output::blaster_pro, 32'248);
}
void frame_disney(benchmark::State& s) { one_frame(s, "KiV-APP.MOD", music::Output::disney, 7'000); }
void frame_silent(benchmark::State& s) { one_frame(s, "KiV-APP.MOD", music::Output::silent, 10'000); }

// joinapp's form run in 25 ms leaves 35 us a frame for everything: 20 for its music. The intro at
// 1000 times real time leaves 14 us a frame: 10 for its music.
KIV_BENCHMARK(frame_speaker, 20);
KIV_BENCHMARK(frame_dac_mono, 20);
KIV_BENCHMARK(frame_dac_stereo, 10);
KIV_BENCHMARK(frame_blaster, 20);
KIV_BENCHMARK(frame_blaster_pro, 10);
KIV_BENCHMARK(frame_disney, 20);
KIV_BENCHMARK(frame_silent, 20);

void ten_minutes_joinapp_blaster(benchmark::State& state) {
    ten_minutes(state, "KiV-APP.MOD", music::Output::blaster, 10'000, false);
}
void ten_minutes_intro_sb_pro(benchmark::State& state) {
    ten_minutes(state, "TORKIV.000", music::Output::blaster_pro, 32'248, true);
}

KIV_BENCHMARK(ten_minutes_joinapp_blaster, 42'052 * 20)->Unit(benchmark::kMillisecond)->Iterations(1);
KIV_BENCHMARK(ten_minutes_intro_sb_pro, 42'052 * 10)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
