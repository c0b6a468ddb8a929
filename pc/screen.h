#pragma once

#include <array>
#include <cstdint>

namespace pc {

// An 80 x 25 text screen as it lies at B800:0000: 2000 cells of character then attribute.
inline constexpr int screen_columns = 80;
inline constexpr int screen_rows = 25;
inline constexpr std::size_t screen_bytes = screen_columns * screen_rows * 2;
using ScreenImage = std::array<std::uint8_t, screen_bytes>;

}  // namespace pc
