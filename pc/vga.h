// The VGA adapter: the video modes the pack uses, the DAC with its index and auto-increment
// rules, the attribute controller with its flip-flop, the CRTC cursor, the retrace status.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

class Clock;

struct Rgb6 {
    std::uint8_t r = 0, g = 0, b = 0;
    friend constexpr bool operator==(Rgb6, Rgb6) = default;
};

enum class VideoMode : std::uint8_t {
    text = 0x03,      // 80 columns; 25 rows with the 8 x 16 font, 50 with the 8 x 8
    graphics = 0x13,  // 320 x 200, 256 colours
};

enum class Font : std::uint8_t { vga_8x16, bios_8x8 };

inline constexpr std::uint16_t port_attribute = 0x3C0;
inline constexpr std::uint16_t port_attribute_read = 0x3C1;
inline constexpr std::uint16_t port_dac_state = 0x3C7;  // read: 3 in read state, 0 in write state
inline constexpr std::uint16_t port_dac_read_index = 0x3C7;
inline constexpr std::uint16_t port_dac_write_index = 0x3C8;
inline constexpr std::uint16_t port_dac_data = 0x3C9;
inline constexpr std::uint16_t port_input_status = 0x3DA;
inline constexpr std::uint8_t status_retrace = 0x08;

class Vga {
public:
    Vga();

    // What int 10h function 00h does on a VGA: default DAC and attribute palette, cleared
    // memory, the 8 x 16 font, the cursor at the top left with the default shape.
    void set_mode(std::uint8_t mode, class Memory& memory);
    void use_8x8_font(class Memory& memory);

    VideoMode mode() const { return mode_; }
    std::uint8_t bios_mode() const { return bios_mode_; }
    int text_rows() const { return font_ == Font::bios_8x8 ? 50 : 25; }
    int cell_height() const { return font_ == Font::bios_8x8 ? 8 : 16; }
    Font font() const { return font_; }

    // Port side.
    void out(std::uint16_t port, std::uint8_t value);
    // A write to the DAC's data port (3C9h), the one a fade makes hundreds of times a frame:
    // the next component of the entry being written.
    void write_dac_data(std::uint8_t value) {
        Rgb6& entry = dac_[write_index_];
        const auto v = static_cast<std::uint8_t>(value & 0x3F);
        (component_ == 0 ? entry.r : component_ == 1 ? entry.g : entry.b) = v;
        if (++component_ == 3) {
            component_ = 0;
            ++write_index_;
            read_index_ = static_cast<std::uint8_t>(write_index_ - 1);
        }
    }
    std::uint8_t in(std::uint16_t port, bool in_retrace);

    // Registers, as the BIOS and the renderers see them.
    const std::array<Rgb6, 256>& dac() const { return dac_; }
    void set_dac(int index, Rgb6 colour) { dac_[static_cast<std::size_t>(index & 0xFF)] = mask(colour); }
    std::uint8_t attribute_register(int index) const {
        return attribute_[static_cast<std::size_t>(index & 0x1F)];
    }
    std::uint8_t border() const { return attribute_[0x11]; }
    // Palette register for a text colour 0-15: the DAC entry that colour shows.
    std::uint8_t text_colour_dac(int colour) const {
        return attribute_[static_cast<std::size_t>(colour & 0x0F)];
    }
    bool blink_enabled() const { return (attribute_[0x10] & 0x08) != 0; }

    std::uint8_t cursor_start() const { return cursor_start_; }
    std::uint8_t cursor_end() const { return cursor_end_; }
    void set_cursor_shape(std::uint8_t start, std::uint8_t end) {
        cursor_start_ = start;
        cursor_end_ = end;
    }
    // Cursor location as a cell index in page 0 (the CRTC's 0Eh/0Fh).
    std::uint16_t cursor_cell() const { return cursor_cell_; }
    void set_cursor_cell(std::uint16_t cell) { cursor_cell_ = cell; }

    // DAC internals, for tests of the index rules.
    std::uint8_t dac_read_index() const { return read_index_; }
    std::uint8_t dac_write_index() const { return write_index_; }

private:
    static Rgb6 mask(Rgb6 c) {
        return {static_cast<std::uint8_t>(c.r & 0x3F), static_cast<std::uint8_t>(c.g & 0x3F),
                static_cast<std::uint8_t>(c.b & 0x3F)};
    }
    void load_default_dac();

    VideoMode mode_ = VideoMode::text;
    std::uint8_t bios_mode_ = 0x03;
    Font font_ = Font::vga_8x16;
    std::array<Rgb6, 256> dac_{};
    std::array<std::uint8_t, 0x20> attribute_{};
    std::uint8_t read_index_ = 0;
    std::uint8_t write_index_ = 0;
    std::uint8_t component_ = 0;  // 0 red, 1 green, 2 blue of the current entry
    bool dac_reading_ = false;
    std::uint8_t attribute_index_ = 0;
    bool attribute_expect_data_ = false;
    std::uint8_t cursor_start_ = 13;
    std::uint8_t cursor_end_ = 14;
    std::uint16_t cursor_cell_ = 0;
};

// The default colour tables, for tests and the BIOS.
Rgb6 default_text_dac(int index);      // the 64 EGA colours in 0-63, as mode 03h loads them
Rgb6 default_graphics_dac(int index);  // mode 13h: CGA colours, greys, hue ramps, black
inline constexpr std::array<std::uint8_t, 16> default_attribute_palette{
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

}  // namespace pc
