#include "host/term/term_input.h"

#include <algorithm>
#include <optional>

#include "host/keymap.h"
#include "pc/cp437.h"

namespace host {

namespace {

namespace scan = pc::scan;
using KeyPress = pc::KeyChord;

constexpr std::uint8_t function_scan(int n) {  // F1-F12
    return static_cast<std::uint8_t>(n <= 10 ? scan::f1 + n - 1 : scan::f11 + n - 11);
}

// A key that a terminal sends as one byte below 80h.
std::optional<KeyPress> press_for_byte(unsigned byte) {
    KeyPress press;
    switch (byte) {
        case 0x08:  // what some terminals send for Backspace
        case 0x7F:
            press.scan = scan::backspace;
            return press;
        case 0x09:
            press.scan = scan::tab;
            return press;
        case 0x0D:
            press.scan = scan::enter;
            return press;
        case 0x1B:
            press.scan = scan::esc;
            return press;
        case 0x00:  // Ctrl+Space or Ctrl+@: the PC's Ctrl+2
            press.scan = key_at("Digit2").scan;
            press.ctrl = true;
            return press;
        case 0x1C:
            press.scan = key_at("Backslash").scan;
            press.ctrl = true;
            return press;
        case 0x1D:
            press.scan = key_at("BracketRight").scan;
            press.ctrl = true;
            return press;
        case 0x1E:
            press.scan = key_at("Digit6").scan;
            press.ctrl = true;
            return press;
        case 0x1F:
            press.scan = key_at("Minus").scan;
            press.ctrl = true;
            return press;
        default:
            break;
    }
    if (byte >= 0x01 && byte <= 0x1A) {
        auto letter = pc::chord_for_character(static_cast<char>('a' + byte - 1));
        if (!letter) return std::nullopt;
        letter->ctrl = true;
        return letter;
    }
    return pc::chord_for_character(static_cast<char>(byte));
}

void apply_modifiers(KeyPress& press, int modifiers) {
    if (modifiers <= 0) return;
    if ((modifiers & 1) != 0) press.shift = true;
    if ((modifiers & 2) != 0) press.alt = true;
    if ((modifiers & 4) != 0) press.ctrl = true;
}

// The grey cursor keys and the function keys by the final byte of a CSI or SS3 sequence.
std::optional<KeyPress> press_for_final(char final) {
    KeyPress press;
    press.extended = true;
    switch (final) {
        case 'A':
            press.scan = scan::up;
            return press;
        case 'B':
            press.scan = scan::down;
            return press;
        case 'C':
            press.scan = scan::right;
            return press;
        case 'D':
            press.scan = scan::left;
            return press;
        case 'H':
            press.scan = scan::home;
            return press;
        case 'F':
            press.scan = scan::end;
            return press;
        default:
            break;
    }
    press.extended = false;
    if (final >= 'P' && final <= 'S') {
        press.scan = function_scan(final - 'P' + 1);
        return press;
    }
    return std::nullopt;
}

// VT220-style "CSI n ~" keys.
std::optional<KeyPress> press_for_tilde(int n) {
    KeyPress press;
    press.extended = true;
    switch (n) {
        case 1:
        case 7:
            press.scan = scan::home;
            return press;
        case 2:
            press.scan = scan::insert;
            return press;
        case 3:
            press.scan = scan::del;
            return press;
        case 4:
        case 8:
            press.scan = scan::end;
            return press;
        case 5:
            press.scan = scan::page_up;
            return press;
        case 6:
            press.scan = scan::page_down;
            return press;
        default:
            break;
    }
    press.extended = false;
    if (n >= 11 && n <= 15) {
        press.scan = function_scan(n - 10);
    } else if (n >= 17 && n <= 21) {
        press.scan = function_scan(n - 11);
    } else if (n == 23 || n == 24) {
        press.scan = function_scan(n - 12);
    } else {
        return std::nullopt;
    }
    return press;
}

// The longest answer a terminal gives that is waited for.
constexpr std::size_t max_reply = 4096;
// Far more than any form takes (host::PasteFeeder cuts there too).
constexpr std::size_t max_paste = 65536;

// The length of the string reply (OSC, DCS, APC, PM, SOS) at the front of `in`, up to its BEL or
// ESC \; 0 while it may still be arriving, -1 when it is none (a control byte is typing).
std::ptrdiff_t string_reply(std::string_view in) {
    for (std::size_t i = 2; i < in.size(); ++i) {
        const auto b = static_cast<unsigned char>(in[i]);
        if (b == 0x07) return static_cast<std::ptrdiff_t>(i + 1);
        if (b == 0x1B) {
            if (i + 1 >= in.size()) return 0;
            return in[i + 1] == '\\' ? static_cast<std::ptrdiff_t>(i + 2) : -1;
        }
        if (b < 0x20 || b == 0x7F) return -1;
    }
    return 0;
}

}  // namespace

void TerminalInput::feed(std::string_view bytes, clock::time_point now) {
    if (bytes.empty()) return;
    end_lapsed_paste(now);
    buffer_.append(bytes);
    last_feed_ = now;
}

// A paste whose closing bracket never came (the terminal lost it, or bytes that only looked like
// its opening) ends when the terminal has gone quiet, so that the keys after it are keys again.
void TerminalInput::end_lapsed_paste(clock::time_point now) {
    if (now - last_feed_ < paste_pause) return;
    // Open: begun in what waits and not ended there, or begun before and not ended in what waits.
    const std::size_t start = buffer_.rfind(paste_start);
    const bool open = start != std::string::npos ? buffer_.find(paste_end, start) == std::string::npos
                                                 : in_paste_ && buffer_.find(paste_end) == std::string::npos;
    if (open) buffer_.append(paste_end);
}

void TerminalInput::decode(clock::time_point now, std::vector<pc::KeyEvent>& events) {
    end_lapsed_paste(now);
    const bool waited = now - last_feed_ >= escape_wait;
    const std::string_view all = buffer_;
    std::size_t at = 0;
    while (at < all.size()) {
        if (in_paste_) {
            const std::size_t used = take_paste(all.substr(at), events);
            if (used == 0) break;
            at += used;
            continue;
        }
        if (all.substr(at).starts_with(paste_start)) {
            in_paste_ = true;
            at += paste_start.size();
            continue;
        }
        const std::size_t used = decode_one(all.substr(at), waited, events);
        if (used == 0) break;
        at += used;
    }
    buffer_.erase(0, at);
}

std::size_t TerminalInput::take_paste(std::string_view in, std::vector<pc::KeyEvent>& events) {
    const std::size_t end = in.find(paste_end);
    // Without its end yet, the text so far is taken but for what may be the end's first bytes.
    std::size_t text_end = end;
    if (end == std::string_view::npos) {
        text_end = in.size();
        for (std::size_t keep = std::min(in.size(), paste_end.size() - 1); keep > 0; --keep) {
            if (paste_end.starts_with(in.substr(in.size() - keep))) {
                text_end = in.size() - keep;
                break;
            }
        }
    }
    std::string_view text = in.substr(0, text_end);
    std::size_t used = 0;
    while (used < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[used]);
        const std::size_t length = pc::utf8_sequence_length(lead);
        if (length > 1 && used + length > text.size() && end == std::string_view::npos)
            break;  // more to come
        const auto [c, taken] = pc::decode_utf8(text.substr(used));
        if (c == pc::replacement_character && taken <= 1 && lead >= 0x80) {
            if (lead >= 0xA0) paste_ += static_cast<char32_t>(lead);  // Latin-1, as typed text is
            used += 1;
        } else {
            paste_ += c;
            used += taken;
        }
        // A paste far beyond any answer is cut, not kept growing.
        if (paste_.size() > max_paste) paste_.resize(max_paste);
    }
    if (end == std::string_view::npos) return used;
    // One character is a key like any other; more are typed by the host at the program's pace.
    if (paste_.size() == 1 && paste_[0] < 0x80) {
        if (const auto press = press_for_byte(static_cast<unsigned char>(paste_[0])))
            pc::chord_events(*press, events);
    } else if (!paste_.empty()) {
        events.push_back({0, false, true, std::move(paste_)});
    }
    paste_.clear();
    in_paste_ = false;
    return end + paste_end.size();
}

std::size_t TerminalInput::decode_one(std::string_view in, bool waited, std::vector<pc::KeyEvent>& events) {
    const std::size_t n = in.size();
    const auto byte = [in](std::size_t i) { return static_cast<unsigned char>(in[i]); };
    const auto interrupt = [&events] {
        pc::KeyChord ctrl_break;
        ctrl_break.scan = scan::scroll_lock;
        ctrl_break.extended = true;
        ctrl_break.ctrl = true;
        pc::chord_events(ctrl_break, events);
    };
    const auto emit = [&](std::optional<KeyPress> press, int modifiers = 0) {
        if (!press) return;
        apply_modifiers(*press, modifiers);
        // Ctrl+C by any route ends the run, as Ctrl+Break does on the PC.
        if (press->ctrl && !press->alt && press->scan == key_at("KeyC").scan) {
            interrupt();
            return;
        }
        pc::chord_events(*press, events);
    };
    const unsigned first = byte(0);

    if (first == 0x1B) {
        if (n == 1) {
            if (!waited) return 0;
            emit(press_for_byte(0x1B));
            return 1;
        }
        const unsigned second = byte(1);
        if (second == '[' || second == 'O') {
            // Parameters, then intermediates, then the final byte.
            std::size_t i = 2;
            if (second == '[' && i < n && byte(i) == '[') {
                // The Linux console's F1-F5: ESC [ [ A..E.
                if (n < 4) return waited ? 3 : 0;
                const unsigned f = byte(3);
                if (f >= 'A' && f <= 'E') {
                    KeyPress press;
                    press.scan = function_scan(static_cast<int>(f - 'A' + 1));
                    emit(press);
                }
                return 4;
            }
            while (i < n && byte(i) >= 0x30 && byte(i) <= 0x3F) ++i;
            while (i < n && byte(i) >= 0x20 && byte(i) <= 0x2F) ++i;
            if (i >= n) {
                if (!waited) return 0;
                // Nothing more came: it was Alt with '[' or 'O', and what followed is typed.
                auto press = press_for_byte(second);
                if (press) press->alt = true;
                emit(press);
                return 2;
            }
            const unsigned final = byte(i);
            if (final < 0x40 || final > 0x7E) return i;  // broken off: drop it, keep the byte
            const std::string_view body = in.substr(2, i - 2);
            const std::size_t used = i + 1;
            if (!body.empty() && (body[0] == '<' || body[0] == '=' || body[0] == '>' || body[0] == '?'))
                return used;
            std::vector<int> params;
            int value = -1;
            for (const char ch : body) {
                if (ch >= '0' && ch <= '9') {
                    value = (value < 0 ? 0 : value) * 10 + (ch - '0');
                    if (value > 100000) value = 100000;
                } else if (ch == ';' || ch == ':') {
                    params.push_back(value);
                    value = -1;
                } else {
                    break;
                }
            }
            params.push_back(value);
            const auto param = [&params](std::size_t k, int fallback) {
                return k < params.size() && params[k] >= 0 ? params[k] : fallback;
            };
            if (second == 'O') {
                // SS3: cursor and function keys, and the keypad in application mode. An old
                // form puts the modifier as a digit before the final byte.
                const int modifiers = param(0, 1) - 1;
                if (final == 'M') {
                    KeyPress press;
                    press.scan = key_at("NumpadEnter").scan;
                    press.extended = key_at("NumpadEnter").extended;
                    emit(press, modifiers);
                    return used;
                }
                // The keypad keys themselves: what they type is the emulated Num Lock's matter.
                static constexpr struct {
                    char final;
                    PcKey key;
                } keypad[] = {{'j', key_at("NumpadMultiply")}, {'k', key_at("NumpadAdd")},
                              {'m', key_at("NumpadSubtract")}, {'n', key_at("NumpadDecimal")},
                              {'o', key_at("NumpadDivide")},   {'p', key_at("Numpad0")},
                              {'q', key_at("Numpad1")},        {'r', key_at("Numpad2")},
                              {'s', key_at("Numpad3")},        {'t', key_at("Numpad4")},
                              {'u', key_at("Numpad5")},        {'v', key_at("Numpad6")},
                              {'w', key_at("Numpad7")},        {'x', key_at("Numpad8")},
                              {'y', key_at("Numpad9")}};
                for (const auto& k : keypad) {
                    if (k.final == static_cast<char>(final)) {
                        KeyPress press;
                        press.scan = k.key.scan;
                        press.extended = k.key.extended;
                        emit(press, modifiers);
                        return used;
                    }
                }
                emit(press_for_final(static_cast<char>(final)), modifiers);
                return used;
            }
            const int modifiers = param(1, 1) - 1;
            switch (final) {
                case '~': {
                    const int key = param(0, 0);
                    if (key == 27) {  // xterm's modifyOtherKeys: CSI 27 ; modifiers ; code ~
                        const int code = param(2, 0);
                        if (code > 0 && code < 0x80)
                            emit(press_for_byte(static_cast<unsigned>(code)), modifiers);
                        return used;
                    }
                    if (key == 200 || key == 201) return used;  // bracketed paste marks
                    emit(press_for_tilde(key), modifiers);
                    return used;
                }
                case 'u': {  // CSI code ; modifiers u
                    const int code = param(0, 0);
                    if (code > 0 && code < 0x80) emit(press_for_byte(static_cast<unsigned>(code)), modifiers);
                    return used;
                }
                case 'Z': {
                    KeyPress press;
                    press.scan = scan::tab;
                    press.shift = true;
                    emit(press, modifiers);
                    return used;
                }
                case 'R':
                    // A cursor position report (row ; column) unless it reads as F3 with modifiers.
                    if (params.size() > 2 || param(0, 1) != 1 || param(1, 1) > 16) return used;
                    emit(press_for_final('R'), modifiers);
                    return used;
                case 'E': {  // keypad 5 without Num Lock
                    KeyPress press;
                    press.scan = key_at("Numpad5").scan;
                    emit(press, modifiers);
                    return used;
                }
                default:
                    emit(press_for_final(static_cast<char>(final)), modifiers);
                    return used;
            }
        }
        if (second == ']' || second == 'P' || second == '_' || second == '^' || second == 'X') {
            // A terminal's answer to a question (its colours, its name): a string up to BEL or
            // ESC \\, no key. Alt with the same character is told from it by what follows.
            const std::ptrdiff_t used = string_reply(in);
            if (used > 0) return static_cast<std::size_t>(used);
            if (used == 0 && !waited && n < max_reply) return 0;
            auto press = press_for_byte(second);
            if (press) press->alt = true;
            emit(press);
            return 2;
        }
        if (second == 0x1B) {
            emit(press_for_byte(0x1B));
            return 1;
        }
        if (second < 0x80) {
            // Esc before a key is how terminals send Alt with it.
            if (second == 0x03) {
                interrupt();
                return 2;
            }
            auto press = press_for_byte(second);
            if (press) press->alt = true;
            emit(press);
            return 2;
        }
        emit(press_for_byte(0x1B));
        return 1;
    }

    if (first == 0x03) {
        interrupt();
        return 1;
    }
    if (first < 0x80) {
        emit(press_for_byte(first));
        return 1;
    }

    // UTF-8 text, else a byte of a terminal set to Latin-1: text with no key, which the PC enters
    // in code page 437 where it can.
    const std::size_t length = pc::utf8_sequence_length(static_cast<std::uint8_t>(first));
    std::size_t continued = 1;
    while (continued < length && continued < n && (byte(continued) & 0xC0) == 0x80) ++continued;
    if (length > 1 && continued == length) {
        const auto [c, used] = pc::decode_utf8(in.substr(0, length));
        if (c != pc::replacement_character || used == length) {
            events.push_back({0, false, true, std::u32string(1, c)});
            return used;
        }
    } else if (length > 1 && continued == n && !waited) {
        return 0;  // the rest of the sequence may be on its way
    }
    if (first >= 0xA0) events.push_back({0, false, true, std::u32string(1, static_cast<char32_t>(first))});
    return 1;
}

}  // namespace host
