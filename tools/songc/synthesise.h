// The third stage: each instrument's settings made into a signed 8-bit sample at the rate the
// module plays it (C-2 for tuned instruments, C-3 for hits), looped when the sound sustains.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/songc/song.h"

namespace songc {

struct sample {
    std::vector<std::int8_t> data;  // an even number of bytes
    std::size_t loop_start = 0;     // in bytes
    std::size_t loop_length = 0;    // 0: the sound ends, and data starts with two silent bytes
};

// Throws song_error (at the instrument's line in s's file) for a sample longer than a module holds.
sample synthesise(const song& s, const instrument& ins);

}  // namespace songc
