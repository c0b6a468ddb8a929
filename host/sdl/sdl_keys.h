// Window keys as a PC keyboard gives them: the scan code from the physical key, the character
// from the US layout under the emulated locks, non-ASCII text entered as its code-page-437 code.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "host/keypress.h"
#include "pc/keyboard.h"

namespace host {

struct PcKey {
    std::uint8_t scan = 0;  // 0: the PC keyboard has no such key
    bool grey = false;
};

// The PC key at this physical position.
PcKey pc_key_for(SDL_Scancode code);

class SdlKeyboard {
public:
    // `flags` is the BIOS status byte: the lock bits toggle here, Shift/Ctrl/Alt and Insert
    // follow the keys, as the keyboard interrupt keeps them.
    void key_down(SDL_Scancode code, bool repeat, std::uint16_t modifiers, std::uint8_t& flags);
    void key_up(SDL_Scancode code, std::uint16_t modifiers, std::uint8_t& flags);
    void text(std::string_view utf8);
    // The end of one batch of events. A printable key waits one batch for the text that a
    // non-US layout or an input method makes of it, then goes as the US layout has it.
    void end_batch();

    // Keystrokes ready for the BIOS buffer, oldest first; taking them empties the list.
    std::vector<pc::Keystroke> take();
    // Ctrl+Break was pressed.
    bool break_pressed() const { return break_pressed_; }

private:
    void flush_pending();

    std::vector<pc::Keystroke> ready_;
    pc::Keystroke pending_{};
    bool has_pending_ = false;
    bool pending_aged_ = false;
    // Alt held with keypad digits typed: the code is entered when Alt is let go.
    bool alt_digits_ = false;
    unsigned alt_code_ = 0;
    bool break_pressed_ = false;
};

}  // namespace host
