// Keystrokes for tests: the editing and function keys as the BIOS buffers them, typed text, and a
// keystroke shown as a test message prints it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/keyboard.h"

namespace kiv_test {

using pc::Keystroke;

namespace key {
inline constexpr Keystroke Enter{13, 0x1C}, Esc{27, 0x01}, Bksp{8, 0x0E}, Tab{9, 0x0F}, CtrlH{8, 0x23};
inline constexpr Keystroke Ins{0, 0x52}, Del{0, 0x53}, Left{0, 0x4B}, Right{0, 0x4D}, Home{0, 0x47};
inline constexpr Keystroke End{0, 0x4F}, Up{0, 0x48}, Down{0, 0x50}, F1{0, 0x3B}, Space{' ', 0x39};
}  // namespace key

// Typed characters, each with one scan code: a reader that looks at the character code of a key
// that is no editing key sees just the text.
inline std::vector<Keystroke> text(std::string_view s, std::uint8_t scan = 0x10) {
    std::vector<Keystroke> keys;
    for (const char c : s) keys.push_back({static_cast<std::uint8_t>(c), scan});
    return keys;
}

// "CC/SS" in hex, or "none".
inline std::string show(const std::optional<Keystroke>& k) {
    if (!k) return "none";
    char shown[32];
    std::snprintf(shown, sizeof shown, "%02X/%02X", k->character, k->scan);
    return shown;
}

}  // namespace kiv_test
