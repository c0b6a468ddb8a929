// The VGA state as terminal cells: 24-bit colours resolved through the attribute palette and
// the DAC (so fades show), code page 437 as its Unicode glyphs, mode 13h as half blocks. Only
// what changed is repainted, and nothing from video memory ever reaches the terminal as a
// control byte.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/cells.h"
#include "host/options.h"

namespace pc {
class Machine;
}

namespace host {

struct TermCursor {
    bool visible = false;
    int column = 0;
    int row = 0;
    bool block = false;  // else an underline
    friend bool operator==(const TermCursor&, const TermCursor&) = default;
};

struct TermPicture {
    int columns = 0;
    int rows = 0;
    std::vector<TermCell> cells;
    TermCursor cursor;
    const TermCell& at(int column, int row) const {
        return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                     static_cast<std::size_t>(column)];
    }
};

// The rows a text screen needs, and the least a terminal may have to show it: 80 x 24, the
// usual default, shows all but one row; a 50-row screen scrolls the same way.
inline constexpr int text_full_rows = 25;
inline constexpr int text_min_rows = 24;

// The lines of the notice a terminal too small for a text screen shows instead.
std::vector<std::u32string> too_small_notice(int columns, int rows);

// Lays the VGA state out on a terminal of `columns` x `rows`: text one cell per cell, centred,
// with the border colour around it. A screen with more rows than the terminal shows the rows
// around the cursor (`text_top_` is the first row shown, kept between calls, so the picture only
// moves when the cursor leaves it) and marks the edge with rows hidden beyond it with an arrow.
// Mode 13h as half-block cells scaled to fit at 4:3. A terminal too small for a text screen
// (under 80 x 24) gets a centred notice of the size needed and the size it has instead.
class TermLayout {
public:
    void build(const pc::Machine& machine, std::uint64_t frame, int columns, int rows, TermPicture& out);

private:
    static void notice_too_small(int columns, int rows, TermPicture& out);

    int text_top_ = 0;
    std::vector<std::uint32_t> pixels_;
    std::vector<std::pair<int, int>> columns_;  // the source columns each pixel of a row covers
};

// Appends the escape sequences that change the terminal from `before` (null: unknown, paint
// everything) to `after`.
void paint(const TermPicture* before, const TermPicture& after, std::string& out,
           CellColours colours = CellColours::full);

// The colours a terminal shows, from COLORTERM and TERM where not asked outright: 24-bit where
// COLORTERM says so, xterm's 256 for a TERM that names them, the 16 of ANSI on the Linux console
// and terminals named for 16 or 8; 24-bit for the rest, as most terminals today.
// The --colours option, for the terminal frontend to read as it opens.
void set_terminal_colours(ColourDepth depth);
ColourDepth terminal_colours();

CellColours choose_cell_colours(ColourDepth asked, const char* colorterm, const char* term);

}  // namespace host
