#include "text_page.h"

namespace kiv_test {

std::string dump_row(std::span<const std::uint8_t> page, int row, int column, int count) {
    std::string out;
    for (int c = column; c < column + count && c < 80; ++c) {
        const std::size_t at = static_cast<std::size_t>((row * 80 + c) * 2);
        if (at < page.size()) out += static_cast<char>(page[at]);
    }
    return out;
}

std::uint8_t dump_attribute(std::span<const std::uint8_t> page, int column, int row) {
    const std::size_t at = static_cast<std::size_t>((row * 80 + column) * 2 + 1);
    return at < page.size() ? page[at] : 0;
}

}  // namespace kiv_test
