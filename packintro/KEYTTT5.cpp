#include "packintro/KEYTTT5.h"

#include "pc/bios.h"
#include "pc/machine.h"

namespace KEYTTT5 {

pc::far_ptr KEYFLAGS{pc::bios_data_segment, pc::bios::bda_shift_flags};
bool MOUSE_PRESENT = false;
std::uint8_t MOUSE_XSENS = 0, MOUSE_YSENS = 0;
KEYHOOK PRE_KEY_HOOK = nullptr, POST_KEY_HOOK = nullptr;

namespace {

void NOHOOK(std::uint8_t, std::uint8_t) {}

void SET_MOUSE_SENSITIVITY(std::uint8_t x, std::uint8_t y) {
    MOUSE_XSENS = x;
    MOUSE_YSENS = y;
}

void SETFLAG(std::uint8_t bit, bool on) {
    const std::uint8_t flags = pc::peekb(KEYFLAGS.segment, KEYFLAGS.offset);
    pc::pokeb(KEYFLAGS.segment, KEYFLAGS.offset, static_cast<std::uint8_t>(on ? flags | bit : flags & ~bit));
}

}  // namespace

bool MOUSE_INSTALLED() {
    std::uint16_t buttons = 0;
    return pc::bios::mouse_reset(buttons);
}

void DEFAULT_SETTINGS() {
    PRE_KEY_HOOK = NOHOOK;
    POST_KEY_HOOK = NOHOOK;
}

void START() {
    KEYFLAGS = {pc::bios_data_segment, pc::bios::bda_shift_flags};
    MOUSE_PRESENT = MOUSE_INSTALLED();
    if (MOUSE_PRESENT) SET_MOUSE_SENSITIVITY(1, 1);
    DEFAULT_SETTINGS();
}

void SET_NUM(bool on) { SETFLAG(NUM_BIT, on); }
void SET_CAPS(bool on) { SETFLAG(CAPS_BIT, on); }
void SET_SCROLL(bool on) { SETFLAG(SCROLL_BIT, on); }

}  // namespace KEYTTT5
