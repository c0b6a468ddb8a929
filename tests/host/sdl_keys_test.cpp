// The window's keys: the PC key behind each physical key, the order its events keep, and the
// text that non-US layouts add; what they type is the PC keyboard's, tested with it.
#include "host/sdl/sdl_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/paste.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "tests/support/keys.h"

namespace {

using pc::Keystroke;

using kiv_test::show;

std::string show(const std::vector<Keystroke>& keys) {
    std::string out;
    for (const Keystroke& k : keys) out += (out.empty() ? "" : " ") + show(k);
    return out;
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
        {SDL_SCANCODE_RCTRL, 0x1D, true},
        {SDL_SCANCODE_RALT, 0x38, true},
        {SDL_SCANCODE_PAUSE, 0x46, true},
        {SDL_SCANCODE_MODE, 0x38, true},  // AltGr, where the system's layout makes the right Alt so
        {SDL_SCANCODE_NONUSHASH, 0x2B, false},
        {SDL_SCANCODE_INTERNATIONAL1, 0x73, false},  // Ro
        {SDL_SCANCODE_INTERNATIONAL3, 0x7D, false},  // Yen
        {SDL_SCANCODE_INTERNATIONAL4, 0x79, false},  // Henkan
        {SDL_SCANCODE_LGUI, 0, false},
    };
    for (const auto& c : cases) {
        const host::PcKey key = host::pc_key_for(c.code);
        EXPECT_EQ(key.scan, c.scan) << SDL_GetScancodeName(c.code);
        EXPECT_EQ(key.extended, c.grey) << SDL_GetScancodeName(c.code);
    }
}

// The window's events through the PC's keyboard, as the host loop hands them over.
class SdlKeyboard : public testing::Test {
protected:
    void SetUp() override { machine_->keyboard().reset(); }
    void down(SDL_Scancode code, std::uint16_t mods = 0) { keys_.key_down(code, mods); }
    void up(SDL_Scancode code) { keys_.key_up(code); }
    void tap(SDL_Scancode code, std::uint16_t mods = 0) {
        down(code, mods);
        up(code);
    }
    // What the events taken so far typed.
    std::string typed() {
        for (const pc::KeyEvent& e : keys_.take()) machine_->keyboard().key(e);
        std::vector<Keystroke> out;
        for (Keystroke k; machine_->keyboard().pop(k);) out.push_back(k);
        return show(out);
    }
    // Two batches: a typewriter key waits one for the text that may replace it.
    std::string settle() {
        keys_.end_batch();
        keys_.end_batch();
        return typed();
    }
    std::uint8_t status() const { return machine_->keyboard().shift_flags(); }

    std::unique_ptr<pc::Machine> machine_ = std::make_unique<pc::Machine>();
    host::SdlKeys keys_;
};

TEST_F(SdlKeyboard, TypewriterKeysWaitOneBatchForText) {
    down(SDL_SCANCODE_A);
    keys_.end_batch();
    EXPECT_EQ(typed(), "");
    keys_.end_batch();
    EXPECT_EQ(typed(), "61/1E");
}

// Several characters in one text event are a paste: one event for the host to type at the
// program's pace, and the key that brought them types nothing of its own.
TEST_F(SdlKeyboard, TextOfSeveralCharactersIsOnePaste) {
    down(SDL_SCANCODE_I);  // an input method's word, brought by the key that ends it
    keys_.text("I draw 256-colour pictures");
    keys_.end_batch();
    keys_.end_batch();
    const auto events = keys_.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(host::is_paste(events[0]));
    EXPECT_EQ(events[0].text, U"I draw 256-colour pictures");
}

TEST_F(SdlKeyboard, OtherKeysGoAtOnceAndEverythingInOrder) {
    down(SDL_SCANCODE_A);
    down(SDL_SCANCODE_UP);
    down(SDL_SCANCODE_RETURN);
    EXPECT_EQ(typed(), "61/1E 00/48 0D/1C");
    // A Shift that follows a waiting key does not reach back to it.
    down(SDL_SCANCODE_B);
    down(SDL_SCANCODE_LSHIFT, KMOD_LSHIFT);
    down(SDL_SCANCODE_C, KMOD_LSHIFT);
    EXPECT_EQ(settle(), "62/30 43/2E");
    up(SDL_SCANCODE_LSHIFT);
    EXPECT_EQ(typed(), "");
    EXPECT_EQ(status() & 0x0F, 0);
}

TEST_F(SdlKeyboard, NonAsciiTextReplacesTheUsLayoutsCharacter) {
    down(SDL_SCANCODE_APOSTROPHE);  // where a German layout has Ä
    keys_.text("\xC3\xA4");         // ä
    EXPECT_EQ(settle(), "84/28");
    keys_.text("\xC3\xA9");  // é from an input method, no key with it
    EXPECT_EQ(settle(), "82/00");
    keys_.text("\xE2\x82\xAC");  // € has no code-page-437 code
    keys_.text("a");             // ASCII text came with its key already
    EXPECT_EQ(settle(), "");
}

TEST_F(SdlKeyboard, TheJapaneseRoAndYenKeysTypeWhatTheLayoutMakesOfThem) {
    down(SDL_SCANCODE_INTERNATIONAL1);
    keys_.text("\\");
    down(SDL_SCANCODE_LSHIFT, KMOD_LSHIFT);
    down(SDL_SCANCODE_INTERNATIONAL1, KMOD_LSHIFT);
    keys_.text("_");
    up(SDL_SCANCODE_LSHIFT);
    down(SDL_SCANCODE_INTERNATIONAL3);
    keys_.text("\xC2\xA5");  // ¥
    EXPECT_EQ(settle(), "5C/73 5F/73 9D/7D");
    // A layout that makes nothing of them leaves them typing nothing, as a US PC's BIOS would.
    tap(SDL_SCANCODE_INTERNATIONAL3);
    tap(SDL_SCANCODE_INTERNATIONAL4);  // Henkan is the input method's
    EXPECT_EQ(settle(), "");
}

TEST_F(SdlKeyboard, TheEmulatedLocksDecideTypingAndTheHostsPlayNoPart) {
    down(SDL_SCANCODE_CAPSLOCK);
    down(SDL_SCANCODE_CAPSLOCK);  // held: SDL repeats it, the lock stays
    up(SDL_SCANCODE_CAPSLOCK);
    tap(SDL_SCANCODE_A);
    tap(SDL_SCANCODE_NUMLOCKCLEAR);
    tap(SDL_SCANCODE_KP_7);
    EXPECT_EQ(settle(), "41/1E 37/47");
    tap(SDL_SCANCODE_CAPSLOCK);
    tap(SDL_SCANCODE_B, KMOD_CAPS);  // the host's own Caps Lock is on
    EXPECT_EQ(settle(), "62/30");
    EXPECT_EQ(status() & 0x70, pc::lock_num);
}

TEST_F(SdlKeyboard, CtrlAltAndBreak) {
    down(SDL_SCANCODE_LCTRL, KMOD_LCTRL);
    tap(SDL_SCANCODE_C, KMOD_LCTRL);  // the program gets Ctrl+C as a key
    up(SDL_SCANCODE_LCTRL);
    down(SDL_SCANCODE_LALT, KMOD_LALT);
    tap(SDL_SCANCODE_X, KMOD_LALT);
    tap(SDL_SCANCODE_F4, KMOD_LALT);
    tap(SDL_SCANCODE_KP_6, KMOD_LALT);
    tap(SDL_SCANCODE_KP_5, KMOD_LALT);
    up(SDL_SCANCODE_LALT);
    EXPECT_EQ(typed(), "03/2E 00/2D 00/6B 41/00");
    EXPECT_FALSE(machine_->keyboard().take_break());
    down(SDL_SCANCODE_LCTRL, KMOD_LCTRL);
    tap(SDL_SCANCODE_PAUSE, KMOD_LCTRL);
    typed();
    EXPECT_TRUE(machine_->keyboard().take_break());
}

}  // namespace
