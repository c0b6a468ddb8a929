// Ten minutes of music rendered headless, as the host pulls it frame by frame: it must cost well
// under a second of CPU.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

void BM_TenMinutesJoinappAt10kHz(benchmark::State& state) {
    ten_minutes(state, "KiV-APP.MOD", music::Output::blaster, 10'000, false);
}
void BM_TenMinutesJoinappOnTheSpeaker(benchmark::State& state) {
    ten_minutes(state, "KiV-APP.MOD", music::Output::speaker, 10'000, false);
}
void BM_TenMinutesIntroSbProAt32kHz(benchmark::State& state) {
    ten_minutes(state, "TORKIV.000", music::Output::blaster_pro, 32'248, true);
}
void BM_TenMinutesIntroAt62799Hz(benchmark::State& state) {
    ten_minutes(state, "TORKIV.000", music::Output::dac_stereo, 62'799, true);
}

BENCHMARK(BM_TenMinutesJoinappAt10kHz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenMinutesJoinappOnTheSpeaker)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenMinutesIntroSbProAt32kHz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenMinutesIntroAt62799Hz)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
