#include "packintro/QELTXT.h"

#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/pascal.h"

namespace QELTXT {

std::array<SCREENTYPE, 2> SCREEN{};
std::array<SCREENREC, 2> SCR{};
std::array<RGB, 64> COL{};
std::int16_t I = 0;

namespace {

void READENTRY(std::uint8_t e, RGB& colour) {
    pc::outp(PELADDRRGR, e);
    colour.R = pc::inp(PELDATAREG);
    colour.G = pc::inp(PELDATAREG);
    colour.B = pc::inp(PELDATAREG);
}

void WRITEENTRY(std::uint8_t e, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    pc::outp(PELADDRRGW, e);
    pc::outp(PELDATAREG, r);
    pc::outp(PELDATAREG, g);
    pc::outp(PELDATAREG, b);
}

std::uint8_t scaled(std::uint8_t component, int level) {
    return static_cast<std::uint8_t>(component * level / 63);
}

void SHOWLEVEL(int level) {
    for (int e = 0; e < 64; ++e) {
        const RGB& c = COL[static_cast<std::size_t>(e)];
        WRITEENTRY(static_cast<std::uint8_t>(e), scaled(c.R, level), scaled(c.G, level), scaled(c.B, level));
    }
}

}  // namespace

void SAVESCREEN(std::uint8_t slot) {
    SCREENREC& rec = SCR[static_cast<std::size_t>(slot - 1)];
    rec.CURX = static_cast<std::uint8_t>(pc::pascal::WhereX());
    rec.CURY = static_cast<std::uint8_t>(pc::pascal::WhereY());
    pc::machine().memory.read_block(pc::text_segment, 0, SCREEN[static_cast<std::size_t>(slot - 1)]);
}

void RESTORESCREEN(std::uint8_t slot) {
    pc::machine().memory.write_block(pc::text_segment, 0, SCREEN[static_cast<std::size_t>(slot - 1)]);
    const SCREENREC& rec = SCR[static_cast<std::size_t>(slot - 1)];
    pc::pascal::GotoXY(rec.CURX, rec.CURY);
}

void FADETEXTOUT() {
    for (I = 0; I <= 63; ++I) READENTRY(static_cast<std::uint8_t>(I), COL[static_cast<std::size_t>(I)]);
    for (I = 63; I >= 0; --I) {
        SHOWLEVEL(I);
        pc::pascal::Delay(20);
    }
}

void FADETEXTIN() {
    for (I = 0; I <= 63; ++I) {
        SHOWLEVEL(I);
        pc::pascal::Delay(20);
    }
}

}  // namespace QELTXT
