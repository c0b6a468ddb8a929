#include "pc/clock.h"

namespace pc {

nanoseconds Clock::next_retrace_edge() const {
    if (now_ < retrace_start_ns) return retrace_start_ns;
    const nanoseconds frame_start = (now_ - retrace_start_ns) / frame_ns * frame_ns + retrace_start_ns;
    if (now_ < frame_start + retrace_ns) return frame_start + retrace_ns;
    return frame_start + frame_ns;
}

void Clock::advance_to(nanoseconds when) {
    while (next_frame_at() <= when) {
        now_ = next_frame_at();
        ++frame_;
        if (hook_ != nullptr) hook_(hook_context_, frame_);
    }
    if (when > now_) now_ = when;
}

}  // namespace pc
