// The bytes a terminal sends for keys, turned back into the PC keys that make them: escape
// sequences of the common terminals (xterm, VT220, rxvt, the Linux console, tmux/screen) for
// every extended key and its modifiers, control bytes as Ctrl+letter, printable ASCII as the US
// key that types it, other text as text. Ctrl+C, the terminal's interrupt, is Ctrl+Break. A
// bracketed paste is one event of its whole text, which the host types at the program's pace.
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
    // A paste still open after this long without a byte is over.
    static constexpr std::chrono::milliseconds paste_pause{250};

    void feed(std::string_view bytes, clock::time_point now);
    // Decodes what is complete by `now` into key events; a sequence still arriving stays for
    // later.
    void decode(clock::time_point now, std::vector<pc::KeyEvent>& events);

    // What a terminal in bracketed-paste mode wraps a paste in.
    static constexpr std::string_view paste_start = "\x1b[200~";
    static constexpr std::string_view paste_end = "\x1b[201~";

private:
    // Decodes one key at the front; 0 when more bytes are needed.
    std::size_t decode_one(std::string_view in, bool waited, std::vector<pc::KeyEvent>& events);
    // Takes the pasted text at the front up to the paste's end; how much it used.
    std::size_t take_paste(std::string_view in, std::vector<pc::KeyEvent>& events);
    void end_lapsed_paste(clock::time_point now);

    std::string buffer_;
    bool in_paste_ = false;
    std::u32string paste_;
    clock::time_point last_feed_{};
};

}  // namespace host
