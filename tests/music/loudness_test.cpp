// The pack's songs as a listener hears them: rendered by modrender to WAV files and measured as
// ffmpeg's ebur128 measures them. Every output about as loud as the Sound Blaster, the speaker
// starting without a thump above its music, and each song long enough, with a real break.
#include "tests/music/loudness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scenario.h"

namespace {

struct Song {
    const char* module;
    int rate;  // the mixing rate it is played at
};

void PrintTo(const Song& s, std::ostream* os) { *os << s.module << " at " << s.rate; }

class SongLoudness : public testing::TestWithParam<Song> {};

TEST_P(SongLoudness, EveryOutputIsAsLoudAsTheSoundBlaster) {
    const Song song = GetParam();
    const std::filesystem::path dir =
        kiv_test::fresh_folder(std::string("loudness_") + song.module + "_" + std::to_string(song.rate));
    const kiv_test::CommandRun render = kiv_test::run_command(
        std::string(KIV_MODRENDER) + " " + (kiv_test::pack_dir() / song.module).string() + " " +
        dir.string() + " --rate " + std::to_string(song.rate));
    ASSERT_EQ(render.status, 0) << render.output;
    const auto heard = [&](const char* output) {
        return loudness::from_wav(
            kiv_test::read_bytes(dir / (std::string(song.module) + "." + output + ".wav")));
    };
    const loudness::Stereo blaster = heard("blaster");
    ASSERT_GT(blaster.size(), 48'000u * 2 * 60) << "a minute or more of the song";
    const double reference = loudness::integrated(blaster);
    EXPECT_GT(reference, -24.0) << "the song is mixed to be heard";
    EXPECT_LT(reference, -14.0);
    for (const char* output : {"speaker", "dac", "dac-stereo", "blaster-pro", "disney"}) {
        const loudness::Stereo sound = heard(output);
        ASSERT_FALSE(sound.empty()) << output;
        EXPECT_NEAR(loudness::integrated(sound), reference, 1.5) << output;
    }
    // The speaker eases onto its pulses: its start is no louder than the music that follows.
    const loudness::Stereo speaker = heard("speaker");
    const double seconds = static_cast<double>(speaker.size()) / 2 / 48'000;
    EXPECT_LE(loudness::peak_db(speaker, 0, 0.03), loudness::peak_db(speaker, 0.1, seconds - 0.7));
}

// A song a listener sits through: two to three minutes, and a break where the drums drop out and
// the whole band comes down at least 6 LU, somewhere after the opening.
class SongShape : public testing::TestWithParam<Song> {};

TEST_P(SongShape, RunsTwoToThreeMinutesWithABreakWellDown) {
    const Song song = GetParam();
    const std::filesystem::path dir =
        kiv_test::fresh_folder(std::string("break_") + song.module + "_" + std::to_string(song.rate));
    const kiv_test::CommandRun render = kiv_test::run_command(
        std::string(KIV_MODRENDER) + " " + (kiv_test::pack_dir() / song.module).string() + " " +
        dir.string() + " --rate " + std::to_string(song.rate));
    ASSERT_EQ(render.status, 0) << render.output;
    const loudness::Stereo heard =
        loudness::from_wav(kiv_test::read_bytes(dir / (std::string(song.module) + ".blaster.wav")));
    constexpr std::size_t second = 2 * 48'000;
    const double seconds = static_cast<double>(heard.size()) / second - 0.5;  // modrender's tail
    EXPECT_GE(seconds, 120.0);
    EXPECT_LE(seconds, 180.0);
    const double whole = loudness::integrated(heard);
    // The quietest four seconds after the opening, in steps of one.
    double quietest = 0;
    for (std::size_t at = 20 * second; at + 4 * second <= heard.size() - second; at += second) {
        const loudness::Stereo stretch(heard.begin() + static_cast<std::ptrdiff_t>(at),
                                       heard.begin() + static_cast<std::ptrdiff_t>(at + 4 * second));
        quietest = std::min(quietest, loudness::integrated(stretch));
    }
    EXPECT_LE(quietest, whole - 6.0) << "the whole song at " << whole << " LUFS";
}

INSTANTIATE_TEST_SUITE_P(
    Pack, SongLoudness,
    testing::Values(Song{"KiV-APP.MOD", 10'000}, Song{"vur.mod", 10'000},
                    // The intro at its usual rate, and at the dialog's lowest and highest.
                    Song{"TORKIV.000", 32'248}, Song{"TORKIV.000", 4'000}, Song{"TORKIV.000", 62'799}));

INSTANTIATE_TEST_SUITE_P(Pack, SongShape,
                         testing::Values(Song{"KiV-APP.MOD", 10'000}, Song{"vur.mod", 10'000},
                                         Song{"TORKIV.000", 32'248}));

}  // namespace
