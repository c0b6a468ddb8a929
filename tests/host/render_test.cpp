#include "host/render.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pc/fonts.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/vga.h"

namespace {

// The 16 text colours of a VGA after a mode set, as 8-bit RGB.
constexpr std::array<std::uint32_t, 16> text_rgb{0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                                 0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                                 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

class Render : public testing::Test {
protected:
    void SetUp() override { vga().set_mode(0x03, memory()); }

    pc::Vga& vga() { return machine_->vga; }
    pc::Memory& memory() { return machine_->memory; }

    void put(int column, int row, std::uint8_t code, std::uint8_t attribute) {
        const auto at = static_cast<std::uint16_t>((row * 80 + column) * 2);
        memory().pokeb(pc::text_segment, at, code);
        memory().pokeb(pc::text_segment, static_cast<std::uint16_t>(at + 1), attribute);
    }
    void set_attribute_register(std::uint8_t index, std::uint8_t value) {
        vga().in(pc::port_input_status, false);  // resets the index/data flip-flop
        vga().out(pc::port_attribute, static_cast<std::uint8_t>(0x20 | index));
        vga().out(pc::port_attribute, value);
    }
    const host::Raster& draw(std::uint64_t frame = 0) {
        host::render(*machine_, frame, image_);
        return image_;
    }
    std::uint32_t pixel(int x, int y) const {
        return image_.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image_.width) +
                             static_cast<std::size_t>(x)];
    }
    // The nine pixels of one line of a text cell, as bits (bit 8 leftmost) of where `fg` shows.
    unsigned cell_line(int column, int y, std::uint32_t fg) const {
        unsigned bits = 0;
        for (int x = 0; x < 9; ++x) bits = bits << 1 | (pixel(column * 9 + x, y) == fg ? 1u : 0u);
        return bits;
    }

    std::unique_ptr<pc::Machine> machine_ = std::make_unique<pc::Machine>();
    host::Raster image_;
};

TEST(Widen, SixBitsToEight) {
    const struct {
        std::uint8_t in, out;
    } cases[]{{0, 0}, {1, 4}, {16, 65}, {21, 85}, {32, 130}, {42, 170}, {63, 255}};
    for (const auto& c : cases) EXPECT_EQ(host::widen6(c.in), c.out) << int{c.in};
}

TEST_F(Render, TextModeIs720x400InTheSixteenDefaultColours) {
    for (int c = 0; c < 16; ++c) put(c, 0, 0x20, static_cast<std::uint8_t>(c << 4));  // blank on colour c
    set_attribute_register(0x10, 0x04);  // blink off: 16 backgrounds
    const auto& image = draw();
    ASSERT_EQ(image.width, 720);
    ASSERT_EQ(image.height, 400);
    ASSERT_EQ(image.pixels.size(), 720u * 400u);
    for (int c = 0; c < 16; ++c) EXPECT_EQ(pixel(c * 9 + 4, 8), text_rgb[static_cast<std::size_t>(c)]) << c;
    EXPECT_EQ(pixel(719, 399), text_rgb[0]);  // the cleared screen: blanks in 07h
}

TEST_F(Render, ColoursGoThroughThePaletteRegistersAndTheDac) {
    put(0, 0, 0xDB, 0x01);
    put(1, 0, 0xDB, 0x06);
    set_attribute_register(0x01, 0x3F);  // colour 1 now shows DAC 63
    vga().set_dac(0x14, {63, 0, 32});    // colour 6 shows DAC 14h
    draw();
    EXPECT_EQ(pixel(3, 3), 0xFFFFFFu);
    EXPECT_EQ(pixel(12, 3), 0xFF0082u);
}

TEST_F(Render, NinthColumnRepeatsTheEighthOnlyForLineGraphics) {
    const struct {
        std::uint8_t code;
        int line;
        unsigned bits;  // nine pixels, bit 8 leftmost
    } cases[]{
        {0xC4, 7, 0x1FF},                    // ─ joins its neighbours
        {0xC4, 6, 0x000}, {0xDB, 0, 0x1FF},  // █ (line-graphics range)
        {0x41, 7, 0x1FC},                    // 'A' crossbar: FE, ninth column background
        {0x41, 5, 0x18C},                    // 'A' legs: C6
        {0xB1, 0, 0x0AA},  // ▒ has its eighth column set on alternate lines but is no line graphic
        {0xB1, 1, 0x154}, {0xB3, 8, 0x030},  // │
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) put(static_cast<int>(i), 0, cases[i].code, 0x1F);
    draw();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cell_line(static_cast<int>(i), cases[i].line, 0xFFFFFF), cases[i].bits)
            << std::hex << int{cases[i].code} << " line " << cases[i].line;
    }
}

TEST_F(Render, NineDotModeUsesTheVgaAlternateGlyphs) {
    put(1, 0, 'M', 0x0F);  // away from the cursor
    draw();
    for (int y = 0; y < 16; ++y) {
        EXPECT_EQ(cell_line(1, y, 0xFFFFFF), pc::fonts::vga_9x16['M'][static_cast<std::size_t>(y)]) << y;
    }
}

TEST_F(Render, BlinkingCellsShowTheirBackgroundInTheOffPhase) {
    put(0, 0, 0xDB, 0x9E);  // blinking yellow on blue
    put(1, 0, 0xDB, 0x1E);  // steady
    put(2, 0, 0x20, 0xC0);  // bit 7 is blink, so the background is colour 4, not 12
    const struct {
        std::uint64_t frame;
        std::uint32_t blinking, steady;
    } cases[]{{0, 0xFFFF55, 0xFFFF55},  {15, 0xFFFF55, 0xFFFF55}, {16, 0x0000AA, 0xFFFF55},
              {31, 0x0000AA, 0xFFFF55}, {32, 0xFFFF55, 0xFFFF55}, {48, 0x0000AA, 0xFFFF55}};
    for (const auto& c : cases) {
        draw(c.frame);
        EXPECT_EQ(pixel(4, 4), c.blinking) << c.frame;
        EXPECT_EQ(pixel(13, 4), c.steady) << c.frame;
        EXPECT_EQ(pixel(22, 4), 0xAA0000u) << c.frame;
    }
}

TEST_F(Render, WithBlinkDisabledBitSevenIsABrightBackground) {
    put(0, 0, 0x20, 0xC0);
    put(1, 0, 0xDB, 0x9E);
    set_attribute_register(0x10, 0x04);
    draw(16);
    EXPECT_EQ(pixel(4, 4), 0xFF5555u);
    EXPECT_EQ(pixel(13, 4), 0xFFFF55u);
}

TEST_F(Render, CursorIsEightPixelsOfForegroundOnItsScanLines) {
    put(5, 2, 0x20, 0x1E);
    vga().set_cursor_cell(2 * 80 + 5);  // default shape: lines 13-14
    draw(0);
    const int y0 = 2 * 16;
    EXPECT_EQ(cell_line(5, y0 + 12, 0xFFFF55), 0x000u);
    EXPECT_EQ(cell_line(5, y0 + 13, 0xFFFF55), 0x1FEu);
    EXPECT_EQ(cell_line(5, y0 + 14, 0xFFFF55), 0x1FEu);
    EXPECT_EQ(cell_line(5, y0 + 15, 0xFFFF55), 0x000u);
    EXPECT_EQ(pixel(5 * 9 + 8, y0 + 13), 0x0000AAu);  // the ninth column stays background
}

TEST_F(Render, CursorBlinksAndHides) {
    put(0, 0, 0x20, 0x07);
    const struct {
        const char* what;
        std::uint8_t start, end;
        std::uint64_t frame;
        bool shown;
    } cases[]{
        {"on phase", 13, 14, 0, true},           {"off phase", 13, 14, 16, false},
        {"on again", 13, 14, 32, true},          {"bit 5 of start", 0x20 | 13, 14, 0, false},
        {"start after end", 14, 13, 0, false},   {"one line", 15, 15, 0, true},
        {"end beyond the cell", 0, 31, 0, true},
    };
    for (const auto& c : cases) {
        vga().set_cursor_shape(c.start, c.end);
        draw(c.frame);
        const int line = c.start & 0x1F;
        EXPECT_EQ(cell_line(0, line, 0xAAAAAA), c.shown ? 0x1FEu : 0u) << c.what;
    }
    // A cursor placed past the last row is not on screen at all.
    vga().set_cursor_shape(13, 14);
    for (const std::uint16_t cell : {std::uint16_t{2000}, std::uint16_t{0xFFFF}}) {
        vga().set_cursor_cell(cell);
        draw(0);
        EXPECT_EQ(std::count(image_.pixels.begin(), image_.pixels.end(), 0xAAAAAAu), 0) << cell;
    }
}

TEST_F(Render, FiftyRowsUseTheEightByEightFontInEightLineCells) {
    vga().use_8x8_font(memory());
    put(0, 49, 'A', 0x0F);
    put(1, 49, 0xC4, 0x0F);
    vga().set_cursor_cell(49 * 80 + 2);  // the BIOS's 8-line shape: lines 6-7
    put(2, 49, 0x20, 0x0F);
    const auto& image = draw(0);
    ASSERT_EQ(image.width, 720);
    ASSERT_EQ(image.height, 400);
    for (int y = 0; y < 8; ++y) {
        EXPECT_EQ(cell_line(0, 392 + y, 0xFFFFFF),
                  unsigned{pc::fonts::bios_8x8['A'][static_cast<std::size_t>(y)]} << 1);
    }
    EXPECT_EQ(cell_line(1, 392 + 4, 0xFFFFFF), 0x1FFu);
    EXPECT_EQ(cell_line(2, 392 + 5, 0xFFFFFF), 0u);
    EXPECT_EQ(cell_line(2, 392 + 6, 0xFFFFFF), 0x1FEu);
    EXPECT_EQ(cell_line(2, 392 + 7, 0xFFFFFF), 0x1FEu);
}

TEST_F(Render, Mode13hPixelsGoThroughTheDac) {
    vga().set_mode(0x13, memory());
    memory().pokeb(pc::graphics_segment, 199 * 320 + 319, 200);
    memory().pokeb(pc::graphics_segment, 0, 15);
    vga().set_dac(200, {63, 0, 32});
    const auto& image = draw();
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 200);
    ASSERT_EQ(image.pixels.size(), 64000u);
    EXPECT_EQ(pixel(319, 199), 0xFF0082u);
    EXPECT_EQ(pixel(0, 0), 0xFFFFFFu);  // default DAC: colour 15 is white
    EXPECT_EQ(pixel(1, 0), 0x000000u);
}

TEST_F(Render, BorderComesFromTheOverscanRegister) {
    EXPECT_EQ(host::border_rgb(*machine_), 0x000000u);
    set_attribute_register(0x11, 0x21);
    vga().set_dac(0x21, {32, 63, 0});
    EXPECT_EQ(host::border_rgb(*machine_), 0x82FF00u);
}

TEST_F(Render, RawDumpIsPageZeroOrPixelsAndDac) {
    put(0, 0, 'K', 0x4F);
    put(79, 24, 'V', 0x1E);
    put(0, 25, 'x', 0x07);  // beyond the 4000 bytes
    auto dump = host::raw_dump(*machine_);
    ASSERT_EQ(dump.size(), 4000u);
    EXPECT_EQ(dump[0], 'K');
    EXPECT_EQ(dump[1], 0x4F);
    EXPECT_EQ(dump[3998], 'V');
    EXPECT_EQ(dump[3999], 0x1E);

    vga().set_mode(0x13, memory());
    memory().pokeb(pc::graphics_segment, 63999, 9);
    vga().set_dac(255, {1, 2, 63});
    dump = host::raw_dump(*machine_);
    ASSERT_EQ(dump.size(), 64000u + 768u);
    EXPECT_EQ(dump[63999], 9);
    EXPECT_EQ(dump[64000 + 15 * 3], 63);  // colour 15, as the DAC stores it: six bits
    EXPECT_EQ(dump[64767 - 2], 1);
    EXPECT_EQ(dump[64767 - 1], 2);
    EXPECT_EQ(dump[64767], 63);
}

// All 256 characters in several colours, written as a PNG beside the test and read back.
TEST_F(Render, PngHoldsThePictureExactly) {
    for (int code = 0; code < 256; ++code) {
        const int column = (code % 32) * 2 + 8;
        const int row = code / 32 + 1;
        put(column, row, static_cast<std::uint8_t>(code), 0x07);
        put(column, row + 9, static_cast<std::uint8_t>(code),
            static_cast<std::uint8_t>(0x10 + code % 7 * 0x10 + 0x0F - code % 15));
        put(column - 1, row + 9, 0xC4, 0x1E);
    }
    for (int c = 0; c < 80; ++c) {
        put(c, 22, 0xCD, 0x1B);
        put(c, 24, static_cast<std::uint8_t>(0xB0 + c % 3), 0x4E);
    }
    // Boxes, whose lines must join across the ninth column.
    const char* box[]{"\xC9\xCD\xCD\xCB\xCD\xCD\xBB \xDA\xC4\xC4\xC2\xC4\xC4\xBF",
                      "\xBA  \xBA  \xBA \xB3  \xB3  \xB3",
                      "\xC8\xCD\xCD\xCA\xCD\xCD\xBC \xC0\xC4\xC4\xC1\xC4\xC4\xD9"};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; box[r][c] != 0; ++c) put(c + 64, r + 19, static_cast<std::uint8_t>(box[r][c]), 0x1F);
    }
    vga().set_cursor_cell(23 * 80);
    put(0, 23, 'C', 0x0A);
    draw(0);
    const std::string path = (std::filesystem::current_path() / "charset.png").string();
    ASSERT_TRUE(host::write_png(path.c_str(), image_));

    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&png, path.c_str()), 0);
    png.format = PNG_FORMAT_RGB;
    EXPECT_EQ(png.width, 720u);
    EXPECT_EQ(png.height, 400u);
    std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(png));
    ASSERT_NE(png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr), 0);
    ASSERT_EQ(bytes.size(), image_.pixels.size() * 3);
    for (std::size_t i = 0; i < image_.pixels.size(); ++i) {
        const std::uint32_t p =
            std::uint32_t{bytes[i * 3]} << 16 | std::uint32_t{bytes[i * 3 + 1]} << 8 | bytes[i * 3 + 2];
        ASSERT_EQ(p, image_.pixels[i]) << "pixel " << i;
    }
}

TEST_F(Render, PngFailsPlainly) {
    draw();
    EXPECT_FALSE(host::write_png("/nonexistent-folder/x.png", image_));
    EXPECT_FALSE(host::write_png(nullptr, image_));
    host::Raster empty;
    EXPECT_FALSE(host::write_png((std::filesystem::current_path() / "empty.png").c_str(), empty));
    host::Raster torn{2, 2, {0, 0, 0}};
    EXPECT_FALSE(host::write_png((std::filesystem::current_path() / "torn.png").c_str(), torn));
}

}  // namespace
