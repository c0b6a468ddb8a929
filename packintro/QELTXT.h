// The text screen unit: two slots that keep a whole 80 x 25 screen with its cursor, and fades
// of the text colours (DAC entries 0 to 63) to black and back.
#pragma once

#include <array>
#include <cstdint>

#include "pc/screen.h"

namespace packintro::QELTXT {

inline constexpr std::uint16_t PELADDRRGR = 0x3C7;
inline constexpr std::uint16_t PELADDRRGW = 0x3C8;
inline constexpr std::uint16_t PELDATAREG = 0x3C9;

using SCREENTYPE = pc::ScreenImage;
struct SCREENREC {
    std::uint8_t CURX = 0;
    std::uint8_t CURY = 0;
};
struct RGB {
    std::uint8_t R = 0, G = 0, B = 0;
};

// The unit's globals.
struct DATA {
    std::array<SCREENTYPE, 2> SCREEN{};  // slots 1 and 2 at [0] and [1]
    std::array<SCREENREC, 2> SCR{};
    std::array<RGB, 64> COL{};
    std::int16_t I = 0;
};
DATA& DS();

void SAVESCREEN(std::uint8_t slot);
void RESTORESCREEN(std::uint8_t slot);
void FADETEXTOUT();
void FADETEXTIN();

}  // namespace packintro::QELTXT
