// The virtual PC's hardware rules: memory wrap and ROM, the DAC and attribute controller, the
// keyboard ring, the clock's timing facts, the BIOS video services.
#include "pc/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/fonts.h"
#include "pc/keyboard.h"

namespace {

class Machine : public ::testing::Test {
protected:
    void SetUp() override { pc::machine().boot({}); }
    pc::Machine& m = pc::machine();
};

TEST_F(Machine, OffsetsWrapInsideTheirSegment) {
    m.memory.pokew(0x2000, 0xFFFF, 0xBEEF);
    EXPECT_EQ(m.memory.peekb(0x2000, 0xFFFF), 0xEF);
    EXPECT_EQ(m.memory.peekb(0x2000, 0x0000), 0xBE);  // not 0x3000:0000
    EXPECT_EQ(m.memory.peekb(0x3000, 0x0000), 0x00);
    std::array<std::uint8_t, 4> block{1, 2, 3, 4};
    m.memory.write_block(0x2100, 0xFFFE, block);
    EXPECT_EQ(m.memory.peekb(0x2100, 0x0001), 4);
    // FFFF:FFFF is past the megabyte and wraps to its start, as the 8086 does.
    EXPECT_EQ(pc::linear(0xFFFF, 0xFFFF), 0x0FFEFu);
}

TEST_F(Machine, NoOffsetReachesOutsideTheMegabyte) {
    // Every segment and offset a program can pass, blocks longer than a segment included: the
    // sanitizer build is the judge that nothing touches host memory outside the array.
    std::vector<std::uint8_t> block(0x20000, 0xA5);
    for (std::uint32_t segment = 0; segment <= 0xFFFF; segment += 0x0FFF) {
        for (std::uint32_t offset : {0x0000u, 0x0001u, 0x7FFFu, 0xFFFEu, 0xFFFFu}) {
            const auto seg = static_cast<std::uint16_t>(segment);
            const auto off = static_cast<std::uint16_t>(offset);
            m.memory.pokew(seg, off, 0x1234);
            (void)m.memory.peekw(seg, off);
            m.memory.write_block(seg, off, block);
            m.memory.read_block(seg, off, block);
            m.memory.fill_block(seg, off, block.size(), 0);
            m.memory.move_block({seg, off}, {0xFFFF, off}, block.size());
        }
    }
    EXPECT_EQ(m.memory.linear_view(0xFFFF0, 0x100).size(), 0x10u);
}

// The block helpers against byte-by-byte walks, at the edges where they change course: a block
// that wraps its segment, one that runs past the megabyte, one that runs into or through ROM.
TEST_F(Machine, BlocksActAsByteWalksAtEveryEdge) {
    struct Case {
        std::uint16_t segment, offset;
        std::size_t count;
    };
    const Case cases[] = {
        {0x2000, 0x0010, 300},      // in one piece
        {0x2000, 0xFF00, 0x200},    // wraps its offset
        {0xFFFF, 0x0000, 0x40},     // runs past the megabyte
        {0xBFF0, 0x0000, 0x200},    // into the video ROM
        {0xC7F0, 0x0000, 0x200},    // out of it
        {0xEFFF, 0x0000, 0x100},    // into the system ROM
        {0xA000, 0x0000, 0x10000},  // a whole segment
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> data(c.count);
        for (std::size_t i = 0; i < c.count; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
        const auto at = [&](std::size_t i) { return static_cast<std::uint16_t>(c.offset + i); };

        m.boot({});
        m.memory.write_block(c.segment, c.offset, data);
        const std::vector<std::uint8_t> written(m.memory.linear_view(0, pc::address_space_size).begin(),
                                                m.memory.linear_view(0, pc::address_space_size).end());
        m.boot({});
        for (std::size_t i = 0; i < c.count; ++i) m.memory.pokeb(c.segment, at(i), data[i]);
        const auto walked = m.memory.linear_view(0, pc::address_space_size);
        EXPECT_TRUE(std::equal(walked.begin(), walked.end(), written.begin()))
            << c.segment << ":" << c.offset;

        std::vector<std::uint8_t> read(c.count);
        m.memory.read_block(c.segment, c.offset, read);
        for (std::size_t i = 0; i < c.count; ++i) {
            ASSERT_EQ(read[i], m.memory.peekb(c.segment, at(i))) << c.segment << ":" << c.offset << "+" << i;
        }

        m.memory.fill_block(c.segment, c.offset, c.count, 0x5A);
        for (std::size_t i = 0; i < c.count; ++i) {
            const bool rom = pc::linear(c.segment, at(i)) >= pc::video_rom &&
                             (pc::linear(c.segment, at(i)) < pc::video_rom_end ||
                              pc::linear(c.segment, at(i)) >= pc::system_rom);
            if (!rom) {
                ASSERT_EQ(m.memory.peekb(c.segment, at(i)), 0x5A) << c.segment << ":" << c.offset << "+" << i;
            }
        }
    }
}

TEST_F(Machine, RomIgnoresWritesAndHoldsTheFonts) {
    const std::uint8_t before = m.memory.peekb(0xF000, 0xFA6E + 'A' * 8);
    m.memory.pokeb(0xF000, static_cast<std::uint16_t>(0xFA6E + 'A' * 8), 0x55);
    EXPECT_EQ(m.memory.peekb(0xF000, 0xFA6E + 'A' * 8), before);
    EXPECT_EQ(before, pc::fonts::bios_8x8['A'][0]);
    std::uint16_t height = 0;
    std::uint8_t rows = 0;
    const pc::far_ptr vga = pc::bios::font_information(6, height, rows);
    EXPECT_EQ(height, 16);
    EXPECT_EQ(rows, 24);
    for (std::uint16_t row = 0; row < 16; ++row) {
        EXPECT_EQ(m.memory.peekb(vga.segment, static_cast<std::uint16_t>(vga.offset + 'A' * 16 + row)),
                  pc::fonts::vga_8x16['A'][row]);
    }
    EXPECT_EQ(pc::bios::font_information(3, height, rows), (pc::far_ptr{0xF000, 0xFA6E}));
}

TEST_F(Machine, DacIndexesAndAutoIncrement) {
    pc::outp(0x3C8, 10);
    for (const int v : {1, 2, 3, 4, 5, 6, 0x7F}) pc::outp(0x3C9, static_cast<std::uint8_t>(v));
    EXPECT_EQ(m.vga.dac()[10], (pc::Rgb6{1, 2, 3}));
    EXPECT_EQ(m.vga.dac()[11], (pc::Rgb6{4, 5, 6}));
    EXPECT_EQ(m.vga.dac()[12].r, 0x3F);  // six bits only
    EXPECT_EQ(pc::inp(0x3C7), 0);        // write state
    pc::outp(0x3C7, 11);
    EXPECT_EQ(pc::inp(0x3C7), 3);   // read state
    EXPECT_EQ(pc::inp(0x3C8), 12);  // the write index is one past the read index
    std::vector<std::uint8_t> read;
    for (int i = 0; i < 4; ++i) read.push_back(pc::inp(0x3C9));
    EXPECT_EQ(read, (std::vector<std::uint8_t>{4, 5, 6, 0x3F}));
    pc::outp(0x3C8, 0xFF);
    for (const int v : {7, 8, 9, 10, 11, 12}) pc::outp(0x3C9, static_cast<std::uint8_t>(v));
    EXPECT_EQ(m.vga.dac()[255], (pc::Rgb6{7, 8, 9}));
    EXPECT_EQ(m.vga.dac()[0], (pc::Rgb6{10, 11, 12}));  // the index wraps to 0
}

TEST_F(Machine, AttributeFlipFlopAndBorder) {
    pc::inp(0x3DA);
    pc::outp(0x3C0, 0x31);  // index 11h with the palette-address bit
    pc::outp(0x3C0, 0x2C);
    EXPECT_EQ(m.vga.border(), 0x2C);
    pc::outp(0x3C0, 0x11);  // the flip-flop now expects an index, so this is one
    pc::inp(0x3DA);         // and a status read resets it anyway
    pc::outp(0x3C0, 0x11);
    pc::outp(0x3C0, 0x05);
    EXPECT_EQ(m.vga.border(), 0x05);
    EXPECT_EQ(m.vga.text_colour_dac(6), 0x14);  // brown through the default palette
}

TEST_F(Machine, DefaultColours) {
    EXPECT_EQ(m.vga.dac()[0x14], (pc::Rgb6{42, 21, 0}));
    EXPECT_EQ(m.vga.dac()[0x3F], (pc::Rgb6{63, 63, 63}));
    EXPECT_EQ(m.vga.dac()[0x38], (pc::Rgb6{21, 21, 21}));
    pc::bios::set_video_mode(0x13);
    EXPECT_EQ(m.vga.mode(), pc::VideoMode::graphics);
    EXPECT_EQ(m.vga.dac()[6], (pc::Rgb6{42, 21, 0}));
    EXPECT_EQ(m.vga.dac()[16], (pc::Rgb6{0, 0, 0}));
    EXPECT_EQ(m.vga.dac()[31], (pc::Rgb6{63, 63, 63}));
    EXPECT_EQ(m.vga.dac()[32], (pc::Rgb6{0, 0, 63}));
    EXPECT_EQ(m.vga.dac()[40], (pc::Rgb6{63, 0, 0}));
    EXPECT_EQ(m.vga.dac()[248], (pc::Rgb6{0, 0, 0}));
}

TEST_F(Machine, KeyboardRingHoldsFifteenKeys) {
    pc::Keyboard& keyboard = m.keyboard();
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(keyboard.press({static_cast<std::uint8_t>('a' + i), 0x1E}));
    EXPECT_FALSE(keyboard.press({'z', 0x2C}));
    EXPECT_EQ(keyboard.count(), 15);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(pc::bios::read_key().character, 'a' + i);
    EXPECT_TRUE(keyboard.empty());
    // Around the ring's end and back.
    for (int round = 0; round < 40; ++round) {
        EXPECT_TRUE(keyboard.press({static_cast<std::uint8_t>(round), 1}));
        pc::Keystroke key;
        EXPECT_TRUE(pc::bios::test_key(key));
        EXPECT_EQ(pc::bios::read_key().character, round);
    }
}

// A retrace wait as the programs write it.
void wait_retrace() {
    while ((pc::inp(0x3DA) & 0x08) == 0) {
    }
}

TEST_F(Machine, FadeOfSixtyFourStepsTakesSixtyFourFrames) {
    // From the middle of a frame, as a fade starts after drawing: each step on the next frame.
    m.clock.advance(pc::frame_ns / 2);
    const std::uint64_t start = m.clock.frame();
    for (int step = 0; step < 64; ++step) {
        wait_retrace();
        EXPECT_EQ(m.clock.frame(), start + static_cast<std::uint64_t>(step) + 1) << step;
        for (int i = 0; i < 256; ++i) {
            pc::outp(0x3C8, static_cast<std::uint8_t>(i));
            for (int c = 0; c < 3; ++c) pc::outp(0x3C9, 0);
        }
    }
    EXPECT_EQ(m.clock.frame() - start, 64u);
}

TEST_F(Machine, RetracePacedLoopMakesOneStepPerFrame) {
    wait_retrace();
    const std::uint64_t start = m.clock.frame();
    pc::Keystroke key;
    for (int step = 0; step < 100; ++step) {
        if (pc::bios::test_key(key)) break;
        pc::outp(0x3C8, 1);
        pc::outp(0x3C9, static_cast<std::uint8_t>(step & 63));
        pc::outp(0x3C9, 0);
        pc::outp(0x3C9, 0);
        wait_retrace();
        EXPECT_EQ(m.clock.frame() - start, static_cast<std::uint64_t>(step + 1));
    }
}

TEST_F(Machine, TwoRetraceWaitsInOneRetraceBothReturnAtOnce) {
    wait_retrace();
    const pc::nanoseconds first = m.clock.now();
    wait_retrace();
    wait_retrace();
    EXPECT_EQ(m.clock.frame(), 1u);
    EXPECT_LT(m.clock.now() - first, pc::retrace_ns);
}

// The CRTC's cursor lines for shapes given for the CGA's 8-line cell, in the 16-line cell of
// mode 03h: the standard underline the same as the mode set's, whichever way it is set.
TEST_F(Machine, CursorEmulationGivesTheCrtcLinesTheVgaBiosGives) {
    pc::bios::set_video_mode(0x03);
    EXPECT_EQ(m.vga.cursor_start(), 13);
    EXPECT_EQ(m.vga.cursor_end(), 14);
    const struct {
        std::uint8_t start, end, crtc_start, crtc_end;
    } cases[] = {
        {6, 7, 13, 14},      // the standard underline, on the VGA's own lines
        {7, 7, 14, 14},      // one line
        {5, 7, 12, 14},      // three lines
        {4, 5, 13, 14},      // an underline above the bottom goes down to it
        {0, 7, 0, 15},       // the full block
        {1, 7, 1, 15},       // a block from near the top
        {3, 7, 8, 15},       // taller than three lines from below line 2: the lower half
        {0, 3, 0, 3},        // at the top of the cell: as given
        {1, 0, 1, 0},        // start after end: hidden as given
        {0x20, 7, 0x20, 7},  // hidden
        {0, 255, 0, 255},    // not a CGA shape
        {12, 13, 12, 13},    // lines of the 16-line cell already
    };
    for (const auto& c : cases) {
        pc::bios::set_cursor_shape(c.start, c.end);
        EXPECT_EQ(m.vga.cursor_start(), c.crtc_start) << int{c.start} << "," << int{c.end};
        EXPECT_EQ(m.vga.cursor_end(), c.crtc_end) << int{c.start} << "," << int{c.end};
        std::uint8_t column = 0, row = 0, start = 0, end = 0;
        pc::bios::get_cursor_position(0, column, row, start, end);
        EXPECT_EQ(start, c.start) << "the BIOS keeps the shape it was given";
        EXPECT_EQ(end, c.end);
    }
    // With emulation off, or in the 8-line cell of 50 rows, the lines go to the CRTC as given.
    m.memory.pokeb(0x40, pc::bios::bda_video_control,
                   static_cast<std::uint8_t>(m.memory.peekb(0x40, pc::bios::bda_video_control) | 0x01));
    pc::bios::set_cursor_shape(6, 7);
    EXPECT_EQ(m.vga.cursor_start(), 6);
    EXPECT_EQ(m.vga.cursor_end(), 7);
    m.memory.pokeb(0x40, pc::bios::bda_video_control,
                   static_cast<std::uint8_t>(m.memory.peekb(0x40, pc::bios::bda_video_control) & ~0x01));
    pc::bios::load_8x8_font();
    pc::bios::set_cursor_shape(7, 7);
    EXPECT_EQ(m.vga.cursor_start(), 7);
    EXPECT_EQ(m.vga.cursor_end(), 7);
}

TEST_F(Machine, BootScreenAndTeletypeScroll) {
    EXPECT_EQ(m.memory.peekb(0xB800, 0), 'C');
    std::uint8_t column = 0, row = 0, start = 0, end = 0;
    pc::bios::get_cursor_position(0, column, row, start, end);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(row, 1);
    for (int i = 0; i < 30; ++i) {
        pc::bios::teletype(static_cast<std::uint8_t>(0x30 + i % 10));
        pc::bios::teletype('\r');
        pc::bios::teletype('\n');
    }
    pc::bios::get_cursor_position(0, column, row, start, end);
    EXPECT_EQ(row, 24);
    EXPECT_EQ(m.memory.peekb(0xB800, 23 * 160), '9');  // the last line written, one above the cursor
    pc::bios::load_8x8_font();
    EXPECT_EQ(m.vga.text_rows(), 50);
    EXPECT_EQ(m.memory.peekb(0x40, 0x84), 49);
}

// A second machine, as the render tests make, is a whole PC of its own: booting it makes it the
// current one, its BIOS, keyboard and DOS work on it, and the first keeps its state.
TEST_F(Machine, ASecondMachineIsAPcOfItsOwn) {
    pc::bios::set_video_mode(0x13);
    m.memory.pokeb(0xA000, 0, 0x2A);
    std::random_device seed;
    const auto folder = std::filesystem::temp_directory_path() / ("kiv-second-" + std::to_string(seed()));
    std::filesystem::create_directory(folder);
    {
        pc::Machine second;
        pc::MachineConfig config;
        config.program_name = "SECOND";
        second.boot(config);
        EXPECT_EQ(&pc::machine(), &second);
        EXPECT_EQ(second.vga.bios_mode(), 3);
        std::string prompt;
        for (std::uint16_t c = 0; c < 15; ++c)
            prompt += static_cast<char>(second.memory.peekb(0xB800, c * 2));
        EXPECT_EQ(prompt, "C:\\KIV16>SECOND");

        second.keyboard().press({'x', 0x2D});
        pc::Keystroke key{};
        ASSERT_TRUE(pc::bios::test_key(key));
        EXPECT_EQ(key.character, 'x');

        second.dos().reset(folder);
        const std::uint8_t text[] = {'h', 'i'};
        const pc::DosResult made = second.dos().create("HELLO.TXT");
        ASSERT_TRUE(made.ok());
        EXPECT_EQ(second.dos().write(static_cast<std::uint16_t>(made.value), text).value, 2u);
        EXPECT_TRUE(second.dos().close(static_cast<std::uint16_t>(made.value)).ok());

        EXPECT_EQ(m.vga.bios_mode(), 0x13);
        EXPECT_EQ(m.memory.peekb(0xA000, 0), 0x2A);
        EXPECT_TRUE(m.keyboard().empty());
    }
    std::ifstream written(folder / "HELLO.TXT");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "hi");
    // With the second gone, the programs are back on the first.
    EXPECT_EQ(&pc::machine(), &m);
    EXPECT_EQ(pc::bios::current_video_mode(), 0x13);
    std::filesystem::remove_all(folder);
}

}  // namespace
