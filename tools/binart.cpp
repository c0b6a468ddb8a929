#include "tools/binart.h"

#include <algorithm>
#include <string_view>

namespace binart {

namespace {

std::string field(std::span<const std::uint8_t> record, std::size_t at, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(record.data() + at), size);
    // Character fields are padded with blanks, the font name with zeros.
    const auto end = text.find_last_not_of(std::string_view(" \0", 2));
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::uint16_t word(std::span<const std::uint8_t> record, std::size_t at) {
    return static_cast<std::uint16_t>(record[at] | record[at + 1] << 8);
}

void put(std::string& out, std::string_view text, std::size_t size, char pad) {
    std::string piece(text.substr(0, size));
    piece.resize(size, pad);
    out += piece;
}

void put_word(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::optional<Sauce> read_sauce(std::span<const std::uint8_t> file) {
    if (file.size() < sauce_bytes) return std::nullopt;
    const auto record = file.last(sauce_bytes);
    if (std::string_view(reinterpret_cast<const char*>(record.data()), 7) != "SAUCE00") return std::nullopt;
    Sauce sauce;
    sauce.title = field(record, 7, 35);
    sauce.author = field(record, 42, 20);
    sauce.group = field(record, 62, 20);
    sauce.date = field(record, 82, 8);
    sauce.file_size = static_cast<std::uint32_t>(record[90] | record[91] << 8 | record[92] << 16) |
                      static_cast<std::uint32_t>(record[93]) << 24;
    sauce.data_type = record[94];
    sauce.file_type = record[95];
    for (int i = 0; i < 4; ++i) sauce.tinfo[i] = word(record, 96 + 2 * static_cast<std::size_t>(i));
    sauce.comments = record[104];
    sauce.tflags = record[105];
    sauce.font = field(record, 106, 22);
    return sauce;
}

std::span<const std::uint8_t> picture_bytes(std::span<const std::uint8_t> file, const Sauce& sauce) {
    std::size_t end = file.size() - sauce_bytes;
    if (sauce.comments > 0) {
        const std::size_t block = 5 + comment_line_bytes * sauce.comments;
        if (end < block ||
            std::string_view(reinterpret_cast<const char*>(file.data() + end - block), 5) != "COMNT")
            throw std::runtime_error("the SAUCE record announces " + std::to_string(sauce.comments) +
                                     " comment lines, but no COMNT block stands before it");
        end -= block;
    }
    if (sauce.file_size != 0) {
        // The size the editor wrote is the safest guide: the last attribute may well be 1Ah.
        if (sauce.file_size > end)
            throw std::runtime_error("the SAUCE record gives a file size of " +
                                     std::to_string(sauce.file_size) + " bytes, but only " +
                                     std::to_string(end) + " stand before it");
        const std::size_t rest = end - sauce.file_size;
        if (rest > 1 || (rest == 1 && file[sauce.file_size] != eof_mark))
            throw std::runtime_error("the SAUCE record gives a file size of " +
                                     std::to_string(sauce.file_size) + " bytes, but " + std::to_string(end) +
                                     " stand before it (more than the EOF mark 1Ah)");
        return file.first(sauce.file_size);
    }
    if (end > 0 && file[end - 1] == eof_mark) --end;
    return file.first(end);
}

Picture load(std::span<const std::uint8_t> file) {
    const auto sauce = read_sauce(file);
    if (!sauce)
        throw std::runtime_error(
            "no SAUCE record (the last 128 bytes must start with \"SAUCE00\"); without it a .BIN is read "
            "as 160 columns wide");
    if (sauce->data_type != data_type_binary_text)
        throw std::runtime_error("SAUCE data type is " + std::to_string(sauce->data_type) +
                                 ", not 5 (BinaryText)");
    if (sauce->file_type != file_type_80_columns)
        throw std::runtime_error("SAUCE file type is " + std::to_string(sauce->file_type) + " (" +
                                 std::to_string(2 * sauce->file_type) + " columns), not 40 (80 columns)");
    // The 50-line font is the same code page in 8 x 8 cells: netapp shows its title in it.
    if (!sauce->font.empty() && sauce->font != "IBM VGA" && sauce->font != "IBM VGA 437" &&
        sauce->font != "IBM VGA50" && sauce->font != "IBM VGA50 437")
        throw std::runtime_error("SAUCE font is \"" + sauce->font +
                                 "\"; the programs show the \"IBM VGA\" or \"IBM VGA50\" font");
    if (sauce->tflags & 0x01)
        throw std::runtime_error(
            "SAUCE asks for iCE colours, but the programs show attribute bit 7 as blink; save without iCE");
    const auto bytes = picture_bytes(file, *sauce);
    if (bytes.size() > pc::screen_bytes)
        throw std::runtime_error("picture is " + std::to_string(bytes.size()) +
                                 " bytes; an 80 x 25 screen holds 4000");
    Picture picture;
    picture.sauce = *sauce;
    picture.stored_bytes = bytes.size();
    for (std::size_t i = 0; i < pc::screen_bytes; i += 2) {
        picture.screen[i] = 0x20;
        picture.screen[i + 1] = 0x07;
    }
    std::copy(bytes.begin(), bytes.end(), picture.screen.begin());
    return picture;
}

std::string make_sauce(const Sauce& sauce, std::size_t picture_size) {
    std::string out;
    out += static_cast<char>(eof_mark);
    out += "SAUCE00";
    put(out, sauce.title, 35, ' ');
    put(out, sauce.author, 20, ' ');
    put(out, sauce.group, 20, ' ');
    put(out, sauce.date, 8, ' ');
    put_word(out, static_cast<std::uint32_t>(picture_size), 4);
    out += static_cast<char>(sauce.data_type);
    out += static_cast<char>(sauce.file_type);
    for (const auto t : sauce.tinfo) put_word(out, t, 2);
    out += static_cast<char>(sauce.comments);
    out += static_cast<char>(sauce.tflags);
    put(out, sauce.font, 22, '\0');
    return out;
}

}  // namespace binart
