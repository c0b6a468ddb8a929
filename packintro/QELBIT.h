// The VGA graphics unit: mode 13h drawing, word-wise block moves, retrace waits, DAC colours,
// the off-screen virtual screen, the border colour and the typewriter text of the message.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "pc/memory.h"

namespace packintro::QELBIT {

inline constexpr std::uint16_t VGA_SEGMENT = 0xA000;
inline constexpr std::size_t SCREEN_BYTES = 64000;

using PALETTETYPE = std::array<std::uint8_t, 768>;
using VIRTPTR = pc::far_ptr;  // a 64000-byte block on the DOS heap, offset 0

// The unit's globals.
struct DATA {
    bool BORDER = true;  // SETBORDER's switch, on from the start
    VIRTPTR VIRSCR{};
    PALETTETYPE PALETTE{};
    std::int16_t COUNT = 0;
    std::uint16_t NUMREAD = 0;
    std::uint16_t FSEG = 0, FOFS = 0;
};
DATA& DS();

void SETBORDER(std::uint8_t colour);
// Ascending copy, a word at a time and a last byte for an odd count; offsets wrap in 16 bits.
void MOV(pc::far_ptr source, pc::far_ptr destination, std::uint16_t count);
void VGACLRSCR(std::uint8_t colour, std::uint16_t segment);
void WAITRETRACE();
void VIDEOMODE(std::uint8_t mode);
void PUTPIXEL(std::uint16_t x, std::uint16_t y, std::uint8_t colour, std::uint16_t segment);
void GETPAL(std::uint8_t index, std::int16_t& r, std::int16_t& g, std::int16_t& b);
void SETCOLOR(std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b);
void VGAFADEOUT();
void SHUTDOWN();
void FLIP(std::uint8_t direction);
bool KEYHIT();
void GETFONT();
void WRITETXT(std::int16_t x, std::int16_t y, std::string_view text);

}  // namespace packintro::QELBIT
