#include "host/wav.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path temp_path(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("kiv-wav-" + std::to_string(::getpid()) + "-" + name);
}

std::int16_t sample_at(const std::vector<std::uint8_t>& file, std::size_t i) {
    const std::size_t at = 44 + 2 * i;
    return static_cast<std::int16_t>(file[at] | file[at + 1] << 8);
}

TEST(WavWriter, SamplesAreClampedAndRoundedToEvenWithNanAsSilence) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float in;
        std::int16_t out;
    } cases[] = {
        {0.0f, 0},
        {-0.0f, 0},
        {1.0f, 32767},
        {-1.0f, -32767},
        {2.5f, 32767},
        {-7.0f, -32767},
        {inf, 32767},
        {-inf, -32767},
        {nan, 0},
        {-nan, 0},
        {0.5f / 32767.0f, 0},
        {1.5f / 32767.0f, 2},
        {-2.5f / 32767.0f, -2},
        {0.25f, 8192},
    };
    const auto path = temp_path("cases.wav");
    // Each case both among the first eight samples of a call and after them, where the writer
    // may convert differently.
    for (const std::size_t pad : {0u, 8u}) {
        std::vector<float> stereo(pad, 0.0f);
        for (const auto& c : cases) stereo.push_back(c.in);
        host::WavWriter wav;
        ASSERT_TRUE(wav.open(path.string(), 48000));
        wav.write(stereo);
        ASSERT_TRUE(wav.close());
        const std::vector<std::uint8_t> file = read_all(path);
        ASSERT_EQ(file.size(), 44 + 2 * stereo.size());
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(sample_at(file, pad + i), cases[i].out)
                << "sample " << pad + i << " from " << cases[i].in;
    }
    std::filesystem::remove(path);
}

TEST(WavWriter, AFileWrittenInFramesIsTheFileWrittenAtOnce) {
    // Several seconds of frames, so that the samples held back for larger writes are crossed
    // over many times and some are still held at the end.
    std::vector<float> stereo(2 * 48000 * 7 + 2 * 123);
    for (std::size_t i = 0; i < stereo.size(); ++i)
        stereo[i] = static_cast<float>(static_cast<int>(i * 7919 % 65536) - 32768) / 32768.0f;
    const auto whole = temp_path("whole.wav");
    const auto frames = temp_path("frames.wav");
    host::WavWriter one;
    ASSERT_TRUE(one.open(whole.string(), 48000));
    one.write(stereo);
    ASSERT_TRUE(one.close());
    host::WavWriter many;
    ASSERT_TRUE(many.open(frames.string(), 48000));
    const std::span<const float> all(stereo);
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t n = std::min<std::size_t>(all.size() - at, at % 3 == 0 ? 1372 : 1370);
        many.write(all.subspan(at, n));
        at += n;
    }
    ASSERT_TRUE(many.close());
    const std::vector<std::uint8_t> a = read_all(whole);
    EXPECT_EQ(a.size(), 44 + 2 * stereo.size());
    EXPECT_TRUE(a == read_all(frames));
    std::filesystem::remove(whole);
    std::filesystem::remove(frames);
}

}  // namespace
