// A tiny writer of four-channel ProTracker "M.K." modules, so the tests make their own music.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace modgen {

// Periods of octave 2 (C-2 … B-2); octave 1 doubles them, octave 3 halves them.
inline constexpr int period_c2 = 428;
inline constexpr int period_a2 = 254;

struct Note {
    int row = 0;
    int channel = 0;  // 0 to 3
    int period = 0;   // 0 = no note
    int sample = 0;   // 1 to 31, 0 = none
    int effect = 0;
    int param = 0;
};

struct Sample {
    std::vector<std::int8_t> data;  // even length
    int volume = 64;
    int loop_start = 0;   // bytes
    int loop_length = 0;  // bytes, 0 = no loop
};

struct Module {
    std::string title = "test";
    std::vector<Sample> samples;              // up to 31
    std::vector<std::vector<Note>> patterns;  // each up to 64 rows
    std::vector<int> order{0};
    int restart = 0;
    std::string tag = "M.K.";
    // F06 and F7D on row 0 of the first order, so the file reads as ProTracker.
    bool protracker_marks = true;
};

inline void put16be(std::vector<std::uint8_t>& out, std::size_t at, int value) {
    out[at] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

inline std::vector<std::uint8_t> build(const Module& m) {
    std::vector<std::uint8_t> out(1084, 0);
    for (std::size_t i = 0; i < m.title.size() && i < 20; ++i) out[i] = static_cast<std::uint8_t>(m.title[i]);
    for (std::size_t s = 0; s < m.samples.size() && s < 31; ++s) {
        const Sample& smp = m.samples[s];
        const std::size_t at = 20 + s * 30;
        out[at] = static_cast<std::uint8_t>('a' + s);
        put16be(out, at + 22, static_cast<int>(smp.data.size() / 2));
        out[at + 24] = 0;
        out[at + 25] = static_cast<std::uint8_t>(smp.volume);
        put16be(out, at + 26, smp.loop_start / 2);
        put16be(out, at + 28, smp.loop_length > 0 ? smp.loop_length / 2 : 1);
    }
    out[950] = static_cast<std::uint8_t>(m.order.size());
    out[951] = static_cast<std::uint8_t>(m.restart);
    int patterns = 0;
    for (std::size_t i = 0; i < m.order.size(); ++i) {
        out[952 + i] = static_cast<std::uint8_t>(m.order[i]);
        patterns = std::max(patterns, m.order[i] + 1);
    }
    for (std::size_t i = 0; i < 4 && i < m.tag.size(); ++i)
        out[1080 + i] = static_cast<std::uint8_t>(m.tag[i]);
    out.resize(1084 + static_cast<std::size_t>(patterns) * 1024, 0);
    auto cell = [&](int pattern, int row, int channel) {
        return 1084 + static_cast<std::size_t>(pattern) * 1024 + static_cast<std::size_t>(row) * 16 +
               static_cast<std::size_t>(channel) * 4;
    };
    for (int p = 0; p < patterns && p < static_cast<int>(m.patterns.size()); ++p) {
        for (const Note& n : m.patterns[static_cast<std::size_t>(p)]) {
            const std::size_t at = cell(p, n.row, n.channel);
            out[at] = static_cast<std::uint8_t>((n.sample & 0xF0) | ((n.period >> 8) & 0x0F));
            out[at + 1] = static_cast<std::uint8_t>(n.period & 0xFF);
            out[at + 2] = static_cast<std::uint8_t>(((n.sample & 0x0F) << 4) | (n.effect & 0x0F));
            out[at + 3] = static_cast<std::uint8_t>(n.param);
        }
    }
    if (m.protracker_marks) {
        // Channels 2 and 3 of the first row keep their notes; only empty effect slots are used.
        const int first = m.order.empty() ? 0 : m.order[0];
        const int marks[2][2] = {{0xF, 0x06}, {0xF, 0x7D}};
        int placed = 0;
        for (int ch = 3; ch >= 0 && placed < 2; --ch) {
            const std::size_t at = cell(first, 0, ch);
            if ((out[at + 2] & 0x0F) == 0 && out[at + 3] == 0) {
                out[at + 2] = static_cast<std::uint8_t>((out[at + 2] & 0xF0) | marks[placed][0]);
                out[at + 3] = static_cast<std::uint8_t>(marks[placed][1]);
                ++placed;
            }
        }
    }
    for (std::size_t s = 0; s < m.samples.size() && s < 31; ++s) {
        for (std::int8_t v : m.samples[s].data) out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

// A looping square wave, a steady tone for volume measurements.
inline Sample square(int length = 64, int amplitude = 100, int volume = 64) {
    Sample s;
    s.volume = volume;
    for (int i = 0; i < length; ++i)
        s.data.push_back(static_cast<std::int8_t>(i < length / 2 ? amplitude : -amplitude));
    s.loop_start = 0;
    s.loop_length = length;
    return s;
}

// A one-shot drum: a falling sine with a fast decay, the first two bytes 0 as ProTracker keeps them.
inline Sample kick(int length = 2400, int volume = 64) {
    Sample s;
    s.volume = volume;
    s.data.push_back(0);
    s.data.push_back(0);
    double phase = 0;
    for (int i = 2; i < length; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(length);
        phase += 0.25 * (1.0 - 0.8 * t);
        s.data.push_back(static_cast<std::int8_t>(std::lround(127.0 * std::exp(-4.0 * t) * std::sin(phase))));
    }
    return s;
}

// A steady tone on channel 0 for the whole pattern, looping for ever.
inline Module tone_module(int volume = 64) {
    Module m;
    m.samples.push_back(square(64, 100, volume));
    m.patterns.push_back({Note{0, 0, period_c2, 1, 0, 0}});
    return m;
}

// Kicks on every fourth row at full volume on channel 0, and soft notes between them on channel 1.
inline Module beat_module() {
    Module m;
    m.samples.push_back(kick());
    m.samples.push_back(square(32, 100, 20));
    std::vector<Note> rows;
    for (int r = 0; r < 64; r += 4) {
        rows.push_back(Note{r, 0, period_c2, 1, 0, 0});
        rows.push_back(Note{r + 2, 1, period_a2, 2, 0, 0});
    }
    m.patterns.push_back(rows);
    return m;
}

}  // namespace modgen
