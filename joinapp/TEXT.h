// The text-mode layer: a write position into colour text memory, the current colour, the DAC
// and retrace ports, and the BIOS video and keyboard services joinapp uses.
#pragma once

#include <cstdint>

// Its globals (MONADD, COLOR, CURSPOS) are in the program's data segment (APP.h).
namespace joinapp {

void GETPAL(std::uint8_t NUM, std::uint8_t& RED, std::uint8_t& GREEN, std::uint8_t& BLUE);
void SETPAL(std::uint8_t NUM, std::uint8_t RED, std::uint8_t GREEN, std::uint8_t BLUE);
void WAITVERT();

void SETCURSPOS(std::uint8_t COL, std::uint8_t ROW);
void SETTXTCOLOR(std::uint8_t attribute);
void PCHAR(std::uint8_t character);
void PUT(std::uint8_t CHAR);
void MOV2COL();
void MOV2CHAR();
void CLRTXTSCR(std::uint8_t CHR, std::uint8_t COL);
void BLOCK(std::uint8_t WID, std::uint8_t HEIGHT, std::uint8_t CHAR);

void SETCURS(std::uint8_t COL, std::uint8_t ROW);
void DEFCURS(std::uint8_t START, std::uint8_t STOP);
void BIOSMODE(std::uint8_t MODE);
void SCANKEY(std::uint8_t& KEY, std::uint8_t& SCAN);

}  // namespace joinapp
