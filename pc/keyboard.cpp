#include "pc/keyboard.h"

#include <string>

#include "pc/bios.h"
#include "pc/machine.h"

namespace pc {

namespace {

constexpr std::uint16_t seg = bios_data_segment;

std::uint16_t next_slot(std::uint16_t slot) {
    slot = static_cast<std::uint16_t>(slot + 2);
    return slot >= bios::bda_buffer_end ? bios::bda_buffer_start : slot;
}

}  // namespace

void Keyboard::reset() {
    Memory& m = machine_.memory;
    m.pokew(seg, bios::bda_buffer_head, bios::bda_buffer_start);
    m.pokew(seg, bios::bda_buffer_tail, bios::bda_buffer_start);
    m.pokew(seg, 0x80, bios::bda_buffer_start);
    m.pokew(seg, 0x82, bios::bda_buffer_end);
    m.pokeb(seg, bios::bda_shift_flags, 0);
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
        machine_.event("dropped",
                       "\"char\":" + std::to_string(key.character) + ",\"scan\":" + std::to_string(key.scan));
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
    machine_.event("key", "\"char\":" + std::to_string(key.character) + ",\"scan\":" + std::to_string(key.scan));
    return true;
}

std::uint8_t Keyboard::shift_flags() const { return machine_.memory.peekb(seg, bios::bda_shift_flags); }

void Keyboard::set_shift_flags(std::uint8_t flags) { machine_.memory.pokeb(seg, bios::bda_shift_flags, flags); }

}  // namespace pc
