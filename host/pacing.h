// Real time kept in step with virtual time: frame n is due n frame periods after the first one
// shown. The frontends sleep until then, so a program that waits on the retrace or a key costs
// the host a wake-up per frame and nothing more.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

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

    static void sleep_until(clock::time_point when) {
        if (when > clock::now()) std::this_thread::sleep_until(when);
    }

    void restart() { started_ = false; }

private:
    static constexpr std::chrono::milliseconds catch_up_limit{250};
    bool started_ = false;
    std::uint64_t last_number_ = 0;
    clock::time_point origin_{};
};

}  // namespace host
