#include "host/wav.h"

#include <algorithm>
#include <array>
#include <cmath>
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
    std::vector<char> bytes;
    bytes.reserve(stereo.size() * 2);
    for (const float s : stereo) {
        const float clamped = std::clamp(s, -1.0f, 1.0f);
        const auto v = static_cast<std::int16_t>(std::lrint(clamped * 32767.0f));
        const auto u = static_cast<std::uint16_t>(v);
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    data_bytes_ += static_cast<std::uint32_t>(bytes.size());
}

bool WavWriter::close() {
    if (!out_.is_open()) return true;
    out_.seekp(0);
    header(out_, rate_, data_bytes_);
    const bool good = static_cast<bool>(out_);
    out_.close();
    return good;
}

}  // namespace host
