#include "host/closing_screen.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "host/cells.h"
#include "pc/machine.h"

namespace host {

std::string closing_screen(const pc::Machine& machine, int columns, bool stopped) {
    const pc::Vga& vga = machine.vga;
    if (vga.mode() == pc::VideoMode::graphics) return {};
    const int text_rows = vga.text_rows();
    const auto page =
        machine.memory.linear_view(pc::text_memory, static_cast<std::size_t>(text_rows) * text_columns * 2);
    const TextColours colours(vga);
    const int width = columns > 0 ? std::min(columns, text_columns) : text_columns;
    const int cursor_cell = std::min<int>(vga.cursor_cell(), text_rows * text_columns - 1);
    const int cursor_row = cursor_cell / text_columns;
    const int cursor_column = std::min(cursor_cell % text_columns, width - 1);

    std::vector<TermCell> cells(static_cast<std::size_t>(text_rows) * text_columns);
    int last = cursor_row;
    for (int r = 0; r < text_rows; ++r) {
        for (int c = 0; c < text_columns; ++c) {
            const std::size_t i = static_cast<std::size_t>(r) * text_columns + static_cast<std::size_t>(c);
            cells[i] = text_cell(colours, page[i * 2], page[i * 2 + 1], false);
            if (c < width && (cells[i].glyph != U' ' || cells[i].bg != 0)) last = std::max(last, r);
        }
    }
    std::string out;
    for (int r = 0; r <= last; ++r) {
        Pen pen;
        for (int c = 0; c < width; ++c) {
            const TermCell& cell =
                cells[static_cast<std::size_t>(r) * text_columns + static_cast<std::size_t>(c)];
            pen.use(out, cell);
            put_glyph(out, cell.glyph);
        }
        out += "\x1b[0m";
        if (r < last || stopped) out += "\r\n";
    }
    if (stopped) return out;
    out += '\r';
    if (last > cursor_row) {
        out += "\x1b[";
        append_number(out, static_cast<unsigned>(last - cursor_row));
        out += 'A';
    }
    if (cursor_column > 0) {
        out += "\x1b[";
        append_number(out, static_cast<unsigned>(cursor_column));
        out += 'C';
    }
    return out;
}

void print_closing_screen(const pc::Machine& machine, bool stopped) {
    if (::isatty(STDOUT_FILENO) == 0) return;
    winsize size{};
    const int columns = ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 80;
    const std::string last = closing_screen(machine, columns, stopped);
    if (last.empty()) return;
    std::fwrite(last.data(), 1, last.size(), stdout);
    std::fflush(stdout);
}

}  // namespace host
