#include "pc/memory.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace pc {

namespace {

// The linear start of a block that neither wraps its segment's offset nor the megabyte, so that
// it lies in one piece of the array; -1 for one that wraps.
std::int64_t in_one_piece(std::uint16_t segment, std::uint16_t offset, std::size_t count) {
    if (count > 0x10000u - offset) return -1;
    const std::uint32_t start = linear(segment, offset);
    if (count > address_space_size - start) return -1;
    return start;
}

}  // namespace

bool Memory::touches_rom(std::uint32_t start, std::size_t count) {
    const std::uint64_t end = std::uint64_t{start} + count;
    return (start < video_rom_end && end > video_rom) || end > system_rom;
}

void Memory::read_block(std::uint16_t segment, std::uint16_t offset, std::span<std::uint8_t> out) const {
    if (const std::int64_t start = in_one_piece(segment, offset, out.size()); start >= 0) {
        if (!out.empty()) std::memmove(out.data(), bytes_.data() + start, out.size());
        return;
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = peekb(segment, static_cast<std::uint16_t>(offset + i));
    }
}

void Memory::write_block(std::uint16_t segment, std::uint16_t offset, std::span<const std::uint8_t> in) {
    // A source inside this memory is walked byte by byte, as it always was, whatever overlaps.
    const std::less<const std::uint8_t*> before;
    const bool from_here =
        !before(in.data(), bytes_.data()) && before(in.data(), bytes_.data() + bytes_.size());
    if (const std::int64_t start = in_one_piece(segment, offset, in.size());
        start >= 0 && !from_here && !touches_rom(static_cast<std::uint32_t>(start), in.size())) {
        if (!in.empty()) std::memmove(bytes_.data() + start, in.data(), in.size());
        return;
    }
    for (std::size_t i = 0; i < in.size(); ++i) {
        pokeb(segment, static_cast<std::uint16_t>(offset + i), in[i]);
    }
}

void Memory::fill_block(std::uint16_t segment, std::uint16_t offset, std::size_t count, std::uint8_t value) {
    if (const std::int64_t start = in_one_piece(segment, offset, count);
        start >= 0 && !touches_rom(static_cast<std::uint32_t>(start), count)) {
        std::fill_n(bytes_.begin() + start, count, value);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        pokeb(segment, static_cast<std::uint16_t>(offset + i), value);
    }
}

void Memory::move_block(far_ptr from, far_ptr to, std::size_t count) {
    const std::int64_t source = in_one_piece(from.segment, from.offset, count);
    const std::int64_t target = in_one_piece(to.segment, to.offset, count);
    if (source >= 0 && target >= 0 && !touches_rom(static_cast<std::uint32_t>(target), count)) {
        if (count > 0) std::memmove(bytes_.data() + target, bytes_.data() + source, count);
        return;
    }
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
