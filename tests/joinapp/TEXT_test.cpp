// joinapp's text layer: the write position, the colour, the cursor and the palette routines.
#include "joinapp/TEXT.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "joinapp/APP.h"
#include "pc/machine.h"

namespace {

using namespace joinapp;

class Text : public ::testing::Test {
protected:
    void SetUp() override {
        pc::machine().boot({});
        DS().CURSPOS = 0;
        DS().COLOR = 0x01;
    }
    static std::uint8_t at(std::uint16_t offset) { return pc::peekb(0xB800, offset); }
};

TEST_F(Text, PcharAtTheLastCellLeavesThePositionAtTheEndOfThePage) {
    SETCURSPOS(79, 24);
    EXPECT_EQ(DS().CURSPOS, 3998);
    SETTXTCOLOR(0x4F);
    PCHAR('X');
    EXPECT_EQ(at(3998), 'X');
    EXPECT_EQ(at(3999), 0x4F);
    EXPECT_EQ(DS().CURSPOS, 4000);
    EXPECT_EQ(at(0), 'C');  // nothing wrapped to the top
}

TEST_F(Text, PcharAfterMov2colWritesAcrossTheCell) {
    SETCURSPOS(10, 3);
    MOV2COL();
    EXPECT_EQ(DS().CURSPOS, (3 * 80 + 10) * 2 + 1);
    SETTXTCOLOR(0x1E);
    PCHAR('A');
    EXPECT_EQ(at((3 * 80 + 10) * 2 + 1), 'A');
    EXPECT_EQ(at((3 * 80 + 11) * 2), 0x1E);
    MOV2CHAR();
    EXPECT_EQ(DS().CURSPOS, (3 * 80 + 11) * 2);
    PUT(0x41);
    EXPECT_EQ(DS().CURSPOS, (3 * 80 + 11) * 2 + 1);
}

TEST_F(Text, WritePositionAndBiosCursorAreSeparate) {
    SETCURS(5, 6);
    SETCURSPOS(40, 12);
    EXPECT_EQ(pc::machine().vga.cursor_cell(), 6 * 80 + 5);
    SETCURS(1, 2);
    EXPECT_EQ(DS().CURSPOS, (12 * 80 + 40) * 2);
}

TEST_F(Text, DefcursMasksTheCursorOffBit) {
    DEFCURS(0x27, 7);
    EXPECT_EQ(pc::machine().vga.cursor_start() & 0x20, 0);
    EXPECT_EQ(pc::machine().vga.cursor_start(), 14);  // line 7 of the CGA cell, on the VGA underline
}

TEST_F(Text, PutstrStopsAtTheTerminatorOrTheLimit) {
    const struct {
        const char* text;
        std::int8_t len;
        int written;
    } cases[] = {{"HELLO", 0, 0}, {"HELLO", -5, 0}, {"HI", 10, 2}, {"HELLO", 3, 3}, {"", 5, 0}};
    for (const auto& c : cases) {
        DS().CURSPOS = 0;
        PUTSTR(c.text, c.len);
        EXPECT_EQ(DS().CURSPOS, c.written * 2) << c.text << " " << int{c.len};
    }
    char long_text[201];
    for (int i = 0; i < 200; ++i) long_text[i] = 'x';
    long_text[200] = 0;
    DS().CURSPOS = 0;
    PUTSTR(long_text, 127);
    EXPECT_EQ(DS().CURSPOS, 254);
}

TEST_F(Text, GetpalReadsWhatSetpalWrote) {
    SETPAL(77, 10, 20, 30);
    std::uint8_t r = 0, g = 0, b = 0;
    GETPAL(77, r, g, b);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 30);
}

TEST_F(Text, ClrtxtscrAndBlockKeepTheWritePosition) {
    SETCURSPOS(3, 3);
    CLRTXTSCR('#', 0x12);
    EXPECT_EQ(at(3998), '#');
    EXPECT_EQ(at(3999), 0x12);
    SETTXTCOLOR(0x34);
    BLOCK(3, 2, '*');
    EXPECT_EQ(DS().CURSPOS, (3 * 80 + 3) * 2);
    EXPECT_EQ(at((3 * 80 + 8) * 2), '*');  // six cells in a row, no step to the next row
    EXPECT_EQ(at((3 * 80 + 9) * 2), '#');
}

}  // namespace
