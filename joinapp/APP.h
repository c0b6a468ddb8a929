// The application generator: program flow, forms, fades, intro and closing, music start.
#pragma once

#include <cstdint>

#include "pc/screen.h"

using ScreenImage = pc::ScreenImage;

void PUTSTR(const char* String, std::int8_t Len);

// Program flow and main menu.
void MAIN();
void MAINMENU();

// Line editor.
struct Position {
    std::int8_t x;
    std::int8_t y;
};
extern Position POS[1][30];
extern std::int8_t LIB, QST, X, Y;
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
struct ColType {
    std::int8_t r, g, b;
};
using PalType = ColType[256];
extern PalType ORIGINAL, PAL;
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
