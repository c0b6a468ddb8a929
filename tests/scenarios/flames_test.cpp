// The fire demo on its own: mode 13h with its colour table, one step of fire a frame, and text
// mode back when a key ends it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/scenario.h"

namespace {

constexpr std::size_t pixels = 320 * 200;

int heat_of_rows(const std::vector<std::uint8_t>& dump, int from, int to) {
    long sum = 0;
    for (int y = from; y < to; ++y)
        for (int x = 0; x < 320; ++x) sum += dump[static_cast<std::size_t>(y * 320 + x)];
    return static_cast<int>(sum / ((to - from) * 320));
}

TEST(Flames, BurnsAStepAFrameUntilAKeyAndGivesTextModeBack) {
    const auto dir = kiv_test::fresh_folder("fire");
    const auto run = kiv_test::run(PROGRAM,
                                   {"--type=wait 2s snap a wait 1f snap b wait 1f Right", "--snaps=s",
                                    "--trace=t.jsonl", "--dump=d.bin"},
                                   dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto a = kiv_test::read_bytes(dir / "s" / "a.bin");
    const auto b = kiv_test::read_bytes(dir / "s" / "b.bin");
    ASSERT_EQ(a.size(), pixels + 768);
    ASSERT_EQ(b.size(), pixels + 768);
    // Black, through red and yellow, to white.
    const auto dac = [&](int entry) {
        const std::size_t at = pixels + static_cast<std::size_t>(entry) * 3;
        return std::vector<int>{a[at], a[at + 1], a[at + 2]};
    };
    EXPECT_EQ(dac(0), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(dac(63), (std::vector<int>{63, 0, 0}));
    EXPECT_EQ(dac(127), (std::vector<int>{63, 63, 0}));
    EXPECT_EQ(dac(255), (std::vector<int>{63, 63, 63}));
    // Hot at the bottom, cold at the top, and a new picture every frame.
    EXPECT_GT(heat_of_rows(a, 180, 200), 150);
    EXPECT_EQ(heat_of_rows(a, 0, 20), 0);
    const auto snaps = kiv_test::only(kiv_test::read_trace(dir / "t.jsonl"), "snap");
    ASSERT_EQ(snaps.size(), 2u);
    EXPECT_EQ(snaps[1].frame, snaps[0].frame + 1);
    EXPECT_NE(std::vector<std::uint8_t>(a.begin(), a.begin() + pixels),
              std::vector<std::uint8_t>(b.begin(), b.begin() + pixels));
    // An arrow leaves too, taken whole; then text mode 80 x 25.
    const auto modes = kiv_test::only(kiv_test::read_trace(dir / "t.jsonl"), "mode");
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[0].number("mode"), 19);
    EXPECT_EQ(modes[1].number("mode"), 3);
    EXPECT_EQ(modes[1].number("rows"), 25);
    EXPECT_EQ(kiv_test::read_bytes(dir / "d.bin").size(), 4000u);
}

TEST(Flames, KeepsTheSeededRowsOutOfSight) {
    // The seed's hot and cold runs feed the fire from below the screen; where they show, the
    // white-hot base is notched with black along the bottom row. Cold cells there should be as
    // rare as a few rows up, where the flames themselves break up.
    const auto dir = kiv_test::fresh_folder("fire-seed");
    std::string keys = "wait 2s";
    constexpr int snaps = 12;
    for (int i = 0; i < snaps; ++i) keys += " snap f" + std::to_string(i) + " wait 7f";
    const auto run = kiv_test::run(PROGRAM, {"--type=" + keys + " Right", "--snaps=s"}, dir);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    int cold = 0;
    for (int i = 0; i < snaps; ++i) {
        const auto snap = kiv_test::read_bytes(dir / "s" / ("f" + std::to_string(i) + ".bin"));
        ASSERT_EQ(snap.size(), pixels + 768);
        for (int x = 0; x < 320; ++x) cold += snap[static_cast<std::size_t>(199 * 320 + x)] < 48 ? 1 : 0;
    }
    EXPECT_LT(cold, snaps * 320 / 20) << cold << " cold cells in the bottom row of " << snaps << " frames";
}

}  // namespace
