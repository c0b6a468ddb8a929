#include "pc/memory.h"

#include <algorithm>
#include <vector>

namespace pc {

void Memory::read_block(std::uint16_t segment, std::uint16_t offset, std::span<std::uint8_t> out) const {
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = peekb(segment, static_cast<std::uint16_t>(offset + i));
    }
}

void Memory::write_block(std::uint16_t segment, std::uint16_t offset, std::span<const std::uint8_t> in) {
    for (std::size_t i = 0; i < in.size(); ++i) {
        pokeb(segment, static_cast<std::uint16_t>(offset + i), in[i]);
    }
}

void Memory::fill_block(std::uint16_t segment, std::uint16_t offset, std::size_t count, std::uint8_t value) {
    for (std::size_t i = 0; i < count; ++i) {
        pokeb(segment, static_cast<std::uint16_t>(offset + i), value);
    }
}

void Memory::move_block(far_ptr from, far_ptr to, std::size_t count) {
    // Through a copy, so overlapping blocks move as a whole whatever their order.
    std::vector<std::uint8_t> buffer(count);
    read_block(from.segment, from.offset, buffer);
    write_block(to.segment, to.offset, buffer);
}

std::span<const std::uint8_t> Memory::linear_view(std::uint32_t address, std::size_t count) const {
    address &= address_space_size - 1;
    count = std::min<std::size_t>(count, address_space_size - address);
    return {bytes_.data() + address, count};
}

void Memory::load_rom(std::uint32_t address, std::span<const std::uint8_t> data) {
    address &= address_space_size - 1;
    const std::size_t count = std::min<std::size_t>(data.size(), address_space_size - address);
    std::copy_n(data.begin(), count, bytes_.begin() + address);
}

void Memory::clear() { bytes_.fill(0); }

}  // namespace pc
