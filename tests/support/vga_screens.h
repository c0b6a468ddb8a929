// Screens set straight into the VGA for the tests of what shows them: the border colour, and a
// text page with every glyph in every colour.
#pragma once

#include <cstdint>

#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/vga.h"

namespace kiv_test {

inline void set_border(pc::Machine& m, std::uint8_t colour) {
    m.vga.in(0x3DA, false);  // the attribute port back to its index
    m.vga.out(0x3C0, 0x31);  // border, with the palette left enabled
    m.vga.out(0x3C0, colour);
}

// Mode 3 with every glyph in every colour; the cursor at `cursor_cell` (2000 hides it below the
// page, so that nothing blinks).
inline void text_screen(pc::Machine& m, std::uint16_t cursor_cell) {
    m.vga.set_mode(0x03, m.memory);
    for (std::uint16_t cell = 0; cell < 2000; ++cell) {
        m.memory.pokeb(pc::text_segment, static_cast<std::uint16_t>(cell * 2),
                       static_cast<std::uint8_t>(cell));
        m.memory.pokeb(pc::text_segment, static_cast<std::uint16_t>(cell * 2 + 1),
                       static_cast<std::uint8_t>((cell * 7) & 0x7F));
    }
    m.vga.set_cursor_cell(cursor_cell);
}

}  // namespace kiv_test
