// BIOS services, named after what they do. Each call is charged the service cost.
#pragma once

#include <cstdint>
#include <span>

#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/vga.h"

namespace pc::bios {

// int 10h
void set_video_mode(std::uint8_t mode);                       // 00h
void set_cursor_shape(std::uint8_t start, std::uint8_t end);  // 01h, with cursor emulation
void set_cursor_position(std::uint8_t page, std::uint8_t column, std::uint8_t row);  // 02h
void get_cursor_position(std::uint8_t page, std::uint8_t& column, std::uint8_t& row, std::uint8_t& start,
                         std::uint8_t& end);  // 03h
void scroll_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
               std::uint8_t bottom, std::uint8_t right);                                    // 06h
void write_char_attr(std::uint8_t character, std::uint8_t attribute, std::uint16_t count);  // 09h
// 0Eh. In text mode the cell keeps its attribute; `colour` is the foreground in mode 13h.
void teletype(std::uint8_t character, std::uint8_t colour = 7);
std::uint8_t current_video_mode();                                          // 0Fh
void set_dac_block(std::uint8_t first, std::span<const std::uint8_t> rgb);  // 1012h
void get_dac_block(std::uint8_t first, std::span<std::uint8_t> rgb);        // 1017h
void load_8x8_font();                                                       // 1112h
// 1130h: BH = 2 the 8 x 14 table, 3 the ROM 8 x 8 (0-127), 6 the 8 x 16.
far_ptr font_information(std::uint8_t which, std::uint16_t& bytes_per_char, std::uint8_t& rows_less_1);

// int 16h
Keystroke read_key();           // 00h: waits
bool test_key(Keystroke& key);  // 01h: leaves the key in the buffer
std::uint8_t shift_flags();     // 02h

// int 33h
bool mouse_reset(std::uint16_t& buttons);  // 00h: no mouse here, so false

// Where the machine keeps its ROM fonts.
inline constexpr far_ptr rom_font_8x8{0xF000, 0xFA6E};
inline constexpr far_ptr rom_font_8x16{0xC000, 0x4000};
inline constexpr far_ptr rom_font_8x8_upper{0xC000, 0x3C00};  // codes 128-255, int 1Fh
inline constexpr far_ptr rom_font_8x8_full{0xC000, 0x3000};   // all 256, for 1112h

// BIOS data area offsets in segment 0040h.
inline constexpr std::uint16_t bda_shift_flags = 0x17;
inline constexpr std::uint16_t bda_buffer_head = 0x1A;
inline constexpr std::uint16_t bda_buffer_tail = 0x1C;
inline constexpr std::uint16_t bda_buffer_start = 0x1E;
inline constexpr std::uint16_t bda_buffer_end = 0x3E;
inline constexpr std::uint16_t bda_video_mode = 0x49;
inline constexpr std::uint16_t bda_columns = 0x4A;
inline constexpr std::uint16_t bda_page_size = 0x4C;
inline constexpr std::uint16_t bda_cursor_positions = 0x50;
inline constexpr std::uint16_t bda_cursor_shape = 0x60;  // end line, then start line
inline constexpr std::uint16_t bda_active_page = 0x62;
inline constexpr std::uint16_t bda_crtc_port = 0x63;
inline constexpr std::uint16_t bda_rows_less_1 = 0x84;
inline constexpr std::uint16_t bda_char_height = 0x85;
inline constexpr std::uint16_t bda_video_control = 0x87;  // bit 0 set: no cursor emulation

}  // namespace pc::bios
