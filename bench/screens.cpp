#include "bench/screens.h"

#include <algorithm>
#include <cstdint>

#include "bench/budget.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/vga.h"
#include "tests/support/vga_screens.h"

namespace kiv_bench {

void text_scene() {
    boot_quiet_machine();
    // No blinking cells, so that a still screen is still; the cursor where the mode puts it.
    kiv_test::text_screen(pc::machine(), 0);
}

void graphics_scene() {
    boot_quiet_machine();
    pc::Machine& m = pc::machine();
    m.vga.set_mode(0x13, m.memory);
    for (std::uint16_t i = 0; i < 64000; ++i) {
        m.memory.pokeb(pc::graphics_segment, i, static_cast<std::uint8_t>(i * 13 + i / 320));
    }
}

void fade_step(int step) {
    pc::Machine& m = pc::machine();
    for (int i = 0; i < 256; ++i) {
        const pc::Rgb6 c = m.vga.dac()[static_cast<std::size_t>(i)];
        // Down to black and back up, so that every step is a change.
        const auto next = [step](std::uint8_t v) {
            return static_cast<std::uint8_t>(step % 128 < 64 ? std::max(0, v - 1) : std::min(63, v + 1));
        };
        m.vga.set_dac(i, {next(c.r), next(c.g), next(c.b)});
    }
}

void type_one_cell(std::uint64_t frame) {
    pc::Machine& m = pc::machine();
    const auto cell = static_cast<std::uint16_t>(12 * 80 + frame % 40);
    m.memory.pokeb(pc::text_segment, static_cast<std::uint16_t>(cell * 2),
                   static_cast<std::uint8_t>('A' + frame % 26));
}

void scroll_rows(std::uint64_t frame) {
    pc::Machine& m = pc::machine();
    for (std::uint16_t row = 180; row < 188; ++row) {
        const auto at = static_cast<std::uint16_t>(row * 320);
        for (std::uint16_t x = 0; x < 319; ++x) {
            m.memory.pokeb(pc::graphics_segment, static_cast<std::uint16_t>(at + x),
                           m.memory.peekb(pc::graphics_segment, static_cast<std::uint16_t>(at + x + 1)));
        }
        m.memory.pokeb(pc::graphics_segment, static_cast<std::uint16_t>(at + 319),
                       static_cast<std::uint8_t>(frame + row));
    }
}

void burn(std::uint64_t frame) {
    pc::Machine& m = pc::machine();
    for (std::uint16_t i = 0; i < 64000; ++i) {
        const std::uint8_t v = m.memory.peekb(pc::graphics_segment, i);
        m.memory.pokeb(pc::graphics_segment, i, static_cast<std::uint8_t>(v + 1 + (frame & 1)));
    }
}

}  // namespace kiv_bench
