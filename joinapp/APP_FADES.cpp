// Palette fades: every change of picture is hidden behind the whole colour table going to black
// and back, one step per vertical retrace.
#include <cstdint>

#include "joinapp/APP.h"
#include "joinapp/TEXT.h"
#include "music/minimod.h"

namespace joinapp {

namespace {

std::int8_t DOWN(std::int8_t c) { return c > 0 ? static_cast<std::int8_t>(c - 1) : c; }

void DARKEN() {
    for (ColType& c : DS().PAL) {
        c.r = DOWN(c.r);
        c.g = DOWN(c.g);
        c.b = DOWN(c.b);
    }
}

void GETTABLE(PalType& Pal) {
    for (int n = 0; n < 256; ++n) {
        std::uint8_t r = 0;
        std::uint8_t g = 0;
        std::uint8_t b = 0;
        GETPAL(static_cast<std::uint8_t>(n), r, g, b);
        Pal[n] = {static_cast<std::int8_t>(r), static_cast<std::int8_t>(g), static_cast<std::int8_t>(b)};
    }
}

}  // namespace

void SETALLPAL(const PalType& Pal) {
    // Each register addressed on its own: no reliance on the DAC's auto-increment.
    for (int n = 0; n < 256; ++n) {
        SETPAL(static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(Pal[n].r),
               static_cast<std::uint8_t>(Pal[n].g), static_cast<std::uint8_t>(Pal[n].b));
    }
}

void GETORIG() { GETTABLE(DS().ORIGINAL); }

void GETALLPAL() { GETTABLE(DS().PAL); }

// No component exceeds 63, so 64 steps always end in black, whatever the start; a table that is
// already black still takes its 64 retraces, which the exit uses as a pause.
void FADEOUT() {
    for (std::int8_t a = 0; a < 64; a = static_cast<std::int8_t>(a + 1)) {
        WAITVERT();
        DARKEN();
        SETALLPAL(DS().PAL);
    }
}

void FADEIN() {
    for (std::int8_t a = 0; a < 64; a = static_cast<std::int8_t>(a + 1)) {
        WAITVERT();
        for (int n = 0; n < 256; ++n) {
            ColType& c = DS().PAL[n];
            const ColType& o = DS().ORIGINAL[n];
            if (c.r < o.r) c.r = static_cast<std::int8_t>(c.r + 1);
            if (c.g < o.g) c.g = static_cast<std::int8_t>(c.g + 1);
            if (c.b < o.b) c.b = static_cast<std::int8_t>(c.b + 1);
        }
        SETALLPAL(DS().PAL);
    }
}

// Picture and music go down together: 251, 247, ... 3, then 0 on the last step.
void ENDFADE() {
    std::int16_t vol = 255;
    for (std::int8_t a = 0; a < 64; a = static_cast<std::int8_t>(a + 1)) {
        WAITVERT();
        vol = static_cast<std::int16_t>(vol - 4);
        if (vol < 0) vol = 0;
        DARKEN();
        const auto v = static_cast<std::uint16_t>(vol);
        music::MODVOLUME(v, v, v, v);
        SETALLPAL(DS().PAL);
    }
}

}  // namespace joinapp
