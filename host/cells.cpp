#include "host/cells.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iterator>

#include "host/render.h"
#include "pc/cp437.h"
#include "pc/machine.h"

namespace host {

namespace {

std::uint32_t rgb(pc::Rgb6 c) {
    return std::uint32_t{widen6(c.r)} << 16 | std::uint32_t{widen6(c.g)} << 8 | widen6(c.b);
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// "r;g;b" in decimal, made aside and appended at once.
void append_colour(std::string& out, std::uint32_t colour) {
    char text[11];  // "255;255;255"
    char* at = std::to_chars(text, text + 3, (colour >> 16) & 0xFF).ptr;
    *at++ = ';';
    at = std::to_chars(at, at + 3, (colour >> 8) & 0xFF).ptr;
    *at++ = ';';
    at = std::to_chars(at, at + 3, colour & 0xFF).ptr;
    out.append(text, at);
}

}  // namespace

const std::array<std::uint32_t, 16> pc_colours = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                                  0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                                  0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

namespace {

// Squared distance with the eye's weights for red, green and blue, so that a fade's dim step
// goes to the dark colour that looks nearest rather than to grey.
unsigned distance(std::uint32_t a, std::uint32_t b) {
    const int dr = static_cast<int>((a >> 16) & 0xFF) - static_cast<int>((b >> 16) & 0xFF);
    const int dg = static_cast<int>((a >> 8) & 0xFF) - static_cast<int>((b >> 8) & 0xFF);
    const int db = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
    return static_cast<unsigned>(3 * dr * dr + 4 * dg * dg + 2 * db * db);
}

constexpr std::array<int, 6> cube_levels = {0, 95, 135, 175, 215, 255};

}  // namespace

std::uint8_t nearest_pc_colour(std::uint32_t colour, int count) {
    std::uint8_t best = 0;
    unsigned best_distance = ~0u;
    for (int c = 0; c < count && c < 16; ++c) {
        const unsigned d = distance(colour, pc_colours[static_cast<std::size_t>(c)]);
        if (d < best_distance) {
            best_distance = d;
            best = static_cast<std::uint8_t>(c);
        }
    }
    return best;
}

std::uint8_t nearest_xterm_colour(std::uint32_t colour) {
    const auto level = [](unsigned v) {
        int best = 0;
        for (int i = 1; i < 6; ++i) {
            if (std::abs(static_cast<int>(v) - cube_levels[static_cast<std::size_t>(i)]) <
                std::abs(static_cast<int>(v) - cube_levels[static_cast<std::size_t>(best)]))
                best = i;
        }
        return best;
    };
    const int r = level((colour >> 16) & 0xFF), g = level((colour >> 8) & 0xFF), b = level(colour & 0xFF);
    const auto cube = static_cast<std::uint32_t>(cube_levels[static_cast<std::size_t>(r)] << 16 |
                                                 cube_levels[static_cast<std::size_t>(g)] << 8 |
                                                 cube_levels[static_cast<std::size_t>(b)]);
    const unsigned mean = (((colour >> 16) & 0xFF) + ((colour >> 8) & 0xFF) + (colour & 0xFF)) / 3;
    const int step = std::clamp((static_cast<int>(mean) - 8 + 5) / 10, 0, 23);
    const auto grey_level = static_cast<std::uint32_t>(8 + 10 * step);
    const std::uint32_t grey = grey_level << 16 | grey_level << 8 | grey_level;
    if (distance(colour, grey) < distance(colour, cube)) return static_cast<std::uint8_t>(232 + step);
    return static_cast<std::uint8_t>(16 + 36 * r + 6 * g + b);
}

char32_t terminal_glyph(std::uint8_t code) {
    if (code == 0x00 || code == 0x20 || code == 0xFF) return U' ';
    const char32_t c = pc::cp437_to_unicode(code);
    // The table is the PC's; a control character here would be a fault in it, never sent.
    return is_control(c) ? U'?' : c;
}

bool surely_narrow(char32_t c) {
    return c < 0x0300 || (c >= 0x0391 && c <= 0x03C9) || (c >= 0x2500 && c < 0x25A0);
}

TextColours::TextColours(const pc::Vga& vga) {
    for (int c = 0; c < 16; ++c) of[static_cast<std::size_t>(c)] = rgb(vga.dac()[vga.text_colour_dac(c)]);
    // With blink on, attribute bit 7 blinks and the background has eight colours.
    background_mask = vga.blink_enabled() ? 0x07u : 0x0Fu;
}

TermCell text_cell(const TextColours& colours, std::uint8_t code, std::uint8_t attribute,
                   bool hide_blinking) {
    TermCell cell;
    cell.fg = colours.of[attribute & 0x0Fu];
    cell.bg = colours.of[(attribute >> 4) & colours.background_mask];
    cell.glyph = hide_blinking && (attribute & 0x80u) != 0 ? U' ' : terminal_glyph(code);
    return cell;
}

void append_number(std::string& out, unsigned value) {
    char digits[10];  // any unsigned
    out.append(digits, std::to_chars(std::begin(digits), std::end(digits), value).ptr);
}

void move_to(std::string& out, int column, int row) {
    out += "\x1b[";
    append_number(out, static_cast<unsigned>(row + 1));
    out.push_back(';');
    append_number(out, static_cast<unsigned>(column + 1));
    out.push_back('H');
}

void Pen::use(std::string& out, const TermCell& cell) {
    // A blank shows no foreground.
    const bool need_fg = cell.glyph != U' ' && (!known || fg != cell.fg);
    const bool need_bg = !known || bg != cell.bg;
    if (!need_fg && !need_bg) return;
    out += "\x1b[";
    if (colours == CellColours::indexed256) {
        if (need_fg || !known) {
            out += "38;5;";
            append_number(out, nearest_xterm_colour(cell.fg));
            fg = cell.fg;
            if (need_bg) out.push_back(';');
        }
        if (need_bg) {
            out += "48;5;";
            append_number(out, nearest_xterm_colour(cell.bg));
            bg = cell.bg;
        }
        out.push_back('m');
        known = true;
        return;
    }
    if (colours == CellColours::ansi16) {
        // Bright as bold, which every terminal and the Linux console show; backgrounds have
        // eight colours, bright ones as the nearest of those.
        const std::uint8_t ink = ansi_of_pc(nearest_pc_colour(cell.fg));
        const std::uint8_t paper = ansi_of_pc(nearest_pc_colour(cell.bg, 8));
        out += (ink & 8) != 0 ? "0;1;3" : "0;3";
        out.push_back(static_cast<char>('0' + (ink & 7)));
        out += ";4";
        out.push_back(static_cast<char>('0' + paper));
        out.push_back('m');
        fg = cell.fg;
        bg = cell.bg;
        known = true;
        return;
    }
    if (need_fg || !known) {
        out += "38;2;";
        append_colour(out, cell.fg);
        fg = cell.fg;
        if (need_bg) out.push_back(';');
    }
    if (need_bg) {
        out += "48;2;";
        append_colour(out, cell.bg);
        bg = cell.bg;
    }
    out.push_back('m');
    known = true;
}

void put_glyph(std::string& out, char32_t glyph) {
    if (is_control(glyph)) glyph = U' ';
    pc::append_utf8(out, glyph);
}

}  // namespace host
