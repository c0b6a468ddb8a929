#include "host/wav.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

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
std::uint16_t to_sample(float v) {
    constexpr float shift = 12'582'912.0f;
    constexpr std::uint32_t shift_bits = std::bit_cast<std::uint32_t>(shift);
    return static_cast<std::uint16_t>(std::bit_cast<std::uint32_t>(v * 32767.0f + shift) - shift_bits);
}

}  // namespace

bool WavWriter::open(const std::string& path, int sample_rate) {
    rate_ = sample_rate;
    out_.open(path, std::ios::binary | std::ios::trunc);
    if (!out_) return false;
    header(out_, rate_, 0);
    return static_cast<bool>(out_);
}

void WavWriter::write(std::span<const float> stereo) {
    if (!out_.is_open()) return;
    const std::size_t first = bytes_.size();
    bytes_.resize(first + stereo.size() * 2);
    auto* at = reinterpret_cast<unsigned char*>(bytes_.data() + first);
    // Selects rather than branches, so that the compiler takes several samples at a time (GCC
    // does with this file built without trapping maths): the values are std::clamp's and lrint's.
    for (std::size_t i = 0; i < stereo.size(); ++i) {
        float v = stereo[i];
        v = v == v ? v : 0.0f;  // NaN (which lrint turns into a value that truncates to 0) is silence
        v = v < -1.0f ? -1.0f : v;
        v = 1.0f < v ? 1.0f : v;
        const std::uint16_t u = to_sample(v);
        at[2 * i] = static_cast<unsigned char>(u & 0xFF);
        at[2 * i + 1] = static_cast<unsigned char>(u >> 8);
    }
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
