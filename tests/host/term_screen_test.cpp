// The screen as terminal cells: the PC's glyphs (never a control byte), colours through the
// DAC, blink, the BIOS cursor, mode 13h in half blocks, repaints of what changed only, and the
// closing screen left above the prompt.
#include "host/term/term_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "host/closing_screen.h"
#include "host/render.h"
#include "pc/cp437.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/vga.h"

namespace {

std::string utf8(char32_t c) {
    std::string s;
    pc::append_utf8(s, c);
    return s;
}

// The terminal's output with our own escape sequences (CSI ... final) taken out: what is left
// is what the terminal draws as text.
std::string drawn_text(const std::string& out, bool& stray_control) {
    std::string text;
    stray_control = false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c == 0x1B && i + 1 < out.size() && out[i + 1] == '[') {
            i += 2;
            while (i < out.size() && !(out[i] >= 0x40 && out[i] <= 0x7E)) ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7F) {
            if (c != '\r' && c != '\n') stray_control = true;
        }
        // C1 controls in UTF-8: C2 80 - C2 9F.
        if (c == 0xC2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) < 0xA0)
            stray_control = true;
        text.push_back(out[i]);
    }
    return text;
}

TEST(TerminalGlyph, ThePcsGlyphsForEveryCode) {
    const struct {
        std::uint8_t code;
        char32_t glyph;
    } cases[] = {
        {0x00, U' '},      {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x03, U'\u2665'}, {0x07, U'\u2022'},
        {0x08, U'\u25D8'}, {0x0A, U'\u25D9'}, {0x0D, U'\u266A'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'},
        {0x20, U' '},      {0x41, U'A'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x9B, U'\u00A2'},
        {0xB0, U'\u2591'}, {0xC4, U'\u2500'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xFF, U' '},
    };
    for (const auto& c : cases) EXPECT_EQ(host::terminal_glyph(c.code), c.glyph) << int{c.code};
    for (int code = 0; code < 256; ++code) {
        const char32_t g = host::terminal_glyph(static_cast<std::uint8_t>(code));
        EXPECT_TRUE(g >= 0x20 && !(g >= 0x7F && g < 0xA0)) << code;
    }
}

class TermScreen : public testing::Test {
protected:
    void SetUp() override { machine_->vga.set_mode(0x03, machine_->memory); }

    void put(int column, int row, std::uint8_t code, std::uint8_t attribute) {
        const auto at = static_cast<std::uint16_t>((row * 80 + column) * 2);
        machine_->memory.pokeb(pc::text_segment, at, code);
        machine_->memory.pokeb(pc::text_segment, static_cast<std::uint16_t>(at + 1), attribute);
    }
    const host::TermPicture& build(int columns = 80, int rows = 25, std::uint64_t frame = 0) {
        layout_.build(*machine_, frame, columns, rows, picture_);
        return picture_;
    }

    std::unique_ptr<pc::Machine> machine_ = std::make_unique<pc::Machine>();
    host::TermLayout layout_;
    host::TermPicture picture_;
};

TEST_F(TermScreen, NothingFromVideoMemoryReachesTheTerminalAsAControlByte) {
    // Every code, the terminal's own escape and control bytes among them.
    for (int code = 0; code < 256; ++code) put(code % 80, code / 80, static_cast<std::uint8_t>(code), 0x07);
    const char* attack = "\x1b[2J\x1b]0;x\x07\r\n\b\x9b";
    for (int i = 0; attack[i] != '\0'; ++i) put(i, 10, static_cast<std::uint8_t>(attack[i]), 0x07);
    std::string out;
    host::paint(nullptr, build(), out);
    bool stray = false;
    const std::string text = drawn_text(out, stray);
    EXPECT_FALSE(stray);
    EXPECT_NE(text.find(utf8(U'\u2190') + "[2J" + utf8(U'\u2190') + "]0;x" + utf8(U'\u2022') +
                        utf8(U'\u266A') + utf8(U'\u25D9') + utf8(U'\u25D8') + utf8(U'\u00A2')),
              std::string::npos);
    const std::string closing = host::closing_screen(*machine_, 80);
    drawn_text(closing, stray);
    EXPECT_FALSE(stray);
}

TEST_F(TermScreen, ColoursComeFromTheDacSoFadesShow) {
    put(0, 0, 'A', 0x1F);
    EXPECT_EQ(build().at(0, 0), (host::TermCell{U'A', 0xFFFFFF, 0x0000AA}));
    machine_->vga.set_dac(1, {0, 0, 0x20});           // text colour 1 is DAC entry 1
    machine_->vga.set_dac(0x3F, {0x10, 0x10, 0x10});  // white is DAC entry 3Fh
    EXPECT_EQ(build().at(0, 0), (host::TermCell{U'A', 0x414141, 0x000082}));
}

TEST_F(TermScreen, BlinkingCellsHideEverySixteenFrames) {
    put(0, 0, 'B', 0x9E);  // blinking yellow on blue
    EXPECT_EQ(build(80, 25, 0).at(0, 0).glyph, U'B');
    EXPECT_EQ(build(80, 25, 16).at(0, 0).glyph, U' ');
    EXPECT_EQ(build(80, 25, 16).at(0, 0).bg, 0x0000AAu);  // bit 7 blinks, it is no background bit
    EXPECT_EQ(build(80, 25, 32).at(0, 0).glyph, U'B');
}

TEST_F(TermScreen, TheCursorIsPlacedAndShapedLikeTheBiosCursor) {
    pc::Vga& vga = machine_->vga;
    vga.set_cursor_cell(2 * 80 + 5);
    const struct {
        std::uint8_t start, end;
        bool visible, block;
    } cases[] = {
        {13, 14, true, false},     // the default underline
        {0, 15, true, true},       // full cell
        {6, 15, true, true},       // lower half and more
        {7, 7, true, false},       // a thin line
        {14, 13, false, false},    // start after end hides it
        {0x20, 15, false, false},  // bit 5 of start hides it
    };
    for (const auto& c : cases) {
        vga.set_cursor_shape(c.start, c.end);
        const host::TermCursor cursor = build(100, 30).cursor;
        EXPECT_EQ(cursor.visible, c.visible) << int{c.start} << "-" << int{c.end};
        if (!c.visible) continue;
        EXPECT_EQ(cursor.block, c.block) << int{c.start} << "-" << int{c.end};
        EXPECT_EQ(cursor.column, 10 + 5);  // centred in 100 columns
        EXPECT_EQ(cursor.row, 2 + 2);      // and in 30 rows
    }
}

TEST_F(TermScreen, OnlyChangedCellsAreRepainted) {
    put(0, 0, 'x', 0x07);
    const host::TermPicture before = build();
    put(40, 12, 'Y', 0x4E);
    std::string out;
    host::paint(&before, build(), out);
    bool stray = false;
    EXPECT_EQ(drawn_text(out, stray), "Y");
    EXPECT_NE(out.find("\x1b[13;41H"), std::string::npos);
    std::string again;
    const host::TermPicture same = picture_;
    host::paint(&same, build(), again);
    EXPECT_EQ(again, "");
}

TEST_F(TermScreen, FiftyRowsScrollToKeepTheCursorInView) {
    machine_->vga.use_8x8_font(machine_->memory);
    put(0, 45, 'Z', 0x07);
    machine_->vga.set_cursor_shape(6, 7);
    machine_->vga.set_cursor_cell(45 * 80 + 1);
    const host::TermPicture& p = build(80, 40);
    EXPECT_EQ(p.at(0, 39).glyph, U'Z');  // row 45 at the bottom: rows 6-45 shown
    EXPECT_TRUE(p.cursor.visible);
    EXPECT_EQ(p.cursor.row, 39);
}

TEST_F(TermScreen, TwentyFourRowsHideTheRowAwayFromTheCursorAndMarkIt) {
    for (int r = 0; r < 25; ++r) put(0, r, static_cast<std::uint8_t>('A' + r), 0x07);
    machine_->vga.set_cursor_shape(6, 7);
    struct Case {
        int cursor_row;
        int columns;
        char top, bottom;  // the first and last rows shown
        int mark_column;   // where the arrow stands
        char32_t top_mark, bottom_mark;
    };
    // One layout kept over the cases: the rows shown move only when the cursor leaves them.
    const Case cases[] = {
        {16, 80, 'A', 'X', 79, 0, U'\u25BC'},  // the menu's rows: row 25 hidden, marked below
        {24, 80, 'B', 'Y', 79, U'\u25B2', 0},  // the cursor on the last row: the first hidden
        {10, 80, 'B', 'Y', 79, U'\u25B2', 0},  // and stays hidden while the cursor is shown
        {0, 80, 'A', 'X', 79, 0, U'\u25BC'},
        {3, 90, 'A', 'X', 85, 0, U'\u25BC'},  // a wider terminal: the arrow beside the screen
    };
    for (const Case& c : cases) {
        machine_->vga.set_cursor_cell(static_cast<std::uint16_t>(c.cursor_row * 80 + 2));
        const host::TermPicture& p = build(c.columns, 24);
        const int ox = (c.columns - 80) / 2;
        EXPECT_EQ(static_cast<char>(p.at(ox, 0).glyph), c.top) << c.cursor_row;
        EXPECT_EQ(static_cast<char>(p.at(ox, 23).glyph), c.bottom) << c.cursor_row;
        ASSERT_TRUE(p.cursor.visible) << c.cursor_row;
        EXPECT_EQ(p.cursor.row, c.cursor_row - (c.top - 'A')) << c.cursor_row;
        EXPECT_EQ(p.cursor.column, ox + 2);
        EXPECT_EQ(p.at(c.mark_column, 0).glyph == U'\u25B2', c.top_mark != 0) << c.cursor_row;
        EXPECT_EQ(p.at(c.mark_column, 23).glyph == U'\u25BC', c.bottom_mark != 0) << c.cursor_row;
    }
    // All 25 rows fit: no arrow.
    const host::TermPicture& whole = build(80, 25);
    EXPECT_EQ(whole.at(79, 0).glyph, U' ');
    EXPECT_EQ(whole.at(79, 24).glyph, U' ');
}

TEST_F(TermScreen, Mode13hIsHalfBlocksAtFourToThree) {
    machine_->vga.set_mode(0x13, machine_->memory);
    // Top half colour 4 (red), bottom half colour 1 (blue).
    for (int i = 0; i < 64000; ++i) {
        machine_->memory.pokeb(pc::graphics_segment, static_cast<std::uint16_t>(i), i < 32000 ? 4 : 1);
    }
    const host::TermPicture& p = build(100, 30);
    // 30 rows give 60 half-cell pixels, 80 wide at 4:3, centred in 100 columns.
    EXPECT_EQ(p.at(9, 5).glyph, U' ');
    EXPECT_EQ(p.at(9, 5).bg, 0x000000u);  // the border
    EXPECT_EQ(p.at(10, 5), (host::TermCell{U' ', 0xAA0000, 0xAA0000}));
    EXPECT_EQ(p.at(89, 29), (host::TermCell{U' ', 0x0000AA, 0x0000AA}));
    EXPECT_EQ(p.at(90, 29).bg, 0x000000u);
    EXPECT_FALSE(p.cursor.visible);
}

TEST_F(TermScreen, Mode13hHalfCellsAreTheRoundedMeanOfThePixelsTheyCover) {
    // Every pixel its own colour, at sizes from a terminal's corner to larger than the picture.
    machine_->vga.set_mode(0x13, machine_->memory);
    std::uint32_t seed = 99;
    for (int i = 0; i < 64000; ++i) {
        seed = seed * 1103515245u + 12345u;
        machine_->memory.pokeb(pc::graphics_segment, static_cast<std::uint16_t>(i),
                               static_cast<std::uint8_t>(seed >> 24));
    }
    host::Raster image;
    host::render(*machine_, 0, image);
    const auto mean = [&](int x, int y, int width, int height) {
        const int x0 = x * 320 / width, x1 = std::max(x0 + 1, (x + 1) * 320 / width);
        const int y0 = y * 200 / height, y1 = std::max(y0 + 1, (y + 1) * 200 / height);
        unsigned sum[3] = {}, n = 0;
        for (int sy = y0; sy < y1; ++sy) {
            for (int sx = x0; sx < x1; ++sx, ++n) {
                const std::uint32_t p = image.pixels[static_cast<std::size_t>(sy * 320 + sx)];
                for (int c = 0; c < 3; ++c) sum[c] += (p >> (16 - 8 * c)) & 0xFF;
            }
        }
        std::uint32_t out = 0;
        for (int c = 0; c < 3; ++c) out = out << 8 | (sum[c] + n / 2) / n;
        return out;
    };
    const struct {
        int columns, rows;
    } sizes[] = {{100, 30}, {160, 50}, {41, 13}, {7, 3}, {1, 1}, {500, 160}, {213, 80}};
    for (const auto& size : sizes) {
        const host::TermPicture& p = build(size.columns, size.rows);
        const int width = std::min(size.columns, size.rows * 2 * 4 / 3);
        const int height = std::min(size.rows * 2, width * 3 / 4);
        if (width <= 0 || height <= 0) continue;
        const int ox = (size.columns - width) / 2, oy = (size.rows - (height + 1) / 2) / 2;
        for (int y = 0; y + 1 < height; y += 2) {
            for (int x = 0; x < width; ++x) {
                const host::TermCell& cell = p.at(ox + x, oy + y / 2);
                const std::uint32_t upper = mean(x, y, width, height), lower = mean(x, y + 1, width, height);
                ASSERT_EQ(cell.fg, upper) << size.columns << " x " << size.rows << " at " << x << "," << y;
                ASSERT_EQ(cell.bg, lower) << size.columns << " x " << size.rows << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(TermScreen, TheClosingScreenStaysWithTheCursorWhereDosGoesOn) {
    put(0, 0, 'C', 0x07);
    put(1, 0, ':', 0x07);
    put(0, 3, 'E', 0x1F);
    machine_->vga.set_cursor_cell(1 * 80 + 3);  // row 1, column 3
    const std::string out = host::closing_screen(*machine_, 80);
    bool stray = false;
    const std::string text = drawn_text(out, stray);
    // Rows 0-3: down to the last row with anything on it, each 80 cells.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
    EXPECT_EQ(text.substr(0, 2), "C:");
    // Back up two rows from the last, then to column 3.
    EXPECT_NE(out.rfind("\r\x1b[2A\x1b[3C"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 9), "\r\x1b[2A\x1b[3C");
    // A narrower terminal gets each row cut to its width.
    const std::string narrow = drawn_text(host::closing_screen(*machine_, 40), stray);
    EXPECT_EQ(narrow.find('\r'), 40u);
    // A run ended from outside leaves the cursor on the line below the last row instead, where
    // the message about it goes.
    const std::string stopped = host::closing_screen(*machine_, 80, true);
    EXPECT_EQ(std::count(stopped.begin(), stopped.end(), '\n'), 4);
    EXPECT_EQ(stopped.substr(stopped.size() - 2), "\r\n");
    EXPECT_EQ(stopped.find("A"), std::string::npos);  // no cursor move up
    machine_->vga.set_mode(0x13, machine_->memory);
    EXPECT_EQ(host::closing_screen(*machine_, 80), "");
}

TEST_F(TermScreen, ATerminalTooSmallForTheTextScreenShowsTheSizesInstead) {
    put(0, 0, 'K', 0x07);
    const auto row_text = [](const host::TermPicture& p, int row) {
        std::string text;
        for (int c = 0; c < p.columns; ++c) pc::append_utf8(text, p.at(c, row).glyph);
        return text;
    };
    for (const auto& [columns, rows] : {std::pair{70, 20}, std::pair{80, 23}, std::pair{79, 40}}) {
        const host::TermPicture& p = build(columns, rows);
        std::string all;
        for (int r = 0; r < rows; ++r) all += row_text(p, r) + "\n";
        const std::string needs = "80 " + utf8(U'\u00D7') + " 25";
        const std::string has = std::to_string(columns) + " " + utf8(U'\u00D7') + " " + std::to_string(rows);
        EXPECT_NE(all.find(needs), std::string::npos) << all;
        EXPECT_NE(all.find(has), std::string::npos) << all;
        EXPECT_EQ(all.find('K'), std::string::npos) << "the cut-off screen is not shown";
        EXPECT_FALSE(p.cursor.visible);
        // Centred: the notice's lines sit in the middle rows, and its first line in the middle.
        const std::string first = row_text(p, (rows - 3) / 2);
        const auto left = first.find_first_not_of(' ');
        ASSERT_NE(left, std::string::npos) << all;
        const auto right = first.size() - 1 - first.find_last_not_of(' ');
        EXPECT_LE(std::max(left, right) - std::min(left, right), 1u) << first;
    }
    // Large enough: the screen itself, at 80 x 24 with a row hidden.
    EXPECT_EQ(build(80, 25).at(0, 0).glyph, U'K');
    EXPECT_EQ(build(80, 24).at(0, 0).glyph, U'K');
    // Mode 13h is scaled to fit whatever the size.
    machine_->vga.set_mode(0x13, machine_->memory);
    EXPECT_EQ(row_text(build(70, 20), 9).find("80"), std::string::npos);
}

}  // namespace
