// The PC keyboard and the BIOS's keyboard interrupt: physical key events in, keystrokes out. The
// 16-slot ring at 0040:001E (15 usable) with its head and tail words, the shift and lock status
// byte at 0040:0017 and the BIOS's other keyboard bytes hold all the state, so a program that
// writes the status byte changes the lights and the typing at once, as on a PC. Every frontend
// and the key scripts come through here, so a key means the same whichever way it came.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pc {

class Machine;

struct Keystroke {
    std::uint8_t character = 0;
    std::uint8_t scan = 0;
    friend constexpr bool operator==(Keystroke, Keystroke) = default;
};

// The status byte at 0040:0017.
inline constexpr std::uint8_t shift_right = 0x01;
inline constexpr std::uint8_t shift_left = 0x02;
inline constexpr std::uint8_t held_ctrl = 0x04;
inline constexpr std::uint8_t held_alt = 0x08;
inline constexpr std::uint8_t lock_scroll = 0x10;
inline constexpr std::uint8_t lock_num = 0x20;
inline constexpr std::uint8_t lock_caps = 0x40;
inline constexpr std::uint8_t insert_on = 0x80;
inline constexpr int keyboard_buffer_slots = 15;

// Set-1 make codes of the keys the host names.
namespace scan {
inline constexpr std::uint8_t esc = 0x01, backspace = 0x0E, tab = 0x0F, enter = 0x1C, space = 0x39;
inline constexpr std::uint8_t ctrl = 0x1D, left_shift = 0x2A, right_shift = 0x36, alt = 0x38;
inline constexpr std::uint8_t f1 = 0x3B, f10 = 0x44, f11 = 0x57, f12 = 0x58;
inline constexpr std::uint8_t home = 0x47, up = 0x48, page_up = 0x49, left = 0x4B, right = 0x4D, end = 0x4F;
inline constexpr std::uint8_t down = 0x50, page_down = 0x51, insert = 0x52, del = 0x53;
inline constexpr std::uint8_t caps_lock = 0x3A, num_lock = 0x45, scroll_lock = 0x46;
inline constexpr std::uint8_t keypad_5 = 0x4C, keypad_slash = 0x35, keypad_star = 0x37, keypad_minus = 0x4A;
inline constexpr std::uint8_t keypad_plus = 0x4E, backslash = 0x2B;
inline constexpr std::uint8_t ro = 0x73, yen = 0x7D;  // the Japanese keyboard's two extra typewriter keys
}  // namespace scan

// A key as the keyboard reports it: the set-1 make code, whether it is one of the enhanced
// keyboard's grey keys (sent after E0: the arrows, Home, End, PgUp, PgDn, Ins, Del, keypad / and
// Enter, the right Ctrl and Alt; Ctrl+Pause is Break, E0 46), and whether it went down or up. A
// key held down repeats as more downs. `text` is what the host's input method made of a key
// going down; with scan code 0 it is text that came with no key.
struct KeyEvent {
    std::uint8_t scan = 0;
    bool extended = false;
    bool down = true;
    std::u32string text;
};

// A key with the Shift, Ctrl and Alt it is pressed with: what key scripts name and terminals send.
struct KeyChord {
    std::uint8_t scan = 0;
    bool extended = false;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// What the BIOS buffers for this key under the status byte's Shift, Ctrl, Alt and locks; none
// for keys that only change state (Shift, Ctrl, Alt, the locks) and combinations it ignores.
std::optional<Keystroke> bios_keystroke(std::uint8_t scan, bool extended, std::uint8_t status);

// The (character, scan code) that this character types on a US keyboard, with Shift where it
// needs it. Codes 1-26 are Ctrl with a letter; characters outside ASCII become their
// code-page-437 code with scan code 0. None when no key gives it.
std::optional<Keystroke> keystroke_for_character(char32_t character);

// The key and Shift that type this printable ASCII character on a US keyboard with no lock on.
std::optional<KeyChord> chord_for_character(char character);

// The events of pressing a chord: its modifiers down, the key down and up, the modifiers up.
void chord_events(const KeyChord& chord, std::vector<KeyEvent>& events);

// Keys whose character a national layout decides: those of the typewriter block.
bool is_layout_key(std::uint8_t scan, bool extended);

class Keyboard {
public:
    explicit Keyboard(Machine& machine) : machine_(machine) {}

    void reset();  // empty ring, head = tail = 001Eh, no locks, no keys held

    // The keyboard interrupt: Shift, Ctrl and Alt held, the locks and Insert toggled on their
    // first make, Alt with keypad digits entering a code when Alt goes up, Ctrl+Break noted,
    // and the keystroke of every other make into the ring.
    void key(const KeyEvent& event);
    // A chord pressed and let go.
    void press_chord(const KeyChord& chord);
    // The character typed with whatever key gives it (keystroke_for_character); false when no
    // key does or the ring is full.
    bool type(char32_t character);
    // Ctrl+Break was pressed since the last call.
    bool take_break();

    // A keystroke reaches the ring. False, a beep and a `dropped` trace event when the ring is
    // full.
    bool press(Keystroke key);
    bool empty() const;
    int count() const;

    // Program side, without the service cost or waiting; int 16h builds on these.
    bool peek(Keystroke& key) const;
    bool pop(Keystroke& key);

    std::uint8_t shift_flags() const;
    void set_shift_flags(std::uint8_t flags);

private:
    void modifier(std::uint8_t scan, bool extended, bool down);
    bool toggle(std::uint8_t scan, bool down);

    Machine& machine_;
    bool break_ = false;
};

}  // namespace pc
