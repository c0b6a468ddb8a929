/*
 * Reduces the machine's screen to a grid of character cells and sends the difference between two
 * such grids as ANSI sequences. DoorLayout::build fills the grid in one of three ways: half blocks
 * for graphics, a notice when the window is too small for text, or the text page itself.
 * paint_ansi then compares it with the picture sent before and writes the cells that differ, with
 * AnsiPen keeping the colour changes short. Both steps must be given the same ice setting, because
 * without it build keeps backgrounds to 0-7 and the pen relies on that. The layout remembers its
 * scroll position from one build to the next.
 */
#include "host/door/door_screen.h"

#include <algorithm>
#include <array>

#include "host/cells.h"
#include "host/render.h"
#include "host/term/term_screen.h"
#include "pc/cp437.h"
#include "pc/machine.h"

namespace host {

namespace {

// Half blocks put two pixels in one cell: upper_half draws the top one in the foreground and the
// bottom one in the background, and lower_half the other way round.
constexpr std::uint8_t upper_half = 0xDF, lower_half = 0xDC, full_block = 0xDB;

// For 01h-1Fh in order, then 7Fh.
constexpr std::array<std::uint8_t, 32> printable_for = {
    ' ', 'o', 'o',  'v', 0x04, '*',  '*',  0xF9, 0xDB, 'o', 0xDB, 'o', '+',  'd',  'd', '*',
    '>', '<', 0xBA, '!', 'P',  0x15, 0xDC, 0xBA, '^',  'v', '>',  '<', 0xC0, 0xCD, '^', 'v',
};

// A bright background without iCE colours is its dark half, as ANSI-BBS shows it.
std::uint8_t background(std::uint32_t rgb, bool ice) {
    const std::uint8_t c = nearest_pc_colour(rgb);
    // Without iCE, 12 becomes 4.
    return ice ? c : static_cast<std::uint8_t>(c & 7);
}

}  // namespace

// A terminal would act on codes below 20h instead of drawing them: 0Dh goes out as 'd', not as a
// carriage return, and 1Bh as '<', not as the start of a sequence. The table holds 04h and 15h as
// themselves, still control codes, so both must be caught before the lookup.
std::uint8_t door_printable(std::uint8_t code) {
    if (code == 0x7F) return '^';
    if (code == 0x04) return 0xFE;
    if (code == 0x15) return 'S';
    if (code < 0x20) return printable_for[code];
    return code;
}

void DoorLayout::build(const pc::Machine& machine, std::uint64_t frame, int columns, int rows, bool ice,
                       DoorPicture& out) {
    const pc::Vga& vga = machine.vga;
    columns = std::clamp(columns, 1, door_columns);
    // A caller that claims a window taller than any screen is drawn as if it had one.
    rows = std::clamp(rows, 1, 50);
    out.columns = columns;
    out.rows = rows;
    out.cursor_visible = false;
    out.cursor_column = out.cursor_row = 0;
    // Cells that no later step writes, such as rows below a short text page, keep this border
    // colour.
    const std::uint8_t border = background(border_rgb(machine), ice);
    out.cells.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows),
                     DoorCell{' ', 7, border});

    if (vga.mode() == pc::VideoMode::graphics) {
        Raster image;
        render(machine, frame, image);
        const int width = std::min(columns, door_columns);
        const int height = std::min(rows * 2, 50);
        // Each pixel the nearest colour to the mean of the block it covers.
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) {
            const int y0 = y * image.height / 50, y1 = std::max(y0 + 1, (y + 1) * image.height / 50);
            for (int x = 0; x < width; ++x) {
                const int x0 = x * image.width / door_columns;
                const int x1 = std::max(x0 + 1, (x + 1) * image.width / door_columns);
                unsigned r = 0, g = 0, b = 0;
                for (int sy = y0; sy < y1; ++sy) {
                    for (int sx = x0; sx < x1; ++sx) {
                        const std::uint32_t p =
                            image
                                .pixels[static_cast<std::size_t>(sy) * static_cast<std::size_t>(image.width) +
                                        static_cast<std::size_t>(sx)];
                        r += (p >> 16) & 0xFF;
                        g += (p >> 8) & 0xFF;
                        b += p & 0xFF;
                    }
                }
                const auto n = static_cast<unsigned>((y1 - y0) * (x1 - x0));
                // Adding n / 2 rounds to nearest: a sum of 10 over 4 pixels gives 3, where plain
                // division gives 2.
                const std::uint32_t mean = (r + n / 2) / n << 16 | (g + n / 2) / n << 8 | (b + n / 2) / n;
                pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                       static_cast<std::size_t>(x)] = nearest_pc_colour(mean);
            }
        }
        for (int cy = 0; cy < (height + 1) / 2; ++cy) {
            for (int x = 0; x < width; ++x) {
                const auto top = pixels[static_cast<std::size_t>(2 * cy) * static_cast<std::size_t>(width) +
                                        static_cast<std::size_t>(x)];
                const auto bottom =
                    2 * cy + 1 < height
                        ? pixels[static_cast<std::size_t>(2 * cy + 1) * static_cast<std::size_t>(width) +
                                 static_cast<std::size_t>(x)]
                        : border;
                // Foregrounds can be any of the 16 colours, but without iCE a background must be
                // below 8, so the block is chosen to put a bright pixel in the foreground. With
                // iCE off, 12 over 1 is an upper half in 12 on 1, 1 over 12 is a lower half in 12
                // on 1, and 12 over 12 is a full block. For 12 over 9 something must give: an
                // upper half in 12 on 1.
                const bool top_paper = ice || top < 8, bottom_paper = ice || bottom < 8;
                DoorCell& cell = out.at(x, cy);
                if (top == bottom) {
                    cell = top_paper ? DoorCell{' ', 7, top} : DoorCell{full_block, top, 0};
                } else if (bottom_paper) {
                    cell = DoorCell{upper_half, top, bottom};
                } else if (top_paper) {
                    cell = DoorCell{lower_half, bottom, top};
                } else {
                    // Both bright and no bright background: the lower one as its dark half.
                    cell = DoorCell{upper_half, top, static_cast<std::uint8_t>(bottom & 7)};
                }
            }
        }
        return;
    }

    if (columns < text_columns || rows < text_min_rows) {
        const std::vector<std::u32string> lines = too_small_notice(columns, rows);
        const int top = std::max(0, (rows - static_cast<int>(lines.size())) / 2);
        // The notice stands on black, so the border fill is overwritten.
        std::fill(out.cells.begin(), out.cells.end(), DoorCell{' ', 7, 0});
        for (std::size_t i = 0; i < lines.size() && top + static_cast<int>(i) < rows; ++i) {
            const std::u32string& line = lines[i];
            const int width = std::min(columns, static_cast<int>(line.size()));
            const int left = (columns - width) / 2;
            for (int c = 0; c < width; ++c) {
                // A negative code means the character has no CP437 form, and a question mark takes
                // its place.
                const int code = pc::unicode_to_cp437(line[static_cast<std::size_t>(c)]);
                out.at(left + c, top + static_cast<int>(i)) =
                    DoorCell{static_cast<std::uint8_t>(code < 0 ? '?' : code),
                             static_cast<std::uint8_t>(i == 0 ? 15 : 7), 0};
            }
        }
        return;
    }

    const int text_rows = vga.text_rows();
    const auto page =
        machine.memory.linear_view(pc::text_memory, static_cast<std::size_t>(text_rows) * text_columns * 2);
    const TextColours colours(vga);
    // Colours are matched once for the 16 entries here, so the cell loop needs just a lookup.
    std::array<std::uint8_t, 16> ink{}, paper{};
    for (std::size_t c = 0; c < 16; ++c) {
        ink[c] = nearest_pc_colour(colours.of[c]);
        paper[c] = background(colours.of[c], ice);
    }
    const bool blinks = vga.blink_enabled();

    const int cursor_cell = vga.cursor_cell();
    const unsigned first_line = vga.cursor_start() & 0x1Fu;
    const unsigned last_line =
        std::min<unsigned>(vga.cursor_end() & 0x1Fu, static_cast<unsigned>(vga.cell_height() - 1));
    // The cursor is hidden by bit 20h of its start register, by a first line below the last one
    // (start 14, end 13), or by a position past the end of the page. The last line is first
    // limited to the cell's height, so a start beyond the cell hides it as well.
    const bool cursor_on =
        (vga.cursor_start() & 0x20) == 0 && first_line <= last_line && cursor_cell < text_rows * text_columns;
    const int cursor_row = cursor_cell / text_columns;
    const int cursor_column = cursor_cell % text_columns;

    const int shown_rows = std::min(rows, text_rows);
    // A page taller than the window scrolls just far enough to keep the cursor in view. With 25
    // rows of a 50-row page and text_top_ at 0, a cursor on row 30 moves the top to 6; it then
    // stays there while the cursor is on rows 6 to 30, and a move to row 3 makes it 3. A hidden
    // cursor leaves the top where it was.
    if (text_rows <= rows) {
        text_top_ = 0;
    } else if (cursor_on) {
        if (cursor_row < text_top_) text_top_ = cursor_row;
        if (cursor_row >= text_top_ + rows) text_top_ = cursor_row - rows + 1;
    }
    // The top may be left over from a taller page or a shorter window, and would read past the end
    // of this page without the clamp.
    text_top_ = std::clamp(text_top_, 0, text_rows - shown_rows);
    for (int r = 0; r < shown_rows; ++r) {
        for (int c = 0; c < text_columns; ++c) {
            const std::size_t at =
                (static_cast<std::size_t>(r + text_top_) * text_columns + static_cast<std::size_t>(c)) * 2;
            const std::uint8_t code = page[at], attribute = page[at + 1];
            DoorCell& cell = out.at(c, r);
            // Codes 00h and FFh look blank, and storing them as a space lets them compare equal to
            // one and count as blank in AnsiPen.
            cell.code = code == 0x00 || code == 0xFF ? ' ' : code;
            cell.fg = ink[attribute & 0x0Fu];
            cell.bg = paper[(attribute >> 4) & colours.background_mask];
            // With iCE colours the caller's blink is the bright background: blinking text stands.
            cell.blink = blinks && !ice && (attribute & 0x80u) != 0;
        }
    }
    if (cursor_on && cursor_row >= text_top_ && cursor_row < text_top_ + shown_rows) {
        out.cursor_visible = true;
        out.cursor_column = cursor_column;
        out.cursor_row = cursor_row - text_top_;
    }
}

namespace {

// Holds the attributes last sent, so that a run of cells in the same colours costs no further
// sequences. Until known is set the terminal's state is not relied on, and the first use sends
// everything.
struct AnsiPen {
    DoorCell cell;
    bool known = false;
    void use(std::string& out, const DoorCell& next, bool ice) {
        // The 16 colours are sent as eight plus an attribute: bold brightens the foreground, and
        // under iCE the blink attribute brightens the background.
        const bool bright = (next.fg & 8) != 0, blink = next.blink || (ice && (next.bg & 8) != 0);
        const bool was_bright = (cell.fg & 8) != 0, was_blink = cell.blink || (ice && (cell.bg & 8) != 0);
        // A blank shows no foreground, but bold and blink also brighten its background on some.
        const bool blank = next.code == ' ' && !(ice && blink);
        // Returning here leaves the pen's own foreground as it was, not the blank's, so the next
        // visible character is still compared with what the terminal really has.
        if (known && next.bg == cell.bg && next.blink == cell.blink && (blank || next.fg == cell.fg)) return;
        out += "\x1b[";
        std::string parts;
        // Bold and blink are dropped by a full reset, which loses both colours too, so they are
        // sent again. Going from 15 on 1 to 7 on 1 gives 0;37;44, while the way back needs just
        // 1;37.
        const bool reset = !known || (was_bright && !bright) || (was_blink && !blink);
        if (reset) {
            parts += "0;";
            if (bright) parts += "1;";
            if (blink) parts += "5;";
        } else {
            if (bright && !was_bright) parts += "1;";
            if (blink && !was_blink) parts += "5;";
        }
        if (reset || next.fg != cell.fg) {
            parts += '3';
            parts += static_cast<char>('0' + (ansi_of_pc(next.fg) & 7));
            parts += ';';
        }
        if (reset || (next.bg & 7) != (cell.bg & 7)) {
            parts += '4';
            parts += static_cast<char>('0' + (ansi_of_pc(next.bg) & 7));
            parts += ';';
        }
        // Each part ends in a semicolon, and the last one must go: an empty parameter reads as 0
        // and would reset everything just set.
        if (!parts.empty()) parts.pop_back();
        out += parts;
        out.push_back('m');
        cell = next;
        known = true;
    }
};

}  // namespace

// before must be the picture the terminal now shows, or null when that is unknown, which clears
// the screen and paints it whole. Output is appended to out, and nothing is added when the
// pictures match.
void paint_ansi(const DoorPicture* before, const DoorPicture& after, Charset charset, bool ice,
                std::string& out) {
    // Cells at the same position cannot be compared across two window sizes, so a resize is
    // painted as new.
    if (before != nullptr && (before->columns != after.columns || before->rows != after.rows))
        before = nullptr;
    const std::size_t start = out.size();
    // The cursor is hidden while cells are drawn, so it is not seen jumping about.
    if (before != nullptr && before->cursor_visible) out += "\x1b[?25l";
    // Measured after the hide sequence, so that hiding the cursor does not itself count as a
    // changed cell.
    const std::size_t body = out.size();
    // No wrap at the last column, so that the screen's last cell never scrolls it.
    if (before == nullptr) out += "\x1b[?7l\x1b[0;37;40m\x1b[2J";
    AnsiPen pen;
    int at_row = -1, at_column = -1;
    for (int row = 0; row < after.rows; ++row) {
        for (int column = 0; column < after.columns; ++column) {
            const DoorCell& cell = after.at(column, row);
            if (before != nullptr && before->at(column, row) == cell) continue;
            if (before == nullptr && cell == DoorCell{' ', 7, 0}) continue;  // cleared already
            // Printing moves the terminal's cursor one column on, so neighbouring changed cells
            // need no move between them.
            if (at_row != row || at_column != column) move_to(out, column, row);
            pen.use(out, cell, ice);
            if (charset == Charset::utf8) {
                pc::append_utf8(out, terminal_glyph(cell.code));
            } else {
                out.push_back(static_cast<char>(door_printable(cell.code)));
            }
            at_row = row;
            at_column = column + 1;
            // With wrap off the terminal's cursor stays at the right edge after the last column,
            // so the position is forgotten and the next cell gets a move of its own.
            if (at_column >= after.columns) at_row = -1;
        }
    }
    const bool cells_changed = out.size() != body;
    const bool cursor_changed = before == nullptr || before->cursor_visible != after.cursor_visible ||
                                before->cursor_column != after.cursor_column ||
                                before->cursor_row != after.cursor_row;
    if (!cells_changed && !cursor_changed) {
        // Takes back the hide sequence too, or an unchanged screen would lose its cursor.
        out.resize(start);
        return;
    }
    // A cursor that has just become hidden needs nothing here, since the sequence at the start
    // already hid it; a full repaint sent none, so it must say so itself.
    if (after.cursor_visible) {
        move_to(out, after.cursor_column, after.cursor_row);
        out += "\x1b[?25h";
    } else if (before == nullptr) {
        out += "\x1b[?25l";
    }
}

}  // namespace host
