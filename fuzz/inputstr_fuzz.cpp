// joinapp's line editor under random keys, its invariants checked at every key it waits for:
// the cursor on the text or just after it and never on a fixed template character, the answer
// zero-terminated with nothing but zeros after it up to Len, not a byte written outside the
// answer's buffer, not a cell drawn outside the field. The answer, taken as a handle, then
// names a file in the current directory.
//
// Input: the template (0 blanks, 1 the telephone, 2 the screen resolution, 3 taken from the
// input), Len, the POS entry, for template 3 one byte per position (odd: fixed), then the keys.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <vector>

#include "fuzz_machine.h"
#include "joinapp/APP.h"
#include "joinapp/TEXT.h"
#include "pc/bios.h"
#include "pc/keyboard.h"
#include "pc/memory.h"

namespace {

using namespace joinapp;

constexpr pc::Keystroke Enter{13, 0x1C}, Esc{27, 0x01};
// Editing keys, the keys that look like them, and keys without a character.
constexpr std::array<pc::Keystroke, 16> SPECIAL = {{
    {0, 0x52},
    {8, 0x0E},
    {0, 0x53},
    {0, 0x4B},
    {0, 0x4D},
    {0, 0x47},
    {0, 0x4F},
    {9, 0x0F},
    {8, 0x23},
    {0, 0x3B},
    {0, 0x48},
    {0, 0x50},
    {0xE0, 0x4B},
    {0, 0x0E},
    {13, 0x32},
    {27, 0x1A},
}};

pc::Keystroke key_for(std::uint8_t byte) {
    if (byte == 0xFF) return Enter;
    if (byte == 0xFE) return Esc;
    if (byte < 0x40) return SPECIAL[byte % SPECIAL.size()];
    return {byte, 0x10};
}

constexpr std::size_t guard = 16;
constexpr std::uint8_t guard_byte = 0xA5;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::boot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int kind = data[0] % 4;
    const auto Len = static_cast<std::int8_t>(1 + data[1] % 127);
    const auto entry = static_cast<std::int8_t>(data[2] % 30);
    std::size_t at = 3;

    std::vector<char> mask(static_cast<std::size_t>(Len) + 1, ' ');
    mask[static_cast<std::size_t>(Len)] = 0;
    const char* fixed = kind == 1 ? "[   ]   \xF9    " : kind == 2 ? "    x    " : nullptr;
    for (std::size_t k = 0; k < static_cast<std::size_t>(Len); ++k) {
        if (fixed != nullptr) {
            if (k < std::strlen(fixed)) mask[k] = fixed[k];
        } else if (kind == 3 && at < size) {
            const std::uint8_t b = data[at++];
            mask[k] = (b & 1) != 0 ? static_cast<char>(0x21 + (b >> 1) % 0x5E) : ' ';
        }
    }

    // The form's picture.
    const auto before = fuzz::paint_screen();

    DS().LIB = 0;
    DS().QST = entry;
    const int field = DS().POS[0][entry].y * 80 + DS().POS[0][entry].x;
    std::vector<char> buffer(guard + static_cast<std::size_t>(Len) + 1 + guard,
                             static_cast<char>(guard_byte));
    char* Str = buffer.data() + guard;
    bool ended = false;
    bool enter_last = false;

    fuzz::monitor().on_key_wanted = [&](bool blocking) {
        if (!blocking) return;
        const int l = static_cast<int>(std::strlen(Str));
        CHECK(l <= Len);
        for (int k = l; k <= Len; ++k) CHECK(Str[k] == 0);
        for (std::size_t k = 0; k < guard; ++k) {
            CHECK(static_cast<std::uint8_t>(buffer[k]) == guard_byte);
            CHECK(static_cast<std::uint8_t>(buffer[guard + static_cast<std::size_t>(Len) + 1 + k]) ==
                  guard_byte);
        }
        std::uint8_t column = 0, row = 0, start = 0, end = 0;
        pc::bios::get_cursor_position(0, column, row, start, end);
        const int i = row * 80 + column - field;
        CHECK(i >= 0 && i <= l);
        CHECK(i == Len || mask[static_cast<std::size_t>(i)] == ' ');
        CHECK(fuzz::same_outside(before, field, field + Len));
        const auto now = fuzz::screen();
        const auto cell = [](int c) { return static_cast<std::size_t>(c) * 2; };
        for (int k = 0; k < l; ++k) {
            CHECK(now[cell(field + k)] == static_cast<std::uint8_t>(Str[k]));
            CHECK(now[cell(field + k) + 1] == 0x0F);
        }
        const pc::Keystroke key = at < size ? key_for(data[at++]) : Enter;
        enter_last = key == Enter;
        ended = key == Enter || key == Esc;
        pc::machine().keyboard().press(key);
    };
    SETTXTCOLOR(0x0F);
    const std::int8_t result = INPUTSTR(mask.data(), Str, Len, 0xFA, 0x08);
    fuzz::monitor().on_key_wanted = nullptr;
    CHECK(ended);
    CHECK(result == (enter_last ? 0 : 1));
    CHECK(DS().QST == entry + 1);
    CHECK(std::strlen(Str) <= static_cast<std::size_t>(Len));

    // Taken as a handle, the answer names a file in the current directory and nowhere else.
    char Name[13 + guard];
    std::memset(Name, guard_byte, sizeof Name);
    MAKENAME(Str, Name);
    const std::size_t length = std::strlen(Name);
    CHECK(length >= 4 && length <= 12 && std::strcmp(Name + length - 4, ".APP") == 0);
    for (std::size_t k = 13; k < sizeof Name; ++k) CHECK(static_cast<std::uint8_t>(Name[k]) == guard_byte);
    std::filesystem::path host;
    CHECK(pc::machine().dos().resolve(Name, host, false).ok());
    CHECK(host.parent_path() == fuzz::folder());
    return 0;
}
