#include "host/paste.h"

#include <algorithm>

namespace host {

void PasteFeeder::add(std::u32string_view text) {
    if (empty()) {
        text_.clear();
        next_ = 0;
    }
    const std::size_t room = limit - std::min(limit, text_.size() - next_);
    text_.append(text.substr(0, room));
}

void PasteFeeder::pump(pc::Keyboard& keyboard) {
    while (!empty() && keyboard.empty()) {
        char32_t c = text_[next_++];
        if (c == U'\n' && next_ >= 2 && text_[next_ - 2] == U'\r') continue;
        if (c == U'\n') c = U'\r';
        if (c < 0x20 && c != U'\r' && c != U'\t') continue;
        if (c == 0x7F) continue;
        if (keyboard.type(c)) return;
    }
}

}  // namespace host
