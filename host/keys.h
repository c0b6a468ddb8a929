// The PC keyboard as a BIOS sees it: set-1 scan codes of a US layout and the (character, scan
// code) pairs that Shift, Caps Lock, Ctrl and Alt give. Shared by the key scripts and the
// window and terminal frontends.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "pc/keyboard.h"

namespace host {

struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool caps_lock = false;
    bool num_lock = false;
};

namespace scan {
inline constexpr std::uint8_t esc = 0x01, backspace = 0x0E, tab = 0x0F, enter = 0x1C, space = 0x39;
inline constexpr std::uint8_t f1 = 0x3B, f10 = 0x44, f11 = 0x57, f12 = 0x58;
inline constexpr std::uint8_t home = 0x47, up = 0x48, page_up = 0x49, left = 0x4B, right = 0x4D, end = 0x4F;
inline constexpr std::uint8_t down = 0x50, page_down = 0x51, insert = 0x52, del = 0x53;
inline constexpr std::uint8_t caps_lock = 0x3A, num_lock = 0x45, scroll_lock = 0x46;
}  // namespace scan

// What the BIOS puts in its buffer for the key with this set-1 scan code under these modifiers;
// nothing for keys that only change state (Shift, Ctrl, Alt, the locks).
std::optional<pc::Keystroke> bios_keystroke(std::uint8_t scan_code, const Modifiers& modifiers);

// The key that types this character on a US keyboard (with Shift where it needs it). Characters
// outside ASCII become their code-page-437 code with scan code 0; none when there is no code.
std::optional<pc::Keystroke> keystroke_for_character(char32_t character);

// A key script's key name: Enter, Esc, Tab, Bksp, Space, Up, Down, Left, Right, Home, End,
// PgUp, PgDn, Ins, Del, F1-F12, a single letter or digit, with Ctrl+, Alt+ or Shift+ before.
// Case-blind.
std::optional<pc::Keystroke> keystroke_for_name(std::string_view name);

}  // namespace host
