// Real time in step with virtual time, and the refreshes of a display slower than the VGA, with
// the time given rather than waited for.
#include "host/pacing.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using clock_type = host::Pacer::clock;

std::chrono::nanoseconds frames(std::int64_t n) { return std::chrono::nanoseconds(n * pc::frame_ns); }

TEST(Pacer, FramesAreDueOneVgaPeriodApart) {
    host::Pacer pacer;
    const auto t0 = clock_type::now();
    const auto first = pacer.due(10, t0);
    EXPECT_EQ(first, t0);
    for (std::int64_t n = 11; n < 20; ++n) {
        // Asked early or late within the catch-up limit, the frame keeps its place.
        EXPECT_EQ(pacer.due(static_cast<std::uint64_t>(n), t0 + (n % 2 == 0 ? 0ms : 200ms)) - first,
                  frames(n - 10));
    }
}

TEST(Pacer, AHostFarBehindOrSentBackTakesUpTheCountFromNow) {
    host::Pacer pacer;
    const auto t0 = clock_type::now();
    pacer.due(1, t0);
    const auto late = t0 + 300ms;  // a stall longer than the catch-up limit
    EXPECT_EQ(pacer.due(2, late), late);
    EXPECT_EQ(pacer.due(3, late), late + frames(1));
    EXPECT_EQ(pacer.due(1, late), late);  // a new run's count
    pacer.restart();
    EXPECT_EQ(pacer.due(7, late + 1ms), late + 1ms);
}

TEST(RefreshGrid, SixtyHertzShowsSixtyMixedPicturesASecond) {
    for (const int hz : {60, 59, 50}) {
        host::RefreshGrid grid(1'000'000'000 / hz);
        const auto origin = clock_type::now();
        int shown = 0;
        std::int64_t last_at = -1;
        const int count = 70 * 10;
        for (int n = 0; n < count; ++n) {
            const auto due = origin + frames(n);
            const auto refresh = grid.within(due);
            if (!refresh) continue;
            ++shown;
            ASSERT_GE(refresh->at, due);
            ASSERT_LT(refresh->at, due + frames(1));
            ASSERT_GE(refresh->weight, 0);
            ASSERT_LT(refresh->weight, 256);
            const std::int64_t at =
                std::chrono::duration_cast<std::chrono::nanoseconds>(refresh->at - origin).count();
            if (last_at >= 0) {
                EXPECT_EQ(at - last_at, grid.refresh_ns());  // evenly spaced, none skipped
            }
            last_at = at;
        }
        const double seconds = count * static_cast<double>(pc::frame_ns) / 1e9;
        EXPECT_NEAR(shown, seconds * 1e9 / static_cast<double>(grid.refresh_ns()), 1.0) << hz;
    }
}

TEST(FramePacing, EachFrameAtItsTimeOrAtTheRefreshOfASlowerDisplay) {
    host::FramePacing pacing;
    const auto t0 = clock_type::now();
    // A display as fast as the VGA: every frame, as it falls due, whole.
    for (std::int64_t n = 0; n < 5; ++n) {
        const auto step = pacing.step(static_cast<std::uint64_t>(n), 0, t0);
        EXPECT_EQ(step.at, t0 + frames(n));
        EXPECT_TRUE(step.show);
        EXPECT_EQ(step.weight, 256);
    }
    // At 60 Hz one frame in seven has no refresh of its own and waits unseen; the others are
    // shown at their refresh, mixed.
    const std::int64_t refresh = 1'000'000'000 / 60;
    int unseen = 0;
    for (std::int64_t n = 5; n < 5 + 70; ++n) {
        const auto step = pacing.step(static_cast<std::uint64_t>(n), refresh, t0);
        EXPECT_GE(step.at, t0 + frames(n));
        EXPECT_LT(step.at, t0 + frames(n + 1));
        if (!step.show) {
            ++unseen;
            EXPECT_EQ(step.at, t0 + frames(n));
        }
    }
    EXPECT_EQ(unseen, 10);
}

}  // namespace
