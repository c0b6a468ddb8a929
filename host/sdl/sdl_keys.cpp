#include "host/sdl/sdl_keys.h"

#include "host/keys.h"
#include "pc/cp437.h"

namespace host {

namespace {

constexpr std::uint8_t flag_right_shift = 0x01, flag_left_shift = 0x02, flag_ctrl = 0x04, flag_alt = 0x08;
constexpr std::uint8_t flag_insert = 0x80;

bool held(std::uint16_t modifiers, int mask) { return (modifiers & mask) != 0; }

std::uint8_t with_modifier_bits(std::uint8_t flags, std::uint16_t m) {
    flags = static_cast<std::uint8_t>(flags & ~(flag_right_shift | flag_left_shift | flag_ctrl | flag_alt));
    if (held(m, KMOD_RSHIFT)) flags |= flag_right_shift;
    if (held(m, KMOD_LSHIFT)) flags |= flag_left_shift;
    if (held(m, KMOD_CTRL)) flags |= flag_ctrl;
    if (held(m, KMOD_ALT | KMOD_MODE)) flags |= flag_alt;
    return flags;
}

// The keypad's digits in scan-code order from 47h, for Alt with a code typed on the keypad.
int keypad_digit(std::uint8_t scan) {
    switch (scan) {
        case 0x47:
            return 7;
        case 0x48:
            return 8;
        case 0x49:
            return 9;
        case 0x4B:
            return 4;
        case 0x4C:
            return 5;
        case 0x4D:
            return 6;
        case 0x4F:
            return 1;
        case 0x50:
            return 2;
        case 0x51:
            return 3;
        case 0x52:
            return 0;
        default:
            return -1;
    }
}

bool is_modifier(SDL_Scancode code) {
    switch (code) {
        case SDL_SCANCODE_LSHIFT:
        case SDL_SCANCODE_RSHIFT:
        case SDL_SCANCODE_LCTRL:
        case SDL_SCANCODE_RCTRL:
        case SDL_SCANCODE_LALT:
        case SDL_SCANCODE_RALT:
        case SDL_SCANCODE_LGUI:
        case SDL_SCANCODE_RGUI:
        case SDL_SCANCODE_MODE:
            return true;
        default:
            return false;
    }
}

}  // namespace

PcKey pc_key_for(SDL_Scancode code) {
    // Letters A-Z in SDL's (USB) order.
    static constexpr std::uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return {letters[code - SDL_SCANCODE_A], false};
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_0) {
        return {static_cast<std::uint8_t>(0x02 + (code - SDL_SCANCODE_1)), false};
    }
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F10) {
        return {static_cast<std::uint8_t>(0x3B + (code - SDL_SCANCODE_F1)), false};
    }
    switch (code) {
        case SDL_SCANCODE_RETURN:
            return {0x1C, false};
        case SDL_SCANCODE_ESCAPE:
            return {0x01, false};
        case SDL_SCANCODE_BACKSPACE:
            return {0x0E, false};
        case SDL_SCANCODE_TAB:
            return {0x0F, false};
        case SDL_SCANCODE_SPACE:
            return {0x39, false};
        case SDL_SCANCODE_MINUS:
            return {0x0C, false};
        case SDL_SCANCODE_EQUALS:
            return {0x0D, false};
        case SDL_SCANCODE_LEFTBRACKET:
            return {0x1A, false};
        case SDL_SCANCODE_RIGHTBRACKET:
            return {0x1B, false};
        case SDL_SCANCODE_BACKSLASH:
            return {0x2B, false};
        case SDL_SCANCODE_NONUSHASH:
            return {0x2B, false};
        case SDL_SCANCODE_SEMICOLON:
            return {0x27, false};
        case SDL_SCANCODE_APOSTROPHE:
            return {0x28, false};
        case SDL_SCANCODE_GRAVE:
            return {0x29, false};
        case SDL_SCANCODE_COMMA:
            return {0x33, false};
        case SDL_SCANCODE_PERIOD:
            return {0x34, false};
        case SDL_SCANCODE_SLASH:
            return {0x35, false};
        case SDL_SCANCODE_NONUSBACKSLASH:
            return {0x56, false};
        case SDL_SCANCODE_CAPSLOCK:
            return {0x3A, false};
        case SDL_SCANCODE_F11:
            return {0x57, false};
        case SDL_SCANCODE_F12:
            return {0x58, false};
        case SDL_SCANCODE_SCROLLLOCK:
            return {0x46, false};
        case SDL_SCANCODE_NUMLOCKCLEAR:
            return {0x45, false};
        case SDL_SCANCODE_INSERT:
            return {0x52, true};
        case SDL_SCANCODE_HOME:
            return {0x47, true};
        case SDL_SCANCODE_PAGEUP:
            return {0x49, true};
        case SDL_SCANCODE_DELETE:
            return {0x53, true};
        case SDL_SCANCODE_END:
            return {0x4F, true};
        case SDL_SCANCODE_PAGEDOWN:
            return {0x51, true};
        case SDL_SCANCODE_RIGHT:
            return {0x4D, true};
        case SDL_SCANCODE_LEFT:
            return {0x4B, true};
        case SDL_SCANCODE_DOWN:
            return {0x50, true};
        case SDL_SCANCODE_UP:
            return {0x48, true};
        case SDL_SCANCODE_KP_DIVIDE:
            return {0x35, true};
        case SDL_SCANCODE_KP_MULTIPLY:
            return {0x37, false};
        case SDL_SCANCODE_KP_MINUS:
            return {0x4A, false};
        case SDL_SCANCODE_KP_PLUS:
            return {0x4E, false};
        case SDL_SCANCODE_KP_ENTER:
            return {0x1C, true};
        case SDL_SCANCODE_KP_1:
            return {0x4F, false};
        case SDL_SCANCODE_KP_2:
            return {0x50, false};
        case SDL_SCANCODE_KP_3:
            return {0x51, false};
        case SDL_SCANCODE_KP_4:
            return {0x4B, false};
        case SDL_SCANCODE_KP_5:
            return {0x4C, false};
        case SDL_SCANCODE_KP_6:
            return {0x4D, false};
        case SDL_SCANCODE_KP_7:
            return {0x47, false};
        case SDL_SCANCODE_KP_8:
            return {0x48, false};
        case SDL_SCANCODE_KP_9:
            return {0x49, false};
        case SDL_SCANCODE_KP_0:
            return {0x52, false};
        case SDL_SCANCODE_KP_PERIOD:
            return {0x53, false};
        case SDL_SCANCODE_LCTRL:
            return {0x1D, false};
        case SDL_SCANCODE_RCTRL:
            return {0x1D, true};
        case SDL_SCANCODE_LSHIFT:
            return {0x2A, false};
        case SDL_SCANCODE_RSHIFT:
            return {0x36, false};
        case SDL_SCANCODE_LALT:
            return {0x38, false};
        case SDL_SCANCODE_RALT:
            return {0x38, true};
        default:
            return {};
    }
}

void SdlKeyboard::key_down(SDL_Scancode code, bool repeat, std::uint16_t modifiers, std::uint8_t& flags) {
    flags = with_modifier_bits(flags, modifiers);
    const bool shift = held(modifiers, KMOD_SHIFT);
    const bool ctrl = held(modifiers, KMOD_CTRL);
    const bool alt = held(modifiers, KMOD_ALT | KMOD_MODE);
    // The locks are the emulated PC's own: the host's lights and lock state play no part.
    switch (code) {
        case SDL_SCANCODE_CAPSLOCK:
            if (!repeat) flags ^= pc::lock_caps;
            return;
        case SDL_SCANCODE_NUMLOCKCLEAR:
            if (!repeat) flags ^= pc::lock_num;
            return;
        case SDL_SCANCODE_SCROLLLOCK:
            if (ctrl) {
                break_pressed_ = true;
            } else if (!repeat) {
                flags ^= pc::lock_scroll;
            }
            return;
        case SDL_SCANCODE_PAUSE:
            if (ctrl) break_pressed_ = true;
            return;
        case SDL_SCANCODE_LALT:
        case SDL_SCANCODE_RALT:
            if (!repeat) {
                alt_digits_ = false;
                alt_code_ = 0;
            }
            return;
        default:
            break;
    }
    if (is_modifier(code)) return;
    const PcKey key = pc_key_for(code);
    if (key.scan == 0) return;
    flush_pending();
    if (alt && !key.grey) {
        if (const int digit = keypad_digit(key.scan);
            digit >= 0 && code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_0) {
            alt_code_ = (alt_code_ * 10 + static_cast<unsigned>(digit)) % 1000;
            alt_digits_ = true;
            return;
        }
    }
    const KeyPress press{key.scan, key.grey, shift, ctrl, alt};
    const auto keystroke = keystroke_for(press, flags);
    if (!keystroke) return;
    if (!repeat && !alt && keystroke->character == 0 && keystroke->scan == scan::insert) flags ^= flag_insert;
    if (!ctrl && !alt && keystroke->character >= 0x20 && keystroke->character < 0x7F) {
        pending_ = *keystroke;
        has_pending_ = true;
        pending_aged_ = false;
        return;
    }
    ready_.push_back(*keystroke);
}

void SdlKeyboard::key_up(SDL_Scancode code, std::uint16_t modifiers, std::uint8_t& flags) {
    flags = with_modifier_bits(flags, modifiers);
    if ((code == SDL_SCANCODE_LALT || code == SDL_SCANCODE_RALT) && alt_digits_) {
        flush_pending();
        ready_.push_back({static_cast<std::uint8_t>(alt_code_ & 0xFF), 0});
        alt_digits_ = false;
        alt_code_ = 0;
    }
}

void SdlKeyboard::text(std::string_view utf8) {
    while (!utf8.empty()) {
        const auto [c, length] = pc::decode_utf8(utf8);
        utf8.remove_prefix(length);
        // ASCII came with its key press already; only what the US layout cannot type counts.
        if (c < 0x80 || c == pc::replacement_character) continue;
        const int code = pc::unicode_to_cp437(c);
        if (code <= 0) continue;
        const std::uint8_t scan = has_pending_ ? pending_.scan : 0;
        has_pending_ = false;
        ready_.push_back({static_cast<std::uint8_t>(code), scan});
    }
}

void SdlKeyboard::end_batch() {
    if (!has_pending_) return;
    if (pending_aged_) {
        flush_pending();
    } else {
        pending_aged_ = true;
    }
}

void SdlKeyboard::flush_pending() {
    if (!has_pending_) return;
    ready_.push_back(pending_);
    has_pending_ = false;
}

std::vector<pc::Keystroke> SdlKeyboard::take() {
    std::vector<pc::Keystroke> out;
    out.swap(ready_);
    return out;
}

}  // namespace host
