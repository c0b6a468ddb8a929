#include "host/render.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "host/output_file.h"
#include "pc/fonts.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/vga.h"

namespace host {

namespace {

constexpr int text_columns = 80;
constexpr int cell_width = 9;
constexpr int text_width = text_columns * cell_width;  // 720
constexpr int text_height = 400;
constexpr int graphics_width = 320;
constexpr int graphics_height = 200;
constexpr std::size_t graphics_bytes = std::size_t{graphics_width} * graphics_height;
constexpr std::size_t text_page_bytes = 4000;
constexpr std::uint64_t blink_bit = 16;  // sixteen frames on, sixteen off, as the VGA's blink counter

std::uint32_t rgb(pc::Rgb6 c) {
    return std::uint32_t{widen6(c.r)} << 16 | std::uint32_t{widen6(c.g)} << 8 | widen6(c.b);
}

// Glyph rows as the attribute controller shifts them out of a 9-dot cell: bit 8 the leftmost
// pixel. The ninth column repeats the eighth for the line-graphics codes C0h-DFh, so that
// box lines join, and is background for every other code.
template <std::size_t Height>
using GlyphTable = std::array<std::array<std::uint16_t, Height>, 256>;

std::uint16_t nine_dot(unsigned eight_columns, std::size_t code) {
    const bool line_graphics = code >= 0xC0 && code <= 0xDF;
    const unsigned ninth = line_graphics ? (eight_columns & 1u) : 0u;
    return static_cast<std::uint16_t>((eight_columns << 1) | ninth);
}

struct Glyphs {
    // 25 rows: the 9-dot font, since the VGA BIOS loads its 9-dot alternates of a few glyphs
    // ('M', 'W', '0'...) in this mode; 50 rows: the 8 x 8 font, which has none.
    GlyphTable<16> tall{};
    GlyphTable<8> short_{};
    Glyphs() {
        for (std::size_t code = 0; code < 256; ++code) {
            for (std::size_t y = 0; y < 16; ++y) {
                tall[code][y] =
                    nine_dot(static_cast<unsigned>(pc::fonts::vga_9x16[code][y] >> 1) & 0xFFu, code);
            }
            for (std::size_t y = 0; y < 8; ++y)
                short_[code][y] = nine_dot(pc::fonts::bios_8x8[code][y], code);
        }
    }
};

const Glyphs& glyphs() {
    static const Glyphs table;
    return table;
}

// Each 8-pixel pattern as eight all-ones or all-zero masks, so that a cell line is a select
// between two colours without a branch per pixel, which the compiler turns into vector code.
struct PixelMasks {
    std::array<std::array<std::uint32_t, 8>, 256> of{};
    PixelMasks() {
        for (std::size_t bits = 0; bits < 256; ++bits) {
            for (std::size_t x = 0; x < 8; ++x)
                of[bits][x] = ((bits >> (7 - x)) & 1u) != 0 ? 0xFFFFFFFFu : 0u;
        }
    }
};

const PixelMasks& pixel_masks() {
    static const PixelMasks table;
    return table;
}

// One cell line: nine pixels, each foreground where its bit is set (bit 8 the leftmost).
inline void put_line(std::uint32_t* dst, unsigned bits, std::uint32_t fg, std::uint32_t bg,
                     const PixelMasks& masks) {
    const std::uint32_t diff = fg ^ bg;
    const auto& m = masks.of[(bits >> 1) & 0xFFu];
    // Computed in full before the first store: the output could otherwise alias the masks.
    std::array<std::uint32_t, 8> line;
    for (std::size_t x = 0; x < 8; ++x) line[x] = bg ^ (diff & m[x]);
    std::memcpy(dst, line.data(), sizeof line);
    dst[8] = (bits & 1u) != 0 ? fg : bg;
}

// Each 8-pixel pattern as eight bytes in one word, all-ones where the pattern is set, in the
// order they lie in memory.
struct ByteMasks {
    std::array<std::uint64_t, 256> of{};
    ByteMasks() {
        for (std::size_t bits = 0; bits < 256; ++bits) {
            std::array<std::uint8_t, 8> bytes{};
            for (std::size_t x = 0; x < 8; ++x) bytes[x] = ((bits >> (7 - x)) & 1u) != 0 ? 0xFF : 0x00;
            std::memcpy(&of[bits], bytes.data(), sizeof of[bits]);
        }
    }
};

const ByteMasks& byte_masks() {
    static const ByteMasks table;
    return table;
}

// The same line as colour numbers, eight of them in one select.
inline void put_line(std::uint8_t* dst, unsigned bits, std::uint8_t fg, std::uint8_t bg, const PixelMasks&) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    const std::uint64_t line =
        (bg * ones) ^ ((static_cast<std::uint64_t>(fg ^ bg) * ones) & byte_masks().of[(bits >> 1) & 0xFFu]);
    std::memcpy(dst, &line, sizeof line);
    dst[8] = (bits & 1u) != 0 ? fg : bg;
}

// `colour` gives each attribute colour's pixel: its RGB, or its number.
template <std::size_t Height, typename Pixel>
void render_text(const pc::Vga& vga, std::span<const std::uint8_t> page, const GlyphTable<Height>& font,
                 std::uint64_t frame, const std::array<Pixel, 16>& colour, Pixel* pixels, int first_row,
                 int end_row) {
    constexpr int height = static_cast<int>(Height);
    constexpr int rows = text_height / height;

    const bool blink = vga.blink_enabled();
    const bool off_phase = (frame & blink_bit) != 0;
    // With blink on, attribute bit 7 blinks and the background has eight colours.
    const unsigned background_mask = blink ? 0x07u : 0x0Fu;
    const bool hide_blinking = blink && off_phase;

    // The cursor: scan lines start..end of its cell, start > end or bit 5 of start hiding it.
    const unsigned cursor_first = vga.cursor_start() & 0x1Fu;
    const unsigned cursor_last = vga.cursor_end() & 0x1Fu;
    const bool cursor_shown = !off_phase && (vga.cursor_start() & 0x20u) == 0 && cursor_first <= cursor_last;
    const int cursor_cell = cursor_shown ? vga.cursor_cell() : -1;

    const PixelMasks& masks = pixel_masks();
    static constexpr std::array<std::uint16_t, Height> blank{};
    struct Cell {
        const std::array<std::uint16_t, Height>* glyph;
        Pixel fg, bg;
    };
    std::array<Cell, text_columns> cells{};
    // Row by row and then line by line, so that the pixels are written in the order they lie.
    for (int row = std::max(0, first_row); row < std::min(rows, end_row); ++row) {
        for (int column = 0; column < text_columns; ++column) {
            const std::size_t at = static_cast<std::size_t>(row * text_columns + column) * 2;
            const std::uint8_t attribute = page[at + 1];
            const bool hidden = hide_blinking && (attribute & 0x80u) != 0;
            cells[static_cast<std::size_t>(column)] = {hidden ? &blank : &font[page[at]],
                                                       colour[attribute & 0x0Fu],
                                                       colour[(attribute >> 4) & background_mask]};
        }
        Pixel* line = pixels + static_cast<std::ptrdiff_t>(row * height) * text_width;
        for (std::size_t y = 0; y < Height; ++y, line += text_width) {
            Pixel* dst = line;
            for (const Cell& c : cells) {
                put_line(dst, (*c.glyph)[y], c.fg, c.bg, masks);
                dst += cell_width;
            }
        }
    }

    if (cursor_cell >= 0 && cursor_cell < rows * text_columns && cursor_cell / text_columns >= first_row &&
        cursor_cell / text_columns < end_row) {
        // Eight pixels wide even in a 9-dot cell, in the cell's foreground colour.
        const int row = cursor_cell / text_columns;
        const int column = cursor_cell % text_columns;
        const Pixel fg = colour[page[static_cast<std::size_t>(cursor_cell) * 2 + 1] & 0x0Fu];
        Pixel* cell = pixels + static_cast<std::ptrdiff_t>(row * height) * text_width + column * cell_width;
        for (unsigned y = cursor_first; y <= cursor_last && y < Height; ++y) {
            Pixel* p = cell + static_cast<std::ptrdiff_t>(y) * text_width;
            for (int x = 0; x < 8; ++x) p[x] = fg;
        }
    }
}

void render_graphics(const pc::Vga& vga, std::span<const std::uint8_t> screen, std::uint32_t* pixels, int top,
                     int bottom) {
    std::array<std::uint32_t, 256> colour{};
    const auto& dac = vga.dac();
    for (std::size_t i = 0; i < 256; ++i) colour[i] = rgb(dac[i]);
    const std::size_t end = static_cast<std::size_t>(std::min(bottom, graphics_height)) * graphics_width;
    for (std::size_t i = static_cast<std::size_t>(std::max(top, 0)) * graphics_width; i < end; ++i)
        pixels[i] = colour[screen[i]];
}

}  // namespace

void render(const pc::Machine& machine, std::uint64_t frame, Raster& out) {
    const pc::Vga& vga = machine.vga;
    if (vga.mode() == pc::VideoMode::graphics) {
        out.width = graphics_width;
        out.height = graphics_height;
    } else {
        out.width = text_width;
        out.height = text_height;
    }
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    render_rows(machine, frame, out, 0, out.height);
}

void render_rows(const pc::Machine& machine, std::uint64_t frame, Raster& out, int top, int bottom) {
    const pc::Vga& vga = machine.vga;
    const bool graphics = vga.mode() == pc::VideoMode::graphics;
    if (out.width != (graphics ? graphics_width : text_width) ||
        out.height != (graphics ? graphics_height : text_height) ||
        out.pixels.size() != static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height)) {
        render(machine, frame, out);
        return;
    }
    if (graphics) {
        render_graphics(vga, machine.memory.linear_view(pc::graphics_memory, graphics_bytes),
                        out.pixels.data(), top, bottom);
        return;
    }
    const std::size_t page_bytes = std::size_t{text_columns} * 2 * static_cast<std::size_t>(vga.text_rows());
    const auto page = machine.memory.linear_view(pc::text_memory, page_bytes);
    // Whole cell rows: those the pixel rows lie in.
    const int height = vga.cell_height();
    const int first_row = top / height, end_row = (bottom + height - 1) / height;
    const std::array<std::uint32_t, 16> colour = text_colours(vga);
    if (vga.font() == pc::Font::bios_8x8) {
        render_text(vga, page, glyphs().short_, frame, colour, out.pixels.data(), first_row, end_row);
    } else {
        render_text(vga, page, glyphs().tall, frame, colour, out.pixels.data(), first_row, end_row);
    }
}

std::array<std::uint32_t, 16> text_colours(const pc::Vga& vga) {
    std::array<std::uint32_t, 16> colour{};
    const auto& dac = vga.dac();
    for (int c = 0; c < 16; ++c) colour[static_cast<std::size_t>(c)] = rgb(dac[vga.text_colour_dac(c)]);
    return colour;
}

void render_text_numbers(const pc::Machine& machine, std::uint64_t frame, std::vector<std::uint8_t>& out,
                         int top, int bottom) {
    const pc::Vga& vga = machine.vga;
    out.resize(std::size_t{text_width} * text_height);
    if (vga.mode() == pc::VideoMode::graphics) return;
    const std::size_t page_bytes = std::size_t{text_columns} * 2 * static_cast<std::size_t>(vga.text_rows());
    const auto page = machine.memory.linear_view(pc::text_memory, page_bytes);
    const int height = vga.cell_height();
    const int first_row = top / height, end_row = (bottom + height - 1) / height;
    std::array<std::uint8_t, 16> number{};
    for (std::size_t c = 0; c < 16; ++c) number[c] = static_cast<std::uint8_t>(c);
    if (vga.font() == pc::Font::bios_8x8) {
        render_text(vga, page, glyphs().short_, frame, number, out.data(), first_row, end_row);
    } else {
        render_text(vga, page, glyphs().tall, frame, number, out.data(), first_row, end_row);
    }
}

std::uint32_t border_rgb(const pc::Machine& machine) { return rgb(machine.vga.dac()[machine.vga.border()]); }

bool encode_png(const Raster& image, std::vector<std::uint8_t>& out) {
    out.clear();
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() !=
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
        return false;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(image.pixels.size() * 3);
    for (const std::uint32_t p : image.pixels) {
        bytes.push_back(static_cast<std::uint8_t>(p >> 16));
        bytes.push_back(static_cast<std::uint8_t>(p >> 8));
        bytes.push_back(static_cast<std::uint8_t>(p));
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    // Made in memory, so that the file is ours to write: libpng's own writer removes the path
    // it was given when a write fails, whatever that path named.
    png_alloc_size_t size = 0;
    if (png_image_write_to_memory(&png, nullptr, &size, 0, bytes.data(), 0, nullptr) == 0) {
        png_image_free(&png);
        return false;
    }
    out.resize(size);
    const int ok = png_image_write_to_memory(&png, out.data(), &size, 0, bytes.data(), 0, nullptr);
    png_image_free(&png);
    out.resize(ok != 0 ? size : 0);
    return ok != 0;
}

bool write_png(const char* path, const Raster& image, std::string& error) {
    std::vector<std::uint8_t> bytes;
    if (path == nullptr || !encode_png(image, bytes)) {
        error = "cannot make a PNG of the picture";
        return false;
    }
    return write_output(path, "the picture", bytes, error);
}

bool write_png(const char* path, const Raster& image) {
    std::string error;
    return write_png(path, image, error);
}

std::vector<std::uint8_t> raw_dump(const pc::Machine& machine) {
    const pc::Vga& vga = machine.vga;
    if (vga.mode() == pc::VideoMode::graphics) {
        const auto screen = machine.memory.linear_view(pc::graphics_memory, graphics_bytes);
        std::vector<std::uint8_t> out(screen.begin(), screen.end());
        out.reserve(graphics_bytes + 768);
        for (const pc::Rgb6 c : vga.dac()) {
            out.push_back(c.r);
            out.push_back(c.g);
            out.push_back(c.b);
        }
        return out;
    }
    const auto page = machine.memory.linear_view(pc::text_memory, text_page_bytes);
    return {page.begin(), page.end()};
}

}  // namespace host
