#include "tools/songc/layout.h"

#include <cstddef>
#include <string>

namespace songc {

std::vector<std::uint8_t> layout(const song& s, const arrangement& a, const std::vector<sample>& samples) {
    std::vector<std::uint8_t> m;
    auto put_text = [&m](const std::string& text, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i)
            m.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    };
    auto put_word = [&m](std::size_t w) {
        m.push_back(static_cast<std::uint8_t>((w >> 8) & 0xFF));
        m.push_back(static_cast<std::uint8_t>(w & 0xFF));
    };
    put_text(s.title, 20);
    for (std::size_t i = 0; i < max_samples; ++i) {
        if (i < s.instruments.size()) {
            const instrument& ins = s.instruments[i];
            put_text(ins.sample_name, 22);
            put_word(samples[i].data.size() / 2);
            m.push_back(0);  // finetune
            m.push_back(static_cast<std::uint8_t>(ins.volume));
            if (samples[i].loop_length > 0) {
                put_word(samples[i].loop_start / 2);
                put_word(samples[i].loop_length / 2);
            } else {
                put_word(0);
                put_word(1);
            }
        } else {
            put_text("", 22);
            put_word(0);
            m.push_back(0);
            m.push_back(0);
            put_word(0);
            put_word(1);
        }
    }
    m.push_back(static_cast<std::uint8_t>(a.order.size()));
    m.push_back(static_cast<std::uint8_t>(s.loop_position));
    for (std::size_t i = 0; i < max_order; ++i)
        m.push_back(i < a.order.size() ? static_cast<std::uint8_t>(a.order[i]) : 0);
    put_text("M.K.", 4);
    for (const pattern_cells& pattern : a.patterns) {
        for (const auto& row : pattern) {
            for (const cell& c : row) {
                m.push_back(static_cast<std::uint8_t>((c.sample & 0xF0) | (c.period >> 8)));
                m.push_back(static_cast<std::uint8_t>(c.period & 0xFF));
                m.push_back(
                    static_cast<std::uint8_t>(((c.sample & 0x0F) << 4) | (c.has_effect ? c.effect : 0)));
                m.push_back(static_cast<std::uint8_t>(c.has_effect ? c.param : 0));
            }
        }
    }
    for (const sample& smp : samples)
        for (std::int8_t v : smp.data) m.push_back(static_cast<std::uint8_t>(v));
    return m;
}

}  // namespace songc
