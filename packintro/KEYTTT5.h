// The part of the toolkit's keyboard and mouse unit that the intro links: its start-up and the
// three lock-light switches, which work on the BIOS keyboard status byte at 0040:0017.
#pragma once

#include <cstdint>

#include "pc/memory.h"

namespace KEYTTT5 {

inline constexpr std::uint8_t SCROLL_BIT = 0x10;
inline constexpr std::uint8_t NUM_BIT = 0x20;
inline constexpr std::uint8_t CAPS_BIT = 0x40;

using KEYHOOK = void (*)(std::uint8_t character, std::uint8_t scan);

extern pc::far_ptr KEYFLAGS;  // the byte the light switches act on
extern bool MOUSE_PRESENT;
extern std::uint8_t MOUSE_XSENS, MOUSE_YSENS;
extern KEYHOOK PRE_KEY_HOOK, POST_KEY_HOOK;

// The unit's start-up: leaves the keyboard, its buffer and the screen as they were.
void START();
bool MOUSE_INSTALLED();
void DEFAULT_SETTINGS();

void SET_NUM(bool on);
void SET_CAPS(bool on);
void SET_SCROLL(bool on);

}  // namespace KEYTTT5
