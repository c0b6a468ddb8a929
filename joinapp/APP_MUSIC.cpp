// The sound output menu and the start of the background music.
#include <cstdint>

#include "joinapp/APP.h"
#include "joinapp/TEXT.h"
#include "music/minimod.h"
#include "pc/crt.h"

namespace joinapp {

namespace {

// A box line, 23 cells: a left piece, 21 cells of filling or a label between blanks, a right piece.
void BOXLINE(std::uint8_t Row, char Left, const char* Middle, char Fill, char Right) {
    char Line[24];
    Line[0] = Left;
    for (int k = 0; k < 21; ++k) Line[k + 1] = Fill;
    if (Middle != nullptr) {
        for (int k = 0; k < 19 && Middle[k] != 0; ++k) Line[k + 2] = Middle[k];
    }
    Line[22] = Right;
    Line[23] = 0;
    SETCURSPOS(10, Row);
    PUTSTR(Line, 40);
}

}  // namespace

void PLAYMOD() {
    char md[12] = "KiV-APP.MOD";
    const char select[5][20] = {
        "     PC SPEAKER    ", "   SOUND BLASTER   ", "   D/A CONVERTER   ",
        "DISNEY SOUND SOURCE", "     NO SOUND      ",
    };
    std::int8_t ch = 0;
    std::uint8_t key = 0;
    std::uint16_t dev = 0;
    std::uint16_t mix = 0;
    std::uint16_t stat = 0;

    music::MODINIT();

    SETTXTCOLOR(0x19);
    BOXLINE(10, '\xDA', nullptr, '\xC4', '\xBF');
    for (int e = 0; e < 5; ++e) BOXLINE(static_cast<std::uint8_t>(11 + e), '\xB3', select[e], ' ', '\xB3');
    BOXLINE(16, '\xC0', nullptr, '\xC4', '\xD9');

    // The shadow: one cell right of each entry row, and a row under the box.
    SETTXTCOLOR(0x00);
    for (std::uint8_t r = 11; r <= 15; ++r) {
        SETCURSPOS(33, r);
        PCHAR(0);
    }
    SETCURSPOS(12, 17);
    for (int k = 0; k < 22; ++k) PCHAR(' ');

    auto LABEL = [&](std::uint8_t Colour) {
        SETTXTCOLOR(Colour);
        SETCURSPOS(12, static_cast<std::uint8_t>(11 + ch));
        PUTSTR(select[ch], 20);
    };

    LABEL(0x0F);
    key = static_cast<std::uint8_t>(pc::crt::getch());
    // An arrow key arrives as 0 and then its scan code; the 0 passes through without effect,
    // and the typed H and P act like Up and Down since their codes are the same.
    while (key != 13) {
        LABEL(0x19);
        if (key == 72) ch = ch == 0 ? std::int8_t{4} : static_cast<std::int8_t>(ch - 1);
        if (key == 80) ch = ch == 4 ? std::int8_t{0} : static_cast<std::int8_t>(ch + 1);
        LABEL(0x0F);
        key = static_cast<std::uint8_t>(pc::crt::getch());
    }

    constexpr std::uint16_t DEVICES[5] = {0, 7, 1, 11, music::device_none};
    dev = DEVICES[ch];
    if (dev == music::device_none) return;

    mix = 10000;
    music::MODVOLUME(255, 255, 255, 255);
    music::MODSETUP(md, 4, 0, mix, dev, stat);
    // At the DOS cursor, not in the box; the run goes on without music.
    if (stat == 1) pc::crt::printf("\nNot a mod!\n");
    if (stat == 2) pc::crt::printf("\nAlready playing!\n");
    if (stat == 4) pc::crt::printf("\nOut of memory!\n");
}

}  // namespace joinapp
