// The part of the toolkit's keyboard and mouse unit that the intro links: its start-up and the
// three lock-light switches, which work on the BIOS keyboard status byte at 0040:0017.
#pragma once

#include <cstdint>

#include "pc/bios.h"
#include "pc/memory.h"

namespace packintro::KEYTTT5 {

inline constexpr std::uint8_t SCROLL_BIT = 0x10;
inline constexpr std::uint8_t NUM_BIT = 0x20;
inline constexpr std::uint8_t CAPS_BIT = 0x40;

using KEYHOOK = void (*)(std::uint8_t character, std::uint8_t scan);

// The unit's globals.
struct DATA {
    pc::far_ptr KEYFLAGS{pc::bios_data_segment,
                         pc::bios::bda_shift_flags};  // the byte the light switches act on
    bool MOUSE_PRESENT = false;
    std::uint8_t MOUSE_XSENS = 0, MOUSE_YSENS = 0;
    KEYHOOK PRE_KEY_HOOK = nullptr, POST_KEY_HOOK = nullptr;
};
DATA& DS();

// The unit's start-up: leaves the keyboard, its buffer and the screen as they were.
void START();
bool MOUSE_INSTALLED();
void DEFAULT_SETTINGS();

void SET_NUM(bool on);
void SET_CAPS(bool on);
void SET_SCROLL(bool on);

}  // namespace packintro::KEYTTT5
