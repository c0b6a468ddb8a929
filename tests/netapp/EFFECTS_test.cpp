// netapp's screen effects on a booted machine: the fades' steps and the keys that cut them
// short, the two waiting prompts, the sliding and glowing credit, and the music start's messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "netapp/NETAPP.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/pascal.h"
#include "tests/support/machine_test.h"

namespace {

using namespace netapp;

namespace key = kiv_test::key;

constexpr pc::nanoseconds ms = 1'000'000;
constexpr pc::nanoseconds service = pc::service_cost_ns;

class Effects : public kiv_test::MachineTest {
protected:
    Effects() : MachineTest("NETAPP") {}
    void SetUp() override {
        MachineTest::SetUp();
        pc::pascal::start();
        StartEffects();
    }
    static pc::nanoseconds now() { return pc::machine().clock.now(); }
    template <typename F>
    static pc::nanoseconds time_of(F&& step) {
        const pc::nanoseconds before = now();
        step();
        return now() - before;
    }
    static bool dac_is(const PaletteTable& table) {
        for (std::size_t n = 0; n < 256; ++n) {
            const pc::Rgb6 c = pc::machine().vga.dac()[n];
            if (c.r != table[n * 3] || c.g != table[n * 3 + 1] || c.b != table[n * 3 + 2]) return false;
        }
        return true;
    }
    static int highest(const PaletteTable& table) { return *std::max_element(table.begin(), table.end()); }
    // Columns (from 0) of row 24 lit white, in the order they lit, at every frame boundary.
    void watch_light() {
        monitor.on_frame = [this](std::uint64_t) {
            for (int column = 0; column < 80; ++column) {
                if (attribute_at(column, 23) == 0x0F && (lit.empty() || lit.back() != column))
                    lit.push_back(column);
            }
        };
    }
    std::vector<int> lit;
};

TEST_F(Effects, FadeDownStepsAsOftenAsTheHighestLevelAndOnceOnBlack) {
    // The text mode's start colours reach 63 (white): 63 steps, each a BIOS call and the wait.
    ASSERT_EQ(highest(DS().StartPalette), 63);
    EXPECT_EQ(time_of([] { FadeDown(3); }), 63 * (3 * ms + service));
    EXPECT_EQ(highest(DS().WorkPalette), 0);
    EXPECT_TRUE(dac_is(DS().WorkPalette));
    EXPECT_EQ(time_of([] { FadeDown(3); }), 3 * ms + service) << "a black table still makes one step";
}

TEST_F(Effects, FadeUpCutShortByAWaitingKeyShowsTheStartColoursAndLeavesTheKey) {
    FadeDown(1);
    pc::machine().keyboard().press(key::Enter);
    // One step (a BIOS call, the wait, the key test), then the start colours in one more call.
    EXPECT_EQ(time_of([] { FadeUp(3); }), 3 * ms + 3 * service);
    EXPECT_TRUE(dac_is(DS().StartPalette));
    EXPECT_EQ(highest(DS().WorkPalette), 1) << "the levels the fade reached";
    EXPECT_EQ(pc::machine().keyboard().count(), 1);
    // The next fade down starts from those levels: one step to black.
    EXPECT_EQ(time_of([] { FadeDown(1); }), 1 * ms + service);
    // Without a key the fade goes all the way up, 63 steps.
    pc::Keystroke taken;
    pc::machine().keyboard().pop(taken);
    // (the key test is spared on the step that reaches the start colours).
    EXPECT_EQ(time_of([] { FadeUp(1); }), 63 * (1 * ms + service) + 62 * service + service);
    EXPECT_EQ(DS().WorkPalette, DS().StartPalette);
}

TEST_F(Effects, TouchMeWaitWithAKeyWaitingDrawsItsPromptAndReturnsAtOnce) {
    pc::machine().keyboard().press(key::Enter);
    EXPECT_LT(time_of([] { TouchMeWait(); }), 2 * ms);
    EXPECT_EQ(row_text(23, 29, 16), "\xFA\xF9\xFE ToUCH Me \xFE\xF9\xFA");
    for (int column = 29; column < 45; ++column) EXPECT_EQ(attribute_at(column, 23), 0x08) << column;
    EXPECT_EQ(char_at(59, 24), ' ');
    EXPECT_EQ(attribute_at(59, 24), 0x00);
    EXPECT_EQ(cursor().column, 59);
    EXPECT_EQ(cursor().row, 24);
    EXPECT_EQ(pc::machine().keyboard().count(), 1) << "the key is left for the next read";
    EXPECT_EQ(pc::pascal::TextAttr() & 0x0F, 8);
}

TEST_F(Effects, TouchLightRunsOverEveryGreyCellOfRow24AndStopsLitOnAKey) {
    // A cell the screen drew in attribute 8 joins the light; one in 7 does not.
    pc::pokeb(pc::text_segment, (23 * 80 + 4) * 2 + 1, 0x08);
    pc::pokeb(pc::text_segment, (23 * 80 + 70) * 2 + 1, 0x07);
    watch_light();
    // About 1.2 s: the forward sweep (17 cells) and part of the way back.
    monitor.add(key::Enter, 84);
    const pc::nanoseconds took = time_of([] { TouchMeWait(); });
    // The cell lit when the key came, between two frames, stays white.
    monitor.on_frame(0);
    ASSERT_FALSE(lit.empty());
    EXPECT_EQ(attribute_at(lit.back(), 23), 0x0F);
    // 60 ms a cell (and a key test): the time taken tells how many cells were lit, the last
    // of the forward sweep twice, as the sweep back starts on it.
    const auto steps = static_cast<std::size_t>(took / (60 * ms + service)) + 1;
    std::vector<int> sweeps{4};
    for (int column = 29; column <= 44; ++column) sweeps.push_back(column);
    for (int column = 44; column >= 29; --column) sweeps.push_back(column);
    ASSERT_LE(steps, sweeps.size());
    sweeps.resize(steps);
    sweeps.erase(std::unique(sweeps.begin(), sweeps.end()), sweeps.end());
    EXPECT_EQ(lit, sweeps);
    EXPECT_EQ(pc::machine().keyboard().count(), 0) << "the key was read";
}

TEST_F(Effects, PressEnterWaitOnAnArrowReadsOnlyItsFirstCode) {
    pc::pascal::GotoXY(3, 5);
    pc::pascal::SetTextAttr(0x1E);
    monitor.add(key::Down, 10);
    const pc::nanoseconds took = time_of([] { PressEnterWait(); });
    EXPECT_EQ(row_text(4, 2, 16), "Press [ ENTER ] ");
    EXPECT_EQ(attribute_at(2, 4), 0x17);
    EXPECT_EQ(attribute_at(8, 4), 0x19);
    EXPECT_EQ(attribute_at(10, 4), 0x1F);
    EXPECT_EQ(attribute_at(16, 4), 0x19);
    // The spinner turns in one cell, a frame every 50 ms, and the key is looked for after four.
    EXPECT_EQ(attribute_at(18, 4), 0x19);
    EXPECT_LT(took % (200 * ms), 10 * ms) << took;
    EXPECT_EQ(pc::pascal::TextAttr(), 0x1E);
    EXPECT_EQ(pc::machine().keyboard().count(), 0);
    ASSERT_TRUE(pc::pascal::KeyPressed()) << "the scan code waits for the next read";
    EXPECT_EQ(pc::pascal::ReadKey(), 0x50);
}

TEST_F(Effects, CreditSlidesTogetherIn22FramesAndGlowsOut) {
    std::vector<int> left_columns;
    monitor.on_frame = [&](std::uint64_t) {
        const std::string row = row_text(0);
        const std::size_t at = row.find("Fine Coding By:");
        if (at != std::string::npos && (left_columns.empty() || left_columns.back() != static_cast<int>(at)))
            left_columns.push_back(static_cast<int>(at));
    };
    const pc::nanoseconds took = time_of([] { SlideCredit(); });
    EXPECT_GE(took, 22 * 50 * ms);
    EXPECT_LT(took, 22 * 51 * ms);
    // Frames of 50 ms are wider than the VGA's, so every position was on screen.
    std::vector<int> expected;
    for (int column = 1; column <= 22; ++column) expected.push_back(column);
    EXPECT_EQ(left_columns, expected);
    EXPECT_EQ(row_text(0, 22, 32), "Fine Coding By: Quorl <ZEFT.KiV>");
    EXPECT_EQ(attribute_at(22, 0), 0x08);

    // The glow: grey, light grey, white, light grey, grey, 150 ms each, then black at once.
    std::vector<std::pair<int, pc::nanoseconds>> colours;
    monitor.on_frame = [&](std::uint64_t) {
        const int attribute = attribute_at(22, 0);
        if (colours.empty() || colours.back().first != attribute) colours.push_back({attribute, now()});
    };
    pc::pascal::GotoXY(23, 1);
    const pc::nanoseconds start = now();
    GlowText("Fine Coding By: Quorl <ZEFT.KiV>      ", 150);
    std::vector<int> order;
    for (const auto& [attribute, since] : colours) order.push_back(attribute);
    EXPECT_EQ(order, (std::vector<int>{8, 7, 15, 7, 8}));
    EXPECT_GE(now() - start, 5 * 150 * ms);
    EXPECT_LT(now() - start, 5 * 152 * ms);
    EXPECT_EQ(attribute_at(22, 0), 0x00);
    EXPECT_EQ(attribute_at(59, 0), 0x00) << "the six blanks too";
    EXPECT_EQ(pc::pascal::TextAttr() & 0x0F, 0);
}

TEST_F(Effects, CursorShapesAreTheBiosLines) {
    CursorHide();
    EXPECT_EQ(cursor_shape(), std::make_pair(1, 0));
    CursorUnderline();
    EXPECT_EQ(cursor_shape(), std::make_pair(12, 13));
    CursorBlock();
    EXPECT_EQ(cursor_shape(), std::make_pair(1, 13));
}

TEST_F(Effects, StartMusicTellsABadModuleAndNoSoundCallsNothingMore) {
    std::ofstream(folder / "vur.mod", std::ios::binary) << "not a module at all";
    monitor.add(kiv_test::text("a"));  // PC Speaker
    StartMusic();
    const auto calls = monitor.of_kind("music");
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_NE(calls[3].members().find("\"status\":1"), std::string::npos) << calls[3].members();
    EXPECT_EQ(row_text(cursor().row - 1, 0, 10), "Not a MOD ");

    monitor.events.clear();
    monitor.add(kiv_test::text("p"));  // No sound
    StartMusic();
    const auto none = monitor.of_kind("music");
    ASSERT_EQ(none.size(), 2u);
    EXPECT_NE(none[1].members().find("\"dev\":255"), std::string::npos);
}

}  // namespace
