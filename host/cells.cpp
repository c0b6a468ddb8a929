#include "host/cells.h"

#include <charconv>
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
