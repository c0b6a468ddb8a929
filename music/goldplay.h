// The GOLDPLAY unit: the intro's music through the outside driver file.
#pragma once

#include <cstdint>
#include <string_view>

namespace music {

// 0, or the driver's code from the last LOADMODULE: the unit's variable, on the current machine.
std::uint16_t& ERROR();

// The driver's codes for LOADMODULE.
inline constexpr std::uint16_t driver_error_unreadable = 1;  // missing, unreadable or not a four-channel MOD
inline constexpr std::uint16_t driver_error_busy = 2;        // a module is loaded already
inline constexpr std::uint16_t driver_error_memory = 4;      // the DOS heap cannot hold it

void LOADOVL(std::string_view name);
void SETSYS(std::uint16_t card, std::uint16_t rate, std::uint16_t dma, std::uint16_t irq, std::uint16_t port);
void INITIALIZE();
void LOADMODULE(std::string_view name);
void STARTPLAYING();
void STOPPLAYING();
void DEALLOC();
void MASTERVOLUME(std::uint16_t volume);
std::uint16_t BOPBAR(std::uint16_t channel);
void REMOVEOVL();
bool driver_loaded();
// Where the driver lies in DOS memory (segment 0 while none is loaded) and its seven offsets.
std::uint16_t driver_segment();
std::uint16_t driver_offset(int entry);

}  // namespace music
