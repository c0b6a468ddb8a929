// The real-mode megabyte. Every access goes through these helpers, which wrap offsets within
// their 64 KiB segment and linear addresses within 1 MiB, so no program can reach host memory
// outside the array whatever segment and offset it passes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace pc {

inline constexpr std::uint32_t address_space_size = 0x100000;

// Regions of the address space, as linear addresses.
inline constexpr std::uint32_t bios_data_area = 0x00400;
inline constexpr std::uint32_t graphics_memory = 0xA0000;
inline constexpr std::uint32_t text_memory = 0xB8000;
inline constexpr std::uint32_t text_memory_size = 0x8000;
inline constexpr std::uint32_t video_rom = 0xC0000;
inline constexpr std::uint32_t video_rom_end = 0xC8000;
inline constexpr std::uint32_t system_rom = 0xF0000;

inline constexpr std::uint16_t text_segment = 0xB800;
inline constexpr std::uint16_t graphics_segment = 0xA000;
inline constexpr std::uint16_t bios_data_segment = 0x0040;

struct far_ptr {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
    friend constexpr bool operator==(far_ptr, far_ptr) = default;
};

constexpr std::uint32_t linear(std::uint16_t segment, std::uint16_t offset) {
    return ((std::uint32_t{segment} << 4) + offset) & (address_space_size - 1);
}

class Memory {
public:
    Memory() = default;

    std::uint8_t peekb(std::uint16_t segment, std::uint16_t offset) const {
        return bytes_[linear(segment, offset)];
    }
    void pokeb(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
        store(linear(segment, offset), value);
    }
    // A word at offset FFFFh takes its high byte from offset 0 of the same segment.
    std::uint16_t peekw(std::uint16_t segment, std::uint16_t offset) const {
        return static_cast<std::uint16_t>(peekb(segment, offset) |
                                          peekb(segment, static_cast<std::uint16_t>(offset + 1)) << 8);
    }
    void pokew(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
        pokeb(segment, offset, static_cast<std::uint8_t>(value));
        pokeb(segment, static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(value >> 8));
    }

    // Block helpers act as byte-by-byte walks with the same offset wrap as single accesses (and
    // are copies where nothing wraps and no ROM is in the way).
    void read_block(std::uint16_t segment, std::uint16_t offset, std::span<std::uint8_t> out) const;
    void write_block(std::uint16_t segment, std::uint16_t offset, std::span<const std::uint8_t> in);
    void fill_block(std::uint16_t segment, std::uint16_t offset, std::size_t count, std::uint8_t value);
    // Overlapping moves behave like memmove (the run-time's Move).
    void move_block(far_ptr from, far_ptr to, std::size_t count);

    // Direct views for the host's renderers and for ROM set-up; bounds are those of the array.
    std::span<const std::uint8_t> linear_view(std::uint32_t address, std::size_t count) const;
    std::uint8_t linear_byte(std::uint32_t address) const {
        return bytes_[address & (address_space_size - 1)];
    }
    // Writes that bypass the ROM protection: only the machine's own start-up uses these.
    void load_rom(std::uint32_t address, std::span<const std::uint8_t> data);
    void clear();

private:
    // Whether any byte of [start, start + count) is ROM.
    static bool touches_rom(std::uint32_t start, std::size_t count);
    static constexpr bool is_rom(std::uint32_t address) {
        return (address >= video_rom && address < video_rom_end) || address >= system_rom;
    }
    void store(std::uint32_t address, std::uint8_t value) {
        if (!is_rom(address)) bytes_[address] = value;
    }

    std::array<std::uint8_t, address_space_size> bytes_{};
};

}  // namespace pc
