// The intro logo that slides in over the DOS screen, and the closing picture left for DOS.
#include <cstdint>

#include "joinapp/APP.h"
#include "joinapp/TEXT.h"
#include "joinapp_art.h"
#include "pc/crt.h"

namespace joinapp {

void DRAWPIC(const ScreenImage& Pic) {
    SETCURSPOS(0, 0);
    for (std::size_t k = 0; k < Pic.size(); k += 2) {
        SETTXTCOLOR(Pic[k + 1]);
        PCHAR(Pic[k]);
    }
}

void INTROLOGO() {
    char ENTER[14] = " PRESS ENTER ";

    DEFCURS(0, 255);

    // 26 passes; each shows one more of the logo's bottom rows on the top of the screen, so
    // the logo slides down over what the screen showed before. The first pass writes nothing.
    std::int8_t h = 50;
    for (std::int8_t s = 0; s < 26; s = static_cast<std::int8_t>(s + 1)) {
        SETCURSPOS(0, 0);
        for (std::size_t k = static_cast<std::size_t>(h) * 80; k < art::KIV_LOGO.size(); k += 2) {
            SETTXTCOLOR(art::KIV_LOGO[k + 1]);
            PCHAR(art::KIV_LOGO[k]);
        }
        pc::crt::delay(10);
        h = static_cast<std::int8_t>(h - 2);
    }

    // The prompt is drawn in colour 1 while DAC register 1 is black, then pulses through the
    // greys. The logo uses no colour 1, so nothing else pulses with it.
    SETCURSPOS(34, 24);
    SETPAL(1, 0, 0, 0);
    SETTXTCOLOR(1);
    PUTSTR(ENTER, 12);

    std::int8_t grey = 0;
    std::int8_t step = 1;
    while (pc::crt::kbhit() == 0) {
        grey = static_cast<std::int8_t>(grey + step);
        if (grey > 62) step = -1;
        if (grey < 1) step = 1;
        const auto g = static_cast<std::uint8_t>(grey);
        SETPAL(1, g, g, g);
        WAITVERT();
    }
    // One code only: an arrow key leaves its scan code for the menu's first read.
    pc::crt::getch();
}

void CLOSING() {
    DRAWPIC(art::END);
    DEFCURS(7, 7);
    // DOS goes on writing below the picture.
    SETCURS(0, 24);
}

}  // namespace joinapp
