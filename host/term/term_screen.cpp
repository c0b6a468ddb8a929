/*
 * Turns the machine's video state into a grid of coloured cells, then turns two such grids into
 * the escape sequences that lead from one to the other. TermLayout::build resets the picture to
 * the border colour, then takes one of three paths: graphics averaged down to half-block pixels, a
 * notice when the terminal is too small for text, or the text page with its cursor. The layout
 * keeps its scroll position and scratch buffers between calls, so one object should serve
 * successive frames. paint needs as `before` the picture the terminal really shows, since cells
 * equal in both are skipped. choose_cell_colours picks the colour depth that paint's pen is given.
 */
#include "host/term/term_screen.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>

#include "host/cells.h"
#include "host/render.h"
#include "pc/cp437.h"
#include "pc/machine.h"

namespace host {

namespace {

// The ink colours the top half of the cell and the paper the bottom half, so one cell carries two
// pixels.
constexpr char32_t upper_half = U'\u2580';

// ceil(2^32 / n) for the block sizes met at usual terminal sizes.
constexpr std::size_t reciprocals_kept = 257;
// Entry 0 stays 0 and must not be used as a divisor. Entry 1 is 2^32 itself, which is why the
// table needs 64-bit elements.
constexpr std::array<std::uint64_t, reciprocals_kept> reciprocals = [] {
    std::array<std::uint64_t, reciprocals_kept> out{};
    for (std::uint64_t n = 1; n < reciprocals_kept; ++n) out[n] = ((std::uint64_t{1} << 32) + n - 1) / n;
    return out;
}();

// (sum + n / 2) / n for a sum of n bytes, by a multiply where the reciprocal is kept: its error
// is under (sum + n / 2) / 2^32, less than 1 / n for any such sum, so the quotient is exact.
unsigned rounded_mean(unsigned sum, unsigned n) {
    // Adding half of n first makes the truncating division round to nearest. For sum 500 and n 3,
    // a is 501, and 501 * 1431655766 >> 32 gives 167, the rounding of 166.67. The product is
    // formed in 64 bits because the table's element type widens a.
    const unsigned a = sum + n / 2;
    if (n >= reciprocals_kept) return a / n;
    return static_cast<unsigned>((a * reciprocals[n]) >> 32);
}

std::u32string size_text(int columns, int rows) {
    const std::string ascii = std::to_string(columns) + " x " + std::to_string(rows);
    std::u32string text(ascii.begin(), ascii.end());
    // The digits and spaces around it hold no other x, so the find always succeeds and hits the
    // separator.
    text[text.find(U'x')] = U'\u00D7';
    return text;
}

}  // namespace

// A text screen cut off at the edges loses what matters most, the prompt and the menu's last
// entries, without a sign: until the terminal is large enough it shows what size it needs.
std::vector<std::u32string> too_small_notice(int columns, int rows) {
    return {
        U"The terminal is too small.",
        U"The screen needs " + size_text(text_columns, text_full_rows) + U" (" +
            size_text(text_columns, text_min_rows) + U" hides a row); this one is " +
            size_text(columns, rows) + U".",
        U"Make it larger: the program runs on meanwhile.",
    };
}

// Relies on build having already sized `out.cells` to columns * rows; it overwrites the border
// colour with black. Lines wider than the terminal lose their right end, and lines below the last
// row are dropped. With 10 rows and 3 lines the text starts at row 3.
void TermLayout::notice_too_small(int columns, int rows, TermPicture& out) {
    constexpr std::uint32_t black = 0x000000, grey = 0xAAAAAA, white = 0xFFFFFF;
    const std::vector<std::u32string> lines = too_small_notice(columns, rows);
    const int count = static_cast<int>(std::size(lines));
    std::fill(out.cells.begin(), out.cells.end(), TermCell{U' ', grey, black});
    const int top = std::max(0, (rows - count) / 2);
    for (int i = 0; i < count && top + i < rows; ++i) {
        const std::u32string& line = lines[static_cast<std::size_t>(i)];
        const int width = std::min(columns, static_cast<int>(line.size()));
        const int left = (columns - width) / 2;
        for (int c = 0; c < width; ++c) {
            out.cells[static_cast<std::size_t>(top + i) * static_cast<std::size_t>(columns) +
                      static_cast<std::size_t>(left + c)] =
                TermCell{line[static_cast<std::size_t>(c)], i == 0 ? white : grey, black};
        }
    }
}

void TermLayout::build(const pc::Machine& machine, std::uint64_t frame, int columns, int rows,
                       TermPicture& out) {
    // At least one cell each way keeps the sizes and offsets below from going negative.
    columns = std::max(1, columns);
    rows = std::max(1, rows);
    const pc::Vga& vga = machine.vga;
    const std::uint32_t border = border_rgb(machine);
    out.columns = columns;
    out.rows = rows;
    out.cells.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows),
                     TermCell{U' ', border, border});
    // The cursor starts hidden, so the graphics and notice paths, which return early, leave it
    // that way.
    out.cursor = {};
    const auto cell_at = [&out](int column, int row) -> TermCell& {
        return out.cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(out.columns) +
                         static_cast<std::size_t>(column)];
    };

    if (vga.mode() == pc::VideoMode::graphics) {
        Raster image;
        render(machine, frame, image);
        // Square half-cell pixels, 4:3 overall.
        const int width = std::min(columns, rows * 2 * 4 / 3);
        // Two pixels fit in each row of cells. An 80 x 24 terminal gives min(80, 64) = 64 wide and
        // 48 high; 100 x 50 gives 100 wide and 75 high. One column gives a height of 0, and the
        // picture stays plain border.
        const int height = std::min(rows * 2, width * 3 / 4);
        if (width <= 0 || height <= 0) return;
        pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
        // Each pixel the mean of the source pixels it covers, rounded. The columns each covers are
        // found once; the means divide by a reciprocal, exact for every sum a block can make.
        columns_.resize(static_cast<std::size_t>(width));
        for (int x = 0; x < width; ++x) {
            const int x0 = x * image.width / width;
            // The end is exclusive and at least one past the start, so n is never 0 even when the
            // image is enlarged. A 320-pixel row shrunk to 64 gives pixel 1 the columns 5 to 9;
            // stretched to 400, pixels 0 and 1 both read column 0.
            columns_[static_cast<std::size_t>(x)] = {x0, std::max(x0 + 1, (x + 1) * image.width / width)};
        }
        for (int y = 0; y < height; ++y) {
            const int y0 = y * image.height / height;
            const int y1 = std::max(y0 + 1, (y + 1) * image.height / height);
            std::uint32_t* out_row = pixels_.data() + static_cast<std::ptrdiff_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                const auto [x0, x1] = columns_[static_cast<std::size_t>(x)];
                unsigned r = 0, g = 0, b = 0;
                for (int sy = y0; sy < y1; ++sy) {
                    const std::uint32_t* row =
                        image.pixels.data() + static_cast<std::ptrdiff_t>(sy) * image.width;
                    for (int sx = x0; sx < x1; ++sx) {
                        r += (row[sx] >> 16) & 0xFF;
                        g += (row[sx] >> 8) & 0xFF;
                        b += row[sx] & 0xFF;
                    }
                }
                const auto n = static_cast<unsigned>((y1 - y0) * (x1 - x0));
                out_row[x] = rounded_mean(r, n) << 16 | rounded_mean(g, n) << 8 | rounded_mean(b, n);
            }
        }
        // Rounds up so an odd last pixel row still gets a cell: 75 pixel rows take 38 cell rows,
        // and the lower half of the last one is filled with the border colour.
        const int cell_rows = (height + 1) / 2;
        const int ox = (columns - width) / 2;
        const int oy = (rows - cell_rows) / 2;
        for (int cy = 0; cy < cell_rows; ++cy) {
            for (int x = 0; x < width; ++x) {
                const std::size_t top = static_cast<std::size_t>(2 * cy) * static_cast<std::size_t>(width) +
                                        static_cast<std::size_t>(x);
                const std::uint32_t upper = pixels_[top];
                const std::uint32_t lower =
                    2 * cy + 1 < height ? pixels_[top + static_cast<std::size_t>(width)] : border;
                // Two equal halves become a space with the same ink and paper, so a flat area
                // needs no block glyph.
                cell_at(ox + x, oy + cy) =
                    upper == lower ? TermCell{U' ', upper, upper} : TermCell{upper_half, upper, lower};
            }
        }
        return;
    }

    if (columns < text_columns || rows < text_min_rows) {
        notice_too_small(columns, rows, out);
        return;
    }

    const int text_rows = vga.text_rows();
    // Two bytes a cell, the character first and its attribute second, row after row.
    const auto page =
        machine.memory.linear_view(pc::text_memory, static_cast<std::size_t>(text_rows) * text_columns * 2);
    const TextColours colours(vga);
    const bool off_phase = (frame & 16) != 0;  // sixteen frames on, sixteen off
    const bool hide_blinking = vga.blink_enabled() && off_phase;

    const int cursor_cell = vga.cursor_cell();
    const unsigned first_line = vga.cursor_start() & 0x1Fu;
    const unsigned last_line =
        std::min<unsigned>(vga.cursor_end() & 0x1Fu, static_cast<unsigned>(vga.cell_height() - 1));
    // The cursor is off when bit 5 of its start register is set, when its first line lies below
    // its last, or when its cell is past the end of the page.
    const bool cursor_on =
        (vga.cursor_start() & 0x20) == 0 && first_line <= last_line && cursor_cell < text_rows * text_columns;
    const int cursor_row = cursor_cell / text_columns;
    const int cursor_column = cursor_cell % text_columns;

    const int shown_rows = std::min(rows, text_rows);
    // The window moves just far enough to hold the cursor. With 25 text rows on 24, a cursor on
    // row 24 sets the top to 24 - 24 + 1 = 1, and it stays 1 until the cursor reaches row 0. With
    // the cursor off the window stays where it was.
    if (text_rows <= rows) {
        text_top_ = 0;
    } else if (cursor_on) {
        if (cursor_row < text_top_) text_top_ = cursor_row;
        if (cursor_row >= text_top_ + rows) text_top_ = cursor_row - rows + 1;
    }
    // Needed when the mode or terminal size changed since the last call: a top kept from a 50-row
    // screen could otherwise read past the end of a 25-row page.
    text_top_ = std::clamp(text_top_, 0, text_rows - shown_rows);
    const int shown_columns = std::min(columns, text_columns);
    const int ox = (columns - shown_columns) / 2;
    const int oy = (rows - shown_rows) / 2;
    for (int r = 0; r < shown_rows; ++r) {
        for (int c = 0; c < shown_columns; ++c) {
            const std::size_t at =
                (static_cast<std::size_t>(r + text_top_) * text_columns + static_cast<std::size_t>(c)) * 2;
            cell_at(ox + c, oy + r) = text_cell(colours, page[at], page[at + 1], hide_blinking);
        }
    }
    // Rows cut off above or below: an arrow at that edge, in the margin beside the screen where
    // there is one, else over its last column.
    const int mark_column = ox + shown_columns < columns ? ox + shown_columns : ox + shown_columns - 1;
    constexpr std::uint32_t mark_ink = 0x000000, mark_paper = 0xAAAAAA;
    // Drawn after the text so the arrow wins where there is no margin. Both arrows can show at
    // once: 50 rows on 24 with the top at 10 hides rows on either side.
    if (text_top_ > 0) cell_at(mark_column, oy) = TermCell{U'\u25B2', mark_ink, mark_paper};
    if (text_top_ + shown_rows < text_rows)
        cell_at(mark_column, oy + shown_rows - 1) = TermCell{U'\u25BC', mark_ink, mark_paper};
    if (cursor_on && cursor_row >= text_top_ && cursor_row < text_top_ + shown_rows &&
        cursor_column < shown_columns) {
        out.cursor.visible = true;
        out.cursor.column = ox + cursor_column;
        out.cursor.row = oy + cursor_row - text_top_;
        // Half the cell or more is a block; less, an underline.
        out.cursor.block = (last_line - first_line + 1) * 2 >= static_cast<unsigned>(vga.cell_height());
    }
}

// An explicit choice wins, then COLORTERM, then TERM. Either string may be null, as getenv returns
// for an unset variable.
CellColours choose_cell_colours(ColourDepth asked, const char* colorterm, const char* term) {
    switch (asked) {
        case ColourDepth::full:
            return CellColours::full;
        case ColourDepth::indexed256:
            return CellColours::indexed256;
        case ColourDepth::ansi16:
            return CellColours::ansi16;
        case ColourDepth::automatic:
            break;
    }
    const std::string says = colorterm == nullptr ? "" : colorterm;
    if (says == "truecolor" || says == "24bit") return CellColours::full;
    const std::string name = term == nullptr ? "" : term;
    // The length test must come first, because the subtraction would wrap for a name shorter than
    // the tail.
    const auto ends = [&name](const std::string& tail) {
        return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    // "xterm-256color" does not match "-color", as its dash stands before the digits, so it falls
    // through to the 256-colour test.
    if (name == "linux" || name == "ansi" || name == "vt100" || name == "vt220" || name == "cons25" ||
        ends("-16color") || ends("-8color") || ends("-color"))
        return CellColours::ansi16;
    if (ends("-256color")) return CellColours::indexed256;
    return CellColours::full;
}

void paint(const TermPicture* before, const TermPicture& after, std::string& out, CellColours colours) {
    // After a resize, positions in the old picture no longer correspond, so it is treated as
    // unknown and the screen is repainted whole.
    if (before != nullptr && (before->columns != after.columns || before->rows != after.rows))
        before = nullptr;
    // `out` may already hold the caller's bytes; this marks where to cut back to if nothing
    // changed.
    const std::size_t start = out.size();
    // Synchronised update where the terminal knows it, so a frame never shows half drawn.
    out += "\x1b[?2026h";
    // And the cursor out of the way while cells are drawn, for terminals that show each byte.
    const bool was_visible = before != nullptr && before->cursor.visible;
    if (was_visible) out += "\x1b[?25l";
    // Taken after the prologue, so the bytes that open the update and hide the cursor do not count
    // as changed cells.
    const std::size_t body = out.size();
    // Attributes are reset before the clear because many terminals erase with the current
    // background colour.
    if (before == nullptr) out += "\x1b[0m\x1b[2J";
    Pen pen;
    pen.colours = colours;
    // No cell has row -1, so the first one drawn gets an explicit move. Changed cells at columns
    // 4, 5 and 9 of a row then need moves to 4 and 9 only.
    int at_row = -1, at_column = -1;
    for (int row = 0; row < after.rows; ++row) {
        for (int column = 0; column < after.columns; ++column) {
            const TermCell& cell = after.at(column, row);
            if (before != nullptr && before->at(column, row) == cell) continue;
            if (at_row != row || at_column != column) move_to(out, column, row);
            pen.use(out, cell);
            put_glyph(out, cell.glyph);
            at_row = row;
            at_column = column + 1;
            // The terminal's own position is uncertain after the last column, where wrapping may
            // be pending, and after a glyph it might draw two columns wide; forgetting it forces a
            // move before the next cell.
            if (at_column >= after.columns || !surely_narrow(cell.glyph)) at_row = -1;
        }
    }
    const bool cells_changed = out.size() != body || before == nullptr;
    const TermCursor& cursor = after.cursor;
    const bool cursor_changed = before == nullptr || before->cursor != cursor;
    if (!cells_changed && !cursor_changed) {
        // Also drops the opening sequences, including the cursor hide, so an unchanged frame adds
        // no bytes.
        out.resize(start);
        return;
    }
    // Runs even when only cells changed: drawing moved the terminal's cursor and the prologue may
    // have hidden it, so it must be placed again and then shown.
    if (cursor.visible) {
        move_to(out, cursor.column, cursor.row);
        // Blinking block or blinking underline, as the BIOS cursor.
        if (before == nullptr || !before->cursor.visible || before->cursor.block != cursor.block) {
            out += cursor.block ? "\x1b[1 q" : "\x1b[3 q";
        }
        out += "\x1b[?25h";
    } else if (before == nullptr) {
        out += "\x1b[?25l";  // a cursor that was visible went out of the way above
    }
    out += "\x1b[?2026l";
}

}  // namespace host
