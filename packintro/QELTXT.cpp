#include "packintro/QELTXT.h"

#include "packintro/TORKIV.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/pascal.h"

namespace packintro::QELTXT {

// The unit's part of the program's data segment.
DATA& DS() { return packintro::DS().QELTXT; }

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
        const RGB& c = DS().COL[static_cast<std::size_t>(e)];
        WRITEENTRY(static_cast<std::uint8_t>(e), scaled(c.R, level), scaled(c.G, level), scaled(c.B, level));
    }
}

}  // namespace

void SAVESCREEN(std::uint8_t slot) {
    SCREENREC& rec = DS().SCR[static_cast<std::size_t>(slot - 1)];
    rec.CURX = static_cast<std::uint8_t>(pc::pascal::WhereX());
    rec.CURY = static_cast<std::uint8_t>(pc::pascal::WhereY());
    pc::machine().memory.read_block(pc::text_segment, 0, DS().SCREEN[static_cast<std::size_t>(slot - 1)]);
}

void RESTORESCREEN(std::uint8_t slot) {
    pc::machine().memory.write_block(pc::text_segment, 0, DS().SCREEN[static_cast<std::size_t>(slot - 1)]);
    const SCREENREC& rec = DS().SCR[static_cast<std::size_t>(slot - 1)];
    pc::pascal::GotoXY(rec.CURX, rec.CURY);
}

void FADETEXTOUT() {
    for (DS().I = 0; DS().I <= 63; ++DS().I)
        READENTRY(static_cast<std::uint8_t>(DS().I), DS().COL[static_cast<std::size_t>(DS().I)]);
    for (DS().I = 63; DS().I >= 0; --DS().I) {
        SHOWLEVEL(DS().I);
        pc::pascal::Delay(20);
    }
}

void FADETEXTIN() {
    for (DS().I = 0; DS().I <= 63; ++DS().I) {
        SHOWLEVEL(DS().I);
        pc::pascal::Delay(20);
    }
}

}  // namespace packintro::QELTXT
