// A text-mode page as bytes (character, attribute, 80 columns a row): a screen dump a program
// wrote, or page 0 read out of the machine's memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kiv_test {

// Characters of a row from `column`, `count` of them at most and never past column 79.
std::string dump_row(std::span<const std::uint8_t> page, int row, int column = 0, int count = 80);
std::uint8_t dump_attribute(std::span<const std::uint8_t> page, int column, int row);

}  // namespace kiv_test
