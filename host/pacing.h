// Real time kept in step with virtual time: frame n is due n frame periods after the first one
// shown. The frontends sleep until then, so a program that waits on the retrace or a key costs
// the host a wake-up per frame and nothing more.
#pragma once

#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>

#include "pc/clock.h"

namespace host {

class Pacer {
public:
    using clock = std::chrono::steady_clock;

    // When frame `number` is due. A host that fell far behind (a stall, a suspended process)
    // takes up the count from now instead of racing through the backlog.
    clock::time_point due(std::uint64_t number) {
        const clock::time_point now = clock::now();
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

    // To the absolute time on CLOCK_MONOTONIC, which is steady_clock's own on Linux, so that
    // wake-ups do not drift by the time it takes to work out how long to sleep.
    static void sleep_until(clock::time_point when) {
        const auto since =
            std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
        if (since <= 0) return;
        timespec at{};
        at.tv_sec = static_cast<time_t>(since / 1'000'000'000);
        at.tv_nsec = static_cast<long>(since % 1'000'000'000);
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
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

}  // namespace host
