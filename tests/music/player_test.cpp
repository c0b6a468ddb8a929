// The player core on its own: which files count as MODs, rendering in virtual time, volumes,
// the bar levels (the outputs' characters are in outputs_test.cpp).
#include "music/player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/music/modgen.h"

namespace {

using music::Output;
using music::Player;

constexpr int host_rate = 48'000;
constexpr pc::nanoseconds ms = 1'000'000;

// Pulls from the player frame by frame, as the host does, from `from` up to `to`.
std::vector<float> pull(Player& p, pc::nanoseconds from, pc::nanoseconds to, int rate = host_rate) {
    std::vector<float> out;
    for (pc::nanoseconds t = from + pc::frame_ns; t < to; t += pc::frame_ns) p.render_until(t, rate, out);
    p.render_until(to, rate, out);
    return out;
}

double rms(const std::vector<float>& s, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, s.size());
    if (to <= from) return 0;
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double{s[i]} * s[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

std::vector<std::uint8_t> minimal_xm() {
    // An Extended Module with one empty pattern, padded so that "M.K." stands where a MOD's tag
    // would and what a MOD header would declare is there: only the loader can tell it apart.
    std::vector<std::uint8_t> b;
    const std::string id = "Extended Module: ";
    b.insert(b.end(), id.begin(), id.end());
    b.resize(b.size() + 20, 0);
    b.push_back(0x1A);
    b.resize(b.size() + 20, 0);
    auto word = [&](int v) {
        b.push_back(static_cast<std::uint8_t>(v & 0xFF));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    word(0x0104);
    word(276);
    word(0);
    word(1);  // song length
    word(0);  // restart
    word(4);  // channels
    word(1);  // patterns
    word(0);  // instruments
    word(1);  // linear periods
    word(6);
    word(125);
    b.resize(b.size() + 256, 0);
    word(9);
    word(0);
    b.push_back(0);
    word(64);
    word(0);
    b.resize(2200, 0);
    b[950] = 1;
    std::memcpy(b.data() + 1080, "M.K.", 4);
    return b;
}

TEST(ModLayout, CountsOnlyWholeFourChannelProTrackerModules) {
    const std::vector<std::uint8_t> good = modgen::build(modgen::beat_module());
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool counts;
    };
    std::vector<Case> cases;
    cases.push_back({"a whole M.K. module", good, true});
    for (const char* tag : {"M!K!", "FLT4", "4CHN"}) {
        auto m = modgen::beat_module();
        m.tag = tag;
        cases.push_back({tag, modgen::build(m), true});
    }
    for (const char* tag : {"6CHN", "8CHN", "FLT8", "M.K ", "\0\0\0\0"}) {
        auto b = good;
        std::memcpy(b.data() + 1080, tag, 4);
        cases.push_back({"tag of another kind", b, false});
    }
    cases.push_back(
        {"the header alone", std::vector<std::uint8_t>(good.begin(), good.begin() + 1084), false});
    cases.push_back({"one byte short", std::vector<std::uint8_t>(good.begin(), good.end() - 1), false});
    cases.push_back(
        {"less than a header", std::vector<std::uint8_t>(good.begin(), good.begin() + 1000), false});
    cases.push_back({"empty", {}, false});
    auto no_song = good;
    no_song[950] = 0;
    cases.push_back({"song length 0", no_song, false});
    auto long_song = good;
    long_song[950] = 129;
    cases.push_back({"song length 129", long_song, false});
    auto extra = good;
    extra.resize(extra.size() + 100, 0x55);
    cases.push_back({"trailing bytes after a whole module", extra, true});
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(music::read_mod_layout(c.bytes, &why).has_value(), c.counts) << c.what << ": " << why;
        if (!c.counts) {
            EXPECT_FALSE(why.empty()) << c.what;
        }
    }
    const auto layout = music::read_mod_layout(good);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->declared_bytes, good.size());
    EXPECT_EQ(layout->patterns, 1);
}

TEST(PlayerLoad, TakesModulesAndRefusesWhatOnlyLooksLikeOne) {
    Player p;
    EXPECT_TRUE(p.load(modgen::build(modgen::beat_module()), false));
    EXPECT_TRUE(p.loaded());
    std::string why;
    EXPECT_FALSE(p.load(minimal_xm(), false, &why));
    EXPECT_FALSE(p.loaded()) << "a failed load leaves nothing loaded";
    EXPECT_NE(why.find("four-channel"), std::string::npos) << why;
    std::mt19937 random(7);
    std::vector<std::uint8_t> noise(5000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    EXPECT_FALSE(p.load(noise, false));
}

class Playing : public ::testing::Test {
protected:
    Player p;
    void start(const modgen::Module& m, Output output = Output::dac_mono, int rate = 10'000, bool loop = true,
               pc::nanoseconds at = 0) {
        ASSERT_TRUE(p.load(modgen::build(m), false));
        p.start(at, output, rate, loop);
    }
};

TEST_F(Playing, HandsTheHostExactlyTheSamplesOfEachStretchOfTime) {
    start(modgen::tone_module());
    std::vector<float> out;
    p.render_until(pc::frame_ns, host_rate, out);
    const auto first = static_cast<std::size_t>(pc::frame_ns * host_rate / 1'000'000'000);
    EXPECT_EQ(out.size(), 2 * first);
    out.clear();
    p.render_until(1'000 * ms, host_rate, out);
    EXPECT_EQ(out.size(), 2 * (host_rate - first));
    EXPECT_GT(rms(out), 0.05);
}

TEST_F(Playing, StaysSilentBeforeItsStartAndAfterItsStop) {
    start(modgen::tone_module(), Output::dac_mono, 10'000, true, 500 * ms);
    std::vector<float> out;
    p.render_until(400 * ms, host_rate, out);
    p.stop(2'000 * ms);  // the host has not yet taken what plays before the stop
    p.render_until(3'000 * ms, host_rate, out);
    const auto at = [](pc::nanoseconds t) {
        return static_cast<std::size_t>(2 * t / ms * host_rate / 1'000);
    };
    EXPECT_EQ(rms(out, 0, at(500 * ms)), 0.0);
    EXPECT_GT(rms(out, at(500 * ms), at(2'000 * ms)), 0.05);
    EXPECT_EQ(rms(out, at(2'000 * ms)), 0.0);
    EXPECT_FALSE(p.playing());
}

TEST_F(Playing, GivesTheSameSamplesHoweverOftenItIsAskedAndPulled) {
    // The same run twice, once pulled per frame, once in uneven steps with volume changes and
    // bar readings in between at the same moments: the samples must not differ, through the
    // filters and the speaker's pulses as through a bare converter.
    const auto run = [](Output output, bool uneven) {
        Player q;
        EXPECT_TRUE(q.load(modgen::build(modgen::beat_module()), false));
        q.start(3 * ms, output, 10'000, true);
        std::vector<float> out;
        std::vector<int> bars;
        pc::nanoseconds t = 0;
        for (int step = 1; step <= 600; ++step) {
            const pc::nanoseconds next = step * 7 * ms;
            if (step % 50 == 0) q.set_channel_volume(step % 4, step % 255, next);
            if (step % 10 == 0) bars.push_back(q.bar(0, next));
            if (!uneven || step % 3 == 0) q.render_until(next, host_rate, out);
            t = next;
        }
        q.render_until(t, host_rate, out);
        return std::make_pair(out, bars);
    };
    for (const Output output : {Output::dac_stereo, Output::blaster_pro, Output::speaker}) {
        const auto a = run(output, false);
        const auto b = run(output, true);
        EXPECT_EQ(a.first.size(), b.first.size());
        EXPECT_TRUE(a.first == b.first) << static_cast<int>(output);
        EXPECT_EQ(a.second, b.second);
        EXPECT_GT(rms(a.first), 0.01);
    }
}

TEST_F(Playing, AHostWithNowhereToSendTheSoundSeesTheSameSongAndBars) {
    // The same calls, once pulled frame by frame and once passed by: the bars as a driver's copy
    // gets them at every frame, the song's end and a module loaded over a playing one (which
    // stops it where the host last stood) agree.
    const auto run = [](Output output, bool heard) {
        Player q;
        std::vector<int> seen;
        int frame = 0;
        struct Copy {
            std::vector<int>* seen;
            int* frame;
        } copy{&seen, &frame};
        q.set_bar_hook(
            [](void* context, const std::array<std::uint16_t, music::channels>& bars) {
                const auto* c = static_cast<Copy*>(context);
                c->seen->push_back(1000 * *c->frame + bars[0]);
            },
            &copy);
        EXPECT_TRUE(q.load(modgen::build(modgen::beat_module()), false));
        q.start(3 * ms, output, 10'000, false);
        std::vector<float> out;
        for (int f = 1; f <= 70 * 12; ++f) {
            frame = f;
            const pc::nanoseconds t = f * pc::frame_ns;
            if (f == 70 * 9) {
                EXPECT_TRUE(q.load(modgen::build(modgen::tone_module()), false));
                q.start(t, output, 8'000, true);
            }
            if (f % 3 == 0) seen.push_back(q.bar(f % 4, t));
            seen.push_back(q.ended() ? 1 : 0);
            if (heard) {
                q.render_until(t, host_rate, out);
            } else {
                q.pass_until(t, host_rate);
            }
        }
        return seen;
    };
    for (const Output output : {Output::blaster, Output::speaker, Output::dac_stereo}) {
        const std::vector<int> heard = run(output, true);
        EXPECT_EQ(heard, run(output, false)) << static_cast<int>(output);
        EXPECT_GT(heard.size(), 70u * 12u);
    }
}

TEST_F(Playing, PassingByLeavesTheHostWhereTakingTheSamplesWould) {
    // Passed by for a while, then pulled: the samples pulled are those a host that pulled all
    // along got for the same stretch of time (through a bare converter, where no filter rings
    // from before), at rates that do and do not divide the host's, and over a stop and a start.
    for (const Output output : {Output::dac_mono, Output::dac_stereo}) {
        for (const int rate : {8'000, 11'025, 48'000}) {
            const auto run = [&](bool pass_first) {
                Player q;
                EXPECT_TRUE(q.load(modgen::build(modgen::beat_module()), false));
                q.start(5 * ms, output, rate, true);
                std::vector<float> out;
                for (int f = 1; f <= 300; ++f) {
                    const pc::nanoseconds t = f * pc::frame_ns;
                    if (f == 120) q.stop(t - 3 * ms);
                    if (f == 130) q.start(t + 2 * ms, output, rate, true);
                    if (pass_first && f <= 200) {
                        q.pass_until(t, host_rate);
                    } else {
                        std::vector<float> frame;
                        q.render_until(t, host_rate, frame);
                        if (f > 200) out.insert(out.end(), frame.begin(), frame.end());
                    }
                }
                return out;
            };
            const std::vector<float> pulled = run(false);
            EXPECT_TRUE(pulled == run(true)) << static_cast<int>(output) << " at " << rate;
            EXPECT_GT(rms(pulled), 0.01);
        }
    }
}

TEST_F(Playing, FourVolumesOfZeroAreDigitalSilence) {
    start(modgen::beat_module());
    for (int ch = 0; ch < music::channels; ++ch) p.set_channel_volume(ch, 0, 0);
    const std::vector<float> out = pull(p, 0, 3'000 * ms);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
}

TEST_F(Playing, ARampOfSixtyFourVolumeStepsFadesToSilence) {
    // As the closing fade sends them: 251, 247, … 3, then 0, one step a frame.
    start(modgen::tone_module());
    std::vector<float> before;
    p.render_until(500 * ms, host_rate, before);
    std::vector<double> loudness;
    pc::nanoseconds t = 500 * ms;
    int vol = 255;
    for (int step = 0; step < 64; ++step) {
        vol = std::max(0, vol - 4);
        for (int ch = 0; ch < music::channels; ++ch) p.set_channel_volume(ch, vol, t);
        std::vector<float> frame;
        t += pc::frame_ns;
        p.render_until(t, host_rate, frame);
        loudness.push_back(rms(frame));
    }
    EXPECT_GT(loudness.front(), 0.5 * rms(before));
    for (std::size_t i = 8; i < loudness.size(); i += 8) EXPECT_LT(loudness[i], loudness[i - 8]) << i;
    EXPECT_LT(loudness[60], 0.1 * loudness.front());
    EXPECT_EQ(loudness.back(), 0.0);
    const std::vector<float> after = pull(p, t, t + 500 * ms);
    EXPECT_EQ(rms(after), 0.0);
}

TEST_F(Playing, MasterVolumeActsFromTheMomentItIsSet) {
    start(modgen::tone_module());
    std::vector<float> out;
    p.render_until(500 * ms, host_rate, out);
    p.set_master_volume(32, 600 * ms);
    p.set_master_volume(0, 800 * ms);
    p.render_until(1'000 * ms, host_rate, out);
    const auto at = [](pc::nanoseconds t) {
        return static_cast<std::size_t>(2 * t / ms * host_rate / 1'000);
    };
    const double full = rms(out, at(100 * ms), at(600 * ms));
    const double half = rms(out, at(601 * ms), at(800 * ms));
    EXPECT_NEAR(half / full, 0.5, 0.05);
    EXPECT_EQ(rms(out, at(800 * ms) + 2, at(1'000 * ms)), 0.0);
}

TEST_F(Playing, RendersAtTheRateAskedFor) {
    // A sample of 64 bytes looping at period 428 plays 8287 / 64 ≈ 129.5 cycles a second; count
    // the rising crossings of one second, rendered at two rates.
    for (const int rate : {10'000, 32'248}) {
        Player q;
        ASSERT_TRUE(q.load(modgen::build(modgen::tone_module()), false));
        q.start(0, Output::dac_mono, rate, true);
        const std::vector<float> out = pull(q, 0, 1'000 * ms);
        int rises = 0;
        for (std::size_t i = 2; i < out.size(); i += 2) rises += out[i - 2] <= 0.0f && out[i] > 0.0f;
        EXPECT_NEAR(rises, 129, 2) << rate;
    }
}

TEST_F(Playing, BarsJumpOnTheKicksAndStayLowInQuietPlaces) {
    start(modgen::beat_module(), Output::silent);
    // One row lasts 6 ticks of 20 ms; kicks on every fourth row (480 ms), a soft note on channel
    // 1 between them. Read the bars once a frame, as the intro's light loop would.
    std::vector<int> kick_bar, soft_bar;
    for (int f = 1; f < 70 * 4; ++f) {
        const pc::nanoseconds t = f * pc::frame_ns;
        kick_bar.push_back(p.bar(0, t));
        soft_bar.push_back(p.bar(1, t));
    }
    const auto frame_of = [](int ms_at) { return static_cast<std::size_t>(ms_at * 70.086 / 1000.0); };
    for (int kick = 0; kick < 4; ++kick) {
        const std::size_t f = frame_of(480 * kick);
        // Above 62 for the four frames after the kick, so a light loop polling every fourth frame sees it.
        for (std::size_t k = f + 1; k < f + 4; ++k)
            EXPECT_GT(kick_bar[k], 62) << "kick " << kick << " frame " << k;
        // And down under 50 well before the next one.
        EXPECT_LT(kick_bar[f + 15], 50) << "kick " << kick;
    }
    EXPECT_LT(*std::max_element(soft_bar.begin(), soft_bar.end()), 50);
    EXPECT_GT(*std::max_element(soft_bar.begin(), soft_bar.end()), 0);
    p.stop(300 * pc::frame_ns);
    EXPECT_EQ(p.bar(0, 301 * pc::frame_ns), 0);
}

TEST_F(Playing, ASongThatDoesNotLoopEndsInSilence) {
    // One pattern lasts 7.68 s.
    for (const bool loop : {false, true}) {
        Player q;
        ASSERT_TRUE(q.load(modgen::build(modgen::tone_module()), false));
        q.start(0, Output::dac_mono, 10'000, loop);
        const std::vector<float> out = pull(q, 0, 9'000 * ms);
        const std::size_t end = static_cast<std::size_t>(2 * 7'700 * host_rate / 1'000);
        EXPECT_GT(rms(out, 0, end - 2 * host_rate), 0.05);
        if (loop) {
            EXPECT_GT(rms(out, end), 0.05);
        } else {
            EXPECT_EQ(rms(out, end), 0.0);
        }
    }
}

TEST_F(Playing, SkippingSlidesKeepsTheNotesAtTheirVolume) {
    // A tone that slides down to nothing in its first row, unless slides are skipped.
    modgen::Module m = modgen::tone_module();
    for (int row = 1; row < 64; ++row) m.patterns[0].push_back(modgen::Note{row, 0, 0, 0, 0xA, 0x0F});
    for (const bool skip : {false, true}) {
        Player q;
        ASSERT_TRUE(q.load(modgen::build(m), skip));
        q.start(0, Output::dac_mono, 10'000, true);
        const std::vector<float> out = pull(q, 0, 2'000 * ms);
        const double late = rms(out, out.size() / 2);
        if (skip) {
            EXPECT_GT(late, 0.05);
        } else {
            EXPECT_EQ(late, 0.0);
        }
    }
}

TEST(StripVolumeSlides, TurnsEachSlideIntoItsPlainEffect) {
    struct Case {
        int effect, param, plain_effect, plain_param;
    };
    const Case cases[] = {
        {0xA, 0x0F, 0x0, 0x00}, {0x5, 0x20, 0x3, 0x00}, {0x6, 0x02, 0x4, 0x00},
        {0xE, 0xA3, 0x0, 0x00}, {0xE, 0xB1, 0x0, 0x00}, {0xE, 0x91, 0xE, 0x91},
        {0xC, 0x20, 0xC, 0x20}, {0x3, 0x10, 0x3, 0x10}, {0xF, 0x06, 0xF, 0x06},
    };
    for (const Case& c : cases) {
        modgen::Module m = modgen::tone_module();
        m.protracker_marks = false;
        m.patterns[0].push_back(modgen::Note{5, 2, modgen::period_c2, 1, c.effect, c.param});
        std::vector<std::uint8_t> bytes = modgen::build(m);
        const auto layout = music::read_mod_layout(bytes);
        ASSERT_TRUE(layout);
        music::strip_volume_slides(bytes, *layout);
        const std::size_t at = 1084 + 5 * 16 + 2 * 4;
        EXPECT_EQ(bytes[at + 2] & 0x0F, c.plain_effect) << std::hex << c.effect << c.param;
        EXPECT_EQ(bytes[at + 3], c.plain_param) << std::hex << c.effect << c.param;
        EXPECT_EQ(bytes[at + 2] >> 4, 1) << "the sample number stays";
        EXPECT_EQ(bytes[at + 1], modgen::period_c2 & 0xFF) << "the note stays";
    }
}

}  // namespace
