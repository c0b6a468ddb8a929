// The MiniMod kit's five operations, as joinapp and netapp call them.
#pragma once

#include <cstdint>

namespace music {

inline constexpr std::uint16_t device_none = 255;

void MODINIT();
// Lists the present outputs, asks "Select an output device : " and stores the choice.
void MODDEVICE(std::uint16_t& dev);
void MODVOLUME(std::uint16_t v1, std::uint16_t v2, std::uint16_t v3, std::uint16_t v4);
// status: 0 playing, 1 not a MOD or unreadable, 2 already playing, 4 not enough memory.
void MODSETUP(const char* name, std::uint16_t endmode, std::uint16_t slides, std::uint16_t rate,
              std::uint16_t device, std::uint16_t& status);
void MODSTOP();

}  // namespace music
