// The block logo that rolls up like film credits, and the closing text screen with its pulsing
// slogan and the credits line sliding in.
#include <string>

#include "packintro/QELBIT.h"
#include "packintro/QELTXT.h"
#include "packintro/TORKIV.h"
#include "packintro_art.h"
#include "packintro_text.h"
#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/pascal.h"

namespace packintro {

const std::array<std::uint8_t, 26> BLOCKCOLORS = {0,   0,   165, 160, 160, 0,   165, 165, 170,
                                                  170, 165, 166, 170, 170, 170, 160, 166, 167,
                                                  166, 165, 165, 0,   166, 167, 165, 0};

namespace {

constexpr std::uint16_t VGA = QELBIT::VGA_SEGMENT;

// Rows 1 to 199 onto rows 0 to 198, then the next frame; row 199 stays as it is.
void ROLL(int times) {
    for (int n = 0; n < times; ++n) {
        QELBIT::MOV({VGA, 320}, {VGA, 0}, 63680);
        QELBIT::WAITRETRACE();
    }
}

std::string SLOGAN() { return std::string("\xFA\xFE\xFA") + " KiV Kicks Ass " + "\xFA\xFE\xFA"; }

void PULSE(const std::string& slogan) {
    static constexpr std::uint8_t SHADES[] = {0, 8, 7, 15, 7, 8};
    for (const std::uint8_t shade : SHADES) {
        if (pc::pascal::KeyPressed()) continue;
        pc::pascal::GotoXY(33, 24);
        pc::pascal::TextColor(shade);
        pc::pascal::Write(slogan);
        pc::pascal::Delay(100);
    }
}

}  // namespace

void DRAWLOGO() {
    std::array<std::string, 24> LOGOLINES{};  // lines 1 to 23
    for (std::size_t i = 1; i <= 23; ++i) LOGOLINES[i] = std::string(introtext::LOGOLINES[i - 1]);

    struct Group {
        int f, e, b, rolls;
    };
    static constexpr Group GROUPS[] = {
        {1, 5, 160, 35}, {7, 11, 160, 35}, {13, 18, 160, 35}, {18, 23, 155, 198}};
    for (const Group& g : GROUPS) {
        for (int i = g.f; i <= g.e; ++i) {
            const std::string& line = LOGOLINES[static_cast<std::size_t>(i)];
            for (int j = 1; j <= static_cast<int>(line.size()); ++j) {
                if (line[static_cast<std::size_t>(j - 1)] != 'O') continue;
                for (int k = 1; k <= 5; ++k) {
                    for (int l = 1; l <= 5; ++l) {
                        QELBIT::PUTPIXEL(static_cast<std::uint16_t>(6 * j + k),
                                         static_cast<std::uint16_t>(g.b + 6 * (i - g.f + 1) + l),
                                         BLOCKCOLORS[static_cast<std::size_t>(k * l)], VGA);
                    }
                }
            }
        }
        ROLL(g.rolls);
    }
}

void DRAWIT() {
    const std::string slogan = SLOGAN();
    pc::pascal::TextMode(3);
    pc::bios::set_cursor_shape(0x20, 0x20);
    QELTXT::FADETEXTOUT();
    pc::machine().memory.write_block(pc::text_segment, 0, art::ENDSCREEN);
    QELTXT::FADETEXTIN();
    // At least one cycle: with a key already waiting it skips all six of its steps.
    do {
        PULSE(slogan);
    } while (!pc::pascal::KeyPressed());
    pc::pascal::GotoXY(33, 24);
    pc::pascal::TextColor(0);
    pc::pascal::Write(slogan);
}

void BANNER() {
    const std::string line(CREDITS);
    const auto n = line.size();
    std::string first, second;
    pc::pascal::TextColor(11);
    for (std::size_t i = 1; i <= n; ++i) {
        pc::pascal::Delay(50);
        first += line[i - 1];
        second = i + 1 >= n ? line : line.substr(n - (i + 1));
        pc::pascal::GotoXY(1, 1);
        pc::pascal::Write(second);
        pc::pascal::GotoXY(80 - static_cast<int>(i), 24);
        pc::pascal::Write(first);
    }
}

}  // namespace packintro
