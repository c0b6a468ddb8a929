#include "host/web/web_keys.h"

#include <array>
#include <utility>

#include "pc/cp437.h"

namespace host {

namespace {

struct Entry {
    std::string_view code;
    PcKey key;
};

constexpr std::array<Entry, 57> named = {{
    {"Enter", {0x1C, false}},
    {"Escape", {0x01, false}},
    {"Backspace", {0x0E, false}},
    {"Tab", {0x0F, false}},
    {"Space", {0x39, false}},
    {"Minus", {0x0C, false}},
    {"Equal", {0x0D, false}},
    {"BracketLeft", {0x1A, false}},
    {"BracketRight", {0x1B, false}},
    {"Backslash", {0x2B, false}},
    {"Semicolon", {0x27, false}},
    {"Quote", {0x28, false}},
    {"Backquote", {0x29, false}},
    {"Comma", {0x33, false}},
    {"Period", {0x34, false}},
    {"Slash", {0x35, false}},
    {"IntlBackslash", {0x56, false}},
    {"CapsLock", {0x3A, false}},
    {"F11", {0x57, false}},
    {"F12", {0x58, false}},
    {"ScrollLock", {0x46, false}},
    {"NumLock", {0x45, false}},
    {"Insert", {0x52, true}},
    {"Home", {0x47, true}},
    {"PageUp", {0x49, true}},
    {"Delete", {0x53, true}},
    {"End", {0x4F, true}},
    {"PageDown", {0x51, true}},
    {"ArrowRight", {0x4D, true}},
    {"ArrowLeft", {0x4B, true}},
    {"ArrowDown", {0x50, true}},
    {"ArrowUp", {0x48, true}},
    {"NumpadDivide", {0x35, true}},
    {"NumpadMultiply", {0x37, false}},
    {"NumpadSubtract", {0x4A, false}},
    {"NumpadAdd", {0x4E, false}},
    {"NumpadEnter", {0x1C, true}},
    {"Numpad1", {0x4F, false}},
    {"Numpad2", {0x50, false}},
    {"Numpad3", {0x51, false}},
    {"Numpad4", {0x4B, false}},
    {"Numpad5", {0x4C, false}},
    {"Numpad6", {0x4D, false}},
    {"Numpad7", {0x47, false}},
    {"Numpad8", {0x48, false}},
    {"Numpad9", {0x49, false}},
    {"Numpad0", {0x52, false}},
    {"NumpadDecimal", {0x53, false}},
    {"ControlLeft", {0x1D, false}},
    {"ControlRight", {0x1D, true}},
    {"ShiftLeft", {0x2A, false}},
    {"ShiftRight", {0x36, false}},
    {"AltLeft", {0x38, false}},
    {"AltRight", {0x38, true}},
    {"Pause", {0x46, true}},
    {"IntlRo", {0x35, false}},
    {"IntlYen", {0x2B, false}},
}};

}  // namespace

PcKey pc_key_for_code(std::string_view code) {
    // Letters in the order of the alphabet, digits 1 to 0, F1 to F10.
    static constexpr std::uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
        return {letters[code[3] - 'A'], false};
    }
    if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
        return {static_cast<std::uint8_t>(code[5] == '0' ? 0x0B : 0x02 + (code[5] - '1')), false};
    }
    if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
        const std::string_view digits = code.substr(1);
        if (digits == "10") return {0x44, false};
        if (digits.size() == 1 && digits[0] >= '1' && digits[0] <= '9') {
            return {static_cast<std::uint8_t>(0x3B + (digits[0] - '1')), false};
        }
    }
    for (const Entry& entry : named) {
        if (entry.code == code) return entry.key;
    }
    return {};
}

bool web_key_event(std::string_view code, bool down, std::string_view key, bool ctrl_or_alt,
                   pc::KeyEvent& event) {
    const PcKey pc_key = pc_key_for_code(code);
    if (pc_key.scan == 0) return false;
    event = pc::KeyEvent{pc_key.scan, pc_key.extended, down, {}};
    if (!down || ctrl_or_alt || !pc::is_layout_key(pc_key.scan, pc_key.extended) || key.empty()) return true;
    // A key's own text is one character; longer values name the key ("Shift", "Dead").
    const auto [character, length] = pc::decode_utf8(key);
    if (length == key.size() && character >= 0x20) event.text = std::u32string(1, character);
    return true;
}

}  // namespace host
