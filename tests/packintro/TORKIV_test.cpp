// The intro's own routines on the machine: the picture loader, the beat lights, the scroller's
// pieces and the melt, the logo, the closing screen, the keyboard unit, the data they draw, and
// one whole show through MAIN for what only the machine's state can show.
#include "packintro/TORKIV.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "music/goldplay.h"
#include "packintro/KEYTTT5.h"
#include "packintro/QELBIT.h"
#include "packintro_art.h"
#include "packintro_text.h"
#include "pc/bios.h"
#include "pc/heap.h"
#include "pc/machine.h"
#include "pc/pascal.h"
#include "tests/support/machine_test.h"

namespace {

using namespace packintro;

namespace fs = std::filesystem;
using QELBIT::VGA_SEGMENT;

class Torkiv : public kiv_test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        pc::pascal::start();
        QELBIT::DS().BORDER = true;
    }
    void TearDown() override {
        if (music::driver_loaded()) music::REMOVEOVL();
        MachineTest::TearDown();
    }
    static std::uint8_t pixel(unsigned x, unsigned y) {
        return pc::peekb(VGA_SEGMENT, static_cast<std::uint16_t>(y * 320 + x));
    }
    static void set_bars(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
        const std::uint16_t seg = music::driver_segment();
        const auto at = static_cast<std::uint16_t>(music::driver_offset(6) + 12);
        const std::uint16_t levels[] = {a, b, c, d};
        for (std::uint16_t ch = 0; ch < 4; ++ch)
            pc::pokew(seg, static_cast<std::uint16_t>(at + 2 * ch), levels[ch]);
    }
    static std::uint8_t locks() { return pc::machine().keyboard().shift_flags() & 0x70; }
};

// A trailer whose every byte tells where it came from.
std::vector<std::uint8_t> trailer() {
    std::vector<std::uint8_t> bytes(TRAILER_BYTES);
    for (std::size_t i = 0; i < 64000; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 320);
    for (std::size_t i = 0; i < 768; ++i) bytes[64000 + i] = static_cast<std::uint8_t>(i % 64);
    return bytes;
}

TEST_F(Torkiv, LoadpicTakesTheLast64768BytesWhateverComesBefore) {
    const auto pic = trailer();
    for (const std::size_t prefix : {0u, 1u, 4097u, 300000u}) {
        std::vector<std::uint8_t> file(prefix, 0xEE);
        file.insert(file.end(), pic.begin(), pic.end());
        std::ofstream(path("TORKIV.EXE"), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        QELBIT::VIDEOMODE(0x13);
        LOADPIC();
        std::vector<std::uint8_t> screen(64000);
        pc::machine().memory.read_block(QELBIT::DS().VIRSCR.segment, 0, screen);
        EXPECT_TRUE(std::equal(screen.begin(), screen.end(), pic.begin())) << prefix;
        EXPECT_TRUE(std::equal(QELBIT::DS().PALETTE.begin(), QELBIT::DS().PALETTE.end(), pic.begin() + 64000))
            << prefix;
        // In the DAC at once, while the display still shows colour 0.
        const auto& dac = pc::machine().vga.dac();
        EXPECT_EQ(dac[255].r, pic[64000 + 765]) << prefix;
        EXPECT_EQ(dac[255].b, pic[64000 + 767]) << prefix;
        EXPECT_EQ(pixel(100, 100), 0) << prefix;
        QELBIT::SHUTDOWN();
    }
}

TEST_F(Torkiv, LoadpicShowsBlackFromAFreshBlockWhenThereIsNoPictureToRead) {
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1000}, std::size_t{TRAILER_BYTES - 1}, std::size_t{99}}) {
        fs::remove(path("TORKIV.EXE"));
        if (size != 99) std::ofstream(path("TORKIV.EXE"), std::ios::binary) << std::string(size, '\x55');
        // Stale bytes where the block will be, as an earlier owner of that memory left them.
        const pc::far_ptr stale = pc::machine().heap().allocate(QELBIT::SCREEN_BYTES);
        pc::machine().memory.fill_block(stale.segment, 0, QELBIT::SCREEN_BYTES, 0x77);
        pc::machine().heap().release(stale);
        QELBIT::DS().PALETTE.fill(0);
        LOADPIC();
        EXPECT_EQ(QELBIT::DS().VIRSCR.segment, stale.segment);
        std::vector<std::uint8_t> screen(64000);
        pc::machine().memory.read_block(QELBIT::DS().VIRSCR.segment, 0, screen);
        EXPECT_EQ(std::count(screen.begin(), screen.end(), 0), 64000) << size;
        EXPECT_EQ(std::count(QELBIT::DS().PALETTE.begin(), QELBIT::DS().PALETTE.end(), 0), 768) << size;
        QELBIT::SHUTDOWN();
    }
}

TEST_F(Torkiv, PollSwitchesAtItsThresholdsAndTurnoffClearsAll) {
    from_pack("SBLASTER.000");
    music::LOADOVL("SBLASTER.000");
    QELBIT::VIDEOMODE(0x13);
    struct Case {
        std::uint16_t bars[4];
        bool border;
        std::uint8_t locks;
    };
    const Case cases[] = {
        {{50, 50, 50, 50}, false, 0},
        {{0, 0, 0, 51}, true, KEYTTT5::NUM_BIT},
        {{60, 0, 0, 0}, true, KEYTTT5::NUM_BIT},
        {{0, 61, 0, 0}, true, KEYTTT5::NUM_BIT | KEYTTT5::CAPS_BIT},
        {{0, 0, 62, 0}, true, KEYTTT5::NUM_BIT | KEYTTT5::CAPS_BIT},
        {{63, 0, 0, 0}, true, KEYTTT5::NUM_BIT | KEYTTT5::CAPS_BIT | KEYTTT5::SCROLL_BIT},
        {{0xFFFF, 0, 0, 0}, true, KEYTTT5::NUM_BIT | KEYTTT5::CAPS_BIT | KEYTTT5::SCROLL_BIT},
    };
    for (const Case& c : cases) {
        set_bars(c.bars[0], c.bars[1], c.bars[2], c.bars[3]);
        monitor.events.clear();
        POLL();
        EXPECT_EQ(pc::machine().vga.border(), c.border ? 236 : 0)
            << c.bars[0] << c.bars[1] << c.bars[2] << c.bars[3];
        EXPECT_EQ(locks(), c.locks);
        // Four tests of four channels each, channel 4 first.
        std::vector<std::string> bopbars;
        for (const std::string& e : monitor.lines())
            if (e.find("BOPBAR") != std::string::npos) bopbars.push_back(e);
        ASSERT_EQ(bopbars.size(), 16u);
        EXPECT_NE(bopbars[0].find("\"args\":[4]"), std::string::npos) << bopbars[0];
        EXPECT_NE(bopbars[3].find("\"args\":[1]"), std::string::npos) << bopbars[3];
        TURNOFF();
        EXPECT_EQ(pc::machine().vga.border(), 0);
        EXPECT_EQ(locks(), 0);
    }
    // POLL never switches anything off; the user's own locks end off after TURNOFF.
    pc::machine().keyboard().set_shift_flags(0x70 | 0x03);
    set_bars(0, 0, 0, 0);
    POLL();
    EXPECT_EQ(locks(), 0x70);
    TURNOFF();
    EXPECT_EQ(pc::machine().keyboard().shift_flags(), 0x03) << "shift keys are not the lights' business";
    // With the border switch off only the lights flash.
    QELBIT::DS().BORDER = false;
    set_bars(64, 64, 64, 64);
    POLL();
    EXPECT_EQ(pc::machine().vga.border(), 0);
    EXPECT_EQ(locks(), 0x70);
    TURNOFF();
}

TEST_F(Torkiv, KeyboardUnitStartsWithoutTouchingKeysScreenOrLocks) {
    pc::machine().keyboard().set_shift_flags(KEYTTT5::CAPS_BIT);
    pc::machine().keyboard().press({'a', 0x1E});
    pc::ScreenImage before{}, after{};
    pc::machine().memory.read_block(pc::text_segment, 0, before);
    KEYTTT5::START();
    pc::machine().memory.read_block(pc::text_segment, 0, after);
    EXPECT_EQ(after, before);
    EXPECT_FALSE(KEYTTT5::DS().MOUSE_PRESENT);
    EXPECT_EQ(pc::machine().keyboard().count(), 1);
    EXPECT_EQ(pc::machine().keyboard().shift_flags(), KEYTTT5::CAPS_BIT);
    EXPECT_NE(KEYTTT5::DS().PRE_KEY_HOOK, nullptr);
    KEYTTT5::SET_SCROLL(true);
    KEYTTT5::SET_NUM(true);
    KEYTTT5::SET_CAPS(false);
    EXPECT_EQ(pc::peekb(0x40, 0x17), KEYTTT5::SCROLL_BIT | KEYTTT5::NUM_BIT);
}

TEST_F(Torkiv, ScrollerTablesAndTheJoinedText) {
    SETUPCALCS();
    const std::uint16_t expect[] = {57919, 58239, 58559, 58879, 59199, 59519, 59839, 60159};
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(DS().PRECALC[static_cast<std::size_t>(k)], expect[k - 1]);
    SETUPTEXT2();
    EXPECT_EQ(DS().SIZE2, 1259);
    EXPECT_EQ(DS().ENND, 1259 * 8);
    std::string joined;
    for (const auto piece : introtext::SCROLLTEXT) joined += piece;
    EXPECT_EQ(std::string(DS().DISPSTR2.data() + 1, 1259), joined);
    GETCHARS2();
    for (int b = 1; b <= 8; ++b) {
        EXPECT_EQ(DS().CHARSET2['A' + 1][static_cast<std::size_t>(b)],
                  pc::peekb(0xF000, static_cast<std::uint16_t>(0xFA6E + 8 * 'A' + b - 1)));
    }
    // Entry 2000 holds bytes from past the end of the segment, wrapped to F000:0000 on.
    EXPECT_EQ(DS().CHARSET2[2000][8], pc::peekb(0xF000, static_cast<std::uint16_t>(0xFA6E + 15999)));
}

TEST_F(Torkiv, Dispvert2DrawsOneTextColumnAtTheRightEdge) {
    QELBIT::VIDEOMODE(0x13);
    SETUPCALCS();
    SETUPTEXT2();
    GETCHARS2();
    DS().DISPSTR2[1] = 'A';
    DS().DISPSTR2[2] = ' ';
    for (std::int16_t a = 1; a <= 9; ++a) {
        QELBIT::VGACLRSCR(99, VGA_SEGMENT);
        DISPVERT2(a, 180, 231);
        const auto& glyph =
            DS().CHARSET2[static_cast<std::size_t>(DS().DISPSTR2[static_cast<std::size_t>((a - 1) / 8 + 1)]) +
                          1];
        for (int r = 1; r <= 8; ++r) {
            const bool set = (glyph[static_cast<std::size_t>(r)] & (0x80 >> ((a - 1) % 8))) != 0;
            EXPECT_EQ(pixel(319, static_cast<unsigned>(179 + r)), set ? 231 - (r - 1) : 0) << a << "," << r;
        }
        EXPECT_EQ(pixel(318, 180), 99);
    }
    // The last column of the text still belongs to its last character.
    DS().DISPSTR2[static_cast<std::size_t>(DS().SIZE2)] = '|';
    QELBIT::VGACLRSCR(99, VGA_SEGMENT);
    DISPVERT2(DS().ENND, 180, 231);
    for (int r = 1; r <= 8; ++r) {
        const bool set = (DS().CHARSET2['|' + 1][static_cast<std::size_t>(r)] & 0x01) != 0;
        EXPECT_EQ(pixel(319, static_cast<unsigned>(179 + r)), set ? 231 - (r - 1) : 0) << r;
    }
}

TEST_F(Torkiv, MoveitShiftsEightRowsAndMovxyLeansTheReflection) {
    QELBIT::VIDEOMODE(0x13);
    for (unsigned y = 170; y < 200; ++y)
        for (unsigned x = 0; x < 320; ++x)
            pc::pokeb(VGA_SEGMENT, static_cast<std::uint16_t>(y * 320 + x),
                      static_cast<std::uint8_t>(x ^ (y * 13)));
    std::vector<std::uint8_t> before(64000);
    pc::machine().memory.read_block(VGA_SEGMENT, 0, before);
    const auto old = [&](unsigned x, unsigned y) { return before[y * 320 + x]; };
    const auto frame = pc::machine().clock.frame();
    MOVEIT(180);
    EXPECT_EQ(pc::machine().clock.frame() - frame, 1u);
    for (unsigned y = 180; y <= 187; ++y) {
        for (unsigned x = 0; x < 319; ++x) ASSERT_EQ(pixel(x, y), old(x + 1, y)) << x << "," << y;
        if (y < 187) {
            EXPECT_EQ(pixel(319, y), old(319, y)) << "column 319 keeps its colour until redrawn";
        }
    }
    // Row 187 - i lands on row 188 + i shifted i + 1 to the left; its first i + 1 pixels fall on
    // the end of the row above the target, where the next copy overwrites them (all but the last).
    for (unsigned i = 0; i <= 7; ++i) {
        const unsigned covered = i < 7 ? i + 2 : i + 1;  // the next copy's overflow covers the rest
        for (unsigned x = 0; x + covered < 320; ++x) {
            const unsigned src_x = x + i + 1;
            const std::uint8_t shifted = src_x <= 318 ? old(src_x + 1, 187 - i) : old(319, 187 - i);
            ASSERT_EQ(pixel(x, 188 + i), shifted) << i << "," << x;
        }
    }
    EXPECT_EQ(pixel(319, 187), old(1, 187)) << "the first copy's overflow, which DISPVERT2 redraws";
    EXPECT_EQ(pixel(312, 194), old(1, 180)) << "the last copy's overflow lands on row 194's end";
    EXPECT_EQ(pixel(312, 195), old(312, 195)) << "the last row's right end keeps what it had";
    for (unsigned x = 0; x < 320; ++x) EXPECT_EQ(pixel(x, 196), old(x, 196));
    for (unsigned x = 0; x < 320; ++x) EXPECT_EQ(pixel(x, 179), old(x, 179));
}

TEST_F(Torkiv, MeltRuns1276BytesFromColumn114AndDropsWhatPassesTheScreen) {
    QELBIT::VIDEOMODE(0x13);
    for (unsigned y = 0; y < 200; ++y)
        for (unsigned x = 0; x < 320; ++x)
            pc::pokeb(VGA_SEGMENT, static_cast<std::uint16_t>(y * 320 + x), static_cast<std::uint8_t>(y));
    pc::machine().memory.fill_block(VGA_SEGMENT, 64000, 1536, 0xEE);  // past the visible bytes
    const auto frame = pc::machine().clock.frame();
    MELT();
    EXPECT_EQ(pc::machine().clock.frame() - frame, 25u);
    for (unsigned x = 0; x < 320; ++x) EXPECT_EQ(pixel(x, 174), 174) << x;
    for (unsigned x = 0; x < 114; ++x) EXPECT_EQ(pixel(x, 175), 175) << "the runs start at column 114";
    // From column 114 of row 175 on, only stretched copies of the rows at and just below J.
    for (unsigned at = 175 * 320 + 114; at < 64000; ++at) {
        const std::uint8_t v = pc::peekb(VGA_SEGMENT, static_cast<std::uint16_t>(at));
        ASSERT_TRUE(v >= 175 && v <= 179) << at << ": " << int{v};
    }
    EXPECT_EQ(pixel(114, 199), 176) << "the last pass's later runs cover row 199 with row 176";
    for (unsigned at = 64000; at < 65536; ++at)
        ASSERT_EQ(pc::peekb(VGA_SEGMENT, static_cast<std::uint16_t>(at)), 0xEE) << at;
}

TEST_F(Torkiv, ScrollyWithAKeyWaitingMakesOnePassAndConsumesBothCodesOfAnExtendedKey) {
    from_pack("SBLASTER.000");
    music::LOADOVL("SBLASTER.000");
    QELBIT::VIDEOMODE(0x13);
    pc::machine().keyboard().press({0, 0x48});
    const auto frame = pc::machine().clock.frame();
    SCROLLY();
    EXPECT_EQ(pc::machine().clock.frame() - frame, 4u + 25u + 64u);
    EXPECT_FALSE(pc::pascal::KeyPressed()) << "the scan code of the extended key was read too";
    EXPECT_EQ(pc::machine().vga.border(), 0);
    EXPECT_EQ(locks(), 0);
    for (const auto& c : pc::machine().vga.dac()) EXPECT_EQ(c, (pc::Rgb6{0, 0, 0}));
}

TEST_F(Torkiv, TheMessageLinesComeAtTheTypewritersPaceWithTheirOwnPauses) {
    for (const char* file : {"TORKIV.EXE", "SBLASTER.000", "TORKIV.000"}) from_pack(file);
    // Each line's glyph rows 1 to 14 are its own: the line above ends on row 0 of this one's
    // band, and its shadow there is black. A line shows from the frame after its first letter.
    struct Lines : kiv_test::ScriptedMonitor {
        std::vector<pc::nanoseconds> shown;
        void frame(std::uint64_t) override {
            while (shown.size() < 8) {
                const unsigned top = 10 + 15 * static_cast<unsigned>(shown.size());
                bool ink = false;
                for (unsigned y = top + 1; y <= top + 14 && !ink; ++y)
                    for (unsigned x = 0; x < 320 && !ink; ++x) ink = pixel(x, y) != 0;
                if (!ink) return;
                shown.push_back(pc::machine().clock.now());
            }
            throw pc::RunStopped{81, "the message is typed"};
        }
    } lines;
    for (int k = 0; k < 5; ++k) lines.add({13, 0x1C});
    pc::machine().set_monitor(&lines);
    EXPECT_THROW(MAIN(), pc::RunStopped);
    pc::machine().set_monitor(&monitor);
    ASSERT_EQ(lines.shown.size(), 8u);
    // From one line's first letter to the next: its letters at 45 ms, then its pause.
    const int letters[] = {11, 39, 39, 26, 33, 26, 39};
    const int pauses[] = {2000, 100, 1000, 500, 500, 100, 100};
    constexpr pc::nanoseconds frame = 14'268'185;
    for (std::size_t k = 0; k + 1 < 8; ++k) {
        const pc::nanoseconds expect = (letters[k] * 45 + pauses[k]) * pc::nanoseconds{1'000'000};
        const pc::nanoseconds gap = lines.shown[k + 1] - lines.shown[k];
        EXPECT_GT(gap, expect - frame) << "line " << k + 1;
        EXPECT_LT(gap, expect + frame) << "line " << k + 1;
    }
}

TEST_F(Torkiv, DrawlogoRolls303FramesAndLeavesTheScreenBlack) {
    QELBIT::VIDEOMODE(0x13);
    QELBIT::GETFONT();
    QELBIT::WRITETXT(0, 10, "WARNING!!!_");
    const auto frame = pc::machine().clock.frame();
    DRAWLOGO();
    EXPECT_EQ(pc::machine().clock.frame() - frame, 303u);
    std::vector<std::uint8_t> screen(64000);
    pc::machine().memory.read_block(VGA_SEGMENT, 0, screen);
    EXPECT_EQ(std::count(screen.begin(), screen.end(), 0), 64000);
}

TEST_F(Torkiv, DrawlogoPutsEachBlockOnItsSixPixelGrid) {
    // The first frame boundary comes after the first roll: the first word's blocks stand one
    // row higher than drawn, pattern line 1 on rows 166-170.
    struct FirstFrame : kiv_test::ScriptedMonitor {
        std::vector<std::uint8_t> screen;
        void frame(std::uint64_t) override {
            if (screen.empty()) {
                screen.resize(64000);
                pc::machine().memory.read_block(VGA_SEGMENT, 0, screen);
            }
        }
    } first;
    pc::machine().set_monitor(&first);
    QELBIT::VIDEOMODE(0x13);
    first.screen.clear();
    DRAWLOGO();
    pc::machine().set_monitor(&monitor);
    ASSERT_EQ(first.screen.size(), 64000u);
    for (std::size_t i = 1; i <= 5; ++i) {
        const std::string_view line = introtext::LOGOLINES[i - 1];
        for (std::size_t j = 1; j <= 49; ++j) {
            const bool block = j <= line.size() && line[j - 1] == 'O';
            for (unsigned k = 1; k <= 5; ++k) {
                for (unsigned l = 1; l <= 5; ++l) {
                    const unsigned x = 6 * static_cast<unsigned>(j) + k;
                    const unsigned y = 160 + 6 * static_cast<unsigned>(i) + l - 1;
                    ASSERT_EQ(first.screen[y * 320 + x], block ? BLOCKCOLORS[k * l] : 0) << i << "," << j;
                }
            }
        }
    }
}

TEST_F(Torkiv, LogoAndScrollDataHoldTheirFixedValues) {
    const std::size_t lengths[] = {253, 243, 253, 255, 255};
    for (std::size_t p = 0; p < 5; ++p) {
        const auto piece = introtext::SCROLLTEXT[p];
        EXPECT_EQ(piece.size(), lengths[p]) << p;
        for (const char c : piece) EXPECT_LT(static_cast<unsigned char>(c), 128) << p;
    }
    EXPECT_EQ(introtext::SCROLLTEXT[0][0], ' ');
    const auto last = introtext::SCROLLTEXT[4];
    EXPECT_EQ(last.substr(last.size() - 125), std::string(125, ' '));
    EXPECT_NE(last[last.size() - 126], ' ') << "exactly 125 spaces end the text";
    const std::string all = [] {
        std::string s;
        for (const auto piece : introtext::SCROLLTEXT) s += piece;
        return s;
    }();
    for (const char* must : {"VuR", "30 boards", "Quillmarsh", "KiV"})
        EXPECT_NE(all.find(must), std::string::npos) << must;

    // Four words of five pattern lines, at most 49 wide, the empty lines between them.
    for (std::size_t i = 0; i < 23; ++i) {
        const auto line = introtext::LOGOLINES[i];
        if (i == 5 || i == 11 || i == 17) {
            EXPECT_TRUE(line.empty()) << i + 1;
        } else {
            EXPECT_LE(line.size(), 49u) << i + 1;
            EXPECT_NE(line.find('O'), std::string_view::npos) << i + 1;
        }
    }
    const std::uint8_t colours[] = {0,   165, 160, 160, 0,   165, 165, 170, 170, 165, 166, 170, 170,
                                    170, 160, 166, 167, 166, 165, 165, 0,   166, 167, 165, 0};
    for (int k = 1; k <= 25; ++k) EXPECT_EQ(BLOCKCOLORS[static_cast<std::size_t>(k)], colours[k - 1]) << k;

    // The closing picture: rows 1-4 and 22-25 blank in attribute 7; art in between.
    for (int row = 0; row < 25; ++row) {
        bool blank = true;
        for (int col = 0; col < 80; ++col) {
            const auto at = static_cast<std::size_t>((row * 80 + col) * 2);
            blank = blank && art::ENDSCREEN[at] == ' ' && art::ENDSCREEN[at + 1] == 7;
        }
        if (row < 4 || row >= 21) {
            EXPECT_TRUE(blank) << "row " << row + 1;
        } else if (row == 4 || row == 20) {
            EXPECT_FALSE(blank) << "the art fills rows 5 to 21, row " << row + 1;
        }
    }
}

TEST_F(Torkiv, DrawitEndsRightAfterItsFadeInWhenAKeyCameDuringTheFades) {
    monitor.add({' ', 0x39});  // typed at the first look for a key: inside the fades
    pc::machine().keyboard().press({' ', 0x39});
    monitor.keys.clear();
    const auto start = pc::machine().clock.now();
    DRAWIT();
    const auto took = pc::machine().clock.now() - start;
    EXPECT_GE(took, 2'560'000'000);
    EXPECT_LT(took, 2'600'000'000) << "no pulse step ran";
    EXPECT_TRUE(pc::pascal::KeyPressed()) << "the key is left waiting";
    // The slogan was written once, in black on black.
    EXPECT_EQ(row_text(23).substr(32, 21), "\xFA\xFE\xFA KiV Kicks Ass \xFA\xFE\xFA");
    for (int col = 32; col < 53; ++col) EXPECT_EQ(attribute_at(col, 23), 0x00) << col;
    for (int row = 0; row < 25; ++row) {
        if (row == 23) continue;
        for (int col = 0; col < 80; ++col) {
            const auto at = static_cast<std::size_t>((row * 80 + col) * 2);
            ASSERT_EQ(row_text(row)[static_cast<std::size_t>(col)], static_cast<char>(art::ENDSCREEN[at]))
                << row;
        }
    }
    EXPECT_EQ(pc::machine().vga.cursor_start() & 0x20, 0x20) << "the cursor is hidden";
}

TEST_F(Torkiv, AKeyDuringAPulseCutsTheCycleShort) {
    // Looks for a key: one before each pulse step, the first cycle starting right after the
    // fade-in. The key comes at the fourth, so three steps (black, dark grey, light grey) run
    // and the slogan stands in light grey until it is rewritten in black.
    struct Counting : kiv_test::ScriptedMonitor {
        int looks = 0;
        std::uint8_t shade = 0xFF;
        void key_wanted(bool) override {
            if (++looks == 4) {
                shade = pc::peekb(pc::text_segment, (23 * 80 + 32) * 2 + 1);
                pc::machine().keyboard().press({' ', 0x39});
            }
        }
    } counting;
    pc::machine().set_monitor(&counting);
    const auto start = pc::machine().clock.now();
    DRAWIT();
    const auto took = pc::machine().clock.now() - start;
    pc::machine().set_monitor(&monitor);
    EXPECT_EQ(counting.looks, 4);
    EXPECT_EQ(counting.shade, 0x07);
    EXPECT_GE(took, 2'560'000'000 + 300'000'000);
    EXPECT_LT(took, 2'600'000'000 + 300'000'000);
    for (int col = 32; col < 53; ++col) EXPECT_EQ(attribute_at(col, 23), 0x00) << col;
}

TEST_F(Torkiv, BannerSlidesTheCreditsInto34StepsOf50Ms) {
    pc::pascal::ClrScr();
    const auto start = pc::machine().clock.now();
    BANNER();
    const auto took = pc::machine().clock.now() - start;
    EXPECT_GE(took, 34 * 50'000'000);
    EXPECT_LT(took, 34 * 50'000'000 + 50'000'000);
    EXPECT_EQ(row_text(0).substr(0, 35), std::string(CREDITS) + " ");
    EXPECT_EQ(row_text(23).substr(44, 36), " " + std::string(CREDITS) + " ");
    EXPECT_EQ(attribute_at(45, 23), 0x0B);
    EXPECT_EQ(attribute_at(78, 23), 0x0B);
}

TEST_F(Torkiv, TheShowEndsOnTheDosScreenWithItsCursorAndTheUnderlineShape) {
    for (const char* file : {"TORKIV.EXE", "SBLASTER.000", "TORKIV.000"}) from_pack(file);
    pc::ScreenImage dos{};
    pc::machine().memory.read_block(pc::text_segment, 0, dos);
    const auto column = pc::peekb(0x40, 0x50), row = pc::peekb(0x40, 0x51);
    pc::bios::set_cursor_shape(0, 15);
    pc::machine().keyboard().set_shift_flags(KEYTTT5::NUM_BIT | KEYTTT5::CAPS_BIT);
    // The dialog's five Enters at once, a Space for the scroller once it runs, one for the
    // closing screen once it pulses.
    struct Timed : kiv_test::ScriptedMonitor {
        std::deque<std::pair<pc::Keystroke, pc::nanoseconds>> timed;
        void key_wanted(bool) override {
            const pc::nanoseconds now = pc::machine().clock.now();
            if (now > 120'000'000'000) throw pc::RunStopped{81, "the show should have ended"};
            if (!timed.empty() && now >= timed.front().second) {
                pc::machine().keyboard().press(timed.front().first);
                timed.pop_front();
            }
        }
    } timed;
    for (int k = 0; k < 5; ++k) timed.timed.push_back({{13, 0x1C}, 0});
    timed.timed.push_back({{' ', 0x39}, 22'000'000'000});
    timed.timed.push_back({{' ', 0x39}, 30'000'000'000});
    pc::machine().set_monitor(&timed);
    int code = -1;
    try {
        MAIN();
    } catch (const pc::ProgramExit& exit) {
        code = exit.code;
    }
    pc::machine().set_monitor(&monitor);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(timed.timed.empty());
    pc::ScreenImage after{};
    pc::machine().memory.read_block(pc::text_segment, 0, after);
    EXPECT_EQ(after, dos);
    EXPECT_EQ(pc::peekb(0x40, 0x50), column);
    EXPECT_EQ(pc::peekb(0x40, 0x51), row);
    EXPECT_EQ(pc::peekb(0x40, pc::bios::bda_cursor_shape + 1), 6);
    EXPECT_EQ(pc::peekb(0x40, pc::bios::bda_cursor_shape), 7);
    // The same hardware cursor as the mode set gives DOS: the VGA's underline, lines 13 and 14.
    EXPECT_EQ(pc::machine().vga.cursor_start(), 13);
    EXPECT_EQ(pc::machine().vga.cursor_end(), 14);
    EXPECT_EQ(locks(), 0) << "the user's locks end off";
    EXPECT_EQ(pc::machine().vga.border(), 0);
    EXPECT_FALSE(music::driver_loaded());
}

}  // namespace
