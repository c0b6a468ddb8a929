// The palette fades: 64 retrace-paced steps between the working table, black and the start-up
// colours, and the last fade that takes the music down with the picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "joinapp/APP.h"
#include "pc/machine.h"
#include "pc/trace.h"
#include "tests/joinapp/joinapp_fixture.h"

namespace joinapp_test {
namespace {

class Fades : public JoinappTest {
protected:
    void SetUp() override {
        JoinappTest::SetUp();
        // A start-up table with every level somewhere, and zeros to keep.
        for (int n = 0; n < 256; ++n) {
            pc::machine().vga.set_dac(
                n, {static_cast<std::uint8_t>(n % 64), static_cast<std::uint8_t>((n * 7) % 64),
                    static_cast<std::uint8_t>(n < 128 ? 0 : 63)});
        }
        GETORIG();
        GETALLPAL();
    }
    static bool dac_black() {
        for (const pc::Rgb6 c : pc::machine().vga.dac())
            if (c.r != 0 || c.g != 0 || c.b != 0) return false;
        return true;
    }
    static bool dac_is_original() {
        for (int n = 0; n < 256; ++n) {
            const pc::Rgb6 c = pc::machine().vga.dac()[static_cast<std::size_t>(n)];
            if (c.r != DS().ORIGINAL[n].r || c.g != DS().ORIGINAL[n].g || c.b != DS().ORIGINAL[n].b)
                return false;
        }
        return true;
    }
    template <typename F>
    static std::uint64_t frames_of(F&& fade) {
        const std::uint64_t before = pc::machine().clock.frame();
        fade();
        return pc::machine().clock.frame() - before;
    }
};

TEST_F(Fades, TablesHoldTheStartUpColours) {
    for (int n = 0; n < 256; ++n) {
        const pc::Rgb6 c = pc::machine().vga.dac()[static_cast<std::size_t>(n)];
        ASSERT_EQ(DS().ORIGINAL[n].r, c.r) << n;
        ASSERT_EQ(DS().ORIGINAL[n].g, c.g) << n;
        ASSERT_EQ(DS().ORIGINAL[n].b, c.b) << n;
        ASSERT_EQ(DS().PAL[n].r, c.r) << n;
        ASSERT_EQ(DS().PAL[n].b, c.b) << n;
    }
}

TEST_F(Fades, OutAndInTakeSixtyFourFramesEachAndEndExactly) {
    EXPECT_EQ(frames_of(FADEOUT), 64u);
    EXPECT_TRUE(dac_black());
    EXPECT_EQ(frames_of(FADEIN), 64u);
    EXPECT_TRUE(dac_is_original());
}

TEST_F(Fades, FadeOnATableAtItsTargetStillLastsSixtyFourFrames) {
    FADEOUT();
    EXPECT_EQ(frames_of(FADEOUT), 64u);
    EXPECT_TRUE(dac_black());
    FADEIN();
    EXPECT_EQ(frames_of(FADEIN), 64u);
    EXPECT_TRUE(dac_is_original());
}

TEST_F(Fades, OneLevelPerFrameWithinBounds) {
    // Register 63 starts at full red: it must go 63, 62, ... one level per frame.
    std::vector<int> red;
    bool bounded = true;
    monitor.on_frame = [&](std::uint64_t) {
        red.push_back(pc::machine().vga.dac()[63].r);
        for (int n = 0; n < 256; ++n) {
            const pc::Rgb6 c = pc::machine().vga.dac()[static_cast<std::size_t>(n)];
            if (c.r > DS().ORIGINAL[n].r || c.g > DS().ORIGINAL[n].g || c.b > DS().ORIGINAL[n].b)
                bounded = false;
            if (n < 128 && c.b != 0) bounded = false;  // a zero stays zero
        }
    };
    FADEOUT();
    FADEIN();
    ASSERT_EQ(red.size(), 128u);
    for (std::size_t k = 1; k < 64; ++k) EXPECT_EQ(red[k], red[k - 1] - 1) << k;
    for (std::size_t k = 65; k < 128; ++k) EXPECT_EQ(red[k], red[k - 1] + 1) << k;
    EXPECT_TRUE(bounded);
}

TEST_F(Fades, StepRewritesARegisterChangedBehindItsBack) {
    pc::machine().vga.set_dac(1, {40, 40, 40});  // as the intro's pulse does
    const ColType keep = DS().PAL[1];
    FADEIN();
    const pc::Rgb6 c = pc::machine().vga.dac()[1];
    EXPECT_EQ(c.r, keep.r);
    EXPECT_EQ(c.g, keep.g);
    EXPECT_EQ(c.b, keep.b);
}

TEST_F(Fades, EndFadeLowersMusicVolumeFrameByFrameToSilence) {
    EXPECT_EQ(frames_of(ENDFADE), 64u);
    EXPECT_TRUE(dac_black());
    std::vector<int> levels;
    std::vector<std::uint64_t> frames;
    for (const auto& e : monitor.of_kind("music")) {
        const pc::TraceValue* call = e.find("call");
        if (call == nullptr || *call != pc::TraceValue{std::string("MODVOLUME")}) continue;
        const pc::TraceValue* args = e.find("args");
        ASSERT_TRUE(args != nullptr && std::holds_alternative<pc::TraceList>(*args)) << e.members();
        const pc::TraceList& volumes = std::get<pc::TraceList>(*args);
        ASSERT_EQ(volumes.size(), 4u) << e.members();
        ASSERT_TRUE(std::holds_alternative<std::int64_t>(volumes[0])) << e.members();
        const std::int64_t v = std::get<std::int64_t>(volumes[0]);
        for (const pc::TraceScalar& each : volumes) EXPECT_EQ(each, pc::TraceScalar{v}) << e.members();
        levels.push_back(static_cast<int>(v));
        frames.push_back(e.frame);
    }
    std::vector<int> expected;
    for (int v = 251; v >= 3; v -= 4) expected.push_back(v);
    expected.push_back(0);
    EXPECT_EQ(levels, expected);
    for (std::size_t k = 1; k < frames.size(); ++k) EXPECT_EQ(frames[k], frames[k - 1] + 1) << k;
}

}  // namespace
}  // namespace joinapp_test
