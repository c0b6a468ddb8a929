// Virtual time. Nothing in the machine looks at a host clock: waits move this clock forward, and
// the work a real PC paid for (port accesses, BIOS and DOS calls) is charged a fixed cost, so a
// run gives the same frames on every host.
#pragma once

#include <cstdint>

namespace pc {

using nanoseconds = std::int64_t;

// 31.469 kHz lines, 449 lines a frame: the VGA's 70.086 Hz in all three modes.
inline constexpr double frames_per_second = 70.086;
inline constexpr nanoseconds frame_ns = 14'268'185;
inline constexpr nanoseconds line_ns = frame_ns / 449;
// Vertical sync covers lines 412 to 413 of each frame; the host presents a frame as it begins.
inline constexpr nanoseconds retrace_start_ns = 412 * line_ns;
inline constexpr nanoseconds retrace_ns = 2 * line_ns;

// The cost model: chosen once so that a 64-step fade lasts 64 frames, a retrace-paced loop with a
// little work per step makes one step per frame, and two retrace waits in a row fall inside one
// sync.
inline constexpr nanoseconds port_cost_ns = 1'000;
inline constexpr nanoseconds service_cost_ns = 100'000;

class Clock {
public:
    using FrameHook = void (*)(void* context, std::uint64_t frame);

    nanoseconds now() const { return now_; }
    std::int64_t now_us() const { return now_ / 1000; }
    // Frame boundaries crossed so far; the first frame is presented as number 1.
    std::uint64_t frame() const { return frame_; }
    nanoseconds next_frame_at() const {
        return static_cast<nanoseconds>(frame_) * frame_ns + retrace_start_ns;
    }
    bool in_retrace() const {
        const nanoseconds phase = (now_ - retrace_start_ns) % frame_ns;
        return now_ >= retrace_start_ns && phase < retrace_ns;
    }
    // The next moment the retrace bit changes.
    nanoseconds next_retrace_edge() const;

    // Moves time on, calling the frame hook at every boundary crossed. The hook may throw (a run
    // that is stopped from outside); the clock then stands at that boundary.
    void advance(nanoseconds duration) {
        // Most advances are a port's microsecond, far from the next boundary.
        if (duration <= 0) return;
        if (now_ + duration < next_frame_at()) {
            now_ += duration;
        } else {
            advance_to(now_ + duration);
        }
    }
    void advance_to(nanoseconds when);
    void advance_to_next_frame() { advance_to(next_frame_at()); }

    void set_frame_hook(FrameHook hook, void* context) {
        hook_ = hook;
        hook_context_ = context;
    }
    void reset() {
        now_ = 0;
        frame_ = 0;
    }

private:
    nanoseconds now_ = 0;
    std::uint64_t frame_ = 0;
    FrameHook hook_ = nullptr;
    void* hook_context_ = nullptr;
};

}  // namespace pc
