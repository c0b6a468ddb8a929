#include "pc/keyboard.h"

#include <array>
#include <cctype>
#include <string>

#include "pc/bios.h"
#include "pc/cp437.h"
#include "pc/machine.h"

namespace pc {

namespace {

constexpr std::uint16_t seg = bios_data_segment;

// 0040:0018: the left-hand Ctrl and Alt, and the toggle keys while they are held.
constexpr std::uint8_t held_left_ctrl = 0x01, held_left_alt = 0x02;
constexpr std::uint8_t held_scroll = 0x10, held_num = 0x20, held_caps = 0x40, held_insert = 0x80;
// 0040:0096: the right-hand Ctrl and Alt of the enhanced keyboard.
constexpr std::uint8_t held_right_ctrl = 0x04, held_right_alt = 0x08;

std::uint16_t next_slot(std::uint16_t slot) {
    slot = static_cast<std::uint16_t>(slot + 2);
    return slot >= bios::bda_buffer_end ? bios::bda_buffer_start : slot;
}

struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool caps_lock = false;
    bool num_lock = false;
    explicit Modifiers(std::uint8_t status)
        : shift((status & (shift_left | shift_right)) != 0),
          ctrl((status & held_ctrl) != 0),
          alt((status & held_alt) != 0),
          caps_lock((status & lock_caps) != 0),
          num_lock((status & lock_num) != 0) {}
};

struct Layout {
    char normal = 0;
    char shifted = 0;
};

// Set-1 scan codes 00h-3Ah of the US layout; 0 where the key has no character.
constexpr std::array<Layout, 0x3B> us_layout{{
    {0, 0},      {27, 27},   {'1', '!'}, {'2', '@'},  {'3', '#'}, {'4', '$'}, {'5', '%'}, {'6', '^'},
    {'7', '&'},  {'8', '*'}, {'9', '('}, {'0', ')'},  {'-', '_'}, {'=', '+'}, {8, 8},     {9, 0},
    {'q', 'Q'},  {'w', 'W'}, {'e', 'E'}, {'r', 'R'},  {'t', 'T'}, {'y', 'Y'}, {'u', 'U'}, {'i', 'I'},
    {'o', 'O'},  {'p', 'P'}, {'[', '{'}, {']', '}'},  {13, 13},   {0, 0},     {'a', 'A'}, {'s', 'S'},
    {'d', 'D'},  {'f', 'F'}, {'g', 'G'}, {'h', 'H'},  {'j', 'J'}, {'k', 'K'}, {'l', 'L'}, {';', ':'},
    {'\'', '"'}, {'`', '~'}, {0, 0},     {'\\', '|'}, {'z', 'Z'}, {'x', 'X'}, {'c', 'C'}, {'v', 'V'},
    {'b', 'B'},  {'n', 'N'}, {'m', 'M'}, {',', '<'},  {'.', '>'}, {'/', '?'}, {0, 0},     {'*', '*'},
    {0, 0},      {' ', ' '}, {0, 0},
}};

bool is_letter_key(std::uint8_t s) {
    return s < us_layout.size() && std::isalpha(static_cast<unsigned char>(us_layout[s].normal)) != 0;
}

std::optional<Keystroke> keypad(std::uint8_t s, const Modifiers& m) {
    static constexpr std::array<char, 13> digits{'7', '8', '9', '-', '4', '5', '6',
                                                 '+', '1', '2', '3', '0', '.'};
    const char digit = digits[static_cast<std::size_t>(s - scan::home)];
    if (s == 0x4A || s == 0x4E) return Keystroke{static_cast<std::uint8_t>(digit), s};
    if (m.alt) return std::nullopt;
    if (m.ctrl) {
        switch (s) {
            case scan::home:
                return Keystroke{0, 0x77};
            case scan::end:
                return Keystroke{0, 0x75};
            case scan::page_up:
                return Keystroke{0, 0x84};
            case scan::page_down:
                return Keystroke{0, 0x76};
            case scan::left:
                return Keystroke{0, 0x73};
            case scan::right:
                return Keystroke{0, 0x74};
            default:
                return std::nullopt;
        }
    }
    if (m.num_lock != m.shift) return Keystroke{static_cast<std::uint8_t>(digit), s};
    if (s == scan::keypad_5) return std::nullopt;
    return Keystroke{0, s};
}

std::optional<Keystroke> function_key(std::uint8_t s, const Modifiers& m) {
    if (s >= scan::f1 && s <= scan::f10) {
        const int n = s - scan::f1;
        const int base = m.alt ? 0x68 : m.ctrl ? 0x5E : m.shift ? 0x54 : scan::f1;
        return Keystroke{0, static_cast<std::uint8_t>(base + n)};
    }
    const int n = s - scan::f11;
    const int base = m.alt ? 0x8B : m.ctrl ? 0x89 : m.shift ? 0x87 : 0x85;
    return Keystroke{0, static_cast<std::uint8_t>(base + n)};
}

std::optional<Keystroke> ctrl_key(std::uint8_t s) {
    if (is_letter_key(s)) {
        const char letter = us_layout[s].normal;
        return Keystroke{static_cast<std::uint8_t>(letter - 'a' + 1), s};
    }
    switch (s) {
        case 0x01:
            return Keystroke{27, s};
        case 0x03:
            return Keystroke{0, s};  // Ctrl+2 gives NUL
        case 0x07:
            return Keystroke{30, s};
        case 0x0C:
            return Keystroke{31, s};
        case 0x0E:
            return Keystroke{127, s};
        case 0x1A:
            return Keystroke{27, s};
        case 0x1B:
            return Keystroke{29, s};
        case 0x1C:
            return Keystroke{10, s};
        case 0x2B:
            return Keystroke{28, s};
        case 0x39:
            return Keystroke{' ', s};
        default:
            return std::nullopt;
    }
}

std::optional<Keystroke> alt_key(std::uint8_t s) {
    if (is_letter_key(s)) return Keystroke{0, s};
    if (s >= 0x02 && s <= 0x0D) return Keystroke{0, static_cast<std::uint8_t>(s - 0x02 + 0x78)};
    if (s == 0x39) return Keystroke{' ', s};
    return std::nullopt;
}

// The keys every PC BIOS knew.
std::optional<Keystroke> classic(std::uint8_t s, const Modifiers& m) {
    if ((s >= scan::f1 && s <= scan::f10) || s == scan::f11 || s == scan::f12) return function_key(s, m);
    if (s >= scan::home && s <= scan::del) return keypad(s, m);
    if (s >= us_layout.size() || s == scan::ctrl || s == scan::left_shift || s == scan::right_shift ||
        s == scan::alt || s == scan::caps_lock) {
        return std::nullopt;
    }
    if (m.alt) return alt_key(s);
    if (m.ctrl) return ctrl_key(s);
    if (s == scan::tab && m.shift) return Keystroke{0, s};
    const Layout key = us_layout[s];
    if (key.normal == 0) return std::nullopt;
    bool upper = m.shift;
    if (is_letter_key(s) && m.caps_lock) upper = !upper;
    return Keystroke{static_cast<std::uint8_t>(upper ? key.shifted : key.normal), s};
}

struct Extended {
    std::uint8_t scan, ctrl, alt;
};

// The grey keys' Ctrl and Alt codes, as the enhanced keyboard's BIOS gives them.
constexpr Extended grey_keys[] = {
    {scan::home, 0x77, 0x97}, {scan::up, 0x8D, 0x98},        {scan::page_up, 0x84, 0x99},
    {scan::left, 0x73, 0x9B}, {scan::right, 0x74, 0x9D},     {scan::end, 0x75, 0x9F},
    {scan::down, 0x91, 0xA0}, {scan::page_down, 0x76, 0xA1}, {scan::insert, 0x92, 0xA2},
    {scan::del, 0x93, 0xA3},
};

// Keypad keys without Num Lock under Ctrl, beyond those every BIOS had.
constexpr Extended keypad_ctrl[] = {
    {scan::up, 0x8D, 0}, {scan::down, 0x91, 0}, {scan::insert, 0x92, 0}, {scan::del, 0x93, 0},
    {0x4C, 0x8F, 0},     {0x37, 0x96, 0},       {0x4A, 0x8E, 0},         {0x4E, 0x90, 0},
};

// The grey keys ignore Num Lock and Shift.
std::optional<Keystroke> grey(std::uint8_t s, const Modifiers& m) {
    if (s == scan::keypad_slash) {
        if (m.alt) return Keystroke{0, 0xA4};
        if (m.ctrl) return Keystroke{0, 0x95};
        return Keystroke{'/', scan::keypad_slash};
    }
    if (s == scan::enter) {  // keypad Enter
        if (m.alt) return Keystroke{0, 0xA6};
        if (m.ctrl) return Keystroke{10, scan::enter};
        return Keystroke{13, scan::enter};
    }
    for (const Extended& key : grey_keys) {
        if (key.scan != s) continue;
        if (m.alt) return Keystroke{0, key.alt};
        if (m.ctrl) return Keystroke{0, key.ctrl};
        return Keystroke{0, key.scan};
    }
    return std::nullopt;
}

// Alt and Ctrl combinations of the enhanced keyboard that the older table leaves out.
std::optional<Keystroke> enhanced(std::uint8_t s, const Modifiers& m) {
    if (m.alt) {
        switch (s) {
            case scan::esc:
            case scan::backspace:
            case scan::enter:
            case 0x1A:
            case 0x1B:
            case 0x27:
            case 0x28:
            case 0x29:
            case 0x2B:
            case 0x33:
            case 0x34:
            case 0x35:
            case 0x37:
                return Keystroke{0, s};
            case scan::tab:
                return Keystroke{0, 0xA5};
            default:
                return std::nullopt;
        }
    }
    if (m.ctrl) {
        if (s == scan::tab) return Keystroke{0, 0x94};
        for (const Extended& key : keypad_ctrl) {
            if (key.scan == s) return Keystroke{0, key.ctrl};
        }
    }
    return std::nullopt;
}

// The keypad's digits for Alt with a code typed on the keypad; -1 for its other keys.
int keypad_digit(std::uint8_t s) {
    static constexpr std::array<int, 12> digits{7, 8, 9, -1, 4, 5, 6, -1, 1, 2, 3, 0};
    if (s < scan::home || s > scan::insert) return -1;
    return digits[static_cast<std::size_t>(s - scan::home)];
}

}  // namespace

std::optional<Keystroke> bios_keystroke(std::uint8_t s, bool extended, std::uint8_t status) {
    const Modifiers m(status);
    if (extended) return grey(s, m);
    // Ctrl on the keypad's navigation keys means the same as on the grey ones.
    if (m.ctrl && !m.alt) {
        if (const auto e = enhanced(s, m)) return e;
    }
    if (const auto key = classic(s, m)) return key;
    return enhanced(s, m);
}

std::optional<Keystroke> keystroke_for_character(char32_t character) {
    if (character < 0x80) {
        const auto c = static_cast<char>(character);
        for (std::size_t s = 1; s < us_layout.size(); ++s) {
            if (us_layout[s].normal == c && c != 0)
                return Keystroke{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(s)};
        }
        for (std::size_t s = 1; s < us_layout.size(); ++s) {
            if (us_layout[s].shifted == c && c != 0)
                return Keystroke{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(s)};
        }
        if (character >= 1 && character <= 26) {
            return ctrl_key(keystroke_for_character(U'a' + (character - 1))->scan);
        }
        return std::nullopt;
    }
    const int code = unicode_to_cp437(character);
    if (code < 0x80) return std::nullopt;
    return Keystroke{static_cast<std::uint8_t>(code), 0};
}

std::optional<KeyChord> chord_for_character(char character) {
    if (character < 0x20 || character > 0x7E) return std::nullopt;
    const auto key = keystroke_for_character(static_cast<unsigned char>(character));
    if (!key || key->scan == 0) return std::nullopt;
    KeyChord chord;
    chord.scan = key->scan;
    chord.shift = us_layout[key->scan].normal != character;
    return chord;
}

void chord_events(const KeyChord& chord, std::vector<KeyEvent>& events) {
    const auto both = [&events](std::uint8_t scan, bool extended) {
        events.push_back({scan, extended, true, {}});
    };
    if (chord.shift) both(scan::left_shift, false);
    if (chord.ctrl) both(scan::ctrl, false);
    if (chord.alt) both(scan::alt, false);
    events.push_back({chord.scan, chord.extended, true, {}});
    events.push_back({chord.scan, chord.extended, false, {}});
    if (chord.alt) events.push_back({scan::alt, false, false, {}});
    if (chord.ctrl) events.push_back({scan::ctrl, false, false, {}});
    if (chord.shift) events.push_back({scan::left_shift, false, false, {}});
}

bool is_layout_key(std::uint8_t s, bool extended) {
    if (extended) return false;
    return (s >= 0x02 && s <= 0x0D) || (s >= 0x10 && s <= 0x1B) || (s >= 0x1E && s <= 0x29) ||
           (s >= 0x2B && s <= 0x35) || s == scan::space || s == 0x56 || s == scan::ro || s == scan::yen;
}

void Keyboard::reset() {
    Memory& m = machine_.memory;
    m.pokew(seg, bios::bda_buffer_head, bios::bda_buffer_start);
    m.pokew(seg, bios::bda_buffer_tail, bios::bda_buffer_start);
    m.pokew(seg, 0x80, bios::bda_buffer_start);
    m.pokew(seg, 0x82, bios::bda_buffer_end);
    m.pokeb(seg, bios::bda_shift_flags, 0);
    m.pokeb(seg, bios::bda_keys_held, 0);
    m.pokeb(seg, bios::bda_alt_keypad, 0);
    m.pokeb(seg, bios::bda_keyboard_mode, 0);
    break_ = false;
}

void Keyboard::modifier(std::uint8_t s, bool extended, bool down) {
    Memory& m = machine_.memory;
    std::uint8_t status = m.peekb(seg, bios::bda_shift_flags);
    std::uint8_t held = m.peekb(seg, bios::bda_keys_held);
    std::uint8_t mode = m.peekb(seg, bios::bda_keyboard_mode);
    const auto set = [down](std::uint8_t& byte, std::uint8_t bit) {
        byte = static_cast<std::uint8_t>(down ? byte | bit : byte & ~bit);
    };
    if (s == scan::left_shift) set(status, shift_left);
    if (s == scan::right_shift) set(status, shift_right);
    if (s == scan::ctrl) set(extended ? mode : held, extended ? held_right_ctrl : held_left_ctrl);
    if (s == scan::alt) set(extended ? mode : held, extended ? held_right_alt : held_left_alt);
    const bool ctrl = (held & held_left_ctrl) != 0 || (mode & held_right_ctrl) != 0;
    const bool alt = (held & held_left_alt) != 0 || (mode & held_right_alt) != 0;
    const bool alt_was_held = (status & held_alt) != 0;
    status = static_cast<std::uint8_t>(ctrl ? status | held_ctrl : status & ~held_ctrl);
    status = static_cast<std::uint8_t>(alt ? status | held_alt : status & ~held_alt);
    m.pokeb(seg, bios::bda_shift_flags, status);
    m.pokeb(seg, bios::bda_keys_held, held);
    m.pokeb(seg, bios::bda_keyboard_mode, mode);
    // Alt let go after a code typed on the keypad: the code is the keystroke, with no scan code.
    if (alt_was_held && !alt) {
        const std::uint8_t code = m.peekb(seg, bios::bda_alt_keypad);
        m.pokeb(seg, bios::bda_alt_keypad, 0);
        if (code != 0) press(Keystroke{code, 0});
    }
}

// The locks change on the first make only: a held key repeating leaves them be.
bool Keyboard::toggle(std::uint8_t s, bool down) {
    std::uint8_t lock = 0, bit = 0;
    switch (s) {
        case scan::caps_lock:
            lock = lock_caps, bit = held_caps;
            break;
        case scan::num_lock:
            lock = lock_num, bit = held_num;
            break;
        case scan::scroll_lock:
            lock = lock_scroll, bit = held_scroll;
            break;
        default:
            return false;
    }
    Memory& m = machine_.memory;
    const std::uint8_t held = m.peekb(seg, bios::bda_keys_held);
    if (!down) {
        m.pokeb(seg, bios::bda_keys_held, static_cast<std::uint8_t>(held & ~bit));
        return true;
    }
    if ((held & bit) != 0) return true;
    m.pokeb(seg, bios::bda_keys_held, static_cast<std::uint8_t>(held | bit));
    m.pokeb(seg, bios::bda_shift_flags,
            static_cast<std::uint8_t>(m.peekb(seg, bios::bda_shift_flags) ^ lock));
    return true;
}

void Keyboard::key(const KeyEvent& event) {
    Memory& m = machine_.memory;
    const std::uint8_t s = event.scan;
    if ((s == scan::left_shift || s == scan::right_shift) && event.extended) return;  // the E0 fake shifts
    if (s == scan::left_shift || s == scan::right_shift || s == scan::ctrl || s == scan::alt) {
        modifier(s, event.extended, event.down);
        return;
    }
    const std::uint8_t status = m.peekb(seg, bios::bda_shift_flags);
    if (s == scan::scroll_lock && event.down && (status & held_ctrl) != 0) {
        break_ = true;  // Ctrl+Break, or Ctrl+Scroll Lock as the older keyboards had it
        return;
    }
    if (s == scan::scroll_lock && event.extended) return;  // Pause: not kept here
    if (toggle(s, event.down)) return;
    if (!event.down) {
        if (s == scan::insert) {
            m.pokeb(seg, bios::bda_keys_held,
                    static_cast<std::uint8_t>(m.peekb(seg, bios::bda_keys_held) & ~held_insert));
        }
        return;
    }
    // What an input method made of the key: the characters the US layout cannot type take its
    // place, in code page 437; the first keeps the key's scan code. A typewriter key the US
    // layout has no character for (Ro, Yen) types all of its text, ASCII too.
    if (!event.text.empty()) {
        const bool beyond_us = s >= us_layout.size() && is_layout_key(s, event.extended);
        bool typed = false;
        for (const char32_t c : event.text) {
            if ((c < 0x80 && !(beyond_us && c >= 0x20)) || c == replacement_character) continue;
            const int code = unicode_to_cp437(c);
            if (code <= 0) continue;
            press(Keystroke{static_cast<std::uint8_t>(code), typed ? std::uint8_t{0} : s});
            typed = true;
        }
        if (typed || s == 0) return;
    }
    if (s == 0) return;
    if ((status & held_alt) != 0 && !event.extended) {
        if (const int digit = keypad_digit(s); digit >= 0) {
            const auto code = static_cast<std::uint8_t>(m.peekb(seg, bios::bda_alt_keypad) * 10 + digit);
            m.pokeb(seg, bios::bda_alt_keypad, code);
            return;
        }
    }
    const auto keystroke = bios_keystroke(s, event.extended, status);
    if (!keystroke) return;
    if (keystroke->character == 0 && keystroke->scan == scan::insert) {
        const std::uint8_t held = m.peekb(seg, bios::bda_keys_held);
        if ((held & held_insert) == 0) {
            m.pokeb(seg, bios::bda_keys_held, static_cast<std::uint8_t>(held | held_insert));
            m.pokeb(seg, bios::bda_shift_flags, static_cast<std::uint8_t>(status ^ insert_on));
        }
    }
    press(*keystroke);
}

void Keyboard::press_chord(const KeyChord& chord) {
    std::vector<KeyEvent> events;
    chord_events(chord, events);
    for (const KeyEvent& event : events) key(event);
}

bool Keyboard::type(char32_t character) {
    const auto keystroke = keystroke_for_character(character);
    return keystroke && press(*keystroke);
}

bool Keyboard::take_break() {
    const bool pressed = break_;
    break_ = false;
    return pressed;
}

bool Keyboard::empty() const {
    const Memory& m = machine_.memory;
    return m.peekw(seg, bios::bda_buffer_head) == m.peekw(seg, bios::bda_buffer_tail);
}

int Keyboard::count() const {
    const Memory& m = machine_.memory;
    const int head = m.peekw(seg, bios::bda_buffer_head);
    const int tail = m.peekw(seg, bios::bda_buffer_tail);
    const int size = bios::bda_buffer_end - bios::bda_buffer_start;
    return ((tail - head + size) % size) / 2;
}

bool Keyboard::press(Keystroke key) {
    Memory& m = machine_.memory;
    const std::uint16_t tail = m.peekw(seg, bios::bda_buffer_tail);
    // A head or tail word a program has scribbled over is put back inside the ring.
    if (tail < bios::bda_buffer_start || tail >= bios::bda_buffer_end || (tail & 1) != 0) {
        reset();
        return press(key);
    }
    const std::uint16_t next = next_slot(tail);
    if (next == m.peekw(seg, bios::bda_buffer_head)) {
        machine_.event(TraceEvent("dropped").with("char", key.character).with("scan", key.scan));
        if (machine_.monitor() != nullptr) machine_.monitor()->beep();
        return false;
    }
    m.pokeb(seg, tail, key.character);
    m.pokeb(seg, static_cast<std::uint16_t>(tail + 1), key.scan);
    m.pokew(seg, bios::bda_buffer_tail, next);
    return true;
}

bool Keyboard::peek(Keystroke& key) const {
    if (empty()) return false;
    const Memory& m = machine_.memory;
    const std::uint16_t head = m.peekw(seg, bios::bda_buffer_head);
    key = {m.peekb(seg, head), m.peekb(seg, static_cast<std::uint16_t>(head + 1))};
    return true;
}

bool Keyboard::pop(Keystroke& key) {
    if (!peek(key)) return false;
    Memory& m = machine_.memory;
    const std::uint16_t head = m.peekw(seg, bios::bda_buffer_head);
    if (head < bios::bda_buffer_start || head >= bios::bda_buffer_end || (head & 1) != 0) {
        reset();
        return false;
    }
    m.pokew(seg, bios::bda_buffer_head, next_slot(head));
    machine_.event(TraceEvent("key").with("char", key.character).with("scan", key.scan));
    return true;
}

std::uint8_t Keyboard::shift_flags() const { return machine_.memory.peekb(seg, bios::bda_shift_flags); }

void Keyboard::set_shift_flags(std::uint8_t flags) {
    machine_.memory.pokeb(seg, bios::bda_shift_flags, flags);
}

}  // namespace pc
