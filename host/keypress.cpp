#include "host/keypress.h"

#include "host/keys.h"

namespace host {

namespace {

struct Extended {
    std::uint8_t scan, ctrl, alt;
};

// The grey keys' Ctrl and Alt codes, as the enhanced keyboard's BIOS gives them.
constexpr Extended grey_keys[] = {
    {scan::home, 0x77, 0x97}, {scan::up, 0x8D, 0x98},        {scan::page_up, 0x84, 0x99},
    {scan::left, 0x73, 0x9B}, {scan::right, 0x74, 0x9D},     {scan::end, 0x75, 0x9F},
    {scan::down, 0x91, 0xA0}, {scan::page_down, 0x76, 0xA1}, {scan::insert, 0x92, 0xA2},
    {scan::del, 0x93, 0xA3},
};

// Keypad keys without Num Lock under Ctrl, beyond those every BIOS had.
constexpr Extended keypad_ctrl[] = {
    {scan::up, 0x8D, 0}, {scan::down, 0x91, 0}, {scan::insert, 0x92, 0}, {scan::del, 0x93, 0},
    {0x4C, 0x8F, 0},     {0x37, 0x96, 0},       {0x4A, 0x8E, 0},         {0x4E, 0x90, 0},
};

std::optional<pc::Keystroke> grey(const KeyPress& p) {
    if (p.scan == 0x35) {  // keypad /
        if (p.alt) return pc::Keystroke{0, 0xA4};
        if (p.ctrl) return pc::Keystroke{0, 0x95};
        return pc::Keystroke{'/', 0x35};
    }
    if (p.scan == scan::enter) {  // keypad Enter
        if (p.alt) return pc::Keystroke{0, 0xA6};
        if (p.ctrl) return pc::Keystroke{10, scan::enter};
        return pc::Keystroke{13, scan::enter};
    }
    for (const Extended& key : grey_keys) {
        if (key.scan != p.scan) continue;
        if (p.alt) return pc::Keystroke{0, key.alt};
        if (p.ctrl) return pc::Keystroke{0, key.ctrl};
        return pc::Keystroke{0, key.scan};
    }
    return std::nullopt;
}

// Alt and Ctrl combinations of the enhanced keyboard that the older table leaves out.
std::optional<pc::Keystroke> enhanced(const KeyPress& p) {
    if (p.alt) {
        switch (p.scan) {
            case scan::esc:
            case scan::backspace:
            case scan::enter:
            case 0x1A:
            case 0x1B:
            case 0x27:
            case 0x28:
            case 0x29:
            case 0x2B:
            case 0x33:
            case 0x34:
            case 0x35:
            case 0x37:
                return pc::Keystroke{0, p.scan};
            case scan::tab:
                return pc::Keystroke{0, 0xA5};
            default:
                return std::nullopt;
        }
    }
    if (p.ctrl) {
        if (p.scan == scan::tab) return pc::Keystroke{0, 0x94};
        for (const Extended& key : keypad_ctrl) {
            if (key.scan == p.scan) return pc::Keystroke{0, key.ctrl};
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<pc::Keystroke> keystroke_for(const KeyPress& press, std::uint8_t lock_flags) {
    if (press.grey) return grey(press);
    Modifiers m;
    m.shift = press.shift;
    m.ctrl = press.ctrl;
    m.alt = press.alt;
    m.caps_lock = (lock_flags & pc::lock_caps) != 0;
    m.num_lock = (lock_flags & pc::lock_num) != 0;
    // Ctrl on the keypad's navigation keys means the same as on the grey ones.
    if (press.ctrl && !press.alt) {
        if (const auto e = enhanced(press)) return e;
    }
    if (const auto key = bios_keystroke(press.scan, m)) return key;
    return enhanced(press);
}

std::optional<KeyPress> press_for_character(char character) {
    if (character < 0x20 || character > 0x7E) return std::nullopt;
    const auto key = keystroke_for_character(static_cast<unsigned char>(character));
    if (!key || key->scan == 0 || key->character != static_cast<unsigned char>(character))
        return std::nullopt;
    KeyPress press;
    press.scan = key->scan;
    const auto plain = bios_keystroke(key->scan, Modifiers{});
    press.shift = !plain || plain->character != key->character;
    return press;
}

}  // namespace host
