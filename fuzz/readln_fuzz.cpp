// The Pascal run-time's ReadLn under random keys, checked at every key it waits for: the line
// never longer than 126 characters, the cursor just after its echo, the echo the line itself in
// TextAttr, the cells beyond it blank or as they were, nothing drawn before it or past its last
// possible cell; a beep for each key that finds the line full, and the line handed back as typed.
//
// Input: the start column and row, TextAttr, then the keys (0 and the next byte: a key without a
// character and that scan code; 0xFE: Esc; 0xFF: Enter; any other byte: that character).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_machine.h"
#include "pc/bios.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/pascal.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::boot();
    pc::pascal::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    constexpr int limit = static_cast<int>(pc::pascal::readln_limit);
    const int x = 1 + data[0] % 80;
    const int y = 1 + data[1] % 22;  // the longest line ends above the bottom: no scrolling
    const int start = (y - 1) * 80 + (x - 1);
    std::size_t at = 3;

    const auto before = fuzz::paint_screen();
    pc::pascal::SetTextAttr(data[2]);
    pc::pascal::GotoXY(x, y);

    std::string line;  // what the line should hold
    int beeps = fuzz::monitor().beeps;
    fuzz::monitor().on_key_wanted = [&](bool blocking) {
        if (!blocking) return;
        CHECK(static_cast<int>(line.size()) <= limit);
        CHECK(fuzz::monitor().beeps == beeps);
        std::uint8_t column = 0, row = 0, shape_start = 0, shape_end = 0;
        pc::bios::get_cursor_position(0, column, row, shape_start, shape_end);
        CHECK(row * 80 + column == start + static_cast<int>(line.size()));
        CHECK(fuzz::same_outside(before, start, start + limit));
        const auto now = fuzz::screen();
        const auto cell = [](int c) { return static_cast<std::size_t>(c) * 2; };
        for (int k = 0; k < limit; ++k) {
            const std::size_t c = cell(start + k);
            if (k < static_cast<int>(line.size())) {
                CHECK(now[c] == static_cast<std::uint8_t>(line[static_cast<std::size_t>(k)]));
                CHECK(now[c + 1] == data[2]);
            } else {
                CHECK((now[c] == before[c] && now[c + 1] == before[c + 1]) || now[c] == ' ');
            }
        }
        pc::Keystroke key{13, 0x1C};
        if (at < size) {
            const std::uint8_t b = data[at++];
            if (b == 0) {
                key = {0, at < size ? data[at++] : std::uint8_t{0x3B}};
            } else if (b == 0xFE) {
                key = {27, 0x01};
            } else if (b != 0xFF) {
                key = {b, 0x10};
            }
        }
        const std::uint8_t c = key.character;
        if (c == 8) {
            if (!line.empty()) line.pop_back();
        } else if (c == 27) {
            line.clear();
        } else if (c >= 0x20) {
            if (static_cast<int>(line.size()) < limit) {
                line.push_back(static_cast<char>(c));
            } else {
                ++beeps;
            }
        }
        pc::machine().keyboard().press(key);
    };
    const std::string got = pc::pascal::ReadLn();
    fuzz::monitor().on_key_wanted = nullptr;
    CHECK(got == line);
    return 0;
}
