#include "pc/heap.h"

#include <algorithm>
#include <string>

#include "pc/dos.h"
#include "pc/machine.h"

namespace pc {

namespace {

constexpr std::uint32_t paragraph_bytes = 16;

// Even an empty request takes a paragraph, so that every block has a segment of its own.
std::uint32_t paragraphs_for(std::uint32_t bytes) {
    const std::uint64_t paragraphs = (std::uint64_t{bytes} + paragraph_bytes - 1) / paragraph_bytes;
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(paragraphs, 1, 0xFFFFFFFFu));
}

}  // namespace

void Heap::reset(std::uint32_t kilobytes) {
    first_ = heap_first_segment;
    paragraphs_ = std::min(kilobytes, max_heap_kb) * (1024 / paragraph_bytes);
    used_.clear();
    owner_ = 0;
}

far_ptr Heap::try_allocate(std::uint32_t bytes) {
    const std::uint32_t wanted = paragraphs_for(bytes);
    const std::uint32_t end = std::uint32_t{first_} + paragraphs_;
    // First fit: walk the gaps between the blocks in address order.
    std::uint32_t gap_start = first_;
    for (const auto& [segment, block] : used_) {
        if (segment - gap_start >= wanted) break;
        gap_start = std::uint32_t{segment} + block.paragraphs;
    }
    if (gap_start > end || end - gap_start < wanted) return {};
    const auto segment = static_cast<std::uint16_t>(gap_start);
    used_.emplace(segment, Block{wanted, owner_});
    return {segment, 0};
}

far_ptr Heap::allocate(std::uint32_t bytes) {
    const far_ptr block = try_allocate(bytes);
    if (block.segment == 0) {
        runtime_error(heap_overflow_error, "heap overflow: " + std::to_string(bytes) + " bytes wanted, " +
                                               std::to_string(largest_free()) + " free in one block");
    }
    return block;
}

void Heap::release(far_ptr block) {
    const auto found = used_.find(block.segment);
    // Freeing what was never given out is the run-time's invalid pointer operation.
    if (block.offset != 0 || found == used_.end()) runtime_error(204, "invalid pointer operation");
    used_.erase(found);
}

void Heap::give(far_ptr block, std::uint16_t psp) {
    const auto found = used_.find(block.segment);
    if (found != used_.end()) found->second.owner = psp;
}

void Heap::release_owned_by(std::uint16_t psp) {
    std::erase_if(used_, [psp](const auto& entry) { return entry.second.owner == psp; });
}

std::uint32_t Heap::largest_free() const {
    std::uint32_t largest = 0;
    std::uint32_t gap_start = first_;
    for (const auto& [segment, block] : used_) {
        largest = std::max(largest, segment - gap_start);
        gap_start = std::uint32_t{segment} + block.paragraphs;
    }
    largest = std::max(largest, std::uint32_t{first_} + paragraphs_ - gap_start);
    return largest * paragraph_bytes;
}

std::uint32_t Heap::total_free() const {
    std::uint32_t used = 0;
    for (const auto& entry : used_) used += entry.second.paragraphs;
    return (paragraphs_ - used) * paragraph_bytes;
}

}  // namespace pc
