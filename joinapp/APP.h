// The application generator: program flow, forms, fades, intro and closing, music start.
#pragma once

#include <cstdint>

#include "pc/crt.h"
#include "pc/memory.h"
#include "pc/programs.h"
#include "pc/screen.h"

namespace joinapp {

using ScreenImage = pc::ScreenImage;

struct Position {
    std::int8_t x;
    std::int8_t y;
};
struct ColType {
    std::int8_t r, g, b;
};
using PalType = ColType[256];

// The program's globals, its data segment: each run starts from these values.
struct DATA {
    // The text layer: segment of the text screen, the attribute PCHAR and BLOCK pair with each
    // character, the write position as a byte offset into the screen.
    std::uint16_t MONADD = pc::text_segment;
    std::uint8_t COLOR = 0x01;
    std::uint16_t CURSPOS = 0;
    // The line editor. Field positions, (column, row); the forms take them in order through QST:
    // the left column, the BBS name, the right column, then the fifteen comment lines.
    Position POS[1][30] = {{
        {16, 6}, {16, 8},  {16, 10}, {16, 12}, {16, 14}, {16, 15}, {16, 16}, {16, 18}, {46, 7}, {63, 8},
        {63, 9}, {63, 10}, {63, 11}, {63, 12}, {63, 13}, {3, 4},   {3, 5},   {3, 6},   {3, 7},  {3, 8},
        {3, 9},  {3, 10},  {3, 11},  {3, 12},  {3, 13},  {3, 14},  {3, 15},  {3, 16},  {3, 17}, {3, 18},
    }};
    std::int8_t LIB = 0, QST = 0, X = 0, Y = 0;
    // The palette fades.
    PalType ORIGINAL{}, PAL{};
    // The open application file of the running form, its name, and what went wrong with it.
    pc::crt::FILE* APP = nullptr;
    char fname[13] = {};
    char TROUBLE[81] = {};
};
// The running process's.
DATA& DS();

void PUTSTR(const char* String, std::int8_t Len);

// Program flow and main menu.
void MAIN();
void MAINMENU();

// Line editor.
std::int8_t INPUTSTR(const char* Mask, char* Str, std::int8_t Len, std::uint8_t blank, std::uint8_t col);

// Forms.
void ANSI();
void LIT();
void VGA();
void CODER();
void COURIER();
void DISTRO();
// The application file's name from the handle: up to 8 characters and ".APP" (13 bytes).
void MAKENAME(const char* Handle, char* Name);

// Palette fades.
void SETALLPAL(const PalType& Pal);
void GETORIG();
void GETALLPAL();
void FADEOUT();
void FADEIN();
void ENDFADE();

// Intro and closing pictures, music start.
// Writes all 2000 cells of a picture from the top left, attribute then character.
void DRAWPIC(const ScreenImage& Pic);
void INTROLOGO();
void CLOSING();
void PLAYMOD();

inline constexpr pc::ProgramInfo PROGRAM{"JOINAPP", &MAIN};

}  // namespace joinapp
