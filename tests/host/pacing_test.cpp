// Real time in step with virtual time, and the refreshes of a display slower than the VGA.
#include "host/pacing.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(Pacer, FramesAreDueOneVgaPeriodApart) {
    host::Pacer pacer;
    const auto first = pacer.due(10);
    EXPECT_LE(first, host::Pacer::clock::now());
    for (std::uint64_t n = 11; n < 20; ++n) {
        EXPECT_EQ(pacer.due(n) - first,
                  std::chrono::nanoseconds(static_cast<std::int64_t>(n - 10) * pc::frame_ns));
    }
}

TEST(Pacer, AHostFarBehindTakesUpTheCountFromNow) {
    host::Pacer pacer;
    pacer.due(1);
    std::this_thread::sleep_for(300ms);  // a stall longer than the catch-up limit
    const auto before = host::Pacer::clock::now();
    EXPECT_GE(pacer.due(2), before - 1ms);
}

TEST(RefreshGrid, SixtyHertzShowsSixtyMixedPicturesASecond) {
    for (const int hz : {60, 59, 50}) {
        host::RefreshGrid grid(1'000'000'000 / hz);
        const auto origin = host::Pacer::clock::now();
        int shown = 0;
        std::int64_t last_at = -1;
        const int frames = 70 * 10;
        for (int n = 0; n < frames; ++n) {
            const auto due = origin + std::chrono::nanoseconds(static_cast<std::int64_t>(n) * pc::frame_ns);
            const auto refresh = grid.within(due);
            if (!refresh) continue;
            ++shown;
            ASSERT_GE(refresh->at, due);
            ASSERT_LT(refresh->at, due + std::chrono::nanoseconds(pc::frame_ns));
            ASSERT_GE(refresh->weight, 0);
            ASSERT_LT(refresh->weight, 256);
            const std::int64_t at =
                std::chrono::duration_cast<std::chrono::nanoseconds>(refresh->at - origin).count();
            if (last_at >= 0) {
                EXPECT_EQ(at - last_at, grid.refresh_ns());  // evenly spaced, none skipped
            }
            last_at = at;
        }
        const double seconds = frames * static_cast<double>(pc::frame_ns) / 1e9;
        EXPECT_NEAR(shown, seconds * 1e9 / static_cast<double>(grid.refresh_ns()), 1.0) << hz;
    }
}

}  // namespace
