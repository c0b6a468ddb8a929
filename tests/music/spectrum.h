// Measuring what an output sounds like: energy per band and the strength of one line, from a
// plain radix-2 FFT of a Hann-windowed stretch.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace spectrum {

// Power per bin (0 to n/2) of the first n samples (n a power of two), Hann-windowed.
inline std::vector<double> power(const std::vector<float>& samples, std::size_t n) {
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < n && i < samples.size(); ++i) {
        const double w =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
        a[i] = samples[i] * w;
    }
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0, 0.0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
    std::vector<double> p(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k) p[k] = std::norm(a[k]);
    return p;
}

struct Spectrum {
    std::vector<double> bins;
    double hz_per_bin = 1.0;

    // Energy from `low` up to `high` Hz.
    double band(double low, double high) const {
        double sum = 0;
        for (std::size_t k = 1; k < bins.size(); ++k) {
            const double f = static_cast<double>(k) * hz_per_bin;
            if (f >= low && f < high) sum += bins[k];
        }
        return sum;
    }
    double total() const { return band(0.0, 1e9); }
    // Share of the energy in a band, in dB.
    double share_db(double low, double high) const {
        return 10.0 * std::log10(band(low, high) / total() + 1e-30);
    }
    // How far a line at `hz` stands above the floor around it (±3 % away), in dB.
    double line_db(double hz) const {
        const auto at = static_cast<std::size_t>(std::lround(hz / hz_per_bin));
        double peak = 0;
        for (std::size_t k = at - 2; k <= at + 2; ++k) peak = std::max(peak, bins[k]);
        double floor = 0;
        int count = 0;
        for (const double side : {0.97, 1.03}) {
            const auto c = static_cast<std::size_t>(std::lround(hz * side / hz_per_bin));
            for (std::size_t k = c - 20; k <= c + 20; ++k) floor += bins[k];
            count += 41;
        }
        return 10.0 * std::log10(peak / (floor / count + 1e-30) + 1e-30);
    }
};

// The spectrum of one side (0 left, 1 right) of interleaved stereo at `rate`, from frame `from`.
inline Spectrum of(const std::vector<float>& stereo, int side, int rate, std::size_t from, std::size_t n) {
    std::vector<float> mono;
    for (std::size_t i = from; i < from + n && 2 * i + 1 < stereo.size(); ++i)
        mono.push_back(stereo[2 * i + static_cast<std::size_t>(side)]);
    return {power(mono, n), static_cast<double>(rate) / static_cast<double>(n)};
}

}  // namespace spectrum
