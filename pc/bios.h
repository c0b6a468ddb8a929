// BIOS services, named after what they do. Each call is charged the service cost.
#pragma once

#include <cstdint>
#include <span>

#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/vga.h"

namespace pc::bios {

// int 10h
void set_video_mode(std::uint8_t mode);                               // 00h
void set_cursor_shape(std::uint8_t start, std::uint8_t end);          // 01h, with cursor emulation
void set_cursor_position(std::uint8_t page, std::uint8_t column, std::uint8_t row);  // 02h
void get_cursor_position(std::uint8_t page, std::uint8_t& column, std::uint8_t& row,
                         std::uint8_t& start, std::uint8_t& end);      // 03h
void scroll_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
               std::uint8_t bottom, std::uint8_t right);               // 06h
void write_char_attr(std::uint8_t character, std::uint8_t attribute, std::uint16_t count);  // 09h
void teletype(std::uint8_t character);                                 // 0Eh
std::uint8_t current_video_mode();                                     // 0Fh
void set_dac_block(std::uint8_t first, std::span<const std::uint8_t> rgb);  // 1012h
void get_dac_block(std::uint8_t first, std::span<std::uint8_t> rgb);        // 1017h
void load_8x8_font();                                                  // 1112h
// 1130h: BH = 2 the 8 x 14 table, 3 the ROM 8 x 8 (0-127), 6 the 8 x 16.
far_ptr font_information(std::uint8_t which, std::uint16_t& bytes_per_char, std::uint8_t& rows_less_1);

// int 16h
Keystroke read_key();                 // 00h: waits
bool test_key(Keystroke& key);        // 01h: leaves the key in the buffer
std::uint8_t shift_flags();           // 02h

// int 33h
bool mouse_reset(std::uint16_t& buttons);  // 00h: no mouse here, so false

// Where the machine keeps its ROM fonts.
inline constexpr far_ptr rom_font_8x8{0xF000, 0xFA6E};
inline constexpr far_ptr rom_font_8x16{0xC000, 0x4000};
inline constexpr far_ptr rom_font_8x14{0xC000, 0x5000};

}  // namespace pc::bios
