// DOS memory for the run-time heap, inside the emulated conventional RAM, so a block has a
// segment like any other memory. Blocks are paragraph-aligned with offset 0.
#pragma once

#include <cstdint>
#include <map>

#include "pc/memory.h"

namespace pc {

inline constexpr int heap_overflow_error = 203;
inline constexpr std::uint16_t heap_first_segment = 0x1000;

// Each block is marked with the PSP of the process that took it, as DOS marks its memory
// blocks, so that a process's blocks can go back when it ends.
class Heap {
public:
    void reset(std::uint32_t kilobytes);
    // The process whose blocks are taken from now on.
    void set_owner(std::uint16_t psp) { owner_ = psp; }
    // Hands a block to another process.
    void give(far_ptr block, std::uint16_t psp);
    // Frees every block a process still holds.
    void release_owned_by(std::uint16_t psp);
    // Null (segment 0) when the block does not fit.
    far_ptr try_allocate(std::uint32_t bytes);
    // The run-time's GetMem: a block that does not fit is runtime error 203.
    far_ptr allocate(std::uint32_t bytes);
    void release(far_ptr block);
    std::uint32_t largest_free() const;
    std::uint32_t total_free() const;

private:
    std::uint16_t first_ = heap_first_segment;
    std::uint32_t paragraphs_ = 0;
    struct Block {
        std::uint32_t paragraphs = 0;
        std::uint16_t owner = 0;
    };
    std::map<std::uint16_t, Block> used_;  // by segment
    std::uint16_t owner_ = 0;
};

}  // namespace pc
