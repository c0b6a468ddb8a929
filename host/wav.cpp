#include "host/wav.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host {

namespace {

void put16(std::ofstream& out, std::uint16_t v) {
    const std::array<char, 2> b{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    out.write(b.data(), 2);
}

void put32(std::ofstream& out, std::uint32_t v) {
    const std::array<char, 4> b{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                                static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
    out.write(b.data(), 4);
}

void header(std::ofstream& out, int rate, std::uint32_t data_bytes) {
    out.write("RIFF", 4);
    put32(out, 36 + data_bytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 2);
    put32(out, static_cast<std::uint32_t>(rate));
    put32(out, static_cast<std::uint32_t>(rate) * 4);
    put16(out, 4);
    put16(out, 16);
    out.write("data", 4);
    put32(out, data_bytes);
}

// A float of [-1, 1] as the 16-bit sample lrint(v * 32767) gives, ties to even. Adding
// 1.5 * 2^23 leaves no fraction bits in a float of this range, so the sum is the value rounded,
// and its low bits are that value plus a constant.
constexpr float sample_shift = 12'582'912.0f;
constexpr std::uint32_t sample_shift_bits = 0x4B40'0000;  // its bits: 2^23 with the bit below set

std::uint16_t to_sample(float v) {
    const float sum = v * 32767.0f + sample_shift;
    std::uint32_t bits = 0;
    std::memcpy(&bits, &sum, sizeof bits);
    return static_cast<std::uint16_t>(bits - sample_shift_bits);
}

}  // namespace

bool WavWriter::open(const std::string& path, int sample_rate) {
    rate_ = sample_rate;
    out_.open(path, std::ios::binary | std::ios::trunc);
    if (!out_) return false;
    header(out_, rate_, 0);
    return static_cast<bool>(out_);
}

void append_samples(std::span<const float> stereo, std::vector<char>& out) {
    const std::size_t first = out.size();
    out.resize(first + stereo.size() * 2);
    auto* at = reinterpret_cast<unsigned char*>(out.data() + first);
    const float* in = stereo.data();
    std::size_t i = 0;
#if defined(__SSE2__)
    // Eight samples at a time, with the same steps: a NaN to 0, the clamp (max and min take
    // their second operand on equal values, as std::clamp does), the shifted sum, and its low
    // 16 bits, which the saturating pack keeps exactly as they are inside this range.
    const __m128 minus_one = _mm_set1_ps(-1.0f);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 scale = _mm_set1_ps(32767.0f);
    const __m128 shift = _mm_set1_ps(sample_shift);
    const __m128i shift_bits = _mm_set1_epi32(static_cast<int>(sample_shift_bits));
    const auto four = [&](const float* p) {
        __m128 v = _mm_loadu_ps(p);
        v = _mm_and_ps(v, _mm_cmpeq_ps(v, v));
        v = _mm_min_ps(one, _mm_max_ps(minus_one, v));
        v = _mm_add_ps(_mm_mul_ps(v, scale), shift);
        return _mm_sub_epi32(_mm_castps_si128(v), shift_bits);
    };
    for (; i + 8 <= stereo.size(); i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 2 * i),
                         _mm_packs_epi32(four(in + i), four(in + i + 4)));
#endif
    for (; i < stereo.size(); ++i) {
        float v = in[i];
        v = v == v ? v : 0.0f;  // NaN (which lrint turns into a value that truncates to 0) is silence
        v = std::clamp(v, -1.0f, 1.0f);
        const std::uint16_t u = to_sample(v);
        at[2 * i] = static_cast<unsigned char>(u & 0xFF);
        at[2 * i + 1] = static_cast<unsigned char>(u >> 8);
    }
}

void WavWriter::write(std::span<const float> stereo) {
    if (!out_.is_open()) return;
    append_samples(stereo, bytes_);
    data_bytes_ += static_cast<std::uint32_t>(stereo.size() * 2);
    if (bytes_.size() >= batch_bytes) write_pending();
}

void WavWriter::write_pending() {
    out_.write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
    bytes_.clear();
}

bool WavWriter::close() {
    if (!out_.is_open()) return true;
    write_pending();
    out_.seekp(0);
    header(out_, rate_, data_bytes_);
    const bool good = static_cast<bool>(out_);
    out_.close();
    return good;
}

}  // namespace host
