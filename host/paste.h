// Text pasted in one piece (a terminal's bracketed paste, the text of one input event in the
// window or the page) typed at the program's pace: a character whenever the BIOS buffer is empty,
// as a key script types its text, so a paste longer than the PC's 15-key buffer arrives whole.
// Keys a person types one by one go to the keyboard as they come, buffer, beep and all.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "pc/keyboard.h"

namespace host {

class PasteFeeder {
public:
    // Far more than any form takes; a paste beyond it is cut there.
    static constexpr std::size_t limit = 65536;

    void add(std::u32string_view text);
    // Types the next character when the buffer is empty: a line end as Enter (CR LF as one),
    // a tab as Tab, other control codes and what no key gives left out.
    void pump(pc::Keyboard& keyboard);
    bool empty() const { return next_ >= text_.size(); }

private:
    std::u32string text_;
    std::size_t next_ = 0;
};

// Whether a key event is text pasted in one piece rather than a key.
inline bool is_paste(const pc::KeyEvent& event) { return event.scan == 0 && event.text.size() > 1; }

}  // namespace host
