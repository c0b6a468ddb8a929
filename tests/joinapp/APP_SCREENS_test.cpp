// The intro logo's slide-in and pulsing prompt, and the closing picture left for DOS.
#include <gtest/gtest.h>

#include <vector>

#include "joinapp/APP.h"
#include "joinapp_art.h"
#include "pc/crt.h"
#include "tests/joinapp/joinapp_fixture.h"

namespace joinapp_test {
namespace {

class Screens : public JoinappTest {
protected:
    static bool cell_is(const pc::ScreenImage& pic, int column, int row, int pic_row) {
        const auto at = static_cast<std::size_t>((pic_row * 80 + column) * 2);
        return char_at(column, row) == pic[at] && attribute_at(column, row) == pic[at + 1];
    }
    static bool row_is(const pc::ScreenImage& pic, int row, int pic_row) {
        for (int c = 0; c < 80; ++c)
            if (!cell_is(pic, c, row, pic_row)) return false;
        return true;
    }
    static void fill_screen(std::uint8_t character, std::uint8_t attribute) {
        for (std::uint16_t k = 0; k < 4000; k += 2) {
            pc::pokeb(0xB800, k, character);
            pc::pokeb(0xB800, static_cast<std::uint16_t>(k + 1), attribute);
        }
    }
    static bool row_is_fill(int row, std::uint8_t character, std::uint8_t attribute) {
        for (int c = 0; c < 80; ++c)
            if (char_at(c, row) != character || attribute_at(c, row) != attribute) return false;
        return true;
    }
};

TEST_F(Screens, LogoSlidesDownOneRowPerPassOverWhatWasThere) {
    fill_screen('Z', 0x2E);
    // Frames pass only in the waits between passes. After p passes the top p rows show the
    // logo's bottom p rows and the rest still shows what was there before.
    auto passes_shown = [] {
        for (int p = 25; p >= 0; --p) {
            bool ok = true;
            for (int r = 0; r < 25 && ok; ++r)
                ok = r < p ? row_is(art::KIV_LOGO, r, 25 - p + r) : row_is_fill(r, 'Z', 0x2E);
            if (ok) return p;
        }
        return -1;
    };
    std::vector<int> shown;
    monitor.on_frame = [&](std::uint64_t) { shown.push_back(passes_shown()); };
    pc::machine().keyboard().press(key::Enter);
    INTROLOGO();
    // 26 passes with a 10 ms wait each: about 18 frames.
    ASSERT_GE(shown.size(), 15u);
    EXPECT_LE(shown.front(), 2);
    for (std::size_t n = 0; n < shown.size(); ++n) {
        EXPECT_NE(shown[n], -1) << "frame " << n;
        if (n > 0) {
            EXPECT_GE(shown[n], shown[n - 1]);
        }
    }
    EXPECT_GE(shown.back(), 23);
    // The whole logo in place, the prompt over row 24.
    for (int r = 0; r < 24; ++r) EXPECT_TRUE(row_is(art::KIV_LOGO, r, r)) << r;
    EXPECT_EQ(row_text(24, 34, 12), " PRESS ENTER");
    for (int c = 34; c < 46; ++c) EXPECT_EQ(attribute_at(c, 24), 0x01);
    EXPECT_TRUE(cell_is(art::KIV_LOGO, 46, 24, 24));
    EXPECT_EQ(cursor_shape(), std::make_pair(0, 255));
}

TEST_F(Screens, KeyWaitingBeforeThePromptEndsTheIntroWithThePromptUnseen) {
    pc::machine().keyboard().press({'x', 0x2D});
    INTROLOGO();
    const pc::Rgb6 prompt = pc::machine().vga.dac()[1];
    EXPECT_EQ(prompt, (pc::Rgb6{0, 0, 0}));
    EXPECT_TRUE(pc::machine().keyboard().empty());
}

TEST_F(Screens, PromptPulsesOneGreyLevelPerFrame) {
    std::vector<int> level;
    bool prompt_drawn = false;
    monitor.on_frame = [&](std::uint64_t) {
        if (!prompt_drawn) prompt_drawn = char_at(35, 24) == 'P' && attribute_at(35, 24) == 0x01;
        if (!prompt_drawn) return;
        const pc::Rgb6 c = pc::machine().vga.dac()[1];
        EXPECT_TRUE(c.r == c.g && c.g == c.b);
        level.push_back(c.r);
    };
    monitor.add(key::Enter, 400);
    INTROLOGO();
    // 1, 2, ... 63, 62, ... 0, 1, ...: a level a frame, turning at the ends.
    ASSERT_GT(level.size(), 250u);
    std::size_t first = 0;
    while (first < level.size() && level[first] == 0) ++first;
    ASSERT_LT(first, level.size());
    int expected = 1;
    int step = 1;
    for (std::size_t n = first; n < level.size(); ++n) {
        ASSERT_EQ(level[n], expected) << "frame " << n;
        if (expected + step > 63 || expected + step < 0) step = -step;
        expected += step;
    }
}

TEST_F(Screens, ArrowKeyLeavesItsSecondCodeForTheNextRead) {
    pc::machine().keyboard().press(key::Down);
    INTROLOGO();
    EXPECT_EQ(pc::crt::getch(), 0x50);
}

TEST_F(Screens, ClosingLeavesThePictureAndParksTheCursorForDos) {
    CLOSING();
    for (int r = 0; r < 25; ++r) EXPECT_TRUE(row_is(art::END, r, r)) << r;
    EXPECT_EQ(cursor().column, 0);
    EXPECT_EQ(cursor().row, 24);
    EXPECT_EQ(cursor_shape(), std::make_pair(7, 7));
}

}  // namespace
}  // namespace joinapp_test
