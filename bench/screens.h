// The scenes the frontends' benchmarks draw, on the one machine: a busy text screen, a fire-like
// 13h picture, and the changes from one frame to the next that the programs make.
#pragma once

#include <cstdint>

namespace kiv_bench {

// The machine booted afresh in mode 03h with every code in every attribute, or in mode 13h with
// a picture that uses every colour.
void text_scene();
void graphics_scene();

// One frame's change of each kind.
void fade_step(int step);                 // every DAC entry a step darker, as a palette fade
void type_one_cell(std::uint64_t frame);  // one character typed into a field
void scroll_rows(std::uint64_t frame);    // the bottom eight rows shifted left, as the scroller
void burn(std::uint64_t frame);           // every pixel new, as the fire

}  // namespace kiv_bench
