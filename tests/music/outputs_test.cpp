// Each sound output as a listener hears it: measured from what the player hands the host, so that
// no two outputs can sound the same without a test noticing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "music/player.h"
#include "tests/music/modgen.h"
#include "tests/music/spectrum.h"

namespace {

using music::Output;

constexpr int host_rate = 48'000;
constexpr std::size_t fft_size = 65'536;         // 1.37 s at the host rate
constexpr std::size_t settled = host_rate / 10;  // the start's click is over

const char* name(Output output) {
    switch (output) {
        case Output::silent:
            return "silent";
        case Output::speaker:
            return "speaker";
        case Output::dac_mono:
            return "dac_mono";
        case Output::dac_stereo:
            return "dac_stereo";
        case Output::blaster:
            return "blaster";
        case Output::blaster_pro:
            return "blaster_pro";
        case Output::disney:
            return "disney";
    }
    return "?";
}

// A low square on channel 0 (64.7 Hz, harmonics all the way up) and a higher one on channel 1
// (436 Hz): bass for the speaker to lose, treble for the filters to take.
modgen::Module test_tune(int volume = 40) {
    modgen::Module m;
    m.samples.push_back(modgen::square(64, 100, volume));
    m.samples.push_back(modgen::square(32, 100, volume));
    m.patterns.push_back({modgen::Note{0, 0, 856, 1, 0, 0}, modgen::Note{0, 1, modgen::period_a2, 2, 0, 0}});
    return m;
}

struct Heard {
    std::vector<float> stereo;  // interleaved, at host_rate
    std::vector<float> mono;    // the two sides' mean, twice, as spectrum::of reads it
    spectrum::Spectrum spectrum;
    double rms_db = 0;
};

Heard listen(Output output, const modgen::Module& m, int rate = 10'000, double seconds = 1.6) {
    music::Player p;
    EXPECT_TRUE(p.load(modgen::build(m), false));
    p.start(0, output, rate, true);
    Heard h;
    const auto end = static_cast<pc::nanoseconds>(seconds * 1e9);
    for (pc::nanoseconds t = pc::frame_ns; t < end; t += pc::frame_ns) p.render_until(t, host_rate, h.stereo);
    h.mono.resize(h.stereo.size());
    double sum = 0;
    for (std::size_t i = 0; i + 1 < h.stereo.size(); i += 2) {
        h.mono[i] = h.mono[i + 1] = (h.stereo[i] + h.stereo[i + 1]) / 2.0f;
        if (i >= 2 * settled)
            sum += double{h.stereo[i]} * h.stereo[i] + double{h.stereo[i + 1]} * h.stereo[i + 1];
    }
    h.rms_db = 10.0 * std::log10(sum / static_cast<double>(h.stereo.size() - 2 * settled) + 1e-30);
    h.spectrum = spectrum::of(h.mono, 0, host_rate, settled, fft_size);
    return h;
}

const std::vector<Output> sounding = {Output::speaker, Output::dac_mono,    Output::dac_stereo,
                                      Output::blaster, Output::blaster_pro, Output::disney};

TEST(Outputs, NoTwoSoundTheSameAndNoneIsMute) {
    std::map<Output, Heard> heard;
    for (const Output o : sounding) heard[o] = listen(o, test_tune());
    for (const Output a : sounding) {
        // Near the Sound Blaster's level: none is lost, none is out of scale.
        EXPECT_NEAR(heard[a].rms_db, heard[Output::blaster].rms_db, 10.0) << name(a);
        for (const Output b : sounding) {
            if (a >= b) continue;
            double diff = 0, ref = 0;
            const std::vector<float>& x = heard[a].stereo;
            const std::vector<float>& y = heard[b].stereo;
            for (std::size_t i = 2 * settled; i < std::min(x.size(), y.size()); ++i) {
                diff += (double{x[i]} - y[i]) * (double{x[i]} - y[i]);
                ref += double{y[i]} * y[i];
            }
            EXPECT_GT(diff, 0.01 * ref) << name(a) << " and " << name(b) << " sound alike";
        }
    }
}

// A saw over the whole range of a sample, so the converter walks through its codes one by one.
modgen::Module ramp_tune() {
    modgen::Module m;
    modgen::Sample saw;
    for (int i = 0; i < 256; ++i) saw.data.push_back(static_cast<std::int8_t>(i - 128));
    saw.loop_length = 256;
    m.samples.push_back(saw);
    m.patterns.push_back({modgen::Note{0, 0, modgen::period_c2, 1, 0, 0}});
    return m;
}

TEST(Outputs, TheLadderOnAPrinterPortIsLeftRawWithItsUnevenSteps) {
    const Heard ladder = listen(Output::dac_mono, test_tune());
    const Heard blaster = listen(Output::blaster, test_tune());
    // Nothing after the converter: at most 256 values, each held for the whole of its sample.
    const Heard walk = listen(Output::dac_mono, ramp_tune(), 10'000, 0.5);
    std::set<float> values(walk.stereo.begin(), walk.stereo.end());
    ASSERT_GT(values.size(), 32u);
    EXPECT_LE(values.size(), 256u);
    int changes = 0;
    for (std::size_t i = 2; i < walk.stereo.size(); i += 2) changes += walk.stereo[i] != walk.stereo[i - 2];
    EXPECT_LE(changes, 5'000) << "no more changes than samples at 10 kHz";
    // The resistors are not matched: neighbouring levels are not one even step apart.
    std::vector<float> sorted(values.begin(), values.end());
    double smallest = 1, largest = 0;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        smallest = std::min(smallest, double{sorted[i]} - sorted[i - 1]);
        largest = std::max(largest, double{sorted[i]} - sorted[i - 1]);
    }
    EXPECT_GT(largest / smallest, 1.5) << "an even staircase, as no ladder of real parts gives";
    // The staircase's images stand above the mix's 5 kHz; the Sound Blaster's filter dulls them.
    EXPECT_GT(ladder.spectrum.share_db(5'000, 24'000), -20.0);
    EXPECT_LT(blaster.spectrum.share_db(5'000, 24'000), ladder.spectrum.share_db(5'000, 24'000) - 6.0);
    // while the band below stays as it was.
    EXPECT_NEAR(blaster.spectrum.share_db(0, 2'000), ladder.spectrum.share_db(0, 2'000), 1.0);
}

TEST(Outputs, TheSoundSourceIsMuffledAtItsOwnRate) {
    const Heard disney = listen(Output::disney, test_tune());
    const Heard blaster = listen(Output::blaster, test_tune());
    EXPECT_LT(disney.spectrum.share_db(2'500, 24'000), blaster.spectrum.share_db(2'500, 24'000) - 3.0);
    EXPECT_LT(disney.spectrum.share_db(5'000, 24'000), blaster.spectrum.share_db(5'000, 24'000) - 10.0);
    EXPECT_LT(disney.spectrum.share_db(0, 100), blaster.spectrum.share_db(0, 100) - 3.0) << "and thin";
    // Its images fall about its 7 kHz, not about the 10 kHz asked for.
    music::Player p;
    ASSERT_TRUE(p.load(modgen::build(test_tune()), false));
    p.start(0, Output::disney, 10'000, true);
    EXPECT_EQ(p.rate(), music::disney_rate);
}

TEST(Outputs, TheSpeakersSmallConeLosesTheBassAndWhinesAtTheMixingRate) {
    const Heard speaker = listen(Output::speaker, test_tune());
    const Heard blaster = listen(Output::blaster, test_tune());
    EXPECT_GT(blaster.spectrum.share_db(0, 200), -6.0) << "the tune is mostly bass";
    EXPECT_LT(speaker.spectrum.share_db(0, 200), -15.0) << "which the cone barely moves for";
    // The pulse-width carrier: a line at the mixing rate that no converter has.
    EXPECT_GT(speaker.spectrum.line_db(10'000), 40.0);
    for (const Output o : {Output::dac_mono, Output::blaster, Output::blaster_pro}) {
        EXPECT_LT(listen(o, test_tune()).spectrum.line_db(10'000), 10.0) << name(o);
    }
    // Faint beside the music, and still there when the music is turned right down.
    const Heard idle = listen(Output::speaker, test_tune(0));
    EXPECT_LT(idle.rms_db, speaker.rms_db - 12.0);
    EXPECT_GT(idle.rms_db, -60.0);
    EXPECT_GT(idle.spectrum.share_db(9'900, 10'100), -1.0) << "the idle sound is the carrier";
}

TEST(Outputs, TheSpeakerEasesOnAndOffWithoutAThumpAndIsThenStill) {
    // Pulses from nothing to their resting width at once thump the cone harder than any music; the
    // driver eases onto them and off them, at every rate the intro's dialog offers and the kits'.
    for (const int rate : {4'000, 10'000, 32'248, 62'799}) {
        music::Player p;
        ASSERT_TRUE(p.load(modgen::build(test_tune()), false));
        const pc::nanoseconds ms = 1'000'000;
        p.start(100 * ms, Output::speaker, rate, true);
        p.start(400 * ms, Output::speaker, rate, true);  // again at once: the pulses go straight on
        p.stop(700 * ms);
        std::vector<float> out;
        for (pc::nanoseconds t = 10 * ms; t <= 1'000 * ms; t += 10 * ms) p.render_until(t, host_rate, out);
        const auto peak = [&](int from_ms, int to_ms) {
            float m = 0;
            for (auto i = static_cast<std::size_t>(2 * from_ms * host_rate / 1000);
                 i < static_cast<std::size_t>(2 * to_ms * host_rate / 1000); ++i)
                m = std::max(m, std::fabs(out[i]));
            return m;
        };
        const float music = std::max(peak(150, 390), peak(450, 690));
        EXPECT_GT(music, 0.05f) << rate;
        EXPECT_EQ(peak(0, 100), 0.0f) << rate;
        EXPECT_LE(peak(100, 130), music) << rate << ": the start thumps";
        EXPECT_LE(peak(390, 450), music) << rate << ": the restart thumps";
        EXPECT_LE(peak(700, 760), music) << rate << ": the stop thumps";
        EXPECT_EQ(peak(800, 1'000), 0.0f) << rate << ": the speaker is still after it";
    }
}

TEST(Outputs, StereoOutputsPutEachChannelOnItsSide) {
    // As the Amiga had them: channels 1 and 4 on the left, 2 and 3 on the right.
    const int side_of[] = {0, 1, 1, 0};
    for (const Output o : {Output::dac_stereo, Output::blaster_pro, Output::blaster, Output::dac_mono}) {
        for (int ch = 0; ch < 4; ++ch) {
            modgen::Module m;
            m.samples.push_back(modgen::square(32, 100, 48));
            m.patterns.push_back({modgen::Note{0, ch, modgen::period_a2, 1, 0, 0}});
            const Heard h = listen(o, m, 10'000, 0.5);
            double left = 0, right = 0;
            for (std::size_t i = 0; i + 1 < h.stereo.size(); i += 2) {
                left += double{h.stereo[i]} * h.stereo[i];
                right += double{h.stereo[i + 1]} * h.stereo[i + 1];
            }
            if (!music::is_stereo(o)) {
                EXPECT_EQ(left, right) << name(o) << " channel " << ch;
                continue;
            }
            const double here = side_of[ch] == 0 ? left : right;
            const double there = side_of[ch] == 0 ? right : left;
            EXPECT_GT(here, 1.0) << name(o) << " channel " << ch;
            EXPECT_EQ(there, 0.0) << name(o) << " channel " << ch;
        }
    }
}

TEST(Outputs, TheProFiltersLowerThanTheBlaster) {
    const Heard pro = listen(Output::blaster_pro, test_tune());
    const Heard blaster = listen(Output::blaster, test_tune());
    EXPECT_LT(pro.spectrum.share_db(5'000, 24'000), blaster.spectrum.share_db(5'000, 24'000) - 4.0);
}

TEST(Outputs, FilteredOutputsComeToRestAfterTheMusicStops) {
    for (const Output o : sounding) {
        music::Player p;
        ASSERT_TRUE(p.load(modgen::build(test_tune()), false));
        const pc::nanoseconds ms = 1'000'000;
        p.start(0, o, 10'000, true);
        p.stop(500 * ms);
        std::vector<float> out;
        for (pc::nanoseconds t = 10 * ms; t <= 800 * ms; t += 10 * ms) p.render_until(t, host_rate, out);
        const auto from = static_cast<std::size_t>(2 * 560 * host_rate / 1000);
        EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(),
                                [](float v) { return v == 0.0f; }))
            << name(o) << " still rings 60 ms after the stop";
    }
}

}  // namespace
