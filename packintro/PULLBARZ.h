// The bar menu: a vertical list of choices, a highlight bar moved with the cursor keys, hot keys.
// It writes through the Pascal console, whose output always goes straight into video memory, so
// the unit's start-up switch to direct writes is already in force.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace packintro::PULLBARZ {

inline constexpr int MAXCHOICES = 20;

// Arrays are indexed from 1, as the menu counts its items; element 0 is unused.
struct BARSREC {
    std::string MENUNAME;  // at most 45 characters
    std::uint8_t NUMCHOICES = 0;
    std::array<std::string, MAXCHOICES + 1> CHOICE{};  // each at most 45 characters
    std::uint8_t DEFCHOICE = 1;
    std::array<std::uint8_t, MAXCHOICES + 1> MENUX{};
    std::array<std::uint8_t, MAXCHOICES + 1> MENUY{};
    std::string KEYCMDS;  // at most 20 characters: the hot key of item i at i - 1
};

std::uint8_t PULLBAR(std::uint8_t XPOS, std::uint8_t YPOS, std::uint8_t NORMFG, std::uint8_t NORMBG,
                     std::uint8_t HIFG, std::uint8_t HIBG, std::uint8_t SHOWNAME, BARSREC& BARS);

}  // namespace packintro::PULLBARZ
