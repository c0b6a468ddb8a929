// Loudness as a listener hears it: integrated loudness after ITU-R BS.1770 (K-weighting, 400 ms
// blocks overlapping by three quarters, the absolute gate at -70 and the relative one 10 below),
// as ffmpeg's ebur128 measures it; and the 16-bit stereo WAV files modrender writes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace loudness {

// Interleaved stereo at 48 kHz, -1 to 1.
using Stereo = std::vector<float>;

// A WAV file's samples from its 44-byte header on, or nothing when it is not 16-bit stereo.
inline Stereo from_wav(const std::vector<std::uint8_t>& bytes) {
    Stereo out;
    if (bytes.size() < 44 || bytes[22] != 2 || bytes[34] != 16) return out;
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2) {
        const auto v = static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8);
        out.push_back(static_cast<float>(v) / 32768.0f);
    }
    return out;
}

// The integrated loudness in LUFS of 48 kHz stereo.
inline double integrated(const Stereo& stereo) {
    // The K filter at 48 kHz: the head's shelf, then the low cut.
    struct Biquad {
        double b0, b1, b2, a1, a2;
        double s1 = 0, s2 = 0;
        double operator()(double x) {
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };
    const std::size_t frames = stereo.size() / 2;
    std::vector<double> power(frames, 0.0);  // both sides' K-weighted squares
    for (std::size_t side = 0; side < 2; ++side) {
        Biquad shelf{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                     0.73248077421585};
        Biquad cut{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
        for (std::size_t i = 0; i < frames; ++i) {
            const double y = cut(shelf(stereo[2 * i + side]));
            power[i] += y * y;
        }
    }
    constexpr std::size_t block = 19'200, hop = 4'800;
    std::vector<double> blocks;
    double sum = 0;
    for (std::size_t i = 0; i < block && i < frames; ++i) sum += power[i];
    for (std::size_t at = 0; at + block <= frames; at += hop) {
        if (at > 0) {
            for (std::size_t i = at - hop; i < at; ++i) sum -= power[i];
            for (std::size_t i = at + block - hop; i < at + block; ++i) sum += power[i];
        }
        blocks.push_back(std::max(sum, 0.0) / block);
    }
    const auto lufs = [](double p) { return p > 0 ? -0.691 + 10.0 * std::log10(p) : -999.0; };
    const auto gated_mean = [&](double gate) {
        double total = 0;
        std::size_t n = 0;
        for (const double p : blocks) {
            if (lufs(p) > gate) {
                total += p;
                ++n;
            }
        }
        return n > 0 ? total / static_cast<double>(n) : 0.0;
    };
    const double relative = lufs(gated_mean(-70.0)) - 10.0;
    return lufs(gated_mean(std::max(relative, -70.0)));
}

// The highest sample in [from, to) seconds, in dBFS.
inline double peak_db(const Stereo& stereo, double from, double to, int rate = 48'000) {
    const auto first = static_cast<std::size_t>(std::max(0.0, from) * rate) * 2;
    const auto last = std::min(stereo.size(), static_cast<std::size_t>(std::max(0.0, to) * rate) * 2);
    float m = 0;
    for (std::size_t i = first; i < last; ++i) m = std::max(m, std::fabs(stereo[i]));
    return m > 0 ? 20.0 * std::log10(m) : -999.0;
}

}  // namespace loudness
