#include "host/pacing.h"

#include <time.h>

#include <cerrno>

namespace host {

// To the absolute time on CLOCK_MONOTONIC, which is steady_clock's own on Linux, so that wake-ups
// do not drift by the time it takes to work out how long to sleep.
void wait_until(Pacer::clock::time_point when) {
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    if (since <= 0) return;
    timespec at{};
    at.tv_sec = static_cast<time_t>(since / 1'000'000'000);
    at.tv_nsec = static_cast<long>(since % 1'000'000'000);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

}  // namespace host
