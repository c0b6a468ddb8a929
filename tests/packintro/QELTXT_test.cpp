// The text screen unit: slots that bring a screen back byte for byte, and the 64-step fades.
#include "packintro/QELTXT.h"

#include <gtest/gtest.h>

#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/pascal.h"
#include "tests/support/machine_test.h"

namespace {

using namespace packintro;

using namespace QELTXT;

class Qeltxt : public kiv_test::MachineTest {
protected:
    static pc::Rgb6 dac(int e) { return pc::machine().vga.dac()[static_cast<std::size_t>(e)]; }
};

TEST_F(Qeltxt, RestorescreenBringsBackEveryCellAndTheCursor) {
    pc::pascal::start();
    pc::pascal::GotoXY(17, 9);
    pc::pascal::TextColor(0x0E);
    pc::pascal::Write("before");
    pc::pascal::GotoXY(5, 12);
    pc::ScreenImage before{};
    pc::machine().memory.read_block(pc::text_segment, 0, before);
    SAVESCREEN(1);
    pc::pascal::TextMode(3);
    pc::pascal::GotoXY(70, 20);
    pc::pascal::Write("something else");
    RESTORESCREEN(1);
    pc::ScreenImage after{};
    pc::machine().memory.read_block(pc::text_segment, 0, after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(pc::pascal::WhereX(), 5);
    EXPECT_EQ(pc::pascal::WhereY(), 12);
}

TEST_F(Qeltxt, A50RowScreenKeepsOnlyItsFirst4000Bytes) {
    pc::pascal::TextMode(3 + 256);
    pc::pokeb(pc::text_segment, 3998, 'a');
    pc::pokeb(pc::text_segment, 4000, 'b');
    SAVESCREEN(2);
    pc::pokeb(pc::text_segment, 3998, 'x');
    pc::pokeb(pc::text_segment, 4000, 'y');
    RESTORESCREEN(2);
    EXPECT_EQ(pc::peekb(pc::text_segment, 3998), 'a');
    EXPECT_EQ(pc::peekb(pc::text_segment, 4000), 'y');
}

TEST_F(Qeltxt, FadesTake64StepsOf20MsAndScaleByTruncation) {
    pc::machine().vga.set_dac(5, {1, 63, 32});
    const auto start = pc::machine().clock.now();
    FADETEXTOUT();
    // 64 waits of 20 ms; the port writes add a little.
    EXPECT_GE(pc::machine().clock.now() - start, 1'280'000'000);
    EXPECT_LT(pc::machine().clock.now() - start, 1'300'000'000);
    for (int e = 0; e < 64; ++e) EXPECT_EQ(dac(e), (pc::Rgb6{0, 0, 0})) << e;
    EXPECT_EQ(QELTXT::DS().COL[5].R, 1);
    EXPECT_EQ(QELTXT::DS().COL[5].G, 63);
    EXPECT_EQ(QELTXT::DS().COL[5].B, 32);
    // Entries above 63 are not the text fades' business.
    pc::machine().vga.set_dac(64, {9, 9, 9});
    FADETEXTIN();
    EXPECT_EQ(dac(5), (pc::Rgb6{1, 63, 32}));
    EXPECT_EQ(dac(64), (pc::Rgb6{9, 9, 9}));
}

TEST_F(Qeltxt, TwoFadesOutInARowCaptureBlackSoTheFadeInStaysBlack) {
    FADETEXTOUT();
    FADETEXTOUT();
    FADETEXTIN();
    for (int e = 0; e < 64; ++e) EXPECT_EQ(dac(e), (pc::Rgb6{0, 0, 0})) << e;
}

}  // namespace
