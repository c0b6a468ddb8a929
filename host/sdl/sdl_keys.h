// Window keys as a PC keyboard sends them: the PC key at each physical position, down and up,
// with the text that a non-US layout or an input method makes of it. What the keys type is the
// PC's matter (pc::Keyboard); the host's own locks and lights play no part.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "host/keymap.h"
#include "pc/keyboard.h"

namespace host {

// The PC key at this physical position.
PcKey pc_key_for(SDL_Scancode code);

class SdlKeys {
public:
    // `modifiers` are SDL's: a key of the typewriter block with neither Ctrl nor Alt held may
    // bring text, so it waits for it (below).
    void key_down(SDL_Scancode code, std::uint16_t modifiers);
    void key_up(SDL_Scancode code);
    void text(std::string_view utf8);
    // The end of one batch of events. A typewriter key waits one batch for the text that a
    // non-US layout or an input method makes of it, then goes without.
    void end_batch();

    // Key events for the PC, oldest first; taking them empties the list.
    std::vector<pc::KeyEvent> take();

private:
    void flush_pending();

    std::vector<pc::KeyEvent> ready_;
    std::optional<pc::KeyEvent> pending_;
    bool pending_aged_ = false;
};

}  // namespace host
