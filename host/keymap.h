// The one map from a physical key to the PC's: each key of a PC keyboard by the USB HID usage that
// names its position (SDL's scan codes are these usages), the KeyboardEvent.code a browser gives
// it, and the set-1 make code and grey (E0) flag that the PC's keyboard takes. The window, the
// page and the terminal all read it, so a key is the same PC key whichever way it came.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/keyboard.h"

namespace host {

struct PcKey {
    std::uint8_t scan = 0;  // 0: the PC keyboard has no such key
    bool extended = false;
    friend constexpr bool operator==(PcKey, PcKey) = default;
};

struct PhysicalKey {
    std::uint16_t usb = 0;  // usage on the keyboard page (07h)
    // Empty where the browser gives the position another key's name: it reports the UK # key
    // as "Backslash".
    std::string_view code;
    std::uint8_t scan = 0;
    bool grey = false;
};

// The keys of the 101- and 102-key enhanced keyboards, with the national keys of the Japanese
// 106-key and Brazilian keyboards. The Windows and menu keys came after this PC and stay the
// host's.
inline constexpr PhysicalKey physical_keys[] = {
    // clang-format off
    {0x04, "KeyA", 0x1E, false}, {0x05, "KeyB", 0x30, false}, {0x06, "KeyC", 0x2E, false},
    {0x07, "KeyD", 0x20, false}, {0x08, "KeyE", 0x12, false}, {0x09, "KeyF", 0x21, false},
    {0x0A, "KeyG", 0x22, false}, {0x0B, "KeyH", 0x23, false}, {0x0C, "KeyI", 0x17, false},
    {0x0D, "KeyJ", 0x24, false}, {0x0E, "KeyK", 0x25, false}, {0x0F, "KeyL", 0x26, false},
    {0x10, "KeyM", 0x32, false}, {0x11, "KeyN", 0x31, false}, {0x12, "KeyO", 0x18, false},
    {0x13, "KeyP", 0x19, false}, {0x14, "KeyQ", 0x10, false}, {0x15, "KeyR", 0x13, false},
    {0x16, "KeyS", 0x1F, false}, {0x17, "KeyT", 0x14, false}, {0x18, "KeyU", 0x16, false},
    {0x19, "KeyV", 0x2F, false}, {0x1A, "KeyW", 0x11, false}, {0x1B, "KeyX", 0x2D, false},
    {0x1C, "KeyY", 0x15, false}, {0x1D, "KeyZ", 0x2C, false},
    {0x1E, "Digit1", 0x02, false}, {0x1F, "Digit2", 0x03, false}, {0x20, "Digit3", 0x04, false},
    {0x21, "Digit4", 0x05, false}, {0x22, "Digit5", 0x06, false}, {0x23, "Digit6", 0x07, false},
    {0x24, "Digit7", 0x08, false}, {0x25, "Digit8", 0x09, false}, {0x26, "Digit9", 0x0A, false},
    {0x27, "Digit0", 0x0B, false},
    {0x28, "Enter", pc::scan::enter, false},
    {0x29, "Escape", pc::scan::esc, false},
    {0x2A, "Backspace", pc::scan::backspace, false},
    {0x2B, "Tab", pc::scan::tab, false},
    {0x2C, "Space", pc::scan::space, false},
    {0x2D, "Minus", 0x0C, false},
    {0x2E, "Equal", 0x0D, false},
    {0x2F, "BracketLeft", 0x1A, false},
    {0x30, "BracketRight", 0x1B, false},
    {0x31, "Backslash", pc::scan::backslash, false},
    {0x32, "", pc::scan::backslash, false},  // the UK # key sends what the US \ key sends
    {0x33, "Semicolon", 0x27, false},
    {0x34, "Quote", 0x28, false},
    {0x35, "Backquote", 0x29, false},
    {0x36, "Comma", 0x33, false},
    {0x37, "Period", 0x34, false},
    {0x38, "Slash", 0x35, false},
    {0x39, "CapsLock", pc::scan::caps_lock, false},
    {0x3A, "F1", pc::scan::f1, false}, {0x3B, "F2", 0x3C, false}, {0x3C, "F3", 0x3D, false},
    {0x3D, "F4", 0x3E, false}, {0x3E, "F5", 0x3F, false}, {0x3F, "F6", 0x40, false},
    {0x40, "F7", 0x41, false}, {0x41, "F8", 0x42, false}, {0x42, "F9", 0x43, false},
    {0x43, "F10", pc::scan::f10, false}, {0x44, "F11", pc::scan::f11, false},
    {0x45, "F12", pc::scan::f12, false},
    {0x46, "PrintScreen", pc::scan::keypad_star, true},
    {0x47, "ScrollLock", pc::scan::scroll_lock, false},
    // The keyboard sends Pause as E1 1D 45 and Ctrl+Pause as E0 46; the PC's keyboard takes both
    // as E0 46, which with Ctrl held is Break.
    {0x48, "Pause", pc::scan::scroll_lock, true},
    {0x49, "Insert", pc::scan::insert, true},
    {0x4A, "Home", pc::scan::home, true},
    {0x4B, "PageUp", pc::scan::page_up, true},
    {0x4C, "Delete", pc::scan::del, true},
    {0x4D, "End", pc::scan::end, true},
    {0x4E, "PageDown", pc::scan::page_down, true},
    {0x4F, "ArrowRight", pc::scan::right, true},
    {0x50, "ArrowLeft", pc::scan::left, true},
    {0x51, "ArrowDown", pc::scan::down, true},
    {0x52, "ArrowUp", pc::scan::up, true},
    {0x53, "NumLock", pc::scan::num_lock, false},
    {0x54, "NumpadDivide", pc::scan::keypad_slash, true},
    {0x55, "NumpadMultiply", pc::scan::keypad_star, false},
    {0x56, "NumpadSubtract", pc::scan::keypad_minus, false},
    {0x57, "NumpadAdd", pc::scan::keypad_plus, false},
    {0x58, "NumpadEnter", pc::scan::enter, true},
    {0x59, "Numpad1", pc::scan::end, false},
    {0x5A, "Numpad2", pc::scan::down, false},
    {0x5B, "Numpad3", pc::scan::page_down, false},
    {0x5C, "Numpad4", pc::scan::left, false},
    {0x5D, "Numpad5", pc::scan::keypad_5, false},
    {0x5E, "Numpad6", pc::scan::right, false},
    {0x5F, "Numpad7", pc::scan::home, false},
    {0x60, "Numpad8", pc::scan::up, false},
    {0x61, "Numpad9", pc::scan::page_up, false},
    {0x62, "Numpad0", pc::scan::insert, false},
    {0x63, "NumpadDecimal", pc::scan::del, false},
    {0x64, "IntlBackslash", 0x56, false},  // the 102-key keyboard's key beside the left Shift
    {0x85, "NumpadComma", 0x7E, false},  // the Brazilian keypad's dot
    {0x87, "IntlRo", pc::scan::ro, false},
    {0x88, "KanaMode", 0x70, false},  // Katakana/Hiragana
    {0x89, "IntlYen", pc::scan::yen, false},
    {0x8A, "Convert", 0x79, false},  // Henkan
    {0x8B, "NonConvert", 0x7B, false},  // Muhenkan
    {0xE0, "ControlLeft", pc::scan::ctrl, false},
    {0xE1, "ShiftLeft", pc::scan::left_shift, false},
    {0xE2, "AltLeft", pc::scan::alt, false},
    {0xE4, "ControlRight", pc::scan::ctrl, true},
    {0xE5, "ShiftRight", pc::scan::right_shift, false},
    {0xE6, "AltRight", pc::scan::alt, true},
    // clang-format on
};

// The PC key at a USB usage (an SDL scan code); none for a key the PC has not.
PcKey pc_key_for_usb(unsigned usage);

// The PC key at the position a KeyboardEvent.code names; none for a key the PC has not.
PcKey pc_key_for_code(std::string_view code);

// The PC key a browser's name for a position stands for, for code that names keys in its
// source: a name the table lacks does not compile.
consteval PcKey key_at(std::string_view code) {
    for (const PhysicalKey& key : physical_keys) {
        if (!code.empty() && key.code == code) return {key.scan, key.grey};
    }
    throw "no key of that name";
}

}  // namespace host
