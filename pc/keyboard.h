// The BIOS keyboard: the 16-slot ring at 0040:001E (15 usable) with its head and tail words,
// and the shift/lock status byte at 0040:0017.
#pragma once

#include <cstdint>

namespace pc {

class Machine;

struct Keystroke {
    std::uint8_t character = 0;
    std::uint8_t scan = 0;
    friend constexpr bool operator==(Keystroke, Keystroke) = default;
};

inline constexpr std::uint8_t lock_scroll = 0x10;
inline constexpr std::uint8_t lock_num = 0x20;
inline constexpr std::uint8_t lock_caps = 0x40;
inline constexpr int keyboard_buffer_slots = 15;

class Keyboard {
public:
    explicit Keyboard(Machine& machine) : machine_(machine) {}

    void reset();  // empty ring, head = tail = 001Eh, no locks
    // Host side: a key reaches the ring. False, a beep and a `dropped` trace event when the
    // ring is full.
    bool press(Keystroke key);
    bool empty() const;
    int count() const;

    // Program side, without the service cost or waiting; int 16h builds on these.
    bool peek(Keystroke& key) const;
    bool pop(Keystroke& key);

    std::uint8_t shift_flags() const;
    void set_shift_flags(std::uint8_t flags);

private:
    Machine& machine_;
};

}  // namespace pc
