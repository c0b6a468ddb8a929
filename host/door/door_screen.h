// The VGA state as a BBS caller's terminal shows it (ANSI-BBS): 80 columns of code-page-437
// cells in the sixteen colours, bright foregrounds as bold, blinking as blink (or bright
// backgrounds where the caller takes iCE colours). Every colour is the nearest of the sixteen
// to what the DAC shows now, so a fade is seen step by step and only the cells whose shown
// colour changes are sent again. Mode 13h is 80 x 50 pixels, two to a cell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/options.h"

namespace pc {
class Machine;
}

namespace host {

struct DoorCell {
    std::uint8_t code = ' ';  // code page 437
    std::uint8_t fg = 7;      // a PC colour, 0-15
    std::uint8_t bg = 0;      // 0-7, or 0-15 with iCE colours
    bool blink = false;
    friend bool operator==(const DoorCell&, const DoorCell&) = default;
};

struct DoorPicture {
    int columns = 0;
    int rows = 0;
    std::vector<DoorCell> cells;
    bool cursor_visible = false;
    int cursor_column = 0;
    int cursor_row = 0;
    const DoorCell& at(int column, int row) const {
        return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                     static_cast<std::size_t>(column)];
    }
    DoorCell& at(int column, int row) {
        return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                     static_cast<std::size_t>(column)];
    }
    friend bool operator==(const DoorPicture&, const DoorPicture&) = default;
};

// The ANSI-BBS screen's size; a caller's window says its own by NAWS.
inline constexpr int door_columns = 80;
inline constexpr int door_rows = 25;

// What a caller whose terminal draws control codes as controls is sent for codes 01h-1Fh and
// 7Fh: a printable code that looks like the glyph. Every other code goes as it is.
std::uint8_t door_printable(std::uint8_t code);

class DoorLayout {
public:
    // `columns` x `rows`: the caller's window. A text screen with more rows than it shows the
    // rows around the cursor, as the terminal frontend does; under 80 x 24, the terminal
    // frontend's notice of the size needed.
    void build(const pc::Machine& machine, std::uint64_t frame, int columns, int rows, bool ice,
               DoorPicture& out);

private:
    int text_top_ = 0;
};

// Appends what changes the caller's screen from `before` (null: unknown, paint everything)
// to `after`, as ANSI-BBS escape sequences and CP437 bytes, or UTF-8 where the caller asked.
void paint_ansi(const DoorPicture* before, const DoorPicture& after, Charset charset, bool ice,
                std::string& out);

}  // namespace host
