// The scroller under the picture, its slanted reflection, the melt, and the beat lights it
// calls once a pass.
#include <algorithm>

#include "music/goldplay.h"
#include "packintro/KEYTTT5.h"
#include "packintro/QELBIT.h"
#include "packintro/TORKIV.h"
#include "packintro_text.h"
#include "pc/machine.h"
#include "pc/pascal.h"

namespace packintro {

namespace {

constexpr std::uint16_t VGA = QELBIT::VGA_SEGMENT;

std::uint16_t rowoffset(int row) { return static_cast<std::uint16_t>(row * 320); }

void ADVANCE() {
    DS().CURRVERT2 = static_cast<std::int16_t>(DS().CURRVERT2 + 1);
    if (DS().CURRVERT2 > DS().ENND) DS().CURRVERT2 = 1;
}

}  // namespace

void SETUPCALCS() {
    for (int k = 1; k <= 8; ++k)
        DS().PRECALC[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>((179 + k) * 320 + 319);
}

void SETUPTEXT2() {
    DS().SIZE2 = 0;
    for (DS().ZIP = 1; DS().ZIP <= introtext::SCROLLTEXT.size(); ++DS().ZIP) {
        const std::string_view piece = introtext::SCROLLTEXT[DS().ZIP - 1u];
        for (DS().XX = 1; DS().XX <= static_cast<std::int16_t>(std::min<std::size_t>(piece.size(), 255));
             ++DS().XX) {
            if (DS().SIZE2 >= static_cast<std::int16_t>(BIGSTR_LENGTH)) break;
            DS().SIZE2 = static_cast<std::int16_t>(DS().SIZE2 + 1);
            DS().DISPSTR2[static_cast<std::size_t>(DS().SIZE2)] =
                piece[static_cast<std::size_t>(DS().XX - 1)];
        }
    }
    DS().ENND = static_cast<std::int16_t>(DS().SIZE2 * 8);
}

// 16,000 bytes from the ROM font on, wrapping inside segment F000h; only the first 128 glyphs
// are ever shown.
void GETCHARS2() {
    auto offset = CGA_CHARSET_OFS;
    for (int n = 1; n <= NUMCHARS; ++n) {
        for (int b = 1; b <= CHARLENGTH; ++b) {
            DS().CHARSET2[static_cast<std::size_t>(n)][static_cast<std::size_t>(b)] =
                pc::peekb(CGA_CHARSET_SEG, offset);
            offset = static_cast<std::uint16_t>(offset + 1);
        }
    }
}

void DISPVERT2(std::int16_t a, std::int16_t b, std::uint8_t c) {
    const auto ch = static_cast<std::uint8_t>(DS().DISPSTR2[static_cast<std::size_t>((a - 1) / 8 + 1)]);
    const ONECHAR glyph = DS().CHARSET2[std::size_t{ch} + 1];
    const auto mask = static_cast<std::uint8_t>(0x80u >> ((a - 1) % 8));
    for (int r = 1; r <= 8; ++r) {
        if ((glyph[static_cast<std::size_t>(r)] & mask) != 0) {
            pc::pokeb(VGA, DS().PRECALC[static_cast<std::size_t>(r)], static_cast<std::uint8_t>(c - (r - 1)));
        } else {
            pc::pokeb(VGA, static_cast<std::uint16_t>((b + r - 1) * 320 + 319), 0);
        }
    }
}

// One run of memory per row: the pixels pushed off the left edge land at the right end of the
// row above the target, where the previous copy (or DISPVERT2 for the first) covers them.
void MOVXY() {
    for (int i = 0; i <= 7; ++i) {
        QELBIT::MOV({VGA, rowoffset(187 - i)}, {VGA, static_cast<std::uint16_t>((188 + i) * 320 - (i + 1))},
                    320);
    }
}

void MOVEIT(std::int16_t a) {
    for (int row = a; row <= a + 7; ++row) {
        QELBIT::MOV({VGA, static_cast<std::uint16_t>(rowoffset(row) + 1)}, {VGA, rowoffset(row)}, 319);
    }
    MOVXY();
    QELBIT::WAITRETRACE();
}

// From row J down the screen turns into stretched copies of the rows at J: each copy runs
// 1,276 bytes on from column 114, and what would land past the visible 64,000 bytes is dropped.
void MELT() {
    for (DS().J = 199; DS().J >= 175; --DS().J) {
        QELBIT::WAITRETRACE();
        for (DS().NUM = 199; DS().NUM >= DS().J; --DS().NUM) {
            for (DS().I = 1; DS().I <= 319; ++DS().I) {
                const auto from = static_cast<std::uint16_t>(DS().J * 320 + 110 + 4 * DS().I);
                const auto to = static_cast<std::uint16_t>(DS().NUM * 320 + 110 + 4 * DS().I);
                const std::uint16_t low = pc::peekw(VGA, from);
                const std::uint16_t high = pc::peekw(VGA, static_cast<std::uint16_t>(from + 2));
                for (unsigned k = 0; k < 4; ++k) {
                    const auto at = static_cast<std::uint16_t>(to + k);
                    if (at >= QELBIT::SCREEN_BYTES) break;
                    const std::uint16_t word = k < 2 ? low : high;
                    pc::pokeb(VGA, at, static_cast<std::uint8_t>(k % 2 == 0 ? word & 0xFF : word >> 8));
                }
            }
        }
    }
}

void SCROLLY() {
    SETUPCALCS();
    SETUPTEXT2();
    GETCHARS2();
    DS().CURRVERT2 = 1;
    do {
        POLL();
        MOVEIT(180);
        DISPVERT2(DS().CURRVERT2, 180, 231);
        ADVANCE();
        for (int k = 0; k < 3; ++k) {
            MOVEIT(180);
            DISPVERT2(DS().CURRVERT2, 180, 231);
        }
        ADVANCE();
        TURNOFF();
    } while (!QELBIT::KEYHIT());
    if (pc::pascal::ReadKey() == 0) pc::pascal::ReadKey();
    MELT();
    QELBIT::VGAFADEOUT();
    TURNOFF();
}

// Each test reads all four levels afresh, channel 4 first.
namespace {
bool ANYABOVE(std::uint16_t threshold) {
    bool above = false;
    for (std::uint16_t ch = 4; ch >= 1; --ch) above = music::BOPBAR(ch) > threshold || above;
    return above;
}
}  // namespace

void POLL() {
    if (ANYABOVE(50)) QELBIT::SETBORDER(236);
    if (ANYABOVE(50)) KEYTTT5::SET_NUM(true);
    if (ANYABOVE(60)) KEYTTT5::SET_CAPS(true);
    if (ANYABOVE(62)) KEYTTT5::SET_SCROLL(true);
}

void TURNOFF() {
    KEYTTT5::SET_CAPS(false);
    KEYTTT5::SET_SCROLL(false);
    KEYTTT5::SET_NUM(false);
    QELBIT::SETBORDER(0);
}

}  // namespace packintro
