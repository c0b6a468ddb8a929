// The bytes a terminal sends for keys, turned back into PC keystrokes: escape sequences of the
// common terminals (xterm, VT220, rxvt, the Linux console, tmux/screen) for every extended key
// and its modifiers, control bytes as Ctrl+letter, UTF-8 text as code page 437.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/keyboard.h"

namespace host {

class TerminalInput {
public:
    using clock = std::chrono::steady_clock;
    // An Esc with nothing after it for this long is the Esc key, not the start of a sequence.
    static constexpr std::chrono::milliseconds escape_wait{25};

    void feed(std::string_view bytes, clock::time_point now);
    // Decodes what is complete by `now` under the emulated lock bits; a sequence still arriving
    // stays for later.
    void decode(clock::time_point now, std::uint8_t lock_flags, std::vector<pc::Keystroke>& keys);
    // Ctrl+C arrived: the run ends as on Ctrl+Break.
    bool interrupted() const { return interrupted_; }

private:
    // Decodes one key at the front; 0 when more bytes are needed.
    std::size_t decode_one(std::string_view in, bool waited, std::uint8_t lock_flags,
                           std::vector<pc::Keystroke>& keys);

    std::string buffer_;
    clock::time_point last_feed_{};
    bool interrupted_ = false;
};

}  // namespace host
