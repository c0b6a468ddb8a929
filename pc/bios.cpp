#include "pc/bios.h"

#include <string>

#include "pc/machine.h"

namespace pc::bios {

namespace {

constexpr std::uint16_t bda = bios_data_segment;

Machine& m() { return machine(); }

int rows() { return m().memory.peekb(bda, bda_rows_less_1) + 1; }

void report_mode() {
    const Vga& vga = m().vga;
    m().event(TraceEvent("mode")
                  .with("mode", vga.bios_mode())
                  .with("rows", vga.mode() == VideoMode::graphics ? 25 : vga.text_rows()));
}

void store_cursor(std::uint8_t page, std::uint8_t column, std::uint8_t row) {
    m().memory.pokeb(bda, static_cast<std::uint16_t>(bda_cursor_positions + (page & 7) * 2), column);
    m().memory.pokeb(bda, static_cast<std::uint16_t>(bda_cursor_positions + (page & 7) * 2 + 1), row);
    if ((page & 7) == m().memory.peekb(bda, bda_active_page)) {
        m().vga.set_cursor_cell(static_cast<std::uint16_t>(row * 80 + column));
    }
}

// The text cell at (column, row) of page 0.
std::uint16_t cell_offset(int column, int row) { return static_cast<std::uint16_t>((row * 80 + column) * 2); }

void draw_graphics_glyph(std::uint8_t character, int column, int row, std::uint8_t colour) {
    const std::uint32_t font = linear(rom_font_8x8_full.segment, rom_font_8x8_full.offset);
    for (int y = 0; y < 8; ++y) {
        const std::uint8_t bits =
            m().memory.linear_byte(font + character * 8u + static_cast<std::uint32_t>(y));
        for (int x = 0; x < 8; ++x) {
            const auto offset = static_cast<std::uint16_t>((row * 8 + y) * 320 + column * 8 + x);
            m().memory.pokeb(graphics_segment, offset, (bits & (0x80 >> x)) != 0 ? colour : 0);
        }
    }
}

void scroll_window(int lines, std::uint8_t attribute, int top, int left, int bottom, int right) {
    if (m().vga.mode() == VideoMode::graphics) {
        // Mode 13h: whole character rows of pixels, filled with colour 0.
        const int height = bottom - top + 1;
        for (int y = top * 8; y <= bottom * 8 + 7; ++y) {
            const int from = y + lines * 8;
            for (int x = left * 8; x <= right * 8 + 7; ++x) {
                const std::uint8_t v =
                    (lines == 0 || lines >= height || from > bottom * 8 + 7)
                        ? 0
                        : m().memory.peekb(graphics_segment, static_cast<std::uint16_t>(from * 320 + x));
                m().memory.pokeb(graphics_segment, static_cast<std::uint16_t>(y * 320 + x), v);
            }
        }
        return;
    }
    const int height = bottom - top + 1;
    for (int row = top; row <= bottom; ++row) {
        const int from = row + lines;
        for (int column = left; column <= right; ++column) {
            std::uint8_t ch = ' ';
            std::uint8_t at = attribute;
            if (lines != 0 && lines < height && from <= bottom) {
                ch = m().memory.peekb(text_segment, cell_offset(column, from));
                at =
                    m().memory.peekb(text_segment, static_cast<std::uint16_t>(cell_offset(column, from) + 1));
            }
            m().memory.pokeb(text_segment, cell_offset(column, row), ch);
            m().memory.pokeb(text_segment, static_cast<std::uint16_t>(cell_offset(column, row) + 1), at);
        }
    }
}

}  // namespace

void set_video_mode(std::uint8_t mode) {
    m().charge_service();
    Memory& memory = m().memory;
    m().vga.set_mode(mode, memory);
    const bool graphics = m().vga.mode() == VideoMode::graphics;
    memory.pokeb(bda, bda_video_mode, m().vga.bios_mode());
    memory.pokew(bda, bda_columns, graphics ? 40 : 80);
    memory.pokew(bda, bda_page_size, graphics ? 0x2000 : 0x1000);
    for (std::uint16_t i = 0; i < 16; ++i)
        memory.pokeb(bda, static_cast<std::uint16_t>(bda_cursor_positions + i), 0);
    memory.pokeb(bda, bda_active_page, 0);
    memory.pokew(bda, bda_crtc_port, 0x3D4);
    memory.pokeb(bda, bda_rows_less_1, 24);
    memory.pokew(bda, bda_char_height, graphics ? 8 : 16);
    memory.pokeb(bda, bda_cursor_shape, 7);
    memory.pokeb(bda, static_cast<std::uint16_t>(bda_cursor_shape + 1), 6);
    m().vga.set_cursor_cell(0);
    m().video_changed();
    report_mode();
}

void set_cursor_shape(std::uint8_t start, std::uint8_t end) {
    m().charge_service();
    Memory& memory = m().memory;
    memory.pokeb(bda, bda_cursor_shape, end);
    memory.pokeb(bda, static_cast<std::uint16_t>(bda_cursor_shape + 1), start);
    // Cursor emulation, as the VGA BIOS does it: a shape given for the CGA's 8-line cell is set
    // by what it looks like, not scaled. An underline of up to three lines keeps its thickness at
    // the bottom, one line up in cells over 12 lines, where the VGA's own underline lies (06-07
    // gives 0D-0E, as the mode set does); a taller cursor becomes a block down to the cell's
    // bottom, from its middle when it started below line 2; one within the top four lines, or
    // hidden by start > end, stays as given.
    const int height = memory.peekw(bda, bda_char_height);
    int s = start;
    int e = end;
    if ((memory.peekb(bda, bda_video_control) & 0x01) == 0 && height > 8 && e < 8 && s <= e && e > 3) {
        const int bottom = height - 1;
        if (e - s > 2) {
            if (s > 2) s = height / 2;
            e = bottom;
        } else {
            const int lift = height > 12 ? 1 : 0;
            s = bottom - (e - s) - lift;
            e = bottom - lift;
        }
    }
    m().vga.set_cursor_shape(static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(e));
}

void set_cursor_position(std::uint8_t page, std::uint8_t column, std::uint8_t row) {
    m().charge_service();
    store_cursor(page, column, row);
}

void get_cursor_position(std::uint8_t page, std::uint8_t& column, std::uint8_t& row, std::uint8_t& start,
                         std::uint8_t& end) {
    m().charge_service();
    const Memory& memory = m().memory;
    column = memory.peekb(bda, static_cast<std::uint16_t>(bda_cursor_positions + (page & 7) * 2));
    row = memory.peekb(bda, static_cast<std::uint16_t>(bda_cursor_positions + (page & 7) * 2 + 1));
    end = memory.peekb(bda, bda_cursor_shape);
    start = memory.peekb(bda, static_cast<std::uint16_t>(bda_cursor_shape + 1));
}

void scroll_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
               std::uint8_t bottom, std::uint8_t right) {
    m().charge_service();
    const int last_row = rows() - 1;
    const int last_column = m().vga.mode() == VideoMode::graphics ? 39 : 79;
    const int b = bottom > last_row ? last_row : bottom;
    const int r = right > last_column ? last_column : right;
    if (top > b || left > r) return;
    scroll_window(lines, attribute, top, left, b, r);
}

void write_char_attr(std::uint8_t character, std::uint8_t attribute, std::uint16_t count) {
    m().charge_service();
    Memory& memory = m().memory;
    const int column = memory.peekb(bda, bda_cursor_positions);
    const int row = memory.peekb(bda, bda_cursor_positions + 1);
    if (m().vga.mode() == VideoMode::graphics) {
        for (int i = 0; i < count && column + i < 40; ++i)
            draw_graphics_glyph(character, column + i, row, attribute);
        return;
    }
    int offset = (row * 80 + column) * 2;
    for (int i = 0; i < count && offset < 4000; ++i, offset += 2) {
        memory.pokeb(text_segment, static_cast<std::uint16_t>(offset), character);
        memory.pokeb(text_segment, static_cast<std::uint16_t>(offset + 1), attribute);
    }
}

void teletype(std::uint8_t character, std::uint8_t colour) {
    m().charge_service();
    Memory& memory = m().memory;
    const bool graphics = m().vga.mode() == VideoMode::graphics;
    const int columns = graphics ? 40 : 80;
    const int last_row = rows() - 1;
    int column = memory.peekb(bda, bda_cursor_positions);
    int row = memory.peekb(bda, bda_cursor_positions + 1);
    switch (character) {
        case 0x07:
            if (m().monitor() != nullptr) m().monitor()->beep();
            return;
        case 0x08:
            if (column > 0) --column;
            break;
        case 0x0A:
            ++row;
            break;
        case 0x0D:
            column = 0;
            break;
        default:
            if (graphics) {
                draw_graphics_glyph(character, column, row, colour);
            } else {
                memory.pokeb(text_segment, cell_offset(column, row), character);
            }
            if (++column >= columns) {
                column = 0;
                ++row;
            }
    }
    if (row > last_row) {
        // The new bottom line takes the attribute of the cell the cursor stands on.
        const std::uint8_t attribute =
            graphics
                ? 0
                : memory.peekb(text_segment, static_cast<std::uint16_t>(cell_offset(column, last_row) + 1));
        scroll_window(1, attribute, 0, 0, last_row, columns - 1);
        row = last_row;
    }
    store_cursor(0, static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row));
}

std::uint8_t current_video_mode() {
    m().charge_service();
    return m().vga.bios_mode();
}

void set_dac_block(std::uint8_t first, std::span<const std::uint8_t> rgb) {
    m().charge_service();
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        m().vga.set_dac(static_cast<int>(first + i / 3) & 0xFF, {rgb[i], rgb[i + 1], rgb[i + 2]});
    }
}

void get_dac_block(std::uint8_t first, std::span<std::uint8_t> rgb) {
    m().charge_service();
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        const Rgb6 c = m().vga.dac()[static_cast<std::size_t>((first + i / 3) & 0xFF)];
        rgb[i] = c.r;
        rgb[i + 1] = c.g;
        rgb[i + 2] = c.b;
    }
}

void load_8x8_font() {
    m().charge_service();
    if (m().vga.mode() != VideoMode::text) return;
    Memory& memory = m().memory;
    m().vga.use_8x8_font(memory);
    memory.pokeb(bda, bda_rows_less_1, 49);
    memory.pokew(bda, bda_char_height, 8);
    memory.pokew(bda, bda_page_size, 0x1F40);
    memory.pokeb(bda, bda_cursor_shape, 7);
    memory.pokeb(bda, static_cast<std::uint16_t>(bda_cursor_shape + 1), 6);
    report_mode();
}

far_ptr font_information(std::uint8_t which, std::uint16_t& bytes_per_char, std::uint8_t& rows_less_1) {
    m().charge_service();
    bytes_per_char = m().memory.peekw(bda, bda_char_height);
    rows_less_1 = m().memory.peekb(bda, bda_rows_less_1);
    switch (which) {
        case 0:
            return {m().memory.peekw(0, 0x1F * 4 + 2), m().memory.peekw(0, 0x1F * 4)};
        case 3:
            return rom_font_8x8;
        case 4:
            return rom_font_8x8_upper;
        case 6:
            return rom_font_8x16;
        default:
            return rom_font_8x16;  // no 8 x 14 or 9-dot tables on this adapter's list
    }
}

Keystroke read_key() {
    m().charge_service();
    Keyboard& keyboard = m().keyboard();
    Keystroke key;
    while (!keyboard.pop(key)) {
        if (m().monitor() != nullptr) m().monitor()->key_wanted(true);
        if (keyboard.empty()) m().clock.advance_to_next_frame();
    }
    return key;
}

bool test_key(Keystroke& key) {
    m().charge_service();
    Keyboard& keyboard = m().keyboard();
    if (keyboard.peek(key)) return true;
    if (m().monitor() != nullptr) m().monitor()->key_wanted(false);
    return keyboard.peek(key);
}

std::uint8_t shift_flags() {
    m().charge_service();
    return m().keyboard().shift_flags();
}

bool mouse_reset(std::uint16_t& buttons) {
    m().charge_service();
    buttons = 0;
    return false;
}

}  // namespace pc::bios
