// A key as the keyboard reports it (set-1 scan code, whether it is one of the enhanced
// keyboard's grey E0 keys, the modifiers held) and what the BIOS makes of it. Both the window
// and the terminal arrive here, so a key means the same whichever way it came.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/keyboard.h"

namespace host {

struct KeyPress {
    std::uint8_t scan = 0;
    // The grey keys (arrows, Home, End, PgUp, PgDn, Ins, Del, keypad / and Enter): they share
    // scan codes with the keypad but ignore Num Lock and Shift.
    bool grey = false;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// The keystroke the BIOS buffers for this key under the emulated lock bits (the status byte's
// 10h/20h/40h); none for keys that only change state.
std::optional<pc::Keystroke> keystroke_for(const KeyPress& press, std::uint8_t lock_flags);

// The key that types this printable ASCII character on a US keyboard, with Shift where it
// needs it.
std::optional<KeyPress> press_for_character(char character);

}  // namespace host
