// The window's keys: the PC key behind each physical key, what the BIOS makes of it under the
// modifiers and the emulated locks, and the text that non-US layouts add.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/keypress.h"
#include "host/sdl/sdl_keys.h"
#include "pc/keyboard.h"

namespace {

using host::KeyPress;
using pc::Keystroke;

std::string show(const std::optional<Keystroke>& k) {
    if (!k) return "none";
    char text[32];
    std::snprintf(text, sizeof text, "%02X/%02X", k->character, k->scan);
    return text;
}

std::string show(const std::vector<Keystroke>& keys) {
    std::string out;
    for (const Keystroke& k : keys) out += (out.empty() ? "" : " ") + show(k);
    return out;
}

TEST(KeyPress, WhatTheBiosBuffersForEachKey) {
    constexpr std::uint8_t caps = pc::lock_caps, num = pc::lock_num;
    const struct {
        KeyPress press;
        std::uint8_t locks;
        const char* expected;
    } cases[] = {
        {{0x1E}, 0, "61/1E"},                             // a
        {{0x1E, false, true}, 0, "41/1E"},                // Shift+A
        {{0x1E}, caps, "41/1E"},                          // Caps Lock
        {{0x1E, false, true}, caps, "61/1E"},             // Caps Lock and Shift cancel out
        {{0x1E, false, false, true}, 0, "01/1E"},         // Ctrl+A is 1
        {{0x2C, false, false, true}, 0, "1A/2C"},         // Ctrl+Z is 26
        {{0x1E, false, false, false, true}, 0, "00/1E"},  // Alt+A: character 0
        {{0x02}, caps, "31/02"},                          // Caps Lock leaves digits alone
        {{0x02, false, true}, 0, "21/02"},                // !
        {{0x03, false, false, true}, 0, "00/03"},         // Ctrl+2 is NUL
        {{0x07, false, false, true}, 0, "1E/07"},         // Ctrl+6
        {{0x01}, 0, "1B/01"},                             // Esc
        {{0x01, false, false, false, true}, 0, "00/01"},
        {{0x1C}, 0, "0D/1C"},  // Enter
        {{0x1C, false, false, true}, 0, "0A/1C"},
        {{0x0E}, 0, "08/0E"},  // Backspace
        {{0x0E, false, false, true}, 0, "7F/0E"},
        {{0x0F}, 0, "09/0F"},  // Tab
        {{0x0F, false, true}, 0, "00/0F"},
        {{0x0F, false, false, true}, 0, "00/94"},
        {{0x0F, false, false, false, true}, 0, "00/A5"},
        {{0x3B}, 0, "00/3B"},  // F1
        {{0x3B, false, true}, 0, "00/54"},
        {{0x44, false, false, true}, 0, "00/67"},         // Ctrl+F10
        {{0x57}, 0, "00/85"},                             // F11
        {{0x58, false, false, false, true}, 0, "00/8C"},  // Alt+F12
        // The grey cursor keys ignore Num Lock and Shift.
        {{0x48, true}, num, "00/48"},
        {{0x48, true, true}, 0, "00/48"},
        {{0x48, true, false, true}, 0, "00/8D"},
        {{0x48, true, false, false, true}, 0, "00/98"},
        {{0x53, true, false, true}, 0, "00/93"},
        {{0x52, true, false, false, true}, 0, "00/A2"},
        {{0x47, true, false, true}, 0, "00/77"},
        // The keypad follows the emulated Num Lock, Shift reversing it.
        {{0x48}, 0, "00/48"},
        {{0x48}, num, "38/48"},
        {{0x48, false, true}, num, "00/48"},
        {{0x48, false, true}, 0, "38/48"},
        {{0x48, false, false, true}, num, "00/8D"},
        {{0x35, true}, 0, "2F/35"},                      // keypad /
        {{0x1C, true, false, false, true}, 0, "00/A6"},  // Alt+keypad Enter
        {{0x2A}, 0, "none"},                             // Shift alone
        {{0x3A}, 0, "none"},                             // Caps Lock itself
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(host::keystroke_for(c.press, c.locks)), c.expected)
            << "scan " << int{c.press.scan} << " grey " << c.press.grey << " shift " << c.press.shift
            << " ctrl " << c.press.ctrl << " alt " << c.press.alt << " locks " << int{c.locks};
    }
}

TEST(SdlKeys, EachPhysicalKeyIsItsPcKey) {
    const struct {
        SDL_Scancode code;
        std::uint8_t scan;
        bool grey;
    } cases[] = {
        {SDL_SCANCODE_A, 0x1E, false},
        {SDL_SCANCODE_Q, 0x10, false},
        {SDL_SCANCODE_Z, 0x2C, false},
        {SDL_SCANCODE_M, 0x32, false},
        {SDL_SCANCODE_1, 0x02, false},
        {SDL_SCANCODE_0, 0x0B, false},
        {SDL_SCANCODE_ESCAPE, 0x01, false},
        {SDL_SCANCODE_RETURN, 0x1C, false},
        {SDL_SCANCODE_SPACE, 0x39, false},
        {SDL_SCANCODE_GRAVE, 0x29, false},
        {SDL_SCANCODE_SLASH, 0x35, false},
        {SDL_SCANCODE_F1, 0x3B, false},
        {SDL_SCANCODE_F10, 0x44, false},
        {SDL_SCANCODE_F11, 0x57, false},
        {SDL_SCANCODE_F12, 0x58, false},
        {SDL_SCANCODE_UP, 0x48, true},
        {SDL_SCANCODE_DOWN, 0x50, true},
        {SDL_SCANCODE_LEFT, 0x4B, true},
        {SDL_SCANCODE_RIGHT, 0x4D, true},
        {SDL_SCANCODE_HOME, 0x47, true},
        {SDL_SCANCODE_END, 0x4F, true},
        {SDL_SCANCODE_PAGEUP, 0x49, true},
        {SDL_SCANCODE_PAGEDOWN, 0x51, true},
        {SDL_SCANCODE_INSERT, 0x52, true},
        {SDL_SCANCODE_DELETE, 0x53, true},
        {SDL_SCANCODE_KP_8, 0x48, false},
        {SDL_SCANCODE_KP_0, 0x52, false},
        {SDL_SCANCODE_KP_ENTER, 0x1C, true},
        {SDL_SCANCODE_KP_DIVIDE, 0x35, true},
        {SDL_SCANCODE_KP_MULTIPLY, 0x37, false},
        {SDL_SCANCODE_NONUSBACKSLASH, 0x56, false},
        {SDL_SCANCODE_APPLICATION, 0, false},
    };
    for (const auto& c : cases) {
        const host::PcKey key = host::pc_key_for(c.code);
        EXPECT_EQ(key.scan, c.scan) << SDL_GetScancodeName(c.code);
        EXPECT_EQ(key.grey, c.grey) << SDL_GetScancodeName(c.code);
    }
}

class SdlKeyboard : public testing::Test {
protected:
    void down(SDL_Scancode code, std::uint16_t mods = 0, bool repeat = false) {
        keyboard_.key_down(code, repeat, mods, flags_);
    }
    void up(SDL_Scancode code, std::uint16_t mods = 0) { keyboard_.key_up(code, mods, flags_); }
    // Two batches: a printable key waits one for the text that may replace it.
    std::string settle() {
        keyboard_.end_batch();
        keyboard_.end_batch();
        return show(keyboard_.take());
    }

    host::SdlKeyboard keyboard_;
    std::uint8_t flags_ = 0;
};

TEST_F(SdlKeyboard, PrintableKeysWaitOneBatchForText) {
    down(SDL_SCANCODE_A);
    keyboard_.end_batch();
    EXPECT_EQ(show(keyboard_.take()), "");
    keyboard_.end_batch();
    EXPECT_EQ(show(keyboard_.take()), "61/1E");
}

TEST_F(SdlKeyboard, KeysWithoutTextGoAtOnceAndInOrder) {
    down(SDL_SCANCODE_A);
    down(SDL_SCANCODE_UP);
    down(SDL_SCANCODE_RETURN);
    EXPECT_EQ(show(keyboard_.take()), "61/1E 00/48 0D/1C");
}

TEST_F(SdlKeyboard, NonAsciiTextReplacesTheUsLayoutsCharacter) {
    down(SDL_SCANCODE_APOSTROPHE);  // where a German layout has Ä
    keyboard_.text("\xC3\xA4");     // ä
    EXPECT_EQ(settle(), "84/28");
    keyboard_.text("\xC3\xA9");  // é from an input method, no key with it
    EXPECT_EQ(settle(), "82/00");
    keyboard_.text("\xE2\x82\xAC");  // € has no code-page-437 code
    keyboard_.text("a");             // ASCII text came with its key already
    EXPECT_EQ(settle(), "");
}

TEST_F(SdlKeyboard, TheEmulatedLocksDecideTyping) {
    down(SDL_SCANCODE_CAPSLOCK);
    EXPECT_EQ(flags_ & pc::lock_caps, pc::lock_caps);
    down(SDL_SCANCODE_CAPSLOCK, 0, true);  // held: no second toggle
    EXPECT_EQ(flags_ & pc::lock_caps, pc::lock_caps);
    down(SDL_SCANCODE_A);
    EXPECT_EQ(settle(), "41/1E");
    down(SDL_SCANCODE_NUMLOCKCLEAR);
    down(SDL_SCANCODE_KP_7);
    EXPECT_EQ(settle(), "37/47");
    down(SDL_SCANCODE_SCROLLLOCK);
    EXPECT_EQ(flags_ & 0x70, pc::lock_caps | pc::lock_num | pc::lock_scroll);
    // The host's own Caps Lock state plays no part.
    down(SDL_SCANCODE_CAPSLOCK);
    down(SDL_SCANCODE_B, KMOD_CAPS);
    EXPECT_EQ(settle(), "62/30");
}

TEST_F(SdlKeyboard, ModifierKeysShowInTheStatusByte) {
    down(SDL_SCANCODE_LSHIFT, KMOD_LSHIFT);
    EXPECT_EQ(flags_ & 0x0F, 0x02);
    down(SDL_SCANCODE_RCTRL, KMOD_LSHIFT | KMOD_RCTRL);
    EXPECT_EQ(flags_ & 0x0F, 0x06);
    up(SDL_SCANCODE_LSHIFT, KMOD_RCTRL);
    up(SDL_SCANCODE_RCTRL, 0);
    EXPECT_EQ(flags_ & 0x0F, 0x00);
    down(SDL_SCANCODE_INSERT);
    EXPECT_EQ(flags_ & 0x80, 0x80);  // the BIOS's insert state
    EXPECT_EQ(show(keyboard_.take()), "00/52");
}

TEST_F(SdlKeyboard, CtrlAndAltCombinations) {
    down(SDL_SCANCODE_C, KMOD_LCTRL);  // the program gets Ctrl+C as a key
    down(SDL_SCANCODE_X, KMOD_LALT);
    down(SDL_SCANCODE_F4, KMOD_LALT);
    EXPECT_EQ(show(keyboard_.take()), "03/2E 00/2D 00/6B");
    EXPECT_FALSE(keyboard_.break_pressed());
    down(SDL_SCANCODE_PAUSE, KMOD_LCTRL);
    EXPECT_TRUE(keyboard_.break_pressed());
}

TEST_F(SdlKeyboard, AltWithKeypadDigitsEntersACode) {
    down(SDL_SCANCODE_LALT, KMOD_LALT);
    down(SDL_SCANCODE_KP_1, KMOD_LALT);
    down(SDL_SCANCODE_KP_3, KMOD_LALT);
    down(SDL_SCANCODE_KP_0, KMOD_LALT);
    EXPECT_EQ(show(keyboard_.take()), "");
    up(SDL_SCANCODE_LALT);
    EXPECT_EQ(show(keyboard_.take()), "82/00");  // 130: é
    down(SDL_SCANCODE_LALT, KMOD_LALT);
    up(SDL_SCANCODE_LALT);  // Alt alone enters nothing
    EXPECT_EQ(show(keyboard_.take()), "");
}

}  // namespace
