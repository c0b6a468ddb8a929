// DOS memory for the run-time heap, inside the emulated conventional RAM, so a block has a
// segment like any other memory. Blocks are paragraph-aligned with offset 0.
#pragma once

#include <cstdint>
#include <map>

#include "pc/memory.h"

namespace pc {

inline constexpr int heap_overflow_error = 203;
inline constexpr std::uint16_t heap_first_segment = 0x1000;

class Heap {
public:
    void reset(std::uint32_t kilobytes);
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
    std::map<std::uint16_t, std::uint32_t> used_;  // segment -> paragraphs
};

}  // namespace pc
