// The PC's ROM fonts in code page 437 order, rasterised at build time from the PC font
// conversions of fonts-pc and fonts-pc-extra.
#pragma once

#include <array>
#include <cstdint>

namespace pc::fonts {

// Row by row, bit 7 the leftmost pixel.
extern const std::array<std::array<std::uint8_t, 16>, 256> vga_8x16;
extern const std::array<std::array<std::uint8_t, 8>, 256> bios_8x8;
// The 9-dot cell as text mode shows it: bit 8 the leftmost pixel, bit 0 the ninth column.
extern const std::array<std::array<std::uint16_t, 16>, 256> vga_9x16;

}  // namespace pc::fonts
