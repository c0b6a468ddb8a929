#include "packintro/KEYTTT5.h"

#include "packintro/TORKIV.h"
#include "pc/bios.h"
#include "pc/machine.h"

namespace packintro::KEYTTT5 {

// The unit's part of the program's data segment.
DATA& DS() { return packintro::DS().KEYTTT5; }

namespace {

void NOHOOK(std::uint8_t, std::uint8_t) {}

void SET_MOUSE_SENSITIVITY(std::uint8_t x, std::uint8_t y) {
    DS().MOUSE_XSENS = x;
    DS().MOUSE_YSENS = y;
}

void SETFLAG(std::uint8_t bit, bool on) {
    const std::uint8_t flags = pc::peekb(DS().KEYFLAGS.segment, DS().KEYFLAGS.offset);
    pc::pokeb(DS().KEYFLAGS.segment, DS().KEYFLAGS.offset,
              static_cast<std::uint8_t>(on ? flags | bit : flags & ~bit));
}

}  // namespace

bool MOUSE_INSTALLED() {
    std::uint16_t buttons = 0;
    return pc::bios::mouse_reset(buttons);
}

void DEFAULT_SETTINGS() {
    DS().PRE_KEY_HOOK = NOHOOK;
    DS().POST_KEY_HOOK = NOHOOK;
}

void START() {
    DS().KEYFLAGS = {pc::bios_data_segment, pc::bios::bda_shift_flags};
    DS().MOUSE_PRESENT = MOUSE_INSTALLED();
    if (DS().MOUSE_PRESENT) SET_MOUSE_SENSITIVITY(1, 1);
    DEFAULT_SETTINGS();
}

void SET_NUM(bool on) { SETFLAG(NUM_BIT, on); }
void SET_CAPS(bool on) { SETFLAG(CAPS_BIT, on); }
void SET_SCROLL(bool on) { SETFLAG(SCROLL_BIT, on); }

}  // namespace packintro::KEYTTT5
