// Program flow and the main menu.
#include "joinapp/APP.h"

#include <cstring>

#include "joinapp/TEXT.h"
#include "joinapp_art.h"
#include "music/minimod.h"
#include "pc/crt.h"

namespace joinapp {

namespace {

constexpr int ENTRIES = 7;
constexpr int ENTRY_LEN = 25;
constexpr std::uint8_t PLAIN = 0x0F;
constexpr std::uint8_t LIT_UP = 0x4F;

void DRAWENTRY(const char* Str, std::int8_t Num, std::uint8_t colour) {
    SETCURSPOS(27, static_cast<std::uint8_t>(16 + Num));
    SETTXTCOLOR(colour);
    PUTSTR(Str + Num * ENTRY_LEN, ENTRY_LEN);
}

}  // namespace

// The terminator is tested before the count, and the count is signed: a Len of 0 or less
// writes nothing.
void PUTSTR(const char* String, std::int8_t Len) {
    for (std::int8_t i = 0; String[i] != 0 && i < Len; ++i) PCHAR(static_cast<std::uint8_t>(String[i]));
}

void MAINMENU() {
    SETCURSPOS(0, 0);
    for (std::size_t i = 0; i < art::MENU.size(); i += 2) {
        SETTXTCOLOR(art::MENU[i + 1]);
        PCHAR(art::MENU[i]);
    }
    DEFCURS(0, 255);
}

void MAIN() {
    // Seven entries of exactly 25 characters, one after another without terminators.
    char Str[ENTRIES * ENTRY_LEN + 1];
    std::memcpy(Str,
                " ANSi Artist Application "
                "  Literature Application "
                "  VGA Artist Application "
                "    Coder Application    "
                "   Courier Application   "
                " Distro Site Application "
                "       Exit to DOS       ",
                sizeof Str);
    using Form = void (*)();
    static constexpr Form FORMS[ENTRIES - 1] = {ANSI, LIT, VGA, CODER, COURIER, DISTRO};

    PLAYMOD();
    GETORIG();
    GETALLPAL();
    INTROLOGO();
    FADEOUT();
    MAINMENU();
    FADEIN();

    std::uint8_t Key = 0;
    std::int8_t Num = 0;
    bool EXiT = false;
    while (Key != 27 && !EXiT) {
        DRAWENTRY(Str, Num, PLAIN);
        switch (Key) {
            case 72:
            case 75:
                Num = static_cast<std::int8_t>(Num - 1);
                if (Num < 0) Num = ENTRIES - 1;
                break;
            case 77:
            case 80:
                Num = static_cast<std::int8_t>(Num + 1);
                if (Num > ENTRIES - 1) Num = 0;
                break;
            case 13:
                DRAWENTRY(Str, Num, LIT_UP);
                if (Num == ENTRIES - 1) {
                    EXiT = true;
                } else {
                    FADEOUT();
                    FORMS[Num]();
                    MAINMENU();
                    FADEIN();
                }
                break;
            default:
                break;
        }
        if (!EXiT) {
            DRAWENTRY(Str, Num, LIT_UP);
            Key = static_cast<std::uint8_t>(pc::crt::getch());
        }
    }

    ENDFADE();
    FADEOUT();
    music::MODSTOP();
    CLOSING();
    FADEIN();
}

}  // namespace joinapp
