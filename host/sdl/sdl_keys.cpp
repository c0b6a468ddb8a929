#include "host/sdl/sdl_keys.h"

#include "pc/cp437.h"

namespace host {

PcKey pc_key_for(SDL_Scancode code) {
    // SDL's scan codes are USB usages, but for its own Mode key: the right Alt where the
    // system's layout makes it AltGr.
    if (code == SDL_SCANCODE_MODE) return pc_key_for_usb(SDL_SCANCODE_RALT);
    return pc_key_for_usb(static_cast<unsigned>(code));
}

void SdlKeys::key_down(SDL_Scancode code, std::uint16_t modifiers) {
    const PcKey key = pc_key_for(code);
    if (key.scan == 0) return;
    flush_pending();
    pc::KeyEvent event{key.scan, key.extended, true, {}};
    if ((modifiers & (KMOD_CTRL | KMOD_ALT | KMOD_MODE)) == 0 && pc::is_layout_key(key.scan, key.extended)) {
        pending_ = std::move(event);
        pending_aged_ = false;
        return;
    }
    ready_.push_back(std::move(event));
}

void SdlKeys::key_up(SDL_Scancode code) {
    const PcKey key = pc_key_for(code);
    if (key.scan == 0) return;
    flush_pending();
    ready_.push_back({key.scan, key.extended, false, {}});
}

void SdlKeys::text(std::string_view utf8) {
    std::u32string text;
    while (!utf8.empty()) {
        const auto [c, length] = pc::decode_utf8(utf8);
        utf8.remove_prefix(length);
        text += c;
    }
    if (text.empty()) return;
    // Several characters in one event are a paste or an input method's whole word: the key
    // that brought them is theirs, and they are typed at the program's pace (host::PasteFeeder).
    if (text.size() > 1) {
        pending_.reset();
        ready_.push_back({0, false, true, std::move(text)});
        return;
    }
    if (pending_) {
        pending_->text = std::move(text);
        flush_pending();
        return;
    }
    ready_.push_back({0, false, true, std::move(text)});
}

void SdlKeys::end_batch() {
    if (!pending_) return;
    if (pending_aged_) {
        flush_pending();
    } else {
        pending_aged_ = true;
    }
}

void SdlKeys::flush_pending() {
    if (!pending_) return;
    ready_.push_back(std::move(*pending_));
    pending_.reset();
}

std::vector<pc::KeyEvent> SdlKeys::take() {
    std::vector<pc::KeyEvent> out;
    out.swap(ready_);
    return out;
}

}  // namespace host
