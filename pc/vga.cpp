#include "pc/vga.h"

#include "pc/memory.h"

namespace pc {

namespace {

constexpr std::array<std::uint8_t, 16> greys{0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                             0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};

// The hue wheel of the mode 13h ramps: which of five levels red, green and blue take, blue
// through magenta, red, yellow, green and cyan back to blue.
constexpr std::array<std::array<std::uint8_t, 3>, 24> hue_wheel{{
    {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
    {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
    {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
}};

// Three intensities, each in three saturations.
constexpr std::array<std::array<std::uint8_t, 5>, 9> ramp_levels{{
    {0x00, 0x10, 0x1F, 0x2F, 0x3F},
    {0x1F, 0x27, 0x2F, 0x37, 0x3F},
    {0x2D, 0x31, 0x36, 0x3A, 0x3F},
    {0x00, 0x07, 0x0E, 0x15, 0x1C},
    {0x0E, 0x11, 0x15, 0x18, 0x1C},
    {0x14, 0x16, 0x18, 0x1A, 0x1C},
    {0x00, 0x04, 0x08, 0x0C, 0x10},
    {0x08, 0x0A, 0x0C, 0x0E, 0x10},
    {0x0B, 0x0C, 0x0D, 0x0F, 0x10},
}};

}  // namespace

Rgb6 default_text_dac(int index) {
    // The EGA's 64 colours: bits 0-2 add two thirds of blue, green, red; bits 3-5 one third.
    const auto level = [index](int high_bit, int low_bit) {
        return static_cast<std::uint8_t>(((index >> high_bit) & 1) * 42 + ((index >> low_bit) & 1) * 21);
    };
    return {level(2, 5), level(1, 4), level(0, 3)};
}

Rgb6 default_graphics_dac(int index) {
    index &= 0xFF;
    if (index < 16) return default_text_dac(default_attribute_palette[static_cast<std::size_t>(index)]);
    if (index < 32) {
        const std::uint8_t g = greys[static_cast<std::size_t>(index - 16)];
        return {g, g, g};
    }
    if (index < 248) {
        const auto& levels = ramp_levels[static_cast<std::size_t>((index - 32) / 24)];
        const auto& hue = hue_wheel[static_cast<std::size_t>((index - 32) % 24)];
        return {levels[hue[0]], levels[hue[1]], levels[hue[2]]};
    }
    return {};
}

Vga::Vga() { load_default_dac(); }

void Vga::load_default_dac() {
    for (int i = 0; i < 256; ++i) {
        dac_[static_cast<std::size_t>(i)] =
            (mode_ == VideoMode::text && i < 64) ? default_text_dac(i) : default_graphics_dac(i);
    }
    for (std::size_t i = 0; i < 16; ++i) {
        attribute_[i] =
            mode_ == VideoMode::text ? default_attribute_palette[i] : static_cast<std::uint8_t>(i);
    }
    attribute_[0x10] = mode_ == VideoMode::text ? 0x0C : 0x41;
    attribute_[0x11] = 0x00;
    attribute_[0x12] = 0x0F;
    attribute_[0x13] = mode_ == VideoMode::text ? 0x08 : 0x00;
    attribute_[0x14] = 0x00;
}

void Vga::set_mode(std::uint8_t mode, Memory& memory) {
    const std::uint8_t number = mode & 0x7F;
    const bool keep_memory = (mode & 0x80) != 0;
    bios_mode_ = number;
    mode_ = number == 0x13 ? VideoMode::graphics : VideoMode::text;
    font_ = Font::vga_8x16;
    load_default_dac();
    read_index_ = 0;
    write_index_ = 0;
    component_ = 0;
    attribute_expect_data_ = false;
    cursor_start_ = 13;
    cursor_end_ = 14;
    cursor_cell_ = 0;
    if (!keep_memory) {
        if (mode_ == VideoMode::graphics) {
            memory.fill_block(graphics_segment, 0, 0x10000, 0);
        } else {
            for (std::uint32_t i = 0; i < text_memory_size; i += 2) {
                memory.pokeb(text_segment, static_cast<std::uint16_t>(i), 0x20);
                memory.pokeb(text_segment, static_cast<std::uint16_t>(i + 1), 0x07);
            }
        }
    }
}

void Vga::use_8x8_font(Memory& memory) {
    (void)memory;
    if (mode_ != VideoMode::text) return;
    font_ = Font::bios_8x8;
    // The BIOS sets the cursor for the 8-line cell.
    cursor_start_ = 6;
    cursor_end_ = 7;
}

void Vga::out(std::uint16_t port, std::uint8_t value) {
    switch (port) {
        case port_attribute:
            if (!attribute_expect_data_) {
                attribute_index_ = value & 0x1F;
            } else {
                const std::uint8_t index = attribute_index_ & 0x1F;
                if (index < 0x15) {
                    attribute_[index] = value;
                }
            }
            attribute_expect_data_ = !attribute_expect_data_;
            break;
        case port_dac_read_index:
            read_index_ = value;
            write_index_ = static_cast<std::uint8_t>(value + 1);
            component_ = 0;
            dac_reading_ = true;
            break;
        case port_dac_write_index:
            write_index_ = value;
            read_index_ = static_cast<std::uint8_t>(value - 1);
            component_ = 0;
            dac_reading_ = false;
            break;
        case port_dac_data:
            write_dac_data(value);
            break;
        default:
            break;
    }
}

std::uint8_t Vga::in(std::uint16_t port, bool in_retrace) {
    switch (port) {
        case port_input_status:
            attribute_expect_data_ = false;
            // Bit 0 (display disabled) accompanies the vertical retrace too.
            return in_retrace ? static_cast<std::uint8_t>(status_retrace | 0x01) : 0x00;
        case port_attribute:
            return attribute_index_;
        case port_attribute_read:
            return attribute_[attribute_index_ & 0x1F];
        case port_dac_state:
            return dac_reading_ ? 0x03 : 0x00;
        case port_dac_write_index:
            return write_index_;
        case port_dac_data: {
            const Rgb6& entry = dac_[read_index_];
            const std::uint8_t v = component_ == 0 ? entry.r : component_ == 1 ? entry.g : entry.b;
            if (++component_ == 3) {
                component_ = 0;
                ++read_index_;
                write_index_ = static_cast<std::uint8_t>(read_index_ + 1);
            }
            return v;
        }
        default:
            return 0xFF;
    }
}

}  // namespace pc
