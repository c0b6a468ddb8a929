// Real time kept in step with virtual time: frame n is due n frame periods after the first one
// shown. The host loop waits until then, so a program that waits on the retrace or a key costs
// the host a wake-up per frame and nothing more.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "pc/clock.h"

namespace host {

class Pacer {
public:
    using clock = std::chrono::steady_clock;

    // When frame `number` is due, `now` being the time it is asked. A host that fell far behind
    // (a stall, a suspended process) takes up the count from now instead of racing through the
    // backlog.
    clock::time_point due(std::uint64_t number, clock::time_point now) {
        if (!started_ || number < last_number_ || now - at(number) > catch_up_limit) {
            origin_ = now - std::chrono::nanoseconds(static_cast<std::int64_t>(number) * pc::frame_ns);
            started_ = true;
        }
        last_number_ = number;
        return at(number);
    }

    clock::time_point at(std::uint64_t number) const {
        return origin_ + std::chrono::nanoseconds(static_cast<std::int64_t>(number) * pc::frame_ns);
    }

    void restart() { started_ = false; }

private:
    static constexpr std::chrono::milliseconds catch_up_limit{250};
    bool started_ = false;
    std::uint64_t last_number_ = 0;
    clock::time_point origin_{};
};

// The refreshes of a display slower than the VGA, on a grid of its rate: at most one falls in
// each frame period, and is shown as the mix of that frame and the one before, `weight`/256 of
// the way between them, as far as the refresh is into the period.
class RefreshGrid {
public:
    using clock = Pacer::clock;
    struct Refresh {
        clock::time_point at;
        int weight = 256;
    };

    explicit RefreshGrid(std::int64_t refresh_ns = 0) : refresh_ns_(refresh_ns) {}
    std::int64_t refresh_ns() const { return refresh_ns_; }

    std::optional<Refresh> within(clock::time_point due) {
        if (!started_ || due < origin_) {
            origin_ = due;
            started_ = true;
        }
        const std::int64_t since =
            std::chrono::duration_cast<std::chrono::nanoseconds>(due - origin_).count();
        const std::int64_t ticks = (since + refresh_ns_ - 1) / refresh_ns_;
        const auto at = origin_ + std::chrono::nanoseconds(ticks * refresh_ns_);
        const std::int64_t into = std::chrono::duration_cast<std::chrono::nanoseconds>(at - due).count();
        if (into >= pc::frame_ns) return std::nullopt;
        return Refresh{at, static_cast<int>(into * 256 / pc::frame_ns)};
    }

private:
    std::int64_t refresh_ns_;
    bool started_ = false;
    clock::time_point origin_{};
};

// The host's one way of waiting: until a moment of real time. The native build sleeps; a
// browser build, which must not block its page, yields to it until then instead, and that is
// all it needs to change.
void wait_until(Pacer::clock::time_point when);

// When a real-time run shows each frame: when it is due, or on a display slower than the VGA
// at the refresh that falls in its period, mixed by how far into the period that is; a frame in
// whose period no refresh falls is not shown.
class FramePacing {
public:
    using clock = Pacer::clock;
    struct Step {
        clock::time_point at;  // wait until then
        bool show = true;      // then show the frame
        int weight = 256;      // this far (of 256) from the frame before
    };

    Step step(std::uint64_t number, std::int64_t refresh_ns, clock::time_point now) {
        const clock::time_point due = pacer_.due(number, now);
        if (refresh_ns <= 0) return {due, true, 256};
        if (grid_.refresh_ns() != refresh_ns) grid_ = RefreshGrid(refresh_ns);
        const auto refresh = grid_.within(due);
        if (!refresh) return {due, false, 256};
        return {refresh->at, true, refresh->weight};
    }
    void restart() { pacer_.restart(); }

private:
    Pacer pacer_;
    RefreshGrid grid_;
};

}  // namespace host
