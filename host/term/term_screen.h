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

// The least terminal a text screen is shown in; a 50-row screen scrolls in it.
inline constexpr int text_min_rows = 25;

// Lays the VGA state out on a terminal of `columns` x `rows`: text one cell per cell, centred,
// with the border colour around it (a 50-row screen in a shorter terminal scrolls to keep the
// cursor in view: `text_top` is the first row shown, kept between calls); mode 13h as half-block
// cells scaled to fit at 4:3. A terminal too small for a text screen (under 80 x 25) gets a
// centred notice of the size needed and the size it has instead.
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
void paint(const TermPicture* before, const TermPicture& after, std::string& out);

}  // namespace host
