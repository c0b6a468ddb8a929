// The pack intro, TORKIV.EXE: the main program's globals and routines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "packintro/KEYTTT5.h"
#include "packintro/PULLBARZ.h"
#include "packintro/QELBIT.h"
#include "packintro/QELTXT.h"
#include "pc/programs.h"

namespace packintro {

inline constexpr std::string_view MUSIC = "TORKIV.000";
inline constexpr std::string_view TITLE = "Korvanthi Intro -1994";
inline constexpr std::string_view PICNAME = "TORKIV.EXE";
inline constexpr std::uint32_t TRAILER_BYTES = 64768;

// The exit codes of "Module Not Found", as DOS numbers its errors: the file not found (or not
// a module the driver can play), or too little memory for the driver to load it.
inline constexpr int NOMODULE_EXIT = 2;
inline constexpr int NOMEMORY_EXIT = 8;

// The value SETSYS receives for the rate: the divisor rounded to the nearest integer.
std::uint16_t RATEDIVISOR(double samplerate);

void MAIN();
[[noreturn]] void MODULENOTFOUND();  // the way out when LOADMODULE fails
void SETUPCARD();
void LOADPIC();
void SENDPALETTE();  // PALETTE into the DAC from entry 0

// The scroller.
inline constexpr int NUMCHARS = 2000;
inline constexpr int CHARLENGTH = 8;
inline constexpr std::uint16_t CGA_CHARSET_SEG = 0xF000;
inline constexpr std::uint16_t CGA_CHARSET_OFS = 0xFA6E;
using ONECHAR = std::array<std::uint8_t, CHARLENGTH + 1>;  // bytes 1 to 8
inline constexpr std::size_t BIGSTR_LENGTH = 5 * 255;
using BIGSTR = std::array<char, BIGSTR_LENGTH + 1>;  // characters 1 to 1275

// The program's globals and its units', its data segment: each run starts from these values.
struct DATA {
    QELBIT::DATA QELBIT;
    QELTXT::DATA QELTXT;
    KEYTTT5::DATA KEYTTT5;
    // The sound settings, from the dialog to the driver.
    std::uint8_t SOUNDCARD = 0;
    double SAMPLERATE = 0;  // timer divisor of the chosen rate, unrounded
    std::uint8_t DMA = 0;
    std::uint8_t IRQ = 0;
    std::int16_t XPORT = 0;
    std::uint8_t DIE = 0;
    PULLBARZ::BARSREC PULL;
    std::int16_t PICK = 0;
    // The scroller.
    std::array<std::uint16_t, 9> PRECALC{};        // 1 to 8
    std::array<ONECHAR, NUMCHARS + 1> CHARSET2{};  // 1 to NUMCHARS
    BIGSTR DISPSTR2{};
    std::int16_t SIZE2 = 0, ENND = 0, CURRVERT2 = 0;
    std::uint8_t ZIP = 0;
    std::int16_t XX = 0, I = 0, J = 0, NUM = 0;
};
// The running process's.
DATA& DS();

void SCROLLY();
void SETUPCALCS();
void SETUPTEXT2();
void GETCHARS2();
void DISPVERT2(std::int16_t a, std::int16_t b, std::uint8_t c);
void MOVEIT(std::int16_t a);
void MOVXY();
void MELT();  // the scroller's way out: the bottom of the screen runs down

// The beat lights.
void POLL();
void TURNOFF();

// The logo and the closing screen.
extern const std::array<std::uint8_t, 26> BLOCKCOLORS;  // 1 to 25
void DRAWLOGO();
void DRAWIT();
void BANNER();
inline constexpr std::string_view CREDITS = "Music/VGA/Code By: Vondrel * (KiV)";

inline constexpr pc::ProgramInfo PROGRAM{"TORKIV", &MAIN};

}  // namespace packintro
