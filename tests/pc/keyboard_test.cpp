// The keyboard interrupt's rules: what the BIOS buffers for each key under Shift, Ctrl, Alt and
// the locks; the status byte as the one place the locks live; Insert, Alt with keypad digits,
// Ctrl+Break and the text an input method brings.
#include "pc/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/machine.h"
#include "tests/support/keys.h"

namespace {

using pc::Keystroke;

using kiv_test::show;

TEST(BiosKeystroke, WhatTheBiosBuffersForEachKey) {
    constexpr std::uint8_t caps = pc::lock_caps, num = pc::lock_num;
    constexpr std::uint8_t shift = pc::shift_left, ctrl = pc::held_ctrl, alt = pc::held_alt;
    const struct {
        std::uint8_t scan;
        bool grey;
        std::uint8_t status;
        const char* expected;
    } cases[] = {
        {0x1E, false, 0, "61/1E"},                // a
        {0x1E, false, shift, "41/1E"},            // Shift+A
        {0x1E, false, pc::shift_right, "41/1E"},  // either Shift
        {0x1E, false, caps, "41/1E"},             // Caps Lock
        {0x1E, false, caps | shift, "61/1E"},     // Caps Lock and Shift cancel out
        {0x1E, false, ctrl, "01/1E"},             // Ctrl+A is 1
        {0x2C, false, ctrl, "1A/2C"},             // Ctrl+Z is 26
        {0x1E, false, alt, "00/1E"},              // Alt+A: character 0
        {0x02, false, caps, "31/02"},             // Caps Lock leaves digits alone
        {0x02, false, shift, "21/02"},            // !
        {0x03, false, ctrl, "00/03"},             // Ctrl+2 is NUL
        {0x07, false, ctrl, "1E/07"},             // Ctrl+6
        {0x01, false, 0, "1B/01"},                // Esc
        {0x01, false, alt, "00/01"},
        {0x1C, false, 0, "0D/1C"},  // Enter
        {0x1C, false, ctrl, "0A/1C"},
        {0x0E, false, 0, "08/0E"},  // Backspace
        {0x0E, false, ctrl, "7F/0E"},
        {0x0F, false, 0, "09/0F"},  // Tab
        {0x0F, false, shift, "00/0F"},
        {0x0F, false, ctrl, "00/94"},
        {0x0F, false, alt, "00/A5"},
        {0x3B, false, 0, "00/3B"},  // F1
        {0x3B, false, shift, "00/54"},
        {0x44, false, ctrl, "00/67"},  // Ctrl+F10
        {0x57, false, 0, "00/85"},     // F11
        {0x58, false, alt, "00/8C"},   // Alt+F12
        // The grey cursor keys ignore Num Lock and Shift.
        {0x48, true, num, "00/48"},
        {0x48, true, shift, "00/48"},
        {0x48, true, ctrl, "00/8D"},
        {0x48, true, alt, "00/98"},
        {0x53, true, ctrl, "00/93"},
        {0x52, true, alt, "00/A2"},
        {0x47, true, ctrl, "00/77"},
        // The keypad follows Num Lock, Shift reversing it.
        {0x48, false, 0, "00/48"},
        {0x48, false, num, "38/48"},
        {0x48, false, num | shift, "00/48"},
        {0x48, false, shift, "38/48"},
        {0x48, false, num | ctrl, "00/8D"},
        {0x4C, false, 0, "none"},    // keypad 5 without Num Lock
        {0x35, true, 0, "2F/35"},    // keypad /
        {0x1C, true, alt, "00/A6"},  // Alt+keypad Enter
        {0x2A, false, 0, "none"},    // Shift alone
        {0x3A, false, 0, "none"},    // Caps Lock itself
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(pc::bios_keystroke(c.scan, c.grey, c.status)), c.expected)
            << "scan " << int{c.scan} << " grey " << c.grey << " status " << int{c.status};
    }
}

TEST(BiosKeystroke, EachCharacterHasTheUsKeyThatTypesIt) {
    const struct {
        char32_t character;
        const char* expected;
    } cases[] = {
        {U'a', "61/1E"},  {U'Z', "5A/2C"},  {U'!', "21/02"},    {U' ', "20/39"}, {U'"', "22/28"},
        {U'\\', "5C/2B"}, {U'\r', "0D/1C"}, {U'\x01', "01/1E"}, {U'é', "82/00"}, {U'☃', "none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(pc::keystroke_for_character(c.character)), c.expected)
            << static_cast<int>(c.character);
    }
    const auto question = pc::chord_for_character('?');
    ASSERT_TRUE(question);
    EXPECT_EQ(question->scan, 0x35);
    EXPECT_TRUE(question->shift);
    EXPECT_FALSE(pc::chord_for_character('\x7F'));
}

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override { keyboard().reset(); }
    pc::Keyboard& keyboard() { return machine_->keyboard(); }
    std::uint8_t status() const {
        return machine_->memory.peekb(pc::bios_data_segment, pc::bios::bda_shift_flags);
    }

    void down(std::uint8_t scan, bool grey = false) { keyboard().key({scan, grey, true, {}}); }
    void up(std::uint8_t scan, bool grey = false) { keyboard().key({scan, grey, false, {}}); }
    void tap(std::uint8_t scan, bool grey = false) {
        down(scan, grey);
        up(scan, grey);
    }
    // Everything in the ring, emptied.
    std::string typed() {
        std::string out;
        for (Keystroke k; keyboard().pop(k);) out += (out.empty() ? "" : " ") + show(k);
        return out;
    }

    std::unique_ptr<pc::Machine> machine_ = std::make_unique<pc::Machine>();
};

TEST_F(Keyboard, ModifierKeysShowInTheStatusByteLeftAndRightApart) {
    down(pc::scan::left_shift);
    EXPECT_EQ(status() & 0x0F, pc::shift_left);
    down(pc::scan::ctrl, true);  // right Ctrl
    down(pc::scan::ctrl);        // and left
    EXPECT_EQ(status() & 0x0F, pc::shift_left | pc::held_ctrl);
    up(pc::scan::ctrl);  // the right one is still held
    EXPECT_EQ(status() & 0x0F, pc::shift_left | pc::held_ctrl);
    tap(0x1E);
    EXPECT_EQ(typed(), "01/1E");
    up(pc::scan::ctrl, true);
    up(pc::scan::left_shift);
    down(pc::scan::alt, true);  // AltGr is the right Alt
    EXPECT_EQ(status() & 0x0F, pc::held_alt);
    tap(0x2D);
    up(pc::scan::alt, true);
    EXPECT_EQ(status() & 0x0F, 0);
    tap(0x1E);
    EXPECT_EQ(typed(), "00/2D 61/1E");
}

TEST_F(Keyboard, LocksToggleOnTheirFirstMakeOnlyAndDecideTyping) {
    down(pc::scan::caps_lock);
    down(pc::scan::caps_lock);  // held: the repeat leaves it on
    EXPECT_EQ(status() & pc::lock_caps, pc::lock_caps);
    up(pc::scan::caps_lock);
    tap(0x1E);
    tap(pc::scan::num_lock);
    tap(0x47);  // keypad 7
    tap(pc::scan::scroll_lock);
    EXPECT_EQ(status() & 0x70, pc::lock_caps | pc::lock_num | pc::lock_scroll);
    tap(pc::scan::caps_lock);
    tap(0x30);
    EXPECT_EQ(typed(), "41/1E 37/47 62/30");
    EXPECT_EQ(status() & 0x70, pc::lock_num | pc::lock_scroll);
}

TEST_F(Keyboard, TheStatusByteIsTheLockStateWhoeverWritesIt) {
    // A program sets Caps Lock through the status byte, as a toolkit's lock switch does.
    machine_->memory.pokeb(pc::bios_data_segment, pc::bios::bda_shift_flags, pc::lock_caps | pc::lock_num);
    tap(0x1E);
    tap(0x48);
    keyboard().press_chord(pc::KeyChord{0x1E, false, true, false, false});  // a chord takes the same rules
    EXPECT_EQ(typed(), "41/1E 38/48 61/1E");
    tap(pc::scan::caps_lock);  // and the key takes it from there
    EXPECT_EQ(status() & 0x70, pc::lock_num);
    // Typing a character gives that character whatever the locks.
    EXPECT_TRUE(keyboard().type(U'a'));
    EXPECT_TRUE(keyboard().type(U'A'));
    EXPECT_EQ(typed(), "61/1E 41/1E");
}

TEST_F(Keyboard, InsertTogglesTheInsertStateOncePerPress) {
    down(pc::scan::insert, true);
    down(pc::scan::insert, true);  // repeating
    EXPECT_EQ(status() & pc::insert_on, pc::insert_on);
    up(pc::scan::insert, true);
    tap(pc::scan::insert);  // the keypad's Ins, without Num Lock
    EXPECT_EQ(status() & pc::insert_on, 0);
    down(pc::scan::ctrl);
    tap(pc::scan::insert, true);  // Ctrl+Ins is a key of its own
    up(pc::scan::ctrl);
    EXPECT_EQ(status() & pc::insert_on, 0);
    EXPECT_EQ(typed(), "00/52 00/52 00/52 00/92");
}

TEST_F(Keyboard, AltWithKeypadDigitsEntersACodeWhenAltGoesUp) {
    down(pc::scan::alt);
    tap(0x4F);  // 1
    tap(0x51);  // 3
    tap(0x52);  // 0
    EXPECT_EQ(typed(), "");
    up(pc::scan::alt);
    EXPECT_EQ(typed(), "82/00");  // 130: é
    down(pc::scan::alt);
    tap(0x48, true);    // the grey Up is no digit
    up(pc::scan::alt);  // and Alt alone enters nothing
    EXPECT_EQ(typed(), "00/98");
    down(pc::scan::alt);
    for (const int digit : {0x4B, 0x4F, 0x4C})
        tap(static_cast<std::uint8_t>(digit));  // 415 is 159 in a byte, as the BIOS keeps it
    up(pc::scan::alt);
    EXPECT_EQ(typed(), "9F/00");
}

TEST_F(Keyboard, CtrlBreakIsNotedAndIsNoKeystroke) {
    tap(pc::scan::scroll_lock, true);  // Pause alone
    EXPECT_FALSE(keyboard().take_break());
    keyboard().press_chord(pc::KeyChord{pc::scan::scroll_lock, true, false, true, false});
    EXPECT_TRUE(keyboard().take_break());
    EXPECT_FALSE(keyboard().take_break());
    keyboard().press_chord(pc::KeyChord{0x2E, false, false, true, false});  // Ctrl+C is the program's
    EXPECT_FALSE(keyboard().take_break());
    EXPECT_EQ(typed(), "03/2E");
    EXPECT_EQ(status() & 0x7F, 0);
}

TEST_F(Keyboard, TextFromAnInputMethodTakesTheKeysPlaceWhereTheUsLayoutCannotTypeIt) {
    keyboard().key({0x28, false, true, U"ä"});  // where a German layout has Ä
    keyboard().key({0x1E, false, true, U"a"});  // ASCII is the US layout's
    keyboard().key({0, false, true, U"é½"});    // text with no key
    keyboard().key({0, false, true, U"€a"});    // no code-page-437 code, and ASCII without a key
    EXPECT_EQ(typed(), "84/28 61/1E 82/00 AB/00");
}

TEST_F(Keyboard, TheRoAndYenKeysTypeTheLayoutsTextSinceTheUsLayoutHasNone) {
    keyboard().key({pc::scan::ro, false, true, U"\\"});
    keyboard().key({pc::scan::yen, false, true, U"|"});
    keyboard().key({pc::scan::yen, false, true, U"\u00A5"});  // ¥
    keyboard().key({pc::scan::ro, false, true, {}});          // no text: a US BIOS knows no Ro
    keyboard().key({pc::scan::ro, false, true, U"\x1B"});     // nor control codes from a layout
    keyboard().key({0, false, true, U"\\"});                  // ASCII without a key stays dropped
    EXPECT_EQ(typed(), "5C/73 7C/7D 9D/7D");
}

}  // namespace
