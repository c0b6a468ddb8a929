// artdump: a BinaryText picture as text, for `git diff` (textconv) and for reading.
// The SAUCE fields, then each row twice: its characters in UTF-8 and its attributes in hex,
// so that a changed colour shows up as plainly as a changed character.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "pc/cp437.h"
#include "tools/binart.h"

namespace {

std::string hex2(std::uint8_t v) {
    constexpr char digits[] = "0123456789ABCDEF";
    return {digits[v >> 4], digits[v & 0x0F]};
}

std::string tflags_text(std::uint8_t flags) {
    std::string text = (flags & 0x01) ? "iCE colours" : "blink";
    switch ((flags >> 1) & 0x03) {
        case 1:
            text += ", 8 px letter spacing";
            break;
        case 2:
            text += ", 9 px letter spacing";
            break;
        default:
            text += ", letter spacing not given";
            break;
    }
    if (flags & 0x18) text += ", aspect ratio bits set";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: artdump PICTURE.BIN\n";
        return 64;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "artdump: " << argv[1] << ": cannot be opened\n";
        return 1;
    }
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
    const std::span<const std::uint8_t> all(file);

    // A damaged file is still shown as far as it goes: a diff must never fail.
    std::span<const std::uint8_t> bytes = all;
    const auto sauce = binart::read_sauce(all);
    if (sauce) {
        std::cout << "SAUCE title    " << sauce->title << "\n"
                  << "      author   " << sauce->author << "\n"
                  << "      group    " << sauce->group << "\n"
                  << "      date     " << sauce->date << "\n"
                  << "      size     " << sauce->file_size << "\n"
                  << "      type     " << int{sauce->data_type} << "/" << int{sauce->file_type}
                  << (sauce->data_type == binart::data_type_binary_text ? " BinaryText, " : " ")
                  << 2 * sauce->file_type << " columns\n";
        std::cout << "      tflags   " << hex2(sauce->tflags) << " (" << tflags_text(sauce->tflags) << ")\n"
                  << "      font     " << sauce->font << "\n";
        if (sauce->comments) std::cout << "      comments " << int{sauce->comments} << " lines\n";
        try {
            bytes = binart::picture_bytes(all, *sauce);
        } catch (const std::exception& e) {
            std::cout << "      problem  " << e.what() << "\n";
            bytes = all.first(all.size() - binart::sauce_bytes);
        }
    } else {
        std::cout << "no SAUCE record\n";
    }
    std::cout << "picture " << bytes.size() << " bytes\n";

    constexpr std::size_t row_bytes = pc::screen_columns * 2;
    for (std::size_t at = 0, row = 0; at < bytes.size(); at += row_bytes, ++row) {
        const auto line = bytes.subspan(at, std::min(row_bytes, bytes.size() - at));
        std::string chars, attrs;
        for (std::size_t i = 0; i < line.size(); i += 2) {
            // NUL shows as a blank on the PC; mark it so that 00h and 20h stay apart in a diff.
            if (line[i] == 0)
                pc::append_utf8(chars, U'\u2400');
            else
                pc::append_utf8(chars, pc::cp437_to_unicode(line[i]));
            if (i + 1 < line.size()) attrs += hex2(line[i + 1]);
        }
        std::cout << (row < 10 ? "0" : "") << row << " |" << chars << "|\n   " << attrs << "\n";
    }
    return 0;
}
