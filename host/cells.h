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

void append_number(std::string& out, unsigned value);
void move_to(std::string& out, int column, int row);

// The pen: the colours last set, so that runs of one colour cost nothing.
struct Pen {
    std::uint32_t fg = 0, bg = 0;
    bool known = false;
    void use(std::string& out, const TermCell& cell);
};

// The glyph in UTF-8; a control character never reaches the terminal.
void put_glyph(std::string& out, char32_t glyph);

}  // namespace host
