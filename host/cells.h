// Character cells in 24-bit colour, as terminals show them: the PC's glyph for each code-page-437
// code, the VGA's text colours through the attribute palette and the DAC, and the escape
// sequences that draw them. Shared by the terminal frontend and the closing screen.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pc {
class Vga;
}

namespace host {

inline constexpr int text_columns = 80;

// What a terminal shows for a code-page-437 code: the PC's glyph for every code, 01h-1Fh and
// 7Fh included; 00h and FFh, blank on the PC, become spaces.
char32_t terminal_glyph(std::uint8_t code);

// Glyphs every terminal draws one cell wide; after any other the cursor is placed anew, so a
// terminal that draws a symbol wide cannot shift the rest of the row.
bool surely_narrow(char32_t c);

struct TermCell {
    char32_t glyph = U' ';
    std::uint32_t fg = 0;  // 0x00RRGGBB
    std::uint32_t bg = 0;
    friend bool operator==(const TermCell&, const TermCell&) = default;
};

// The sixteen text colours as the VGA shows them now.
struct TextColours {
    std::array<std::uint32_t, 16> of{};
    unsigned background_mask = 0x0F;
    explicit TextColours(const pc::Vga& vga);
};

TermCell text_cell(const TextColours& colours, std::uint8_t code, std::uint8_t attribute, bool hide_blinking);

// The sixteen text colours of the PC's default palette, in its order (blue is 1, red 4).
extern const std::array<std::uint32_t, 16> pc_colours;
// The nearest of the first `count` of them (8: the dark ones alone), by weighted distance.
std::uint8_t nearest_pc_colour(std::uint32_t colour, int count = 16);
// A PC colour's number among the ANSI colours (red 1, blue 4), its brightness in bit 3.
constexpr std::uint8_t ansi_of_pc(std::uint8_t pc) {
    return static_cast<std::uint8_t>((pc & 0x0Au) | (pc & 1u) << 2 | (pc & 4u) >> 2);
}
// The nearest of xterm's 256 colours (its 6 x 6 x 6 cube and grey ramp; the first 16 are the
// terminal's own and not relied on).
std::uint8_t nearest_xterm_colour(std::uint32_t colour);

// How many colours the terminal shows: 24-bit, xterm's 256, or the 16 of ANSI.
enum class CellColours : std::uint8_t { full, indexed256, ansi16 };

void append_number(std::string& out, unsigned value);
void move_to(std::string& out, int column, int row);

// The pen: the colours last set, so that runs of one colour cost nothing.
struct Pen {
    std::uint32_t fg = 0, bg = 0;
    bool known = false;
    CellColours colours = CellColours::full;
    void use(std::string& out, const TermCell& cell);
};

// The glyph in UTF-8; a control character never reaches the terminal.
void put_glyph(std::string& out, char32_t glyph);

}  // namespace host
