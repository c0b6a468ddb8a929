#include "host/wav.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host {

namespace {

using Header = std::array<char, 44>;

void put16(Header& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>(v >> 8);
}

void put32(Header& out, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put_text(Header& out, std::size_t at, std::string_view text) {
    std::memcpy(out.data() + at, text.data(), text.size());
}

// A RIFF size cannot say more than 32 bits hold: past that a WAV cannot be completed.
constexpr std::uint64_t most_data_bytes = 0xFFFF'FFFFu - 36;
// What a streamed WAV says for lengths it cannot know.
constexpr std::uint32_t unknown_length = 0xFFFF'FFFFu;

Header header(int rate, std::uint32_t riff_bytes, std::uint32_t data_bytes) {
    Header out{};
    put_text(out, 0, "RIFF");
    put32(out, 4, riff_bytes);
    put_text(out, 8, "WAVEfmt ");
    put32(out, 16, 16);
    put16(out, 20, 1);  // PCM
    put16(out, 22, 2);
    put32(out, 24, static_cast<std::uint32_t>(rate));
    put32(out, 28, static_cast<std::uint32_t>(rate) * 4);
    put16(out, 32, 4);
    put16(out, 34, 16);
    put_text(out, 36, "data");
    put32(out, 40, data_bytes);
    return out;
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

bool WavWriter::open(const std::string& path, int sample_rate, std::string& error) {
    rate_ = sample_rate;
    path_ = path;
    data_bytes_ = 0;
    bytes_.clear();
    if (!out_.open(path, "the WAV file", true, error)) return false;
    const Header head =
        out_.in_place() ? header(rate_, unknown_length, unknown_length) : header(rate_, 36, 0);
    out_.write(head.data(), head.size());
    return true;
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
    if (!out_.is_open() || out_.failed()) return;
    append_samples(stereo, bytes_);
    data_bytes_ += stereo.size() * 2;
    if (bytes_.size() >= batch_bytes) write_pending();
}

void WavWriter::write_pending() {
    out_.write(bytes_.data(), bytes_.size());
    bytes_.clear();
}

bool WavWriter::close(std::string& error) {
    if (!out_.is_open()) return true;
    write_pending();
    if (!out_.in_place()) {
        if (data_bytes_ > most_data_bytes) {
            out_.discard();
            error = "cannot write the WAV file " + path_ + ": the sound is longer than a WAV file can hold";
            return false;
        }
        const auto data = static_cast<std::uint32_t>(data_bytes_);
        const Header head = header(rate_, 36 + data, data);
        out_.write_at(0, head.data(), head.size());
    }
    return out_.commit(error);
}

}  // namespace host
