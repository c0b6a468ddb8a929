// Page keys as a PC keyboard sends them: KeyboardEvent.code names the physical position, which
// is the PC key there whatever the person's layout; the character the layout or an input method
// made of it goes with it, and the PC's keyboard decides which of the two types (pc::Keyboard).
#pragma once

#include <cstdint>
#include <string_view>

#include "host/keymap.h"
#include "pc/keyboard.h"

namespace host {

// A key going down or up as the page saw it: its code, and for a key going down the `key` text
// the browser gave it (a name such as "Shift" when it types nothing). False when the PC has no
// such key.
bool web_key_event(std::string_view code, bool down, std::string_view key, bool ctrl_or_alt,
                   pc::KeyEvent& event);

}  // namespace host
