// The last stage: the module's bytes as ProTracker wrote them: title, 31 sample headers, the
// order, "M.K.", the patterns, then the samples.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/songc/expand.h"
#include "tools/songc/song.h"
#include "tools/songc/synthesise.h"

namespace songc {

// samples holds one sample for each of s's instruments, in their order.
std::vector<std::uint8_t> layout(const song& s, const arrangement& a, const std::vector<sample>& samples);

}  // namespace songc
