// The second stage: each pattern's tracks expanded (phrases, repeats, bars, instrument switches)
// into steps and the steps into ProTracker cells, the patterns numbered as the module plays them,
// with the speed, the tempo, the pattern breaks and the loop jump placed in free effect columns.
#pragma once

#include <array>
#include <vector>

#include "tools/songc/song.h"

namespace songc {

struct cell {
    int sample = 0;  // 1-based; 0: none
    int period = 0;  // 0: no note
    int effect = 0;
    int param = 0;
    bool has_effect = false;
};

using pattern_cells = std::array<std::array<cell, channel_count>, rows_per_pattern>;

struct arrangement {
    std::vector<pattern_cells> patterns;  // in module order: pattern n is the nth written
    std::vector<int> order;               // the order as module pattern numbers
};

// Throws song_error for a step that cannot be played or an effect that has no free column.
arrangement expand(const song& s);

}  // namespace songc
