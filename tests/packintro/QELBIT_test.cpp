// The VGA unit on the machine: block moves with their overlaps and wrap, the typewriter text,
// the retrace-timed fade, the virtual screen and the border switch.
#include "packintro/QELBIT.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc/bios.h"
#include "pc/heap.h"
#include "pc/machine.h"
#include "tests/support/machine_test.h"

namespace {

using namespace packintro;

using namespace QELBIT;

class Qelbit : public kiv_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        QELBIT::DS().BORDER = true;
        VIDEOMODE(0x13);
    }
    static std::uint8_t pixel(unsigned offset) {
        return pc::peekb(VGA_SEGMENT, static_cast<std::uint16_t>(offset));
    }
};

TEST_F(Qelbit, MovCopiesUpwardsWordByWordWithTheOddByteLast) {
    struct Case {
        std::uint16_t count;
        std::uint16_t from, to;
        std::vector<std::uint8_t> expect;  // bytes 0-7 of segment 2000h afterwards
    };
    // Source 1, 2, 3, 4, 5, 6, 7, 8 at offset 0.
    const Case cases[] = {
        {0, 0, 4, {1, 2, 3, 4, 5, 6, 7, 8}},
        {1, 0, 4, {1, 2, 3, 4, 1, 6, 7, 8}},
        {3, 0, 4, {1, 2, 3, 4, 1, 2, 3, 8}},
        // Destination below the source: an exact shift one byte to the left.
        {7, 1, 0, {2, 3, 4, 5, 6, 7, 8, 8}},
        // Destination one word above an overlapping source: the copy runs into its own output.
        {6, 0, 2, {1, 2, 1, 2, 1, 2, 1, 2}},
        {5, 0, 2, {1, 2, 1, 2, 1, 2, 1, 8}},
        // Three bytes on, with an odd byte last: the first three repeat.
        {7, 0, 3, {1, 2, 3, 1, 2, 3, 1, 2}},
        // One byte on: each word reads a byte it has just written and one it has not.
        {5, 0, 1, {1, 1, 2, 2, 4, 4, 7, 8}},
    };
    for (const Case& c : cases) {
        for (std::uint16_t i = 0; i < 8; ++i) pc::pokeb(0x2000, i, static_cast<std::uint8_t>(i + 1));
        MOV({0x2000, c.from}, {0x2000, c.to}, c.count);
        for (std::uint16_t i = 0; i < 8; ++i)
            EXPECT_EQ(pc::peekb(0x2000, i), c.expect[i]) << c.count << " byte " << i;
    }
}

TEST_F(Qelbit, MovWrapsWithinTheSegment) {
    pc::pokeb(0x3000, 0xFFFF, 0xAA);
    pc::pokeb(0x3000, 0x0000, 0xBB);
    MOV({0x3000, 0xFFFF}, {0x4000, 0xFFFF}, 2);
    EXPECT_EQ(pc::peekb(0x4000, 0xFFFF), 0xAA);
    EXPECT_EQ(pc::peekb(0x4000, 0x0000), 0xBB);
    EXPECT_EQ(pc::peekb(0x5000, 0x0000), 0x00);
}

TEST_F(Qelbit, WritetxtTypesAGlyphWithItsRampAndShadowAt45MsACharacter) {
    GETFONT();
    const pc::far_ptr font = pc::bios::rom_font_8x16;
    EXPECT_EQ(QELBIT::DS().FSEG, font.segment);
    EXPECT_EQ(QELBIT::DS().FOFS, font.offset);

    const auto start = pc::machine().clock.now();
    WRITETXT(0, 10, "");
    EXPECT_EQ(pc::machine().clock.now(), start);

    WRITETXT(0, 10, "A");
    EXPECT_GE(pc::machine().clock.now() - start, 45'000'000);
    EXPECT_LT(pc::machine().clock.now() - start, 46'000'000);
    for (unsigned r = 0; r < 16; ++r) {
        const std::uint8_t bits =
            pc::peekb(QELBIT::DS().FSEG, static_cast<std::uint16_t>(QELBIT::DS().FOFS + 16 * 'A' + r));
        for (unsigned k = 0; k < 8; ++k) {
            // The first character's cell starts 8 pixels right of x.
            const std::uint8_t got = pixel((10 + r) * 320 + 8 + k);
            if ((bits & (0x80 >> k)) != 0) {
                EXPECT_EQ(got, 144 + r) << r << "," << k;
            } else {
                const bool shadowed =
                    r > 0 && k > 0 &&
                    (pc::peekb(QELBIT::DS().FSEG,
                               static_cast<std::uint16_t>(QELBIT::DS().FOFS + 16 * 'A' + r - 1)) &
                     (0x80 >> (k - 1))) != 0;
                EXPECT_EQ(got, 0) << r << "," << k << (shadowed ? " (shadow)" : "");
            }
        }
    }
}

TEST_F(Qelbit, WritetxtOf39CharactersEndsAtTheRightEdgeAndItsShadowWrapsToTheNextRow) {
    GETFONT();
    VGACLRSCR(7, VGA_SEGMENT);
    const std::string dashes(38, '-');
    WRITETXT(0, 40, dashes + "_");
    // The underscore's cell spans columns 312-319, on its glyph's one full row.
    unsigned r = 0;
    while (r < 16 &&
           pc::peekb(QELBIT::DS().FSEG, static_cast<std::uint16_t>(QELBIT::DS().FOFS + 16 * '_' + r)) != 0xFF)
        ++r;
    ASSERT_LT(r, 16u);
    const unsigned row = 40 + r;
    EXPECT_EQ(pixel(row * 320 + 312), 144 + r);
    EXPECT_EQ(pixel(row * 320 + 319), 144 + r);
    // The shadow of column 319 lands one row down and one column on: column 0 two rows down.
    EXPECT_EQ(pixel((row + 2) * 320 + 0), 0);
    EXPECT_EQ(pixel((row + 2) * 320 + 1), 7);
    EXPECT_EQ(pixel((row + 1) * 320 + 0), 7);
    // Nothing is drawn in the first cell (x to x + 7).
    for (unsigned x = 0; x < 8; ++x) EXPECT_EQ(pixel(45 * 320 + x), 7) << x;
}

TEST_F(Qelbit, VgafadeoutTakes64FramesAndLeavesEveryEntryBlack) {
    for (int e = 0; e < 256; ++e)
        SETCOLOR(static_cast<std::uint8_t>(e), 63, 1, static_cast<std::uint8_t>(e % 64));
    const auto frame = pc::machine().clock.frame();
    VGAFADEOUT();
    EXPECT_EQ(pc::machine().clock.frame() - frame, 64u);
    for (int e = 0; e < 256; ++e) {
        std::int16_t r = -1, g = -1, b = -1;
        GETPAL(static_cast<std::uint8_t>(e), r, g, b);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(g, 0);
        EXPECT_EQ(b, 0);
    }
    // Already black: still 64 frames.
    const auto again = pc::machine().clock.frame();
    VGAFADEOUT();
    EXPECT_EQ(pc::machine().clock.frame() - again, 64u);
}

TEST_F(Qelbit, VgafadeoutVisitsEntryZeroLastInEachStep) {
    // The write index, one past the last entry written, tells which entry the step ended on.
    SETCOLOR(0, 10, 10, 10);
    VGAFADEOUT();
    EXPECT_EQ(pc::machine().vga.dac_write_index(), 1);
}

TEST_F(Qelbit, FlipCopiesOnlyForDirectionsOneAndTwo) {
    QELBIT::DS().VIRSCR = pc::machine().heap().allocate(SCREEN_BYTES);
    pc::machine().memory.fill_block(QELBIT::DS().VIRSCR.segment, 0, SCREEN_BYTES, 5);
    VGACLRSCR(9, VGA_SEGMENT);
    FLIP(0);
    FLIP(3);
    EXPECT_EQ(pixel(0), 9);
    EXPECT_EQ(pixel(63999), 9);
    FLIP(1);
    EXPECT_EQ(pixel(0), 5);
    EXPECT_EQ(pixel(63999), 5);
    PUTPIXEL(319, 199, 77, VGA_SEGMENT);
    FLIP(2);
    EXPECT_EQ(pc::peekb(QELBIT::DS().VIRSCR.segment, 63999), 77);
    SHUTDOWN();
    EXPECT_EQ(pc::machine().heap().try_allocate(SCREEN_BYTES).segment, pc::heap_first_segment);
}

TEST_F(Qelbit, SetborderWritesTheOverscanRegisterOnlyWhileTheSwitchIsOn) {
    SETBORDER(236);
    EXPECT_EQ(pc::machine().vga.border(), 236);
    QELBIT::DS().BORDER = false;
    SETBORDER(12);
    EXPECT_EQ(pc::machine().vga.border(), 236);
    QELBIT::DS().BORDER = true;
}

TEST_F(Qelbit, GetpalGivesSixBitValuesWithTheUpperByteClear) {
    SETCOLOR(200, 63, 0, 31);
    std::int16_t r = -1, g = -1, b = -1;
    GETPAL(200, r, g, b);
    EXPECT_EQ(r, 63);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 31);
}

TEST_F(Qelbit, KeyhitLeavesTheKeyWaiting) {
    EXPECT_FALSE(KEYHIT());
    pc::machine().keyboard().press({'x', 0x2D});
    EXPECT_TRUE(KEYHIT());
    EXPECT_TRUE(KEYHIT());
    EXPECT_EQ(pc::machine().keyboard().count(), 1);
}

}  // namespace
