// BinaryText pictures with their SAUCE record: the form the art is kept in under data/art.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "pc/screen.h"

namespace binart {

inline constexpr std::size_t sauce_bytes = 128;
inline constexpr std::size_t comment_line_bytes = 64;
inline constexpr std::uint8_t data_type_binary_text = 5;
inline constexpr std::uint8_t file_type_80_columns = 40;  // BinaryText stores the width / 2
inline constexpr std::uint8_t eof_mark = 0x1A;

struct Sauce {
    std::string title, author, group, date;  // date as CCYYMMDD
    std::uint32_t file_size = 0;
    std::uint8_t data_type = 0;
    std::uint8_t file_type = 0;
    std::uint16_t tinfo[4] = {0, 0, 0, 0};
    std::uint8_t comments = 0;
    std::uint8_t tflags = 0;
    std::string font;
};

// The record at the end of `file`, or nothing when the file has none.
std::optional<Sauce> read_sauce(std::span<const std::uint8_t> file);

// Where the picture bytes lie: before the comment block and the record, without the EOF mark.
// Throws std::runtime_error saying what does not fit together.
std::span<const std::uint8_t> picture_bytes(std::span<const std::uint8_t> file, const Sauce& sauce);

struct Picture {
    Sauce sauce;
    pc::ScreenImage screen{};
    std::size_t stored_bytes = 0;  // picture bytes in the file; the rest was padded
};

// A picture for the programs: an 80-column BinaryText of at most one screen in the IBM VGA font,
// without iCE colours. A short picture is padded with blanks in attribute 07h. Throws
// std::runtime_error with a message for the person who made the file.
Picture load(std::span<const std::uint8_t> file);

// SAUCE record and EOF mark for a picture of `picture_size` bytes.
std::string make_sauce(const Sauce& sauce, std::size_t picture_size);

}  // namespace binart
